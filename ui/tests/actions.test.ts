import { beforeEach, describe, expect, it, vi } from "vitest";
import { analysis, spreadsheetInspect, vcfInspect } from "./fixtures";
import { clearBridge, cmdError, cmds, ok, plainError, reply, sent } from "./fake-bridge";

vi.mock("../src/lib/bridge", async () => {
  const fake = await import("./fake-bridge");
  return { request: fake.request, listenForDrops: vi.fn(), insideWindow: () => true };
});

import * as actions from "../src/lib/actions";
import { locale } from "../src/lib/locale.svelte";
import type { InspectResult } from "../src/lib/types";
import { wizard } from "../src/lib/wizard.svelte";

beforeEach(() => {
  clearBridge();
  wizard.reset();
  locale.current = "ru";
});

/** Puts the store where a successful inspection of `reply` leaves it. */
async function inspected(result: InspectResult, path = "/data/" + result.file_name): Promise<void> {
  reply("inspect_file", ok(result));
  await actions.inspectPath(path);
  expect(wizard.step).toBe("preview");
  clearBridge();
}

const rejections = [
  ["io CmdError", cmdError("io"), "errors.io"],
  ["csv CmdError", cmdError("csv"), "errors.csv"],
  ["empty_result CmdError", cmdError("empty_result"), "errors.empty_result"],
  ["invalid_input CmdError", cmdError("invalid_input"), "errors.invalid_input"],
  ["a code the catalogue lacks", cmdError("disk_on_fire"), "errors.unknown"],
  ["plain-text rejection", plainError("invalid type for argument `path` of inspect_file"), "errors.unknown"],
  ["null rejection", plainError("null"), "errors.unknown"],
] as const;

describe("inspectPath", () => {
  it("shows the preview with the guessed mapping copied", async () => {
    const result = spreadsheetInspect();
    reply("inspect_file", ok(result));
    wizard.excludeDuplicates = true;
    wizard.errorKey = "errors.io";

    await actions.inspectPath("/data/people.csv");

    expect(sent).toEqual([{ cmd: "inspect_file", args: { path: "/data/people.csv", options: null }, busy: true }]);
    expect(wizard.step).toBe("preview");
    expect(wizard.path).toBe("/data/people.csv");
    expect(wizard.inspect).toEqual(result);
    expect(wizard.mapping).toEqual({ "0": "full_name", "1": "phone", "2": "email" });
    expect(wizard.excludeDuplicates).toBe(false);
    expect(wizard.errorKey).toBeNull();
    expect(wizard.busy).toBe(false);
    wizard.setMapping("0", "note");
    expect(result.spreadsheet!.guessed_mapping["0"]).toBe("full_name");
  });

  it("starts a vCard input with an empty mapping", async () => {
    await inspected(vcfInspect());
    expect(wizard.mapping).toEqual({});
    expect(wizard.tableOptions()).toBeNull();
  });

  it.each(["notes.txt", "/home/u/contacts.vcf.bak", "archive.xlsx.zip", "README"])(
    "refuses %s without sending anything",
    async (path) => {
      await actions.inspectPath(path);
      expect(wizard.errorKey).toBe("select.bad_type");
      expect(sent).toEqual([]);
      expect(wizard.step).toBe("select");
      expect(wizard.busy).toBe(false);
    },
  );

  it.each(rejections)("maps a %s to %s and keeps the former preview", async (_name, rejection, key) => {
    const first = spreadsheetInspect();
    await inspected(first, "/data/first.csv");
    reply("inspect_file", rejection);

    await actions.inspectPath("/data/second.csv");

    expect(wizard.errorKey).toBe(key);
    expect(wizard.step).toBe("preview");
    expect(wizard.path).toBe("/data/first.csv");
    expect(wizard.inspect).toEqual(first);
    expect(wizard.busy).toBe(false);
  });

  it("does nothing while busy", async () => {
    wizard.busy = true;
    await actions.inspectPath("/data/people.csv");
    expect(sent).toEqual([]);
    expect(wizard.busy).toBe(true);
  });

  it("re-inspecting with new options discards the user's column edits", async () => {
    await inspected(spreadsheetInspect({ sheets: ["A", "B"] }, "book.xlsx"));
    wizard.setMapping("0", "note");
    const second = spreadsheetInspect({ sheets: ["A", "B"], sheet: 1, guessed_mapping: { "1": "email" } }, "book.xlsx");
    reply("inspect_file", ok(second));

    await actions.inspectPath("/data/book.xlsx", { sheet: 1, has_header: null });

    expect(sent[0]!.args).toEqual({ path: "/data/book.xlsx", options: { sheet: 1, has_header: null } });
    expect(wizard.mapping).toEqual({ "1": "email" });
    expect(wizard.tableOptions()).toEqual({ sheet: 1, has_header: true });
  });
});

