// The JSON records of the command interface, as the commands send them.

export type ContactField =
  | "first_name"
  | "middle_name"
  | "last_name"
  | "full_name"
  | "phone"
  | "extension"
  | "email"
  | "organization"
  | "title"
  | "address"
  | "birthday"
  | "website"
  | "note";

/** The order in which the mapping screen offers the fields. */
export const CONTACT_FIELDS: readonly ContactField[] = [
  "first_name",
  "middle_name",
  "last_name",
  "full_name",
  "phone",
  "extension",
  "email",
  "organization",
  "title",
  "address",
  "birthday",
  "website",
  "note",
];

/** Column index as a decimal string → field. A column without a key is not used. */
export type ColumnMapping = Record<string, ContactField>;

export type Direction = "spreadsheet_to_vcf" | "vcf_to_xlsx";

export interface TableOptions {
  sheet: number;
  has_header: boolean | null;
  /** The user's choice of a text file's encoding; absent or null: detected. */
  encoding?: string | null;
}

export interface CmdError {
  code: string;
  message: string;
}

export interface PreviewContact {
  row_number: number;
  name: string;
  phone: string;
  email: string;
  organization: string;
  title: string;
  /** Every address, joined by " · ". */
  address: string;
  /** "YYYY-MM-DD", or "--MM-DD" without a year. */
  birthday: string;
  /** Every website, joined by " · ". */
  website: string;
}

/** What one column holds over every data row, not only the previewed ones. */
export interface ColumnStats {
  /** Data rows whose cell is not blank. */
  filled: number;
  /** The first of those cells, cut to 80 characters; "" when there is none. */
  sample: string;
}

export interface SpreadsheetInspect {
  has_header: boolean;
  sheet: number;
  sheets: string[];
  headers: string[];
  preview_rows: string[][];
  total_rows: number;
  guessed_mapping: ColumnMapping;
  /** One per header. */
  columns: ColumnStats[];
}

export interface VcfInspect {
  total: number;
  preview_contacts: PreviewContact[];
}

export interface InspectResult {
  file_name: string;
  direction: Direction;
  suggested_name: string;
  size_exceeds_advisory: boolean;
  /** The encoding a text file was read in, by its canonical name; null for a workbook. */
  encoding: string | null;
  spreadsheet: SpreadsheetInspect | null;
  vcf: VcfInspect | null;
}

export type Severity = "danger" | "warning" | "info";

export interface Warning {
  kind: string;
  severity: Severity;
  count: number;
  example_rows: number[];
  /** One per example row: what that row held, cut to 80 characters. */
  example_values: string[];
}

export interface SpreadsheetAnalysis {
  total_data_rows: number;
  contacts_found: number;
  preview: PreviewContact[];
  warnings: Warning[];
}

export interface DuplicateGroup {
  reason: string;
  value: string;
  rows: number[];
  contacts: PreviewContact[];
}

export interface DuplicateReport {
  groups: DuplicateGroup[];
  limited: boolean;
  total_groups: number;
  total_duplicate_rows: number;
  exact_repeats: number;
}

export interface AnalyzeResult {
  analysis: SpreadsheetAnalysis;
  duplicates: DuplicateReport;
}

export interface SaveResult {
  saved_path: string;
  contact_count: number;
}

/** Output format of a conversion: what the save dialog filters on and the path must end with. */
export type SaveFormat = "vcf" | "xlsx" | "csv";

export interface DialogFilter {
  name: string;
  extensions: string[];
}
