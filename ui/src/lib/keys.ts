// keys: the keyboard shortcuts of the screens. A screen marks the buttons they press with
// aria-keyshortcuts, which is also how screen readers announce them, so what is announced and
// what happens cannot drift apart.
export type Shortcut = "Enter" | "Escape" | "Control+O";

/** The parts of a key press that decide its shortcut. */
export interface KeyPress {
  key: string;
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  metaKey: boolean;
  shiftKey: boolean;
  isComposing: boolean;
  defaultPrevented: boolean;
  target: EventTarget | null;
}

// Controls whose own handling of Enter must not be overridden: a focused button presses
// itself, a drop-down opens, a box ticks, a fold opens.
const OWN_ENTER = new Set(["A", "BUTTON", "INPUT", "SELECT", "SUMMARY", "TEXTAREA"]);

function handlesEnterItself(target: EventTarget | null): boolean {
  const element = target as { tagName?: unknown; isContentEditable?: unknown } | null;
  if (element === null || typeof element.tagName !== "string") return false;
  return OWN_ENTER.has(element.tagName.toUpperCase()) || element.isContentEditable === true;
}

/** The shortcut `press` asks for, or null when it is none or belongs to the focused control. */
export function shortcutOf(press: KeyPress): Shortcut | null {
  if (press.defaultPrevented || press.isComposing) return null;
  if (press.ctrlKey && !press.altKey && !press.metaKey && !press.shiftKey) {
    // By the key's place, so a Russian layout (where it types "щ") opens the dialog too.
    return press.code === "KeyO" || press.key.toLowerCase() === "o" ? "Control+O" : null;
  }
  if (press.ctrlKey || press.altKey || press.metaKey || press.shiftKey) return null;
  if (press.key === "Escape") return "Escape";
  if (press.key === "Enter" && !handlesEnterItself(press.target)) return "Enter";
  return null;
}

/** The first enabled button under `root` that announces `shortcut`; a busy one is not enabled. */
export function buttonFor(root: ParentNode, shortcut: Shortcut): HTMLButtonElement | null {
  for (const button of root.querySelectorAll<HTMLButtonElement>("button[aria-keyshortcuts]")) {
    const keys = (button.getAttribute("aria-keyshortcuts") ?? "").split(" ");
    const enabled = !button.disabled && button.getAttribute("aria-disabled") !== "true";
    if (enabled && keys.includes(shortcut)) return button;
  }
  return null;
}
