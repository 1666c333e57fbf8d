// actions: what the screens' controls do. Each runs at most one native request at a time
// (the store's busy flag) and turns every failure into a catalogue key in the error banner.
import * as commands from "./commands";
import type { DropDetail } from "./commands";
import { pickInputFile, pickSavePath, SUPPORTED_EXTENSIONS } from "./dialogs";
import { errorKeyOf } from "./errors";
import type { SaveFormat, TableOptions } from "./types";
import { wizard } from "./wizard.svelte";

export function isSupportedInput(path: string): boolean {
  const lower = path.toLowerCase();
  return SUPPORTED_EXTENSIONS.some((ext) => lower.endsWith("." + ext));
}

/** `name` with its last extension replaced; a leading dot alone does not start an extension. */
export function withExtension(name: string, format: string): string {
  const dot = name.lastIndexOf(".");
  return (dot > 0 ? name.slice(0, dot) : name) + "." + format;
}

export async function inspectPath(path: string, options: TableOptions | null = null): Promise<void> {
  if (wizard.busy) return;
  if (!isSupportedInput(path)) {
    wizard.errorKey = "select.bad_type";
    return;
  }
  wizard.busy = true;
  wizard.errorKey = null;
  try {
    const reply = await commands.inspectFile(path, options);
    wizard.path = path;
    wizard.inspect = reply;
    wizard.encoding = options?.encoding ?? null;
    wizard.mapping = { ...(reply.spreadsheet?.guessed_mapping ?? {}) };
    wizard.excludeDuplicates = false;
    wizard.analysis = null;
    wizard.step = "preview";
  } catch (rejection) {
    wizard.errorKey = errorKeyOf(rejection);
  } finally {
    wizard.busy = false;
  }
}

/** Reads the file again in `encoding`, the header decision made anew; a failure keeps the
 * former preview and choice. */
export async function chooseEncoding(encoding: string): Promise<void> {
  const path = wizard.path;
  if (path === null) return;
  await inspectPath(path, { sheet: wizard.inspect?.spreadsheet?.sheet ?? 0, has_header: null, encoding });
}

export async function loadAnalysis(): Promise<void> {
  const path = wizard.path;
  if (path === null) return;
  wizard.analysis = null;
  wizard.busy = true;
  wizard.errorKey = null;
  try {
    const reply = await commands.analyzeFile(path, wizard.mappingPayload(), wizard.tableOptions());
    wizard.analysis = reply;
    if (reply.duplicates.exact_repeats === 0) wizard.excludeDuplicates = false;
  } catch (rejection) {
    wizard.errorKey = errorKeyOf(rejection);
  } finally {
    wizard.busy = false;
  }
}

export async function saveConversion(): Promise<void> {
  const { inspect, path } = wizard;
  if (inspect === null || path === null || wizard.busy) return;
  const fromVcf = inspect.direction === "vcf_to_xlsx";
  const format: SaveFormat = fromVcf ? wizard.vcfOutput : "vcf";
  wizard.busy = true;
  wizard.errorKey = null;
  try {
    const savePath = await pickSavePath(withExtension(inspect.suggested_name, format), format);
    if (savePath === null) return;
    if (!savePath.toLowerCase().endsWith("." + format)) {
      wizard.errorKey = "errors.extension";
      return;
    }
    const reply = await commands.convertAndSave(
      path,
      savePath,
      fromVcf ? null : wizard.mappingPayload(),
      wizard.excludeDuplicates,
      wizard.tableOptions(),
    );
    wizard.savedPath = reply.saved_path;
    wizard.savedCount = reply.contact_count;
    wizard.step = "done";
  } catch (rejection) {
    wizard.errorKey = errorKeyOf(rejection);
  } finally {
    wizard.busy = false;
  }
}

export async function saveTemplateAction(): Promise<void> {
  if (wizard.busy) return;
  wizard.busy = true;
  wizard.errorKey = null;
  try {
    // The extension is the command's to check: a wrong one comes back as invalid input.
    const savePath = await pickSavePath("lumaro-template.xlsx", "xlsx");
    if (savePath === null) return;
    const reply = await commands.saveTemplate(savePath);
    wizard.templateSavedPath = reply.saved_path;
  } catch (rejection) {
    wizard.errorKey = errorKeyOf(rejection);
  } finally {
    wizard.busy = false;
  }
}

/** Opens the site in the user's browser. Independent of busy: it may overlap other work. */
export async function openSite(): Promise<void> {
  try {
    await commands.openProjectSite();
  } catch {
    wizard.errorKey = "app.browser_error";
  }
}

/** Shows the file just saved in the file manager; a refusal or failure shows the banner only. */
export async function showSavedFile(): Promise<void> {
  const path = wizard.savedPath;
  if (path === null) return;
  try {
    await commands.showSavedFile(path);
  } catch {
    wizard.errorKey = "done.show_failed";
  }
}

export async function pickAndInspect(): Promise<void> {
  if (wizard.busy) return;
  let path: string | null;
  wizard.busy = true;
  try {
    path = await pickInputFile();
  } catch (rejection) {
    wizard.errorKey = errorKeyOf(rejection);
    return;
  } finally {
    wizard.busy = false;
  }
  if (path !== null) await inspectPath(path);
}

/** A drag event from the window; files are taken only on the select screen and when idle. */
export function handleDrop(event: DropDetail): void {
  if (event.type === "enter" || event.type === "over") {
    wizard.dragActive = true;
    return;
  }
  wizard.dragActive = false;
  if (event.type !== "drop" || wizard.step !== "select" || wizard.busy) return;
  const first = event.paths[0];
  if (first !== undefined) void inspectPath(first);
}

// Moves between screens, guarded as the controls that trigger them are.

export function backToSelect(): void {
  if (!wizard.busy) wizard.reset();
}

export function toMapping(): void {
  const sheet = wizard.inspect?.spreadsheet;
  if (!wizard.busy && sheet && sheet.total_rows > 0) wizard.step = "mapping";
}

export function backToPreview(): void {
  wizard.step = "preview";
}

/** The check screen always shows an analysis of the current mapping, so it is run anew. */
export function toCheck(): Promise<void> {
  wizard.step = "check";
  return loadAnalysis();
}

export function backToMapping(): void {
  if (!wizard.busy) wizard.step = "mapping";
}

export function startOver(): void {
  wizard.reset();
}

/** Save on the check screen: only with an analysis that found contacts. */
export function saveChecked(): Promise<void> {
  const found = wizard.analysis?.analysis.contacts_found ?? 0;
  return found > 0 ? saveConversion() : Promise.resolve();
}
