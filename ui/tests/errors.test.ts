import { describe, expect, it, vi } from "vitest";

const { request, inside } = vi.hoisted(() => ({ request: vi.fn(), inside: { value: true } }));
vi.mock("../src/lib/bridge", () => ({ request, listenForDrops: vi.fn(), insideWindow: () => inside.value }));

import { inspectFile, setWindowTitle } from "../src/lib/commands";
import { errorCodeOf, errorKeyForCode } from "../src/lib/errors";

describe("errorCodeOf", () => {
  it.each([
    ["a CmdError", { code: "io", message: "No such file" }, "io"],
    ["a code only", { code: "csv" }, "csv"],
    ["a numeric code", { code: 5, message: "x" }, "unknown"],
    ["plain text", "invalid type for argument `path`", "unknown"],
    ["null", null, "unknown"],
    ["undefined", undefined, "unknown"],
    ["a number", 42, "unknown"],
    ["an Error", new Error("boom"), "unknown"],
  ])("%s → %s", (_name, rejection, expected) => {
    expect(errorCodeOf(rejection)).toBe(expected);
  });
});

describe("errorKeyForCode", () => {
  it.each([
    ["io", "errors.io"],
    ["vcf_line_too_long", "errors.vcf_line_too_long"],
    ["invalid_input", "errors.invalid_input"],
    ["unknown", "errors.unknown"],
    ["IO", "errors.unknown"],
    ["toString", "errors.unknown"],
    ["", "errors.unknown"],
  ])("%s → %s", (code, expected) => {
    expect(errorKeyForCode(code)).toBe(expected);
  });
});

describe("command rejections", () => {
  it.each([
    ["a CmdError's JSON text", new Error('{"code":"csv","message":"bad quote"}'), { code: "csv", message: "bad quote" }],
    ["plain text", new Error("missing argument `path` for inspect_file"), "missing argument `path` for inspect_file"],
    ["JSON null", new Error("null"), null],
    ["a non-Error value", "raw", "raw"],
  ])("reach the caller as the parsed record or the text: %s", async (_name, thrown, expected) => {
    request.mockRejectedValueOnce(thrown);
    await expect(inspectFile("/a.csv")).rejects.toEqual(expected);
  });

  it("a refused window title is ignored", async () => {
    request.mockRejectedValueOnce(new Error("no window"));
    await expect(setWindowTitle("Lumaro")).resolves.toBeUndefined();
    expect(request).toHaveBeenLastCalledWith("set_title", { title: "Lumaro" });
  });

  it("a plain browser asks no window for a title", async () => {
    inside.value = false;
    request.mockClear();
    await setWindowTitle("Lumaro");
    expect(request).not.toHaveBeenCalled();
    inside.value = true;
  });
});
