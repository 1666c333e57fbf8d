// commands: one typed function per native request; the only module that talks to the bridge.
// Every rejection reaches the caller as the parsed CmdError record when the shell sent one,
// and as the rejection's plain text otherwise; errorCodeOf (errors.ts) tells them apart.
import { type DropDetail, insideWindow, listenForDrops, request } from "./bridge";
import type {
  AnalyzeResult,
  ColumnMapping,
  DialogFilter,
  InspectResult,
  SaveResult,
  TableOptions,
} from "./types";

/** The rejection value of a request: a CmdError-like object, null, or the shell's text. */
function rejectionOf(error: unknown): unknown {
  const text = error instanceof Error ? error.message : error;
  if (typeof text !== "string") return text;
  try {
    return JSON.parse(text) as unknown;
  } catch {
    return text;
  }
}

async function call<T>(cmd: string, args: Record<string, unknown>): Promise<T> {
  try {
    return (await request(cmd, args)) as T;
  } catch (error) {
    throw rejectionOf(error);
  }
}

export function inspectFile(path: string, options: TableOptions | null = null): Promise<InspectResult> {
  return call("inspect_file", { path, options });
}

export function analyzeFile(
  path: string,
  mapping: ColumnMapping,
  options: TableOptions | null,
): Promise<AnalyzeResult> {
  return call("analyze_file", { path, mapping, options });
}

export function convertAndSave(
  path: string,
  savePath: string,
  mapping: ColumnMapping | null,
  excludeDuplicates: boolean,
  options: TableOptions | null,
): Promise<SaveResult> {
  return call("convert_and_save", {
    path,
    save_path: savePath,
    mapping,
    exclude_duplicates: excludeDuplicates,
    options,
  });
}

export function saveTemplate(savePath: string): Promise<SaveResult> {
  return call("save_template", { save_path: savePath });
}

export function openProjectSite(): Promise<null> {
  return call("open_project_site", {});
}

/** Shows `path`, the file this session saved, in the desktop's file manager. */
export function showSavedFile(path: string): Promise<null> {
  return call("show_saved_file", { path });
}

/** The native open dialog for one file; null when cancelled. */
export async function openDialog(filters: DialogFilter[]): Promise<string | null> {
  const path = await call<unknown>("dialog_open", { filters, multiple: false, directory: false });
  return typeof path === "string" ? path : null;
}

/** The native save dialog; `defaultName` is a bare file name. Null when cancelled. */
export async function saveDialog(filters: DialogFilter[], defaultName: string): Promise<string | null> {
  const path = await call<unknown>("dialog_save", { filters, default_name: defaultName });
  return typeof path === "string" ? path : null;
}

/** Asks the window to take this title; outside the window, and on a refusal, nothing happens. */
export async function setWindowTitle(title: string): Promise<void> {
  if (!insideWindow()) return;
  try {
    await request("set_title", { title });
  } catch {
    // A window that keeps its title is not an error the user can act on.
  }
}

export function onDrop(listener: (detail: DropDetail) => void): void {
  listenForDrops(listener);
}

export { insideWindow };
export type { DropDetail };