describe("chooseEncoding", () => {
  it("reads the file again in the encoding and keeps it through analysis and saving", async () => {
    await inspected({ ...spreadsheetInspect({ sheet: 1 }), encoding: "windows-1251" }, "/data/old.csv");
    const reread = { ...spreadsheetInspect({ sheet: 1 }), encoding: "KOI8-R" };
    reply("inspect_file", ok(reread));

    await actions.chooseEncoding("KOI8-R");

    expect(sent).toEqual([
      {
        cmd: "inspect_file",
        args: { path: "/data/old.csv", options: { sheet: 1, has_header: null, encoding: "KOI8-R" } },
        busy: true,
      },
    ]);
    expect(wizard.encoding).toBe("KOI8-R");
    expect(wizard.inspect).toEqual(reread);
    expect(wizard.step).toBe("preview");

    clearBridge();
    reply("analyze_file", ok(analysis(3, 0)));
    await actions.loadAnalysis();
    reply("dialog_save", ok("/out/old.vcf"));
    reply("convert_and_save", ok({ saved_path: "/out/old.vcf", contact_count: 3 }));
    await actions.saveConversion();
    const options = { has_header: true, sheet: 1, encoding: "KOI8-R" };
    expect(sent.filter((s) => s.cmd !== "dialog_save").map((s) => s.args.options)).toEqual([options, options]);
  });

  it("keeps the choice for a vCard file when it is saved", async () => {
    await inspected({ ...vcfInspect(), encoding: "windows-1251" });
    reply("inspect_file", ok({ ...vcfInspect(), encoding: "windows-1252" }));
    await actions.chooseEncoding("windows-1252");
    clearBridge();
    reply("dialog_save", ok("/out/list.xlsx"));
    reply("convert_and_save", ok({ saved_path: "/out/list.xlsx", contact_count: 2 }));
    await actions.saveConversion();
    expect(sent[1]?.args).toEqual({
      path: "/data/list.vcf",
      save_path: "/out/list.xlsx",
      mapping: null,
      exclude_duplicates: false,
      options: { sheet: 0, has_header: null, encoding: "windows-1252" },
    });
  });

  it.each(rejections)("maps a %s to %s and keeps the former reading", async (_name, rejection, key) => {
    const first = { ...spreadsheetInspect(), encoding: "windows-1251" };
    await inspected(first, "/data/old.csv");
    reply("inspect_file", rejection);
    await actions.chooseEncoding("Big5");
    expect(wizard.errorKey).toBe(key);
    expect(wizard.inspect).toEqual(first);
    expect(wizard.encoding).toBeNull();
  });

  it("a new file is read with detection again", async () => {
    await inspected({ ...spreadsheetInspect(), encoding: "windows-1251" }, "/data/old.csv");
    reply("inspect_file", ok({ ...spreadsheetInspect(), encoding: "KOI8-R" }));
    await actions.chooseEncoding("KOI8-R");
    reply("inspect_file", ok(spreadsheetInspect()));
    await actions.inspectPath("/data/new.csv");
    expect(sent.at(-1)?.args).toEqual({ path: "/data/new.csv", options: null });
    expect(wizard.encoding).toBeNull();
  });
});

describe("isSupportedInput", () => {
  it.each([
    ["list.vcf", true],
    ["Contacts.CSV", true],
    ["team.2024.xlsx", true],
    ["OLD.XLS", true],
    ["/a.b/c.Vcf", true],
    ["notes.txt", false],
    ["sheet.ods", false],
    ["csv", false],
    ["file.xlsx ", false],
  ])("%s → %s", (path, expected) => {
    expect(actions.isSupportedInput(path)).toBe(expected);
  });
});

