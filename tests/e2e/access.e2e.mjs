// What keyboard and screen-reader users get: the names of the controls, where the focus goes
// after each dialog, command and error, what the live regions announce, and axe-core's WCAG 2.1
// A/AA and best-practice rules on every screen in both languages, both window sizes and both
// colour schemes.
import assert from "node:assert/strict";
import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, afterEach, before, beforeEach, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { vcards, xlsx } from "./files.mjs";
import { launchChromium, openStartPage, startHarness } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const uiRequire = createRequire(path.join(root, "ui/package.json"));
const { chromium } = uiRequire("playwright-core");
const AXE_SOURCE = readFileSync(uiRequire.resolve("axe-core/axe.min.js"), "utf8");
const CLI = process.env.LUMARO_E2E_CLI;
const DIST = process.env.LUMARO_E2E_DIST ?? path.join(root, "ui/dist");

const SIZES = [
  { width: 900, height: 680 },
  { width: 510, height: 480 },
];
const AXE_TAGS = ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa", "best-practice"];

const RU = {
  pick_file: "Выбрать файл",
  template: "Сохранить шаблон Excel",
  next: "Далее",
  back: "Назад",
  save: "Сохранить результат",
  close: "Закрыть",
  restore: "Вернуть предложенное",
  clear: "Сбросить всё",
  header: "В первой строке заголовки",
};

let browser;
let harness;
let page;
let dir;
const problems = [];

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), "lumaro-access-"));
  harness = await startHarness({ dist: DIST, cli: CLI });
  browser = await launchChromium(chromium);
});

after(async () => {
  await browser?.close();
  await harness?.close();
  if (dir) rmSync(dir, { recursive: true, force: true });
});

beforeEach(async () => {
  harness.clear();
  problems.length = 0;
  page = await openStartPage(browser, harness, { viewport: SIZES[0], problems });
});

afterEach(async () => {
  await page.context().close();
  assert.deepEqual(problems, []);
});

// ---- helpers ----

const file = (name) => path.join(dir, name);

async function write(name, content) {
  await writeFile(file(name), content);
  return file(name);
}

const button = (name) => page.getByRole("button", { name, exact: true });

async function idle() {
  await page.locator(".busy").waitFor({ state: "detached" });
}

async function pick(filePath) {
  harness.queueDialogs(filePath);
  await button(RU.pick_file).click();
  await idle();
}

async function setLocale(code) {
  await button(code.toUpperCase()).click();
}

/** What has the focus: its role and accessible name as the page exposes them, or "body". */
async function focused() {
  return page.evaluate(() => {
    const el = document.activeElement;
    if (el === null || el === document.body) return "body";
    const role = el.getAttribute("role") ?? el.tagName.toLowerCase();
    const name = el.getAttribute("aria-label") ?? el.textContent.replace(/\s+/g, " ").trim();
    return `${role}: ${name}`;
  });
}

/** A dialog answer the test settles later, so the page can be looked at while it is open. */
function pendingDialog() {
  let settle;
  harness.queueDialogs(new Promise((resolve) => (settle = resolve)));
  return (answer) => settle(answer);
}

/** The axe-core violations of the page as it is now, one line per rule and element. */
async function violations() {
  // Colours are measured once a change of scheme has faded in (the spinner turns for ever).
  await page.waitForFunction(() =>
    document.getAnimations().every((a) => a.playState !== "running" || a.effect?.getTiming().iterations === Infinity),
  );
  if (!(await page.evaluate(() => "axe" in window))) await page.evaluate(AXE_SOURCE);
  const found = await page.evaluate(
    (tags) =>
      window.axe.run(document, { runOnly: { type: "tag", values: tags }, resultTypes: ["violations"] }),
    AXE_TAGS,
  );
  return found.violations.flatMap((v) => v.nodes.map((n) => `${v.id} (${v.impact}): ${n.target.join(" ")}`));
}

/**
 * Audits the current screen in both languages, at both sizes, in the light and the dark colour
 * scheme; any violation fails with the states and elements it was found in. Leaves the page
 * light, in Russian, at the default size.
 */
