// wizard: the page's one state store. Screens read it; actions.ts and these methods change it.
import type { AnalyzeResult, ColumnMapping, ContactField, InspectResult, TableOptions } from "./types";

export type Step = "select" | "preview" | "mapping" | "check" | "done";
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

  /** The sheet and header decision the preview showed, so later calls read the same table. */
  tableOptions(): TableOptions | null {
    const sheet = this.inspect?.spreadsheet;
    return sheet ? { has_header: sheet.has_header, sheet: sheet.sheet } : null;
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
  }
}

export const wizard = new WizardState();
