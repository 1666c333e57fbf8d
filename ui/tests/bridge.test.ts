import { afterEach, describe, expect, it, vi } from "vitest";
import { DROP_EVENT, insideWindow, listenForDrops, request } from "../src/lib/bridge";

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("request", () => {
  it("goes to the window's message handler when there is one", async () => {
    const postMessage = vi.fn().mockResolvedValue({ saved_path: "/o.vcf", contact_count: 1 });
    vi.stubGlobal("webkit", { messageHandlers: { lumaro: { postMessage } } });
    const fetch = vi.fn();
    vi.stubGlobal("fetch", fetch);

    expect(insideWindow()).toBe(true);
    await expect(request("save_template", { save_path: "/o.xlsx" })).resolves.toEqual({
      saved_path: "/o.vcf",
      contact_count: 1,
    });
    expect(postMessage).toHaveBeenCalledWith({ cmd: "save_template", args: { save_path: "/o.xlsx" } });
    expect(fetch).not.toHaveBeenCalled();
  });

  it("passes the window's rejection on unchanged", async () => {
    const error = new Error('{"code":"io","message":"denied"}');
    vi.stubGlobal("webkit", { messageHandlers: { lumaro: { postMessage: vi.fn().mockRejectedValue(error) } } });
    await expect(request("inspect_file", { path: "/a.csv" })).rejects.toBe(error);
  });

  it.each([
    ["a value", { ok: { total: 1 } }, { total: 1 }],
    ["null", { ok: null }, null],
  ])("outside the window posts to the loopback harness and resolves %s", async (_name, body, expected) => {
    const fetch = vi.fn().mockResolvedValue(new Response(JSON.stringify(body)));
    vi.stubGlobal("fetch", fetch);
    expect(insideWindow()).toBe(false);
    await expect(request("inspect_file", { path: "/a.csv", options: null })).resolves.toEqual(expected);
    const [url, init] = fetch.mock.calls[0]!;
    expect(url).toBe("/__bridge");
    expect(init.method).toBe("POST");
    expect(JSON.parse(init.body)).toEqual({ cmd: "inspect_file", args: { path: "/a.csv", options: null } });
  });

  it("outside the window rejects with the harness's error text", async () => {
    vi.stubGlobal("fetch", vi.fn().mockResolvedValue(new Response(JSON.stringify({ error: "missing argument" }))));
    await expect(request("analyze_file", {})).rejects.toThrow(/^missing argument$/);
  });
});

describe("insideWindow", () => {
  it.each([
    ["a plain browser", null, false],
    ["a page marked by a harness that plays the shell", {}, true],
  ])("is %s → %s", (_name, meta, expected) => {
    const querySelector = vi.fn().mockReturnValue(meta);
    vi.stubGlobal("document", { querySelector });
    expect(insideWindow()).toBe(expected);
    expect(querySelector).toHaveBeenCalledWith('meta[name="lumaro-shell"][content="loopback"]');
  });
});

describe("listenForDrops", () => {
  it.each([
    ["a drop", { type: "drop", paths: ["/a.csv", "/b.vcf"] }, { type: "drop", paths: ["/a.csv", "/b.vcf"] }],
    ["an enter without paths", { type: "enter" }, { type: "enter", paths: [] }],
    ["paths that are not all text", { type: "drop", paths: ["/a.csv", 7, null] }, { type: "drop", paths: ["/a.csv"] }],
    ["no detail", null, { type: "", paths: [] }],
  ])("hands on %s", (_name, detail, expected) => {
    vi.stubGlobal("window", new EventTarget());
    const listener = vi.fn();
    listenForDrops(listener);
    window.dispatchEvent(new CustomEvent(DROP_EVENT, { detail }));
    expect(listener).toHaveBeenCalledWith(expected);
  });
});