async function audit(screen) {
  const found = [];
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    for (const code of ["ru", "en"]) {
      await setLocale(code);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        for (const line of await violations()) found.push(`${scheme} ${code} ${size.width}px: ${line}`);
      }
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
  await setLocale("ru");
  await page.setViewportSize(SIZES[0]);
  assert.deepEqual(found, [], `axe-core on ${screen}`);
}

// A sheet whose rows hold warnings, a repeated row and a pair sharing a phone, and enough
// columns that the narrow window scrolls the preview sideways.
const WIDE_HEADERS = ["Name", "Phone", "Email", "Company", "Title", "City", "Street", "Notes", "Website", "Empty"];
const WIDE_ROWS = [
  ["Anna Ivanova", "+7 900 111-22-33", "anna@example.com", "Acme", "Engineer", "Moscow", "Tverskaya 1", "first", "https://anna.example.com", ""],
  ["Boris Petrov", "+7 900 111-22-33", "not-an-email", "Globex", "Manager", "Kazan", "Bauman 2", "second", "", ""],
  ["Anna Ivanova", "+7 900 111-22-33", "anna@example.com", "Acme", "Engineer", "Moscow", "Tverskaya 1", "first", "https://anna.example.com", ""],
  ["", "", "", "Initech", "", "", "", "no name, no phone", "", ""],
];
const wideCsv = () =>
  [WIDE_HEADERS, ...WIDE_ROWS].map((row) => row.map((cell) => (cell.includes(",") ? `"${cell}"` : cell)).join(",")).join("\n") + "\n";

// ---- tests ----

describe("names", () => {
  it("makes the preview's scroll area a named region that the keys scroll", async () => {
    await pick(await write("wide.csv", wideCsv()));
    const region = page.getByRole("region", { name: "Первые строки файла", exact: true });
    assert.equal(await region.getAttribute("tabindex"), "0");
    await setLocale("en");
    assert.equal(await page.getByRole("region", { name: "First rows of the file", exact: true }).count(), 1);
    await setLocale("ru");

    await page.setViewportSize(SIZES[1]);
    const scroll = () => region.evaluate((e) => ({ left: e.scrollLeft, room: e.scrollWidth - e.clientWidth }));
    const start = await scroll();
    assert.ok(start.room > 0, "the narrow window hides columns of this sheet");
    assert.equal(start.left, 0);
    // Reached by Tab from the header box, as any control is, and scrolled by the arrow keys.
    await page.getByLabel(RU.header).focus();
    await page.keyboard.press("Tab");
    assert.equal(await focused(), "region: Первые строки файла");
    await page.keyboard.press("ArrowRight");
    await page.waitForFunction(() => document.activeElement.scrollLeft > 0, null, { timeout: 5000 });
    for (let i = 0; i < 40 && (await scroll()).left < start.room; i++) await page.keyboard.press("ArrowRight");
    assert.equal((await scroll()).left, start.room, "the last column can be scrolled into view");
  });

  it("names a vCard preview's scroll area as well", async () => {
    await pick(await write("list.vcf", vcards([["Anna", "+79001112233", "a@example.com", "Acme"]])));
    const region = page.getByRole("region", { name: "Первые строки файла", exact: true });
    assert.equal(await region.getAttribute("tabindex"), "0");
    assert.equal(await region.locator("table").count(), 1);
  });

  it("names each mapping drop-down for the field it chooses, in both languages", async () => {
    await pick(await write("names.csv", "Имя,Phone,,Заметка\nАнна,+79001112233,x,note\n"));
    await button(RU.next).click();
    await page.locator("section.mapping").waitFor();
    const names = () =>
      page.locator("section.mapping select").evaluateAll((all) => all.map((s) => s.getAttribute("aria-label")));
    assert.deepEqual(await names(), [
      "Поле для столбца «Имя»",
      "Поле для столбца «Phone»",
      "Поле для столбца «#3»",
      "Поле для столбца «Заметка»",
    ]);
    await setLocale("en");
    assert.deepEqual(await names(), [
      "Field for column «Имя»",
      "Field for column «Phone»",
      "Field for column «#3»",
      "Field for column «Заметка»",
    ]);
    // The name is what a screen reader reads, the chosen field its value.
    assert.equal(await page.getByRole("combobox", { name: "Field for column «Имя»", exact: true }).count(), 1);
  });

  it("hides the banner's cross from screen readers and names its button Close", async () => {
    harness.queueDialogs({ error: "no portal" });
    await button(RU.pick_file).click();
    await page.getByRole("alert").waitFor();
    const tree = await page.getByRole("alert").ariaSnapshot();
    assert.doesNotMatch(tree, /×/, tree);
    assert.match(tree, /button "Закрыть"/, tree);
    await setLocale("en");
    assert.match(await page.getByRole("alert").ariaSnapshot(), /button "Close"/);
  });
});

