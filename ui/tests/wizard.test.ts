import { describe, expect, it } from "vitest";
import { WizardState } from "../src/lib/wizard.svelte";
import { analysis, spreadsheetInspect, vcfInspect } from "./fixtures";

describe("WizardState", () => {
  it("starts empty and reset returns every property to its start", () => {
    const fresh = new WizardState();
    const state = new WizardState();
    Object.assign(state, {
      step: "done",
      path: "/p.csv",
      inspect: spreadsheetInspect(),
      mapping: { "0": "phone" },
      excludeDuplicates: true,
      vcfOutput: "csv",
      analysis: analysis(1, 1),
      busy: true,
      errorKey: "errors.io",
      dragActive: true,
      savedPath: "/o.vcf",
      savedCount: 3,
      templateSavedPath: "/t.xlsx",
    });
    state.reset();
    const keys = [
      "step", "path", "inspect", "mapping", "excludeDuplicates", "vcfOutput", "analysis",
      "busy", "errorKey", "dragActive", "savedPath", "savedCount", "templateSavedPath",
    ] as const;
    const snapshot = (s: WizardState) => Object.fromEntries(keys.map((k) => [k, s[k]]));
    expect(snapshot(state)).toEqual(snapshot(fresh));
    expect(fresh.step).toBe("select");
    expect(fresh.vcfOutput).toBe("xlsx");
    expect(fresh.mapping).toEqual({});
    expect(fresh.savedCount).toBe(0);
  });

  it.each([
    ["sets a field", "2", "email", { "0": "full_name", "2": "email" }],
    ["replaces a field", "0", "first_name", { "0": "first_name" }],
    ["unmaps with the empty field", "0", "", {}],
    ["unmapping an unmapped column changes nothing", "5", "", { "0": "full_name" }],
  ] as const)("setMapping %s and drops the analysis", (_name, column, field, expected) => {
    const state = new WizardState();
    state.mapping = { "0": "full_name" };
    state.analysis = analysis(2, 1);
    state.excludeDuplicates = true;
    state.setMapping(column, field);
    expect(state.mapping).toEqual(expected);
    expect(state.analysis).toBeNull();
    expect(state.excludeDuplicates).toBe(false);
  });

  it.each([
    ["restoreGuessedMapping", (s: WizardState) => s.restoreGuessedMapping(), { "0": "full_name", "1": "phone" }],
    ["clearMapping", (s: WizardState) => s.clearMapping(), {}],
  ] as const)("%s replaces every choice and drops the analysis", (_name, change, expected) => {
    const state = new WizardState();
    state.inspect = spreadsheetInspect({ guessed_mapping: { "0": "full_name", "1": "phone" } });
    state.mapping = { "1": "note", "2": "email" };
    state.analysis = analysis(2, 1);
    state.excludeDuplicates = true;
    change(state);
    expect(state.mapping).toEqual(expected);
    expect(state.analysis).toBeNull();
    expect(state.excludeDuplicates).toBe(false);
  });

  it.each([
    ["the suggestion itself, in another order", { "1": "phone", "0": "full_name" }, true],
    ["one column less", { "0": "full_name" }, false],
    ["one column more", { "0": "full_name", "1": "phone", "2": "email" }, false],
    ["another field for a column", { "0": "first_name", "1": "phone" }, false],
    ["nothing chosen", {}, false],
  ] as const)("usesGuessedMapping with %s", (_name, mapping, expected) => {
    const state = new WizardState();
    state.inspect = spreadsheetInspect({ guessed_mapping: { "0": "full_name", "1": "phone" } });
    state.mapping = { ...mapping };
    expect(state.usesGuessedMapping()).toBe(expected);
  });

  it("mappingPayload is a copy", () => {
    const state = new WizardState();
    state.mapping = { "1": "phone" };
    const payload = state.mappingPayload();
    payload["1"] = "note";
    expect(state.mapping).toEqual({ "1": "phone" });
  });

  it.each([
    ["no file", null, null],
    ["a vCard", vcfInspect(), null],
    ["a spreadsheet", spreadsheetInspect({ sheet: 2, has_header: false }), { has_header: false, sheet: 2 }],
  ])("tableOptions for %s", (_name, inspect, expected) => {
    const state = new WizardState();
    state.inspect = inspect;
    expect(state.tableOptions()).toEqual(expected);
  });

  it.each([
    ["a spreadsheet", spreadsheetInspect({ sheet: 2, has_header: false }), { has_header: false, sheet: 2, encoding: "KOI8-R" }],
    ["a vCard", vcfInspect(), { sheet: 0, has_header: null, encoding: "KOI8-R" }],
  ])("tableOptions for %s carry the chosen encoding", (_name, inspect, expected) => {
    const state = new WizardState();
    state.inspect = inspect;
    state.encoding = "KOI8-R";
    expect(state.tableOptions()).toEqual(expected);
    expect(state.withEncoding({ sheet: 3, has_header: true })).toEqual({ sheet: 3, has_header: true, encoding: "KOI8-R" });
  });

  it.each([
    ["a workbook", null, null, false],
    ["UTF-8 text, detected", "UTF-8", null, false],
    ["UTF-8 text the user chose", "UTF-8", "UTF-8", true],
    ["windows-1252 text, detected", "windows-1252", null, true],
    ["text read as the user chose", "KOI8-R", "KOI8-R", true],
  ])("showsEncoding for %s", (_name, used, chosen, expected) => {
    const state = new WizardState();
    state.inspect = { ...spreadsheetInspect(), encoding: used };
    state.encoding = chosen;
    expect(state.showsEncoding()).toBe(expected);
  });

  it("reset forgets the chosen encoding", () => {
    const state = new WizardState();
    state.encoding = "Big5";
    state.reset();
    expect(state.encoding).toBeNull();
  });
});
