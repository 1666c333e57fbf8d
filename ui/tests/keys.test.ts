import { describe, expect, it } from "vitest";
import { type KeyPress, shortcutOf } from "../src/lib/keys";

function press(key: string, more: Partial<KeyPress> = {}): KeyPress {
  return {
    key,
    code: key.length === 1 ? "Key" + key.toUpperCase() : key,
    ctrlKey: false,
    altKey: false,
    metaKey: false,
    shiftKey: false,
    isComposing: false,
    defaultPrevented: false,
    target: { tagName: "H1" } as unknown as EventTarget,
    ...more,
  };
}

const on = (tagName: string, more: object = {}) => ({ target: { tagName, ...more } as unknown as EventTarget });

describe("shortcutOf", () => {
  it.each([
    ["Enter on a heading", press("Enter"), "Enter"],
    ["Enter on the page itself", press("Enter", { target: null }), "Enter"],
    ["Enter on a button presses that button, not the screen's", press("Enter", on("BUTTON")), null],
    ["Enter on a drop-down", press("Enter", on("SELECT")), null],
    ["Enter on a check box", press("Enter", on("input")), null],
    ["Enter on the fold of empty columns", press("Enter", on("SUMMARY")), null],
    ["Enter in editable text", press("Enter", on("DIV", { isContentEditable: true })), null],
    ["Shift+Enter", press("Enter", { shiftKey: true }), null],
    ["Enter while an input method composes", press("Enter", { isComposing: true }), null],
    ["Enter already handled", press("Enter", { defaultPrevented: true }), null],
    ["Escape", press("Escape"), "Escape"],
    ["Escape on a drop-down", press("Escape", on("SELECT")), "Escape"],
    ["Ctrl+Escape", press("Escape", { ctrlKey: true }), null],
    ["Ctrl+O", press("o", { ctrlKey: true }), "Control+O"],
    ["Ctrl+O with Caps Lock", press("O", { ctrlKey: true }), "Control+O"],
    ["Ctrl+O on a Russian layout", press("щ", { ctrlKey: true, code: "KeyO" }), "Control+O"],
    ["Ctrl+O on a drop-down", press("o", { ctrlKey: true, ...on("SELECT") }), "Control+O"],
    ["Ctrl+Shift+O", press("O", { ctrlKey: true, shiftKey: true }), null],
    ["Ctrl+Alt+O", press("o", { ctrlKey: true, altKey: true }), null],
    ["O alone", press("o"), null],
    ["Ctrl+P", press("p", { ctrlKey: true }), null],
  ] as const)("%s", (_name, event, expected) => {
    expect(shortcutOf(event)).toBe(expected);
  });
});
