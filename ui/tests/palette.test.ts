// The two palettes of the style sheet: every text colour against each background it is drawn
// on keeps the contrast ratio that WCAG AA asks of normal text.
import { describe, expect, it } from "vitest";
import css from "../src/app.css?raw";

function properties(block: string): Record<string, string> {
  return Object.fromEntries([...block.matchAll(/--([\w-]+):\s*(#[0-9a-fA-F]{3,6})\s*;/g)].map((m) => [m[1], m[2]]));
}

const light = properties(css.slice(css.indexOf(":root {"), css.indexOf("}", css.indexOf(":root {"))));
const darkStart = css.indexOf("@media (prefers-color-scheme: dark)");
const dark = { ...light, ...properties(css.slice(darkStart, css.indexOf("}", darkStart))) };

function luminance(hex: string): number {
  const full = hex.length === 4 ? "#" + [...hex.slice(1)].map((c) => c + c).join("") : hex;
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(full.slice(i, i + 2), 16) / 255).map((c) =>
    c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4,
  );
  return 0.2126 * r! + 0.7152 * g! + 0.0722 * b!;
}

function contrast(a: string, b: string): number {
  const [high, low] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (high! + 0.05) / (low! + 0.05);
}

// [text, background] as the screens draw them.
const PAIRS = [
  ["text", "bg"],
  ["text", "surface"],
  ["text", "control-bg"],
  ["muted", "bg"],
  ["muted", "surface"],
  ["primary-text", "bg"],
  ["primary-text", "surface"],
  ["on-primary", "primary"],
  ["on-primary", "primary-hover"],
  ["danger", "danger-bg"],
  ["warning", "warning-bg"],
  ["info", "info-bg"],
  ["success", "success-bg"],
  ["muted", "danger-bg"],
  ["muted", "warning-bg"],
  ["muted", "info-bg"],
  ["text", "warning-bg"],
  ["text", "danger-bg"],
  ["text", "info-bg"],
] as const;

describe.each([
  ["light", light],
  ["dark", dark],
])("the %s palette", (_name, palette) => {
  it("defines every colour the pairs use, the dark one its own", () => {
    for (const [text, background] of PAIRS) {
      expect(palette[text], text).toMatch(/^#/);
      expect(palette[background], background).toMatch(/^#/);
    }
  });

  it.each(PAIRS)("%s on %s reaches 4.5:1", (text, background) => {
    expect(contrast(palette[text]!, palette[background]!)).toBeGreaterThanOrEqual(4.5);
  });
});

it("the dark palette changes the page's background and text", () => {
  expect(dark.bg).not.toBe(light.bg);
  expect(dark.text).not.toBe(light.text);
  expect(luminance(dark.bg!)).toBeLessThan(luminance(dark.text!));
});