describe("loadAnalysis", () => {
  it("does nothing without a file", async () => {
    await actions.loadAnalysis();
    expect(sent).toEqual([]);
  });

  it("analyses the current mapping with the preview's table options", async () => {
    await inspected(spreadsheetInspect({ has_header: false, sheet: 2 }));
    wizard.setMapping("2", "");
    const result = analysis(3, 0);
    reply("analyze_file", ok(result));

    await actions.loadAnalysis();

    expect(sent).toEqual([
      {
        cmd: "analyze_file",
        args: {
          path: "/data/people.csv",
          mapping: { "0": "full_name", "1": "phone" },
          options: { has_header: false, sheet: 2 },
        },
        busy: true,
      },
    ]);
    expect(wizard.analysis).toEqual(result);
    expect(wizard.busy).toBe(false);
  });

  it.each([
    [0, false],
    [2, true],
  ])("with %i exact repeats the skip choice ends as %s", async (repeats, kept) => {
    await inspected(spreadsheetInspect());
    wizard.excludeDuplicates = true;
    reply("analyze_file", ok(analysis(5, repeats)));
    await actions.loadAnalysis();
    expect(wizard.excludeDuplicates).toBe(kept);
  });

  it.each(rejections)("maps a %s to %s and leaves no analysis", async (_name, rejection, key) => {
    await inspected(spreadsheetInspect());
    wizard.analysis = analysis(1, 0);
    reply("analyze_file", rejection);
    await actions.loadAnalysis();
    expect(wizard.errorKey).toBe(key);
    expect(wizard.analysis).toBeNull();
    expect(wizard.busy).toBe(false);
  });
});

describe("saveConversion", () => {
  it("saves a spreadsheet as vCard with the user's mapping and choices", async () => {
    await inspected(spreadsheetInspect({ sheet: 1, has_header: false }, "team.2024.xlsx"));
    wizard.setMapping("2", "note");
    wizard.excludeDuplicates = true;
    reply("dialog_save", ok("/out/team.vcf"));
    reply("convert_and_save", ok({ saved_path: "/out/team.vcf", contact_count: 7 }));

    await actions.saveConversion();

    expect(sent).toEqual([
      {
        cmd: "dialog_save",
        args: { filters: [{ name: "vCard", extensions: ["vcf"] }], default_name: "team.2024.vcf" },
        busy: true,
      },
      {
        cmd: "convert_and_save",
        args: {
          path: "/data/team.2024.xlsx",
          save_path: "/out/team.vcf",
          mapping: { "0": "full_name", "1": "phone", "2": "note" },
          exclude_duplicates: true,
          options: { has_header: false, sheet: 1 },
        },
        busy: true,
      },
    ]);
    expect(wizard.step).toBe("done");
    expect(wizard.savedPath).toBe("/out/team.vcf");
    expect(wizard.savedCount).toBe(7);
    expect(wizard.busy).toBe(false);
  });

  it.each([
    ["xlsx", "list.xlsx", { name: "Книга Excel", extensions: ["xlsx"] }, "/out/list.xlsx"],
    ["csv", "list.csv", { name: "CSV", extensions: ["csv"] }, "/out/List.CSV"],
  ] as const)("saves a vCard as %s without a mapping", async (format, defaultName, filter, chosen) => {
    await inspected(vcfInspect());
    wizard.vcfOutput = format;
    reply("dialog_save", ok(chosen));
    reply("convert_and_save", ok({ saved_path: chosen, contact_count: 2 }));

    await actions.saveConversion();

    expect(sent[0]!.args).toEqual({ filters: [filter], default_name: defaultName });
    expect(sent[1]!.args).toEqual({
      path: "/data/list.vcf",
      save_path: chosen,
      mapping: null,
      exclude_duplicates: false,
      options: null,
    });
    expect(wizard.step).toBe("done");
  });

  it.each([
    ["a spreadsheet", spreadsheetInspect(), "xlsx", "/out/people.xlsx"],
    ["a spreadsheet", spreadsheetInspect(), "xlsx", "/out/people"],
    ["a vCard to CSV", vcfInspect(), "csv", "/out/list.xlsx"],
    ["a vCard to Excel", vcfInspect(), "xlsx", "/out/list.csv"],
  ] as const)("refuses %s saved as %s", async (_name, result, output, chosen) => {
    await inspected(result);
    wizard.vcfOutput = output === "csv" ? "csv" : "xlsx";
    reply("dialog_save", ok(chosen));

    await actions.saveConversion();

    expect(wizard.errorKey).toBe("errors.extension");
    expect(cmds()).toEqual(["dialog_save"]);
    expect(wizard.step).toBe("preview");
    expect(wizard.busy).toBe(false);
  });

  it("leaves everything as it was when the dialog is cancelled", async () => {
    await inspected(spreadsheetInspect());
    reply("dialog_save", ok(null));
    await actions.saveConversion();
    expect(cmds()).toEqual(["dialog_save"]);
    expect(wizard.errorKey).toBeNull();
    expect(wizard.step).toBe("preview");
    expect(wizard.busy).toBe(false);
  });

  it.each(rejections)("maps a failed conversion (%s) to %s", async (_name, rejection, key) => {
    await inspected(spreadsheetInspect());
    reply("dialog_save", ok("/out/people.vcf"));
    reply("convert_and_save", rejection);
    await actions.saveConversion();
    expect(wizard.errorKey).toBe(key);
    expect(wizard.step).toBe("preview");
    expect(wizard.savedPath).toBeNull();
    expect(wizard.busy).toBe(false);
  });

  it("maps a failed dialog to the unknown error", async () => {
    await inspected(spreadsheetInspect());
    reply("dialog_save", plainError("no dialog"));
    await actions.saveConversion();
    expect(wizard.errorKey).toBe("errors.unknown");
    expect(wizard.busy).toBe(false);
  });

  it("does nothing without an inspected file or while busy", async () => {
    await actions.saveConversion();
    await inspected(spreadsheetInspect());
    wizard.busy = true;
    await actions.saveConversion();
    expect(sent).toEqual([]);
  });
});