describe("focus", () => {
  const cancelled = [
    [
      "the open dialog",
      async () => {},
      RU.pick_file,
    ],
    [
      "the template's save dialog",
      async () => {},
      RU.template,
    ],
    [
      "the save dialog of a vCard's conversion",
      async () => pick(await write("cancel.vcf", vcards([["Anna", "+79001112233", "", ""]]))),
      RU.save,
    ],
    [
      "the save dialog on the check screen",
      async () => {
        await pick(await write("cancel.csv", "Name,Phone\nAnna,+79001112233\n"));
        await button(RU.next).click();
        await button(RU.next).click();
        await page.locator("section.check .found").waitFor();
        await idle();
      },
      RU.save,
    ],
  ];

  for (const [name, reach, control] of cancelled) {
    it(`stays on the button that opened ${name}, through the dialog and after it is cancelled`, async () => {
      await reach();
      const release = pendingDialog();
      await button(control).focus();
      await page.keyboard.press("Enter");
      await page.locator(".busy").waitFor();
      // Busy, it keeps the focus and says it is unavailable instead of being disabled.
      assert.equal(await focused(), `button: ${control}`);
      assert.equal(await button(control).getAttribute("aria-disabled"), "true");
      assert.equal(await button(control).getAttribute("disabled"), null);
      release(null);
      await idle();
      assert.equal(await focused(), `button: ${control}`);
      assert.equal(await button(control).getAttribute("aria-disabled"), "false");
      assert.equal(await page.getByRole("alert").count(), 0);
    });
  }

  it("ignores a busy button's activation", async () => {
    const release = pendingDialog();
    await button(RU.template).click();
    await page.locator(".busy").waitFor();
    // A pointer reaches them as well: force skips the wait for them to be enabled.
    await button(RU.template).click({ force: true });
    await button(RU.pick_file).click({ force: true });
    release(null);
    await idle();
    assert.deepEqual(
      harness.state.requests.map((r) => r.cmd).filter((cmd) => cmd !== "set_title"),
      ["dialog_save"],
    );
  });

  it("stays on the template button when it is saved, and announces where", async () => {
    const out = file("lumaro-template.xlsx");
    harness.queueDialogs(out);
    await button(RU.template).focus();
    await page.keyboard.press("Enter");
    await page.locator(".template-saved").waitFor();
    await idle();
    assert.equal(await focused(), `button: ${RU.template}`);
    // The confirmation lands in a polite live region that was there before it.
    const region = page.locator("section.start [role=status]");
    assert.equal(await region.getAttribute("aria-live"), "polite");
    assert.equal((await region.innerText()).replace(/\s+/g, " ").trim(), `Шаблон сохранён: ${out}`);
  });

  it("announces the busy state through a polite live region that stays in the page", async () => {
    const live = page.locator("[role=status][aria-live=polite]").filter({ has: page.locator(".busy") });
    const region = page.locator(".live");
    assert.equal(await region.getAttribute("role"), "status");
    assert.equal(await region.getAttribute("aria-live"), "polite");
    assert.equal((await region.innerText()).trim(), "");
    const release = pendingDialog();
    await button(RU.pick_file).click();
    await page.locator(".busy").waitFor();
    assert.equal(await live.count(), 1);
    assert.equal((await region.innerText()).trim(), "Обработка…");
    release(null);
    await idle();
    assert.equal(await region.count(), 1);
  });

  it("stays on the control that re-reads the file", async () => {
    await pick(await write("header.csv", "Name,Phone\nAnna,+79001112233\n"));
    const box = page.getByLabel(RU.header);
    await box.focus();
    await page.keyboard.press("Space");
    await idle();
    assert.equal(await box.isChecked(), false);
    assert.equal(await page.evaluate(() => document.activeElement?.type), "checkbox");
  });

  it("stays on the mapping's reset buttons when pressing one leaves it nothing to do", async () => {
    await pick(await write("reset.csv", "Name,Phone\nAnna,+79001112233\n"));
    await button(RU.next).click();
    await page.locator("section.mapping").waitFor();
    for (const [pressed, other] of [
      [RU.clear, RU.restore],
      [RU.restore, RU.clear],
    ]) {
      await button(pressed).focus();
      await page.keyboard.press("Enter");
      assert.equal(await focused(), `button: ${pressed}`);
      assert.equal(await button(pressed).getAttribute("aria-disabled"), "true");
      assert.equal(await button(other).getAttribute("aria-disabled"), "false");
    }
    // Pressed again with nothing to do, it changes nothing.
    const before = await page.locator("section.mapping select").evaluateAll((all) => all.map((s) => s.value));
    await page.keyboard.press("Enter");
    assert.deepEqual(await page.locator("section.mapping select").evaluateAll((all) => all.map((s) => s.value)), before);
  });

  const errors = [
    [
      "a failed open dialog",
      async () => {
        harness.queueDialogs({ error: "no portal" });
        await button(RU.pick_file).focus();
        await page.keyboard.press("Enter");
      },
      RU.pick_file,
    ],
    [
      "a template that cannot be written",
      async () => {
        harness.queueDialogs(file("no-such-folder/t.xlsx"));
        await button(RU.template).focus();
        await page.keyboard.press("Enter");
      },
      RU.template,
    ],
  ];

  for (const [name, provoke, control] of errors) {
    it(`moves to the banner of ${name} and back to its button when the banner is closed`, async () => {
      await provoke();
      await page.getByRole("alert").waitFor();
      await idle();
      assert.match(await focused(), /^alert: Ошибка:/);
      // The next Tab reaches the close button, and closing gives the focus back.
      await page.keyboard.press("Tab");
      assert.equal(await focused(), `button: ${RU.close}`);
      await page.keyboard.press("Enter");
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.equal(await focused(), `button: ${control}`);

      // Escape closes it from anywhere inside, too, and leaves the screen as it is.
      await provoke();
      await page.getByRole("alert").waitFor();
      await idle();
      await page.keyboard.press("Escape");
      assert.equal(await page.getByRole("alert").count(), 0);
      assert.equal(await focused(), `button: ${control}`);
      assert.ok(await page.locator("section.start").isVisible());
    });
  }

  it("gives the banner's focus to the new screen's heading when its button is gone", async () => {
    await pick(await write("gone.csv", "Name,Phone\nAnna,+79001112233\n"));
    // Re-reading a file that is gone: the banner takes the focus on the preview screen.
    rmSync(file("gone.csv"));
    await page.getByLabel(RU.header).click();
    await page.getByRole("alert").waitFor();
    await idle();
    assert.match(await focused(), /^alert: /);
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    assert.equal(await page.evaluate(() => document.activeElement?.type), "checkbox");

    await page.getByLabel(RU.header).click();
    await page.getByRole("alert").waitFor();
    await idle();
    // Back to the first screen with the banner open: the focus goes to its heading.
    await button(RU.back).click();
    await page.locator("section.start").waitFor();
    assert.equal(await focused(), "h1: Конвертер контактов");
  });

  it("never leaves the focus on the page body through a keyboard-only conversion", async () => {
    const csv = await write("keys.csv", wideCsv());
    const seen = [];
    const look = async (step) => {
      const now = await focused();
      seen.push(`${step}: ${now}`);
      assert.notEqual(now, "body", `after ${step}`);
    };
    harness.queueDialogs(csv);
    await button(RU.pick_file).focus();
    await page.keyboard.press("Enter");
    await page.locator("section.preview").waitFor();
    await idle();
    await look("reading the file");
    await page.keyboard.press("Enter");
    await page.locator("section.mapping").waitFor();
    await look("going to the mapping");
    await page.keyboard.press("Enter");
    await page.locator("section.check .found").waitFor();
    await idle();
    await look("the analysis");
    harness.queueDialogs(null);
    await button(RU.save).focus();
    await page.keyboard.press("Enter");
    await idle();
    await look("cancelling the save");
    harness.queueDialogs(file("keys.vcf"));
    await page.keyboard.press("Enter");
    await page.locator(".done-panel").waitFor();
    await look("saving");
    await page.keyboard.press("Enter");
    await page.locator("section.start").waitFor();
    await look("starting over");
    assert.deepEqual(seen, [
      "reading the file: h1: Предпросмотр",
      "going to the mapping: h1: Соответствие колонок",
      "the analysis: h1: Проверка",
      `cancelling the save: button: ${RU.save}`,
      "saving: h1: Готово",
      "starting over: h1: Конвертер контактов",
    ]);
  });
});

