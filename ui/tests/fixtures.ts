// Command replies as the commands send them, trimmed to what the interface reads.
import type { AnalyzeResult, InspectResult, SpreadsheetInspect } from "../src/lib/types";

export function spreadsheetInspect(overrides: Partial<SpreadsheetInspect> = {}, name = "people.csv"): InspectResult {
  return {
    file_name: name,
    direction: "spreadsheet_to_vcf",
    suggested_name: name.replace(/\.[^.]+$/, ".vcf"),
    size_exceeds_advisory: false,
    encoding: name.toLowerCase().endsWith(".csv") ? "UTF-8" : null,
    spreadsheet: {
      has_header: true,
      sheet: 0,
      sheets: [],
      headers: ["Name", "Phone", "Email"],
      preview_rows: [["Anna", "+7 900 000-00-01", "anna@example.com"]],
      total_rows: 3,
      guessed_mapping: { "0": "full_name", "1": "phone", "2": "email" },
      columns: [
        { filled: 3, sample: "Anna" },
        { filled: 3, sample: "+7 900 000-00-01" },
        { filled: 2, sample: "anna@example.com" },
      ],
      ...overrides,
    },
    vcf: null,
  };
}

export function vcfInspect(): InspectResult {
  return {
    file_name: "list.vcf",
    direction: "vcf_to_xlsx",
    suggested_name: "list.xlsx",
    size_exceeds_advisory: false,
    encoding: "UTF-8",
    spreadsheet: null,
    vcf: {
      total: 2,
      preview_contacts: [
        { row_number: 1, name: "Anna", phone: "+79000000001", email: "", organization: "", title: "", address: "", birthday: "", website: "" },
        { row_number: 2, name: "Boris", phone: "", email: "b@example.com", organization: "Acme", title: "CEO", address: "",
          birthday: "--09-07", website: "" },
      ],
    },
  };
}

export function analysis(contactsFound: number, exactRepeats: number): AnalyzeResult {
  return {
    analysis: { total_data_rows: contactsFound, contacts_found: contactsFound, preview: [], warnings: [] },
    duplicates: { groups: [], limited: false, total_groups: 0, total_duplicate_rows: 0, exact_repeats: exactRepeats },
  };
}