describe("withExtension", () => {
  it.each([
    ["people.vcf", "vcf", "people.vcf"],
    ["list.xlsx", "csv", "list.csv"],
    ["team.2024.vcf", "vcf", "team.2024.vcf"],
    [".hidden.vcf", "vcf", ".hidden.vcf"],
    [".hidden", "xlsx", ".hidden.xlsx"],
    ["plain", "vcf", "plain.vcf"],
  ])("%s as %s → %s", (name, format, expected) => {
    expect(actions.withExtension(name, format)).toBe(expected);
  });
});

describe("saveTemplateAction", () => {
  it("saves the template where the user chose", async () => {
    reply("dialog_save", ok("/out/t.xlsx"));
    reply("save_template", ok({ saved_path: "/out/t.xlsx", contact_count: 0 }));
    await actions.saveTemplateAction();
    expect(sent).toEqual([
      {
        cmd: "dialog_save",
        args: { filters: [{ name: "Книга Excel", extensions: ["xlsx"] }], default_name: "lumaro-template.xlsx" },
        busy: true,
      },
      { cmd: "save_template", args: { save_path: "/out/t.xlsx" }, busy: true },
    ]);
    expect(wizard.templateSavedPath).toBe("/out/t.xlsx");
    expect(wizard.step).toBe("select");
    expect(wizard.busy).toBe(false);
  });

  it("leaves the path's extension to the command", async () => {
    reply("dialog_save", ok("/out/t.xls"));
    reply("save_template", cmdError("invalid_input"));
    await actions.saveTemplateAction();
    expect(cmds()).toEqual(["dialog_save", "save_template"]);
    expect(wizard.errorKey).toBe("errors.invalid_input");
    expect(wizard.templateSavedPath).toBeNull();
    expect(wizard.busy).toBe(false);
  });

  it("does nothing more when the dialog is cancelled", async () => {
    reply("dialog_save", ok(null));
    await actions.saveTemplateAction();
    expect(cmds()).toEqual(["dialog_save"]);
    expect(wizard.errorKey).toBeNull();
    expect(wizard.busy).toBe(false);
  });
});

