// Command failures as catalogue keys. The message of a CmdError is diagnostic and never shown.
import { ru } from "../i18n/ru";

/** The `code` of a CmdError-like rejection; "unknown" for plain text, null or anything else. */
export function errorCodeOf(rejection: unknown): string {
  if (typeof rejection === "object" && rejection !== null) {
    const code = (rejection as { code?: unknown }).code;
    if (typeof code === "string") return code;
  }
  return "unknown";
}

/** "errors.<code>" for a code the catalogue knows, else "errors.unknown". */
export function errorKeyForCode(code: string): string {
  return Object.hasOwn(ru.errors, code) ? "errors." + code : "errors.unknown";
}

export function errorKeyOf(rejection: unknown): string {
  return errorKeyForCode(errorCodeOf(rejection));
}
