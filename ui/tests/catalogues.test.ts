import { describe, expect, it } from "vitest";
import { en } from "../src/i18n/en";
import { ru, type Catalogue } from "../src/i18n/ru";
import { SITE_HOST } from "../src/lib/site";

const keysOf = (catalogue: Catalogue) =>
  Object.entries(catalogue).flatMap(([section, texts]) => Object.keys(texts).map((key) => section + "." + key));

describe("catalogues", () => {
  it("have exactly the same 83 keys in the same 12 sections", () => {
    expect(keysOf(en)).toEqual(keysOf(ru));
    expect(Object.keys(ru)).toEqual([
      "app", "common", "select", "preview", "mapping", "fields",
      "check", "done", "warnings", "duplicates", "dialog", "errors",
    ]);
    expect(keysOf(ru)).toHaveLength(83);
  });

  it.each([
    ["ru", ru],
    ["en", en],
  ])("%s holds only plain, non-empty texts", (_code, catalogue) => {
    for (const key of keysOf(catalogue)) {
      const [section, name] = key.split(".") as [string, string];
      const text = catalogue[section]![name];
      expect(typeof text, key).toBe("string");
      expect(text!.trim(), key).not.toBe("");
      expect(text, key).not.toMatch(/[<>{}]/);
    }
  });

  it("know every command error code, the extension check and the unknown failure", () => {
    expect(Object.keys(ru.errors).sort()).toEqual(
      [
        "io", "csv", "excel_read", "excel_write", "too_many_rows", "too_many_contacts",
        "vcf_line_too_long", "unsupported_format", "empty_result", "invalid_input",
        "extension", "unknown",
      ].sort(),
    );
  });

  it("name the site by its host, taken from the build setting", () => {
    expect(SITE_HOST).toBe("lumaro.example.org");
    expect(ru.app!.project).toBe("Открыть lumaro.example.org в браузере");
    expect(en.app!.project).toBe("Open lumaro.example.org in your browser");
    expect(ru.app!.browser_error).toBe("Не удалось открыть браузер. Адрес сайта lumaro.example.org");
    expect(en.app!.browser_error).toBe("Could not open the browser. Visit lumaro.example.org");
  });
});