describe("openSite", () => {
  it("does not touch busy and shows nothing on success", async () => {
    wizard.busy = true;
    reply("open_project_site", ok(null));
    await actions.openSite();
    expect(sent).toEqual([{ cmd: "open_project_site", args: {}, busy: true }]);
    expect(wizard.busy).toBe(true);
    expect(wizard.errorKey).toBeNull();
  });

  it.each([
    ["null", plainError("null")],
    ["a CmdError", cmdError("io")],
  ])("shows the browser error for a %s rejection", async (_name, rejection) => {
    reply("open_project_site", rejection);
    await actions.openSite();
    expect(wizard.errorKey).toBe("app.browser_error");
  });
});

describe("showSavedFile", () => {
  it("asks for the file this session saved and shows nothing on success", async () => {
    wizard.savedPath = "/home/u/Контакты.vcf";
    reply("show_saved_file", ok(null));
    await actions.showSavedFile();
    expect(sent).toEqual([{ cmd: "show_saved_file", args: { path: "/home/u/Контакты.vcf" }, busy: false }]);
    expect(wizard.errorKey).toBeNull();
  });

  it.each([
    ["a refused path", plainError("show_saved_file: only the file saved in this session can be shown")],
    ["a file manager that failed", plainError("the file manager did not answer")],
    ["a CmdError", cmdError("io")],
  ])("shows the file-manager error in the banner for %s, and stays", async (_name, rejection) => {
    wizard.step = "done";
    wizard.savedPath = "/o.vcf";
    reply("show_saved_file", rejection);
    await actions.showSavedFile();
    expect(wizard.errorKey).toBe("done.show_failed");
    expect(wizard.step).toBe("done");
    expect(wizard.savedPath).toBe("/o.vcf");
  });

  it("asks nothing before a file was saved", async () => {
    await actions.showSavedFile();
    expect(sent).toEqual([]);
  });
});

describe("pickAndInspect", () => {
  it("inspects the chosen file", async () => {
    reply("dialog_open", ok("/data/people.csv"));
    reply("inspect_file", ok(spreadsheetInspect()));
    await actions.pickAndInspect();
    expect(sent[0]).toEqual({
      cmd: "dialog_open",
      args: {
        filters: [{ name: "Файлы контактов", extensions: ["vcf", "csv", "xlsx", "xls"] }],
        multiple: false,
        directory: false,
      },
      busy: true,
    });
    expect(sent[1]!.cmd).toBe("inspect_file");
    expect(wizard.step).toBe("preview");
    expect(wizard.busy).toBe(false);
  });

  it("names the filter in the current language", async () => {
    locale.current = "en";
    reply("dialog_open", ok(null));
    await actions.pickAndInspect();
    expect((sent[0]!.args.filters as { name: string }[])[0]!.name).toBe("Contact files");
  });

  it.each([
    ["cancelled", ok(null), null],
    ["failing", plainError("no portal"), "errors.unknown"],
    ["failing with a CmdError", cmdError("io"), "errors.io"],
  ])("sends nothing more when the dialog is %s", async (_name, answer, key) => {
    reply("dialog_open", answer);
    await actions.pickAndInspect();
    expect(cmds()).toEqual(["dialog_open"]);
    expect(wizard.errorKey).toBe(key);
    expect(wizard.step).toBe("select");
    expect(wizard.busy).toBe(false);
  });

  it("refuses a chosen file of another type", async () => {
    reply("dialog_open", ok("/data/notes.txt"));
    await actions.pickAndInspect();
    expect(cmds()).toEqual(["dialog_open"]);
    expect(wizard.errorKey).toBe("select.bad_type");
  });
});

