// locale: the current language, remembered in the web view's local storage, and translate.
import { en } from "../i18n/en";
import { ru, type Catalogue } from "../i18n/ru";

export type Locale = "ru" | "en";

export const LOCALE_KEY = "lumaro.locale";
export const LOCALES: readonly Locale[] = ["ru", "en"];
export const CATALOGUES: Record<Locale, Catalogue> = { ru, en };

function isLocale(value: unknown): value is Locale {
  return value === "ru" || value === "en";
}

function storedLocale(): Locale {
  try {
    const value = globalThis.localStorage?.getItem(LOCALE_KEY);
    return isLocale(value) ? value : "ru";
  } catch {
    return "ru";
  }
}

export class LocaleStore {
  current = $state<Locale>(storedLocale());

  /** Makes `code` current and remembers it; an unknown code is refused, a failed store ignored. */
  set(code: string): void {
    if (!isLocale(code)) return;
    this.current = code;
    try {
      globalThis.localStorage?.setItem(LOCALE_KEY, code);
    } catch {
      // The choice still holds for this page; it is only not remembered.
    }
  }
}

export const locale = new LocaleStore();

/** The current language's text for a dotted key such as "check.save"; the key itself when missing. */
export function translate(key: string): string {
  let node: unknown = CATALOGUES[locale.current];
  for (const part of key.split(".")) {
    if (typeof node !== "object" || node === null || !Object.hasOwn(node, part)) return key;
    node = (node as Record<string, unknown>)[part];
  }
  return typeof node === "string" ? node : key;
}