describe("axe-core", () => {
  it("finds no violation on the select screen, its confirmation, its banner and its busy state", async () => {
    await audit("the select screen");
    harness.queueDialogs(file("lumaro-template.xlsx"));
    await button(RU.template).click();
    await page.locator(".template-saved").waitFor();
    await idle();
    await audit("the saved template's confirmation");
    harness.queueDialogs({ error: "no portal" });
    await button(RU.pick_file).click();
    await page.getByRole("alert").waitFor();
    await idle();
    await audit("the error banner");
    const release = pendingDialog();
    await button(RU.pick_file).click();
    await page.locator(".busy").waitFor();
    await audit("the busy state");
    release(null);
    await idle();
  });

  it("finds no violation on any screen of a spreadsheet's conversion", async () => {
    const book = await write(
      "book.xlsx",
      xlsx([
        { name: "People", rows: [WIDE_HEADERS, ...WIDE_ROWS] },
        { name: "Notes", rows: [["made by hand"]] },
      ]),
    );
    await pick(book);
    await page.locator("section.preview").waitFor();
    await audit("the preview of a workbook");
    await button(RU.next).click();
    await page.locator("section.mapping").waitFor();
    await audit("the mapping");
    const fold = page.locator("details.empty-columns summary");
    if ((await fold.count()) > 0) {
      await fold.click();
      await audit("the mapping with its empty columns unfolded");
    }
    await button(RU.next).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.ok((await page.locator(".warnings > li").count()) > 0, "the sheet has warnings");
    assert.ok((await page.locator(".duplicates > li").count()) > 0, "the sheet has duplicates");
    await audit("the check screen with warnings and duplicates");
    harness.queueDialogs(file("book.vcf"));
    await button(RU.save).click();
    await page.locator(".done-panel").waitFor();
    await audit("the done screen");
  });

  it("finds no violation on the preview of a CSV and of a vCard", async () => {
    await pick(await write("wide.csv", wideCsv()));
    await page.locator("section.preview").waitFor();
    await audit("the preview of a CSV");
    // The audit sees the fault this region had: a scroll area the keys cannot reach.
    await page.setViewportSize(SIZES[1]);
    await page.locator(".table-wrap").evaluate((e) => ["tabindex", "role", "aria-label"].forEach((a) => e.removeAttribute(a)));
    assert.ok(
      (await violations()).some((line) => line.startsWith("scrollable-region-focusable")),
      "axe-core reports an unreachable scroll area",
    );
    await page.setViewportSize(SIZES[0]);
    await button(RU.back).click();
    await page.locator("section.start").waitFor();
    // A text that is not UTF-8 shows the drop-down of its encoding.
    const cp1251 = Buffer.from([
      ...Buffer.from("Name;Phone\n"),
      0xc0, 0xed, 0xed, 0xe0, // "Анна" in windows-1251
      ...Buffer.from(";+79001112233\n"),
    ]);
    await pick(await write("cp1251.csv", cp1251));
    await page.locator("section.preview").waitFor();
    assert.equal(await page.locator(".encoding-choice select").count(), 1, "the encoding drop-down shows");
    await audit("the preview of a CSV in windows-1251");
    await button(RU.back).click();
    await page.locator("section.start").waitFor();
    await pick(await write("list.vcf", vcards([["Anna", "+79001112233", "a@example.com", "Acme"]])));
    await page.locator("section.preview").waitFor();
    await audit("the preview of a vCard");
  });
});