describe("handleDrop", () => {
  it.each([
    ["enter", true],
    ["over", true],
    ["leave", false],
    ["something-else", false],
  ])("%s sets the highlight to %s", (type, active) => {
    wizard.dragActive = !active;
    actions.handleDrop({ type, paths: ["/data/people.csv"] });
    expect(wizard.dragActive).toBe(active);
    expect(sent).toEqual([]);
  });

  it("inspects only the first of several dropped files", async () => {
    wizard.dragActive = true;
    reply("inspect_file", ok(spreadsheetInspect()));
    actions.handleDrop({ type: "drop", paths: ["/data/people.csv", "/data/other.vcf"] });
    expect(wizard.dragActive).toBe(false);
    await vi.waitFor(() => expect(wizard.step).toBe("preview"));
    expect(sent.map((s) => s.args.path)).toEqual(["/data/people.csv"]);
  });

  it("refuses a dropped file of another type", () => {
    actions.handleDrop({ type: "drop", paths: ["/data/notes.txt"] });
    expect(wizard.errorKey).toBe("select.bad_type");
    expect(sent).toEqual([]);
  });

  it.each([
    ["while busy", () => (wizard.busy = true), ["/data/people.csv"]],
    ["on the preview screen", () => (wizard.step = "preview"), ["/data/people.csv"]],
    ["on the done screen", () => (wizard.step = "done"), ["/data/people.csv"]],
    ["with no path", () => {}, []],
  ])("only clears the highlight %s", (_name, arrange, paths) => {
    arrange();
    wizard.dragActive = true;
    actions.handleDrop({ type: "drop", paths });
    expect(wizard.dragActive).toBe(false);
    expect(wizard.errorKey).toBeNull();
    expect(sent).toEqual([]);
  });
});

describe("moving between screens", () => {
  it("preview Back resets the store, unless busy", async () => {
    await inspected(spreadsheetInspect());
    wizard.busy = true;
    actions.backToSelect();
    expect(wizard.step).toBe("preview");
    wizard.busy = false;
    wizard.errorKey = "errors.io";
    actions.backToSelect();
    expect(wizard.step).toBe("select");
    expect(wizard.path).toBeNull();
    expect(wizard.inspect).toBeNull();
    expect(wizard.mapping).toEqual({});
    expect(wizard.errorKey).toBeNull();
  });

  it.each([
    ["rows and idle", spreadsheetInspect(), false, "mapping"],
    ["no data rows", spreadsheetInspect({ total_rows: 0, preview_rows: [] }), false, "preview"],
    ["a busy store", spreadsheetInspect(), true, "preview"],
    ["a vCard input", vcfInspect(), false, "preview"],
  ] as const)("preview Next with %s goes to %s", async (_name, result, busy, step) => {
    await inspected(result);
    wizard.busy = busy;
    actions.toMapping();
    expect(wizard.step).toBe(step);
  });

  it("mapping Back keeps the mapping; mapping Next runs the analysis", async () => {
    await inspected(spreadsheetInspect());
    actions.toMapping();
    wizard.setMapping("1", "note");
    actions.backToPreview();
    expect(wizard.step).toBe("preview");
    expect(wizard.mapping["1"]).toBe("note");

    actions.toMapping();
    reply("analyze_file", ok(analysis(3, 0)));
    const running = actions.toCheck();
    expect(wizard.step).toBe("check");
    expect(wizard.busy).toBe(true);
    await running;
    expect(sent.map((s) => s.cmd)).toEqual(["analyze_file"]);
    expect(wizard.analysis?.analysis.contacts_found).toBe(3);
  });

  it("check Back returns to mapping unless busy", async () => {
    await inspected(spreadsheetInspect());
    wizard.step = "check";
    wizard.busy = true;
    actions.backToMapping();
    expect(wizard.step).toBe("check");
    wizard.busy = false;
    actions.backToMapping();
    expect(wizard.step).toBe("mapping");
  });

  it.each([
    ["no analysis", null, []],
    ["no contacts found", analysis(0, 0), []],
    ["contacts found", analysis(4, 0), ["dialog_save", "convert_and_save"]],
  ] as const)("check Save with %s", async (_name, result, expected) => {
    await inspected(spreadsheetInspect());
    wizard.step = "check";
    wizard.analysis = result;
    reply("dialog_save", ok("/out/people.vcf"));
    reply("convert_and_save", ok({ saved_path: "/out/people.vcf", contact_count: 4 }));
    await actions.saveChecked();
    expect(cmds()).toEqual(expected);
    expect(wizard.step).toBe(expected.length ? "done" : "check");
  });

  it("done: converting another file starts over", async () => {
    await inspected(vcfInspect());
    wizard.step = "done";
    wizard.savedPath = "/out/list.xlsx";
    wizard.templateSavedPath = "/out/t.xlsx";
    actions.startOver();
    expect(wizard.step).toBe("select");
    expect(wizard.savedPath).toBeNull();
    expect(wizard.templateSavedPath).toBeNull();
  });
});
