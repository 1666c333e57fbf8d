// bridge: the one channel between the page and native code. Only commands.ts imports it.
//
// Contract with the window shell
// ------------------------------
// Requests. The shell registers a WebKit script message handler named "lumaro" that replies
// (webkit_user_content_manager_register_script_message_handler_with_reply). The page sends
//     window.webkit.messageHandlers.lumaro.postMessage({ cmd: string, args: object })
// and the returned Promise either resolves with the request's JSON value or rejects with an
// Error whose message is
//   - a CmdError serialised as JSON text, {"code":"…","message":"…"}, when a command failed;
//   - any other text (for example an argument that failed to decode, or an unknown request),
//     which the page shows as its "unknown error" message.
// The requests, and nothing else, are:
//   inspect_file        {path, options}
//   analyze_file        {path, mapping, options}
//   convert_and_save    {path, save_path, mapping, exclude_duplicates, options}
//   save_template       {save_path}
//   open_project_site   {}                           resolves null; a failure rejects
//   dialog_open         {filters: [{name, extensions: ["vcf", …]}], multiple: false,
//                        directory: false}           resolves the chosen path, or null
//   dialog_save         {filters: [{name, extensions}], default_name}
//                                                    resolves the chosen path, or null
//   set_title           {title}                      resolves null
//   show_saved_file     {path}                       resolves null once the file manager
//                        (or, without one, the folder's handler) took it; rejects with text
//                        for any path but the one convert_and_save last saved, or a failure
// Extensions are given without a dot. A default_name is a bare file name; the dialog opens in
// its usual folder.
//
// Dropped files. The shell tells the page about a drag over the web view by dispatching, on
// window,
//     new CustomEvent("lumaro-drop", { detail: { type, paths } })
// with type "enter", "over", "leave" or "drop", and paths the dropped files' paths as an array
// of strings (all of them for "drop"; may be empty for the other types). The web view's own
// handling of a file drop (navigating to the file) must be suppressed by the shell.
//
// Outside the window (the test harness and the development server) there is no WebKit
// handler, and the same requests go as an HTTP POST of {cmd, args} to "/__bridge" on the
// page's own origin. The reply is JSON: {"ok": value} or {"error": "text"}, the text being
// what the shell would put in the rejection's message. A harness that plays the whole shell
// (drops and title included) marks the page it serves with
// <meta name="lumaro-shell" content="loopback">; a plain browser has neither.

export interface DropDetail {
  type: string;
  paths: string[];
}

export const DROP_EVENT = "lumaro-drop";
const HANDLER = "lumaro";
const LOOPBACK = "/__bridge";

interface ReplyingHandler {
  postMessage(message: unknown): Promise<unknown>;
}

function shellHandler(): ReplyingHandler | null {
  const w = globalThis as unknown as {
    webkit?: { messageHandlers?: Record<string, ReplyingHandler | undefined> };
  };
  return w.webkit?.messageHandlers?.[HANDLER] ?? null;
}

/** True inside the application window (or a harness standing in for it), false in a plain browser. */
export function insideWindow(): boolean {
  if (shellHandler() !== null) return true;
  return globalThis.document?.querySelector('meta[name="lumaro-shell"][content="loopback"]') != null;
}

/** Sends one request. Rejects with an Error whose message is the shell's rejection text. */
export async function request(cmd: string, args: Record<string, unknown>): Promise<unknown> {
  const handler = shellHandler();
  if (handler) return handler.postMessage({ cmd, args });
  const response = await fetch(LOOPBACK, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ cmd, args }),
  });
  const reply = (await response.json()) as { ok?: unknown; error?: unknown };
  if ("error" in reply) throw new Error(String(reply.error));
  return reply.ok ?? null;
}

/** Calls `listener` for every drag event the shell reports; lives as long as the page. */
export function listenForDrops(listener: (detail: DropDetail) => void): void {
  window.addEventListener(DROP_EVENT, (event) => {
    const detail = (event as CustomEvent<Partial<DropDetail> | null>).detail;
    const paths = Array.isArray(detail?.paths)
      ? detail.paths.filter((p): p is string => typeof p === "string")
      : [];
    listener({ type: String(detail?.type ?? ""), paths });
  });
}
