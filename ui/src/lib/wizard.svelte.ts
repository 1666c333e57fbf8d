// wizard: the page's one state store. Screens read it; actions.ts and these methods change it.
import type { AnalyzeResult, ColumnMapping, ContactField, InspectResult, TableOptions } from "./types";

export type Step = "select" | "preview" | "mapping" | "check" | "done";

/** The encodings a text file can be re-read in from the preview, by their canonical names. */
export const ENCODING_CHOICES = [
  "UTF-8",
  "windows-1251",
  "KOI8-R",
  "windows-1252",
  "windows-1250",
  "ISO-8859-2",
  "Shift_JIS",
  "GBK",
  "Big5",
  "EUC-KR",
  "UTF-16LE",
  "UTF-16BE",
] as const;
export type VcfOutput = "xlsx" | "csv";

export class WizardState {
  step = $state<Step>("select");
  path = $state<string | null>(null);
  inspect = $state.raw<InspectResult | null>(null);
  mapping = $state.raw<ColumnMapping>({});
  excludeDuplicates = $state(false);
  vcfOutput = $state<VcfOutput>("xlsx");
  analysis = $state.raw<AnalyzeResult | null>(null);
  busy = $state(false);
  errorKey = $state<string | null>(null);
  dragActive = $state(false);
  savedPath = $state<string | null>(null);
  savedCount = $state(0);
  templateSavedPath = $state<string | null>(null);
  /** The encoding the user chose for the text file; null while it is the detected one. */
  encoding = $state<string | null>(null);

  /** The sheet, header decision and chosen encoding the preview showed, so later calls read
   * the same table; null when there is nothing to keep. */
  tableOptions(): TableOptions | null {
    const sheet = this.inspect?.spreadsheet;
    if (sheet) return this.withEncoding({ has_header: sheet.has_header, sheet: sheet.sheet });
    return this.encoding === null ? null : this.withEncoding({ sheet: 0, has_header: null });
  }

  /** `options` plus the chosen encoding, when there is one. */
  withEncoding(options: TableOptions): TableOptions {
    return this.encoding === null ? options : { ...options, encoding: this.encoding };
  }

  /** A text file's encoding is shown when it is not UTF-8, or when the user chose it. */
  showsEncoding(): boolean {
    const used = this.inspect?.encoding ?? null;
    return used !== null && (used !== "UTF-8" || this.encoding !== null);
  }

  mappingPayload(): ColumnMapping {
    return { ...this.mapping };
  }

  /** `column` is the zero-based index as a decimal string; "" for `field` unmaps the column. */
  setMapping(column: string, field: ContactField | ""): void {
    const next = { ...this.mapping };
    if (field === "") delete next[column];
    else next[column] = field;
    this.replaceMapping(next);
  }

  /** Back to the mapping the file suggested when it was read. */
  restoreGuessedMapping(): void {
    this.replaceMapping({ ...(this.inspect?.spreadsheet?.guessed_mapping ?? {}) });
  }

  /** True while every column feeds what the file suggested, and nothing else. */
  usesGuessedMapping(): boolean {
    const guessed: ColumnMapping = this.inspect?.spreadsheet?.guessed_mapping ?? {};
    const chosen = Object.entries(this.mapping);
    return chosen.length === Object.keys(guessed).length && chosen.every(([column, field]) => guessed[column] === field);
  }

  /** No column used. */
  clearMapping(): void {
    this.replaceMapping({});
  }

  private replaceMapping(next: ColumnMapping): void {
    this.analysis = null;
    this.excludeDuplicates = false;
    this.mapping = next;
  }

  reset(): void {
    this.step = "select";
    this.path = null;
    this.inspect = null;
    this.mapping = {};
    this.excludeDuplicates = false;
    this.vcfOutput = "xlsx";
    this.analysis = null;
    this.busy = false;
    this.errorKey = null;
    this.dragActive = false;
    this.savedPath = null;
    this.savedCount = 0;
    this.templateSavedPath = null;
    this.encoding = null;
  }
}

export const wizard = new WizardState();
