// dialogs: the two native file dialogs with the filters the wizard offers.
import { openDialog, saveDialog } from "./commands";
import { translate } from "./locale.svelte";
import type { DialogFilter, SaveFormat } from "./types";

export const SUPPORTED_EXTENSIONS = ["vcf", "csv", "xlsx", "xls"] as const;

/** One contacts file to read; null when cancelled. */
export function pickInputFile(): Promise<string | null> {
  return openDialog([{ name: translate("dialog.filter_contacts"), extensions: [...SUPPORTED_EXTENSIONS] }]);
}

function saveFilter(format: SaveFormat | string): DialogFilter {
  if (format === "vcf") return { name: translate("dialog.filter_vcf"), extensions: ["vcf"] };
  if (format === "csv") return { name: "CSV", extensions: ["csv"] };
  return { name: translate("dialog.filter_xlsx"), extensions: ["xlsx"] };
}

/** Where to write a file of `format`, starting from the bare name `defaultName`; null when cancelled. */
export function pickSavePath(defaultName: string, format: SaveFormat | string): Promise<string | null> {
  return saveDialog([saveFilter(format)], defaultName);
}
