import { afterEach, describe, expect, it, vi } from "vitest";

/** A local storage that holds `initial` and can be made to fail. */
function storage(initial: Record<string, string>, failing: "none" | "read" | "write" = "none") {
  const items = new Map(Object.entries(initial));
  return {
    items,
    getItem: (key: string) => {
      if (failing === "read") throw new Error("denied");
      return items.get(key) ?? null;
    },
    setItem: (key: string, value: string) => {
      if (failing === "write") throw new Error("quota");
      items.set(key, value);
    },
  };
}

/** A fresh page start: the locale module reads the storage once when it loads. */
async function start(store: ReturnType<typeof storage> | undefined) {
  vi.resetModules();
  vi.stubGlobal("localStorage", store);
  return import("../src/lib/locale.svelte");
}

afterEach(() => {
  vi.unstubAllGlobals();
});

describe("stored language", () => {
  it.each([
    ["nothing stored", {}, "ru"],
    ["ru stored", { "lumaro.locale": "ru" }, "ru"],
    ["en stored", { "lumaro.locale": "en" }, "en"],
    ["another value", { "lumaro.locale": "de" }, "ru"],
    ["a capitalised value", { "lumaro.locale": "EN" }, "ru"],
    ["another key", { locale: "en" }, "ru"],
  ])("starts in the stored language with %s", async (_name, items, expected) => {
    const { locale } = await start(storage(items));
    expect(locale.current).toBe(expected);
  });

  it.each([
    ["unreadable storage", storage({ "lumaro.locale": "en" }, "read")],
    ["no storage at all", undefined],
  ])("starts in Russian with %s", async (_name, store) => {
    const { locale } = await start(store);
    expect(locale.current).toBe("ru");
  });

  it("choosing English is remembered for the next start", async () => {
    const store = storage({});
    const first = await start(store);
    first.locale.set("en");
    expect(first.locale.current).toBe("en");
    expect(store.items.get("lumaro.locale")).toBe("en");

    const second = await start(store);
    expect(second.locale.current).toBe("en");
    expect(second.translate("common.next")).toBe("Next");
  });

  it("a failure to store still switches the language", async () => {
    const { locale } = await start(storage({}, "write"));
    locale.set("en");
    expect(locale.current).toBe("en");
  });

  it("an unknown language code is refused", async () => {
    const store = storage({});
    const { locale } = await start(store);
    locale.set("de");
    expect(locale.current).toBe("ru");
    expect(store.items.size).toBe(0);
  });
});

describe("translate", () => {
  it.each([
    ["ru", "check.save", "Сохранить результат"],
    ["en", "check.save", "Save result"],
    ["en", "fields.organization", "Organization"],
    ["ru", "warnings.no_such_kind", "warnings.no_such_kind"],
    ["en", "nosection.key", "nosection.key"],
    ["en", "errors", "errors"],
    ["en", "check.save.more", "check.save.more"],
    ["en", "", ""],
    ["en", "errors.toString", "errors.toString"],
  ])("%s: %s → %s", async (code, key, expected) => {
    const { locale, translate } = await start(storage({}));
    locale.set(code);
    expect(translate(key)).toBe(expected);
  });
});
