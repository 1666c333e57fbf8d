// The whole wizard in a real browser on real files: every screen, both directions, the template,
// the error banners, keyboard use, and screenshots of every screen in both languages at the
// window's default and minimum sizes.
import assert from "node:assert/strict";
import { mkdtempSync, rmSync } from "node:fs";
import { mkdir, readdir, readFile, writeFile } from "node:fs/promises";
import { createRequire } from "node:module";
import os from "node:os";
import path from "node:path";
import { after, before, beforeEach, afterEach, describe, it } from "node:test";
import { fileURLToPath } from "node:url";
import { parseCards, vcards, xlsx } from "./files.mjs";
import { launchChromium, openStartPage, startHarness } from "./harness.mjs";

const root = path.resolve(path.dirname(fileURLToPath(import.meta.url)), "../..");
const { chromium } = createRequire(path.join(root, "ui/package.json"))("playwright-core");
const CLI = process.env.LUMARO_E2E_CLI;
const DIST = process.env.LUMARO_E2E_DIST ?? path.join(root, "ui/dist");
const ARTIFACTS = process.env.LUMARO_E2E_ARTIFACTS ?? path.join(root, "tests/artifacts");
// The host of the site address and the release the page was built with (run.mjs sets both).
const HOST = process.env.LUMARO_E2E_SITE_HOST ?? "lumaro.example.org";
const VERSION = process.env.LUMARO_E2E_VERSION;

const SIZES = [
  { width: 900, height: 680 },
  { width: 510, height: 480 },
];

// Texts the user reads, by language, for the checks below.
const T = {
  ru: {
    title: "Lumaro — конвертер контактов",
    error: "Ошибка:",
    bad_type: "Неподдерживаемый тип файла. Поддерживаются: .vcf, .csv, .xlsx, .xls",
    io: "Не удалось прочитать или записать файл",
    excel_read: "Ошибка чтения файла Excel",
    too_many_rows: "В файле слишком много строк",
    too_many_contacts: "Слишком много контактов",
    vcf_line_too_long: "Слишком длинная строка в VCF-файле",
    empty_result: "Не найдено ни одного контакта",
    invalid_input: "Некорректные данные",
    extension: "Выберите расширение файла, соответствующее выбранному формату",
    unknown: "Неизвестная ошибка",
    browser_error: `Не удалось открыть браузер. Адрес сайта ${HOST}`,
    pick_file: "Выбрать файл",
    template: "Сохранить шаблон Excel",
    next: "Далее",
    back: "Назад",
    save: "Сохранить результат",
    again: "Конвертировать ещё один файл",
  },
  en: {
    title: "Lumaro — Contacts Converter",
    error: "Error:",
    unknown: "Unknown error",
    pick_file: "Choose file",
  },
};

let browser;
let harness;
let page;
let dir;
const problems = [];

before(async () => {
  dir = mkdtempSync(path.join(os.tmpdir(), "lumaro-e2e-"));
  await mkdir(ARTIFACTS, { recursive: true });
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
  page = await openStartPage(browser, harness, { viewport: SIZES[0], problems, failedRequests: true });
});

afterEach(async () => {
  await page.context().close();
  // Nothing may be blocked by the security policy, fail to load or throw.
  assert.deepEqual(problems, []);
});

// ---- helpers ----

const file = (name) => path.join(dir, name);

async function write(name, content) {
  await writeFile(file(name), content);
  return file(name);
}

/** Waits for a condition on the harness's side, which the page reaches asynchronously. */
async function until(condition, what) {
  for (let i = 0; i < 100; i++) {
    if (condition()) return;
    await new Promise((resolve) => setTimeout(resolve, 50));
  }
  assert.fail(`gave up waiting for ${what}`);
}

async function idle() {
  await page.locator(".busy").waitFor({ state: "detached" });
}

/** Picks `filePath` through the (harness-answered) open dialog. */
async function pick(filePath) {
  harness.queueDialogs(filePath);
  await page.getByRole("button", { name: T.ru.pick_file }).click();
  await idle();
}

/** What the shell does when files are dropped on the window. */
async function drop(paths) {
  await page.evaluate((dropped) => {
    for (const type of ["enter", "over", "drop"]) {
      window.dispatchEvent(new CustomEvent("lumaro-drop", { detail: { type, paths: type === "drop" ? dropped : [] } }));
    }
  }, paths);
  await idle();
}

async function bannerText() {
  return (await page.getByRole("alert").innerText()).replace(/\s+/g, " ").replace(" ×", "").trim();
}

async function expectBanner(text) {
  assert.equal(await bannerText(), `${T.ru.error} ${text}`);
  await page.getByRole("button", { name: "Закрыть" }).click();
  assert.equal(await page.getByRole("alert").count(), 0);
}

async function setLocale(code) {
  await page.getByRole("button", { name: code.toUpperCase(), exact: true }).click();
}

// The page's background in each colour scheme, as the style sheet's palettes give it.
const BACKGROUND = { light: "rgb(255, 255, 255)", dark: "rgb(15, 21, 36)" };

/**
 * Screenshots of the current screen in both languages at both window sizes, in the light and
 * the dark colour scheme (the dark ones named "-dark"); at the minimum width nothing may stick
 * out sideways. Leaves the page light, in Russian, at the default size.
 */
async function shoot(name) {
  for (const scheme of ["light", "dark"]) {
    await page.emulateMedia({ colorScheme: scheme });
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    assert.equal(background, BACKGROUND[scheme], `${name} in the ${scheme} scheme`);
    for (const code of ["ru", "en"]) {
      await setLocale(code);
      for (const size of SIZES) {
        await page.setViewportSize(size);
        const overflow = await page.evaluate(() => document.documentElement.scrollWidth - window.innerWidth);
        assert.ok(overflow <= 0, `${name} (${code}, ${size.width}px) overflows sideways by ${overflow}px`);
        const suffix = scheme === "dark" ? "-dark" : "";
        await page.screenshot({
          path: path.join(ARTIFACTS, `${name}-${code}-${size.width}x${size.height}${suffix}.png`),
          fullPage: true,
        });
      }
    }
  }
  await page.emulateMedia({ colorScheme: "light" });
  await setLocale("ru");
  await page.setViewportSize(SIZES[0]);
}

const texts = (selector) => page.locator(selector).allInnerTexts();
/** The mapping drop-down of the column headed `column`, by its Russian name. */
const fieldFor = (column) => page.getByRole("combobox", { name: `Поле для столбца «${column}»`, exact: true });
const header = (name) => page.getByRole("button", { name, exact: true });

// ---- tests ----

describe("build", () => {
  it("holds exactly the page, one script and one style sheet", async () => {
    const files = (await readdir(DIST, { recursive: true, withFileTypes: true }))
      .filter((entry) => entry.isFile())
      .map((entry) => path.relative(DIST, path.join(entry.parentPath ?? entry.path, entry.name)))
      .sort();
    assert.equal(files.length, 3, String(files));
    assert.equal(files.filter((f) => /^assets\/index-[\w-]+\.css$/.test(f)).length, 1, String(files));
    assert.equal(files.filter((f) => /^assets\/index-[\w-]+\.js$/.test(f)).length, 1, String(files));
    assert.ok(files.includes("index.html"), String(files));
    const html = await readFile(path.join(DIST, "index.html"), "utf8");
    assert.match(html, /<html lang="ru">/);
    assert.match(html, /<title>Lumaro<\/title>/);
    assert.match(html, /<div id="app"><\/div>/);
  });
});

describe("frame", () => {
  it("switches language everywhere and remembers it across a reload", async () => {
    assert.equal(await page.title(), T.ru.title);
    assert.equal(await page.locator("html").getAttribute("lang"), "ru");
    assert.equal(await header("RU").getAttribute("aria-pressed"), "true");

    await setLocale("en");
    assert.equal(await page.title(), T.en.title);
    assert.equal(await page.locator("html").getAttribute("lang"), "en");
    assert.equal(await header("EN").getAttribute("aria-pressed"), "true");
    assert.equal(await header("RU").getAttribute("aria-pressed"), "false");
    assert.equal(await page.locator(".locale-switch .active").innerText(), "EN");
    assert.ok(await page.getByRole("button", { name: T.en.pick_file }).isVisible());
    assert.equal(harness.state.titles.at(-1), T.en.title);

    await page.reload();
    await page.locator("section.start").waitFor();
    assert.equal(await page.title(), T.en.title);
    assert.equal(await page.evaluate(() => localStorage.getItem("lumaro.locale")), "en");
    await setLocale("ru");
  });

  it("footer shows the version and the site host; the header and footer open the site", async () => {
    assert.equal((await page.locator(".release").innerText()).replace(/\s+/g, " ").trim(), `Версия ${VERSION} ${HOST}`);
    assert.equal(await page.locator(".site-link").getAttribute("title"), `Открыть ${HOST} в браузере`);
    assert.match(await page.locator(".privacy").innerText(), /Контакты остаются на вашем устройстве/);
    // The privacy note on the left, the release on the right, also when the narrowest window wraps them.
    for (const size of SIZES) {
      await page.setViewportSize(size);
      const edges = await page.evaluate(() => {
        const box = (selector) => document.querySelector(selector).getBoundingClientRect();
        const footer = document.querySelector("footer");
        const style = getComputedStyle(footer);
        const inner = footer.getBoundingClientRect();
        return {
          left: Math.round(box(".privacy").left - inner.left - parseFloat(style.paddingLeft)),
          right: Math.round(inner.right - parseFloat(style.paddingRight) - box(".release").right),
        };
      });
      assert.deepEqual(edges, { left: 0, right: 0 }, `footer at ${size.width}px`);
    }
    await page.setViewportSize(SIZES[0]);
    await page.locator(".site-link").click();
    await page.getByRole("button", { name: `Открыть ${HOST} в браузере` }).click();
    await until(() => harness.requestsOf("open_project_site").length === 2, "two site requests");
    assert.equal(await page.getByRole("alert").count(), 0);
  });

  it("highlights the drop zone while files are dragged over the window", async () => {
    const send = (type) =>
      page.evaluate((t) => window.dispatchEvent(new CustomEvent("lumaro-drop", { detail: { type: t, paths: [] } })), type);
    const zone = page.locator(".dropzone");
    await send("enter");
    assert.match(await zone.getAttribute("class"), /\bactive\b/);
    await send("over");
    // The highlight fades in over 0.15 s to the information colour.
    await page.waitForFunction(
      () => getComputedStyle(document.querySelector(".dropzone")).backgroundColor === "rgb(235, 248, 255)",
      null,
      { timeout: 5000 },
    );
    await page.screenshot({ path: path.join(ARTIFACTS, "1-select-dragging-ru-900x680.png") });
    await send("leave");
    assert.doesNotMatch(await zone.getAttribute("class"), /\bactive\b/);
    assert.equal(harness.requestsOf("inspect_file").length, 0);
  });

  it("shrinks the select screen's illustration in a short window", async () => {
    const height = () => page.locator(".illustration").evaluate((svg) => svg.getBoundingClientRect().height);
    assert.equal(await height(), 96);
    await page.setViewportSize({ width: 900, height: 610 });
    assert.equal(await height(), 54);
    await page.setViewportSize({ width: 900, height: 611 });
    assert.equal(await height(), 96);
  });

  it("is operable by keyboard in reading order", async () => {
    const order = [];
    for (let i = 0; i < 6; i++) {
      await page.keyboard.press("Tab");
      order.push(await page.evaluate(() => document.activeElement?.className || document.activeElement?.textContent));
    }
    assert.deepEqual(order.map((c) => c.trim()), ["project", "active", "EN", "primary", "template", "site-link"]);
    const outline = await page.evaluate(() => {
      const style = getComputedStyle(document.activeElement);
      return [style.outlineStyle, style.outlineWidth, style.outlineOffset, style.outlineColor];
    });
    assert.deepEqual(outline, ["solid", "3px", "3px", "rgb(25, 119, 245)"]);

    const people = await write("keys.csv", "Name,Phone\nAnna,+79001112233\n");
    harness.queueDialogs(people);
    await page.getByRole("button", { name: T.ru.pick_file }).focus();
    await page.keyboard.press("Enter");
    await page.locator("section.preview").waitFor();
    await idle();
  });
});

/** Presses Tab until the control named `name` has the focus; fails when it is not reachable. */
async function tabTo(name) {
  for (let i = 0; i < 40; i++) {
    await page.keyboard.press("Tab");
    const focused = await page.evaluate(() => {
      const el = document.activeElement;
      return (el?.getAttribute("aria-label") || el?.textContent || "").trim();
    });
    if (focused === name) return;
  }
  assert.fail(`${name} cannot be reached with Tab`);
}

describe("keyboard", () => {
  it("converts a file from start to finish without the mouse", async () => {
    const csv = await write("keyboard.csv", "Name,Phone,Email\nAnna,+79001112233,a@example.com\nBoris,+79001112244,\n");
    harness.queueDialogs(csv);
    await tabTo(T.ru.pick_file);
    await page.keyboard.press("Enter");
    await page.locator("section.preview").waitFor();
    await idle();
    assert.equal(await page.evaluate(() => document.activeElement?.tagName), "H1", "the new screen has the focus");

    await tabTo(T.ru.next);
    await page.keyboard.press("Enter");
    await page.locator("section.mapping").waitFor();
    await tabTo("Поле для столбца «Email»");
    await page.keyboard.press("Home"); // the first entry: not used
    await page.keyboard.press("Space");
    await tabTo(T.ru.next);
    await page.keyboard.press("Enter");
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.equal(harness.requestsOf("analyze_file").at(-1).args.mapping[2], undefined, "Email was unmapped");

    harness.queueDialogs(file("keyboard.vcf"));
    await tabTo(T.ru.save);
    await page.keyboard.press("Enter");
    await page.locator(".done-panel").waitFor();
    const cards = parseCards(await readFile(file("keyboard.vcf"), "utf8"));
    assert.deepEqual(cards.map((c) => c.FN?.[0]), ["Anna", "Boris"]);
    assert.ok(cards.every((c) => !c.EMAIL));

    await tabTo(T.ru.again);
    await page.keyboard.press("Enter");
    await page.locator("section.start").waitFor();
  });
});

describe("keyboard shortcuts", () => {
  it("Enter takes each screen's primary action, Escape goes back, Ctrl+O opens the file dialog", async () => {
    const csv = await write("keys.csv", "Name,Phone\nAnna,+79001112233\n");
    const shortcuts = async () =>
      page.locator("main button[aria-keyshortcuts]").evaluateAll((buttons) =>
        buttons.map((b) => `${b.textContent.trim()}=${b.getAttribute("aria-keyshortcuts")}`),
      );
    assert.deepEqual(await shortcuts(), [`${T.ru.pick_file}=Enter Control+O`]);

    // Ctrl+O on the select screen, then Escape back to it and Ctrl+O again, by the key's
    // place whatever the layout types.
    harness.queueDialogs(csv, csv);
    await page.keyboard.press("Control+KeyO");
    await page.locator("section.preview").waitFor();
    await idle();
    assert.deepEqual(await shortcuts(), [`${T.ru.back}=Escape`, `${T.ru.next}=Enter`]);
    await page.keyboard.press("Escape");
    await page.locator("section.start").waitFor();
    await page.keyboard.press("Control+KeyO");
    await page.locator("section.preview").waitFor();
    await idle();
    assert.equal(harness.requestsOf("dialog_open").length, 2);

    const steps = [
      ["Enter", "section.mapping"],
      ["Escape", "section.preview"],
      ["Enter", "section.mapping"],
      ["Enter", "section.check .found"],
      ["Escape", "section.mapping"],
      ["Enter", "section.check .found"],
    ];
    for (const [key, shown] of steps) {
      await page.keyboard.press(key);
      await page.locator(shown).waitFor();
      await idle();
    }
    assert.equal(harness.requestsOf("analyze_file").length, 2);

    // Enter on a focused control keeps its own meaning: the drop-down is not left behind.
    await page.keyboard.press("Escape");
    await page.locator("section.mapping").waitFor();
    await fieldFor("Phone").focus();
    await page.keyboard.press("Enter");
    assert.equal(await page.locator("section.mapping").count(), 1);
    await page.locator("section.mapping h1").focus();
    await page.keyboard.press("Enter");
    await page.locator("section.check .found").waitFor();
    await idle();

    harness.queueDialogs(file("keys.vcf"));
    await page.keyboard.press("Enter");
    await page.locator(".done-panel").waitFor();
    assert.deepEqual(parseCards(await readFile(file("keys.vcf"), "utf8")).map((c) => c.FN?.[0]), ["Anna"]);
    // The done screen has no way back; Enter starts over.
    await page.keyboard.press("Escape");
    assert.equal(await page.locator(".done-panel").count(), 1);
    await page.keyboard.press("Enter");
    await page.locator("section.start").waitFor();
  });

  it("does nothing while a command runs", async () => {
    let release;
    harness.queueDialogs(new Promise((resolve) => (release = resolve)));
    await page.getByRole("button", { name: T.ru.template }).click();
    await page.locator(".busy").waitFor();
    await page.keyboard.press("Control+KeyO");
    await page.keyboard.press("Enter");
    release(null);
    await idle();
    assert.deepEqual(
      harness.state.requests.map((r) => r.cmd).filter((c) => c.startsWith("dialog")),
      ["dialog_save"],
    );
  });
});

describe("while busy", () => {
  it("shows the busy line and disables the screen's buttons, but not the language and the links", async () => {
    let release;
    harness.queueDialogs(new Promise((resolve) => (release = resolve)));
    await page.getByRole("button", { name: T.ru.template }).click();
    await page.locator(".busy").waitFor();
    assert.match(await page.locator(".busy").innerText(), /Обработка…/);
    assert.ok(await page.getByRole("button", { name: T.ru.pick_file }).isDisabled());
    assert.ok(await page.getByRole("button", { name: T.ru.template }).isDisabled());
    for (const name of ["RU", "EN"]) assert.ok(await header(name).isEnabled());
    assert.ok(await page.locator(".site-link").isEnabled());
    assert.ok(await page.locator(".project").isEnabled());
    // A file dropped meanwhile is not taken.
    await page.evaluate(() =>
      window.dispatchEvent(new CustomEvent("lumaro-drop", { detail: { type: "drop", paths: ["/x/people.csv"] } })),
    );
    release(null);
    await idle();
    assert.equal(harness.requestsOf("inspect_file").length, 0);
    assert.ok(await page.getByRole("button", { name: T.ru.pick_file }).isEnabled());
  });
});

describe("spreadsheet to vCard", () => {
  it("converts a CSV with a corrected mapping, skipping the repeated row", async () => {
    const csv = await write(
      "people.csv",
      [
        "Name,Phone,E-mail,Company,Comment",
        "Anna Ivanova,+7 900 111-22-33,anna@example.com,Acme,first",
        "Boris Petrov,+7 900 222-33-44,boris@example.com,Globex,second",
        "Anna Ivanova,+7 900 111-22-33,anna@example.com,Acme,first",
        "Clara,,not-an-email,,third and a note long enough to be cut at the edge of its cell " + "x".repeat(300),
      ].join("\n") + "\n",
    );
    await shoot("1-select");
    await pick(csv);

    // Preview
    await page.locator("section.preview").waitFor();
    assert.equal(await page.locator(".file-line code").innerText(), "people.csv");
    assert.equal(await page.locator(".badge").innerText(), "Таблица → VCF");
    assert.equal(await page.locator(".table-options select").count(), 0, "a CSV has no sheet choice");
    assert.ok(await page.getByLabel("В первой строке заголовки").isChecked());
    assert.match(await page.locator(".table-options").innerText(), /Всего строк данных: 4/);
    assert.deepEqual(await texts("section.preview th"), ["Name", "Phone", "E-mail", "Company", "Comment"]);
    assert.equal(await page.locator("section.preview tbody tr").count(), 4);
    const widest = await page.locator("section.preview td").evaluateAll((cells) =>
      Math.max(...cells.map((td) => td.getBoundingClientRect().width)),
    );
    assert.ok(widest <= 261, `a cell is ${widest}px wide`);
    await shoot("2-preview-csv");

    // Mapping: set every column, leaving the company out and keeping the comment as a note.
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.mapping").waitFor();
    assert.deepEqual(await texts("section.mapping td.sample"), [
      "Anna Ivanova",
      "+7 900 111-22-33",
      "anna@example.com",
      "Acme",
      "first",
    ]);
    const choices = { Name: "full_name", Phone: "phone", "E-mail": "email", Company: "", Comment: "note" };
    for (const [column, field] of Object.entries(choices)) {
      await fieldFor(column).selectOption(field);
    }
    await shoot("3-mapping");

    // Check
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.deepEqual(harness.requestsOf("analyze_file").at(-1).args, {
      path: csv,
      mapping: { 0: "full_name", 1: "phone", 2: "email", 4: "note" },
      options: { has_header: true, sheet: 0 },
    });
    assert.equal(await page.locator(".found strong").innerText(), "4");
    const warnings = await page.locator(".warnings > li").evaluateAll((items) => items.map((li) => li.className));
    assert.ok(warnings.length > 0 && warnings.every((c) => /^sev-(danger|warning|info)$/.test(c)), String(warnings));
    assert.match(await page.locator(".warnings").innerText(), /Некорректный email/);
    // Each warning names its rows with what they held.
    assert.match(await page.locator(".warnings > li.sev-warning").first().innerText(), /строка 5: not-an-email/);
    assert.ok((await page.locator(".duplicates li").count()) > 0);
    assert.match(await page.locator(".duplicates").innerText(), /Anna Ivanova, Anna Ivanova/);
    const exclude = page.getByLabel(/Исключить только точные повторы строк \(1\)/);
    await exclude.check();
    assert.equal(await page.locator(".found strong").innerText(), "3");
    await shoot("4-check");

    // Save
    const out = file("people-out.vcf");
    harness.queueDialogs(out);
    await page.getByRole("button", { name: T.ru.save }).click();
    await page.locator(".done-panel").waitFor();
    assert.deepEqual(harness.requestsOf("dialog_save").at(-1).args, {
      filters: [{ name: "vCard", extensions: ["vcf"] }],
      default_name: "people.vcf",
    });
    assert.equal(harness.requestsOf("convert_and_save").at(-1).args.exclude_duplicates, true);
    assert.equal(await page.locator(".done-panel code").innerText(), out);
    assert.match(await page.locator(".done-panel").innerText(), /Контактов: 3/);
    await shoot("5-done");

    const cards = parseCards(await readFile(out, "utf8"));
    assert.deepEqual(
      cards.map((c) => c.FN?.[0]),
      ["Anna Ivanova", "Boris Petrov", "Clara"],
    );
    assert.deepEqual(cards[0].NOTE, ["first"]);
    assert.ok(cards[2].NOTE[0].endsWith("x".repeat(300)), "long cells are written whole");
    assert.ok(cards.every((c) => !c.ORG), "the company column was left out");

    await page.getByRole("button", { name: T.ru.again }).click();
    await page.locator("section.start").waitFor();
  });

  it("reads the chosen sheet of a workbook and follows the header box", async () => {
    const book = await write(
      "book.xlsx",
      xlsx([
        { name: "Summary", rows: [["Report"], ["made by hand"]] },
        {
          name: "People",
          rows: [
            ["Name", "Phone", "Email"],
            ["Dmitry Orlov", "+7 901 000-00-01", "dmitry@example.com"],
            ["Elena Sokolova", "+7 901 000-00-02", "elena@example.com"],
          ],
        },
      ]),
    );
    await drop([book, file("ignored.csv")]);
    await page.locator("section.preview").waitFor();
    assert.equal(harness.requestsOf("inspect_file").length, 1, "only the first dropped file is read");
    const sheet = page.getByRole("combobox", { name: "Лист" });
    assert.deepEqual(await sheet.locator("option").allInnerTexts(), ["Summary", "People"]);

    await sheet.selectOption({ label: "People" });
    await idle();
    assert.deepEqual(harness.requestsOf("inspect_file").at(-1).args.options, { sheet: 1, has_header: null });
    assert.deepEqual(await texts("section.preview th"), ["Name", "Phone", "Email"]);
    assert.match(await page.locator(".table-options").innerText(), /Всего строк данных: 2/);
    await shoot("2-preview-xlsx");

    const box = page.getByLabel("В первой строке заголовки");
    await box.uncheck();
    await idle();
    assert.deepEqual(harness.requestsOf("inspect_file").at(-1).args.options, { sheet: 1, has_header: false });
    assert.deepEqual(await texts("section.preview th"), ["A", "B", "C"]);
    assert.deepEqual(await texts("section.preview tbody tr:first-child td"), ["Name", "Phone", "Email"]);
    assert.match(await page.locator(".table-options").innerText(), /Всего строк данных: 3/);
    assert.equal(await box.isChecked(), false);

    await box.check();
    await idle();
    assert.deepEqual(await texts("section.preview th"), ["Name", "Phone", "Email"]);
    assert.equal(await sheet.inputValue(), "1");

    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.deepEqual(harness.requestsOf("analyze_file").at(-1).args.options, { has_header: true, sheet: 1 });
    const out = file("book.vcf");
    harness.queueDialogs(out);
    await page.getByRole("button", { name: T.ru.save }).click();
    await page.locator(".done-panel").waitFor();
    const cards = parseCards(await readFile(out, "utf8"));
    assert.deepEqual(
      cards.map((c) => c.FN?.[0]),
      ["Dmitry Orlov", "Elena Sokolova"],
    );
    assert.deepEqual(
      cards.map((c) => c.EMAIL?.[0]),
      ["dmitry@example.com", "elena@example.com"],
    );
  });

  it("shows the encoding of a text file that is not UTF-8 and re-reads it in the one chosen", async () => {
    const legacy = Buffer.from("Name;Telefon\nJürgen Müller;+49 30 1234567\nBärbel Köhler;+49 30 7654321\n", "latin1");
    await pick(await write("de.csv", legacy));
    await page.locator("section.preview").waitFor();
    const encoding = page.getByRole("combobox", { name: "Кодировка текста" });
    assert.equal(await encoding.inputValue(), "windows-1252");
    assert.match(await page.locator(".encoding-choice").innerText(), /Если буквы выглядят неправильно/);
    assert.deepEqual(await texts("section.preview tbody tr:first-child td"), ["Jürgen Müller", "+49 30 1234567"]);
    await shoot("2-preview-encoding");

    await encoding.selectOption("KOI8-R");
    await idle();
    assert.deepEqual(harness.requestsOf("inspect_file").at(-1).args.options, { sheet: 0, has_header: null, encoding: "KOI8-R" });
    assert.deepEqual(await texts("section.preview tbody tr:first-child td"), ["JЭrgen MЭller", "+49 30 1234567"]);
    assert.equal(await encoding.inputValue(), "KOI8-R");

    // The header box keeps the choice, and so do the analysis and the saving.
    await encoding.selectOption("windows-1252");
    await idle();
    await page.getByLabel("В первой строке заголовки").uncheck();
    await idle();
    assert.deepEqual(harness.requestsOf("inspect_file").at(-1).args.options, {
      sheet: 0,
      has_header: false,
      encoding: "windows-1252",
    });
    await page.getByLabel("В первой строке заголовки").check();
    await idle();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    const chosen = { has_header: true, sheet: 0, encoding: "windows-1252" };
    assert.deepEqual(harness.requestsOf("analyze_file").at(-1).args.options, chosen);
    const out = file("de.vcf");
    harness.queueDialogs(out);
    await page.getByRole("button", { name: T.ru.save }).click();
    await page.locator(".done-panel").waitFor();
    assert.deepEqual(harness.requestsOf("convert_and_save").at(-1).args.options, chosen);
    assert.deepEqual(
      parseCards(await readFile(out, "utf8")).map((c) => c.FN?.[0]),
      ["Jürgen Müller", "Bärbel Köhler"],
    );

    // A UTF-8 file shows no choice, and is read with detection again.
    await page.getByRole("button", { name: T.ru.again }).click();
    await pick(await write("utf8.csv", "Name;Telefon\nJürgen Müller;+49 30 1234567\n"));
    await page.locator("section.preview").waitFor();
    assert.equal(harness.requestsOf("inspect_file").at(-1).args.options, null);
    assert.equal(await page.locator(".encoding-choice").count(), 0);
  });

  it("names unnamed columns by position and samples the first non-blank value", async () => {
    await pick(await write("gaps.csv", "Name,Phone,,Note\nAnna,+79001112233,, \nBoris,+79001112244,x,kept\n"));
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.mapping").waitFor();
    assert.deepEqual(await texts("section.mapping tbody td:first-child"), ["Name", "Phone", "#3", "Note"]);
    assert.deepEqual(await texts("section.mapping td.sample"), ["Anna", "+79001112233", "x", "kept"]);
    assert.ok(await fieldFor("#3").isVisible());
  });

  it("shows two confirmation boxes and no skip box for a clean file", async () => {
    await pick(await write("clean.csv", "Name,Phone,Email\nAnna,+79001112233,a@example.com\nBoris,+79001112244,b@example.com\n"));
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.deepEqual(await texts("section.check .ok"), ["Замечаний нет", "Дубликаты не найдены"]);
    assert.equal(await page.locator(".exclude").count(), 0);
    assert.equal(await page.locator(".found strong").innerText(), "2");
  });

  it("lists the first 20 of 25 duplicate groups", async () => {
    const rows = [];
    for (let i = 0; i < 25; i++) {
      const phone = `+7 903 000-${String(1000 + i).slice(-4)}`;
      rows.push(`Person ${i} A,${phone}`, `Person ${i} B,${phone}`);
    }
    await pick(await write("groups.csv", ["Name,Phone", ...rows].join("\n") + "\n"));

    // In the smallest window the 8 preview rows scroll under a header row that stays in view.
    await page.setViewportSize(SIZES[1]);
    const view = await page.locator("section.preview .table-wrap").evaluate((wrap) => {
      wrap.scrollTop = 120;
      const th = wrap.querySelector("th").getBoundingClientRect();
      const box = wrap.getBoundingClientRect();
      return { height: box.height, scrolled: wrap.scrollTop, headerOffset: Math.round(th.top - box.top) };
    });
    assert.ok(view.height <= 0.51 * SIZES[1].height + 1, `table area ${view.height}px high`);
    assert.ok(view.scrolled > 0, "the table area scrolls");
    assert.equal(view.headerOffset, 0);
    await page.setViewportSize(SIZES[0]);

    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.equal(
      (await page.locator("section.check .groups").innerText()).trim(),
      "Всего групп: 25 (показаны первые 20)",
    );
    assert.equal(await page.locator(".duplicates li").count(), 20);
    assert.match(await page.locator(".duplicates li").first().innerText(), /Совпадает телефон: \+7 903 000-1000\s+строки: 2, 3\s+Person 0 A, Person 0 B/);
  });

  it("warns about a file above the advisory size", async () => {
    const row = (i) => `Person ${i},+7 904 ${String(1_000_000 + i).slice(-7)},${"n".repeat(600)}`;
    const big = await write("large.csv", ["Name,Phone,Note", ...Array.from({ length: 9000 }, (_, i) => row(i))].join("\n"));
    await pick(big);
    await page.locator("section.preview").waitFor();
    assert.equal(
      await page.locator(".advisory").innerText(),
      "Файл больше рекомендуемого размера — обработка может занять больше времени",
    );
  });

  it("disables Next for a spreadsheet with only a header row", async () => {
    await pick(await write("header-only.csv", "Name,Phone,Email\n"));
    await page.locator("section.preview").waitFor();
    assert.equal(await page.locator("section.preview tbody tr").count(), 0);
    assert.ok(await page.getByRole("button", { name: T.ru.next }).isDisabled());
    await page.getByRole("button", { name: T.ru.back }).click();
    await page.locator("section.start").waitFor();
  });
});

describe("a wide export", () => {
  const WIDE = path.join(root, "tests/data/wide-export.csv");
  const mappingRows = "section.mapping .mapping-wrap > table tbody tr";
  const foldedRows = "section.mapping details.empty-columns tbody tr";
  const chosen = () => page.locator("section.mapping select").evaluateAll((all) => all.map((s) => s.value));

  async function toMapping() {
    await pick(WIDE);
    await page.locator("section.preview").waitFor();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.mapping").waitFor();
  }

  it("lists the columns that hold data with their first values and folds the empty ones", async () => {
    await toMapping();
    const listed = await page.locator(mappingRows).evaluateAll((rows) =>
      rows.map((tr) => [tr.cells[0].textContent, tr.cells[1].textContent]),
    );
    assert.deepEqual(listed, [
      ["Name", "Иван Петров"],
      ["Given Name", "Иван"],
      ["Family Name", "Петров"],
      ["Birthday", "1990-04-12"],
      ["Notes", "<b>звонить</b> после 18:00"],
      ["Group Membership", "* myContacts"],
      ["E-mail 1 - Type", "* Home"],
      ["E-mail 1 - Value", "ivan.petrov@example.com"],
      ["Phone 1 - Type", "Mobile"],
      ["Phone 1 - Value", "+7 916 123-45-67"],
      ["Phone 2 - Type", "Mobile"],
      ["Phone 2 - Value", "+44 7700 900123"],
      ["Organization 1 - Name", "Ромашка"],
      ["Organization 1 - Title", "Инженер"],
    ]);
    // A value that looks like markup is text.
    assert.equal(await page.locator("section.mapping td.sample b").count(), 0);

    const fold = page.locator("details.empty-columns summary");
    assert.equal((await fold.innerText()).trim(), "Пустых колонок: 76");
    assert.equal(await page.locator(foldedRows).count(), 76);
    assert.equal(await page.locator(foldedRows).first().isVisible(), false);
    await fold.click();
    assert.ok(await page.locator(foldedRows).first().isVisible());
    assert.ok(await page.locator(foldedRows).last().isVisible());
    await setLocale("en");
    assert.equal((await fold.innerText()).trim(), "Empty columns: 76");
    await setLocale("ru");
    await fold.click();

    // In the narrowest window every drop-down stays inside it, and a cut header or sample
    // carries its full text for the pointer.
    await page.setViewportSize(SIZES[1]);
    const layout = await page.locator(mappingRows).evaluateAll((rows) =>
      rows.map((tr) => ({
        select: tr.querySelector("select").getBoundingClientRect().right,
        titles: [tr.cells[0].title, tr.cells[1].title],
        texts: [tr.cells[0].textContent, tr.cells[1].textContent],
      })),
    );
    for (const row of layout) {
      assert.ok(row.select <= SIZES[1].width, `${row.texts[0]}: its drop-down ends at ${row.select}px`);
      assert.deepEqual(row.titles, row.texts);
    }
    const wrap = await page.locator(".mapping-wrap").evaluate((e) => e.scrollWidth - e.clientWidth);
    assert.ok(wrap <= 0, `the mapping table scrolls sideways by ${wrap}px`);
    await page.setViewportSize(SIZES[0]);
    await shoot("3-mapping-wide");
    await fold.click();
    await shoot("3-mapping-wide-unfolded");
  });

  it("sets the mapping back to the suggestion and clears every choice", async () => {
    await toMapping();
    const restore = page.getByRole("button", { name: "Вернуть предложенное" });
    const clear = page.getByRole("button", { name: "Сбросить всё" });
    const suggested = await chosen();
    assert.ok(suggested.filter((v) => v !== "").length > 0, "the export suggests some fields");
    assert.ok(await restore.isDisabled(), "the suggestion is in place");
    assert.ok(await clear.isEnabled());

    await clear.click();
    assert.ok((await chosen()).every((v) => v === ""));
    assert.ok(await clear.isDisabled());
    assert.ok(await restore.isEnabled());
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    assert.deepEqual(harness.requestsOf("analyze_file").at(-1).args.mapping, {});
    await page.getByRole("button", { name: T.ru.back }).click();

    await restore.click();
    assert.deepEqual(await chosen(), suggested);
    assert.ok(await restore.isDisabled());
    await fieldFor("Notes").selectOption("");
    assert.ok(await restore.isEnabled(), "a changed choice can be set back");
    await restore.click();
    assert.deepEqual(await chosen(), suggested);
  });

  it("shows each warning's rows with the values behind it", async () => {
    await toMapping();
    await page.getByRole("button", { name: "Сбросить всё" }).click();
    const map = {
      Name: "full_name",
      "Phone 1 - Value": "phone",
      "E-mail 1 - Value": "email",
      Notes: "note",
      "Organization 1 - Name": "organization",
    };
    for (const [column, field] of Object.entries(map)) {
      await fieldFor(column).selectOption(field);
    }
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    const warnings = await page.locator(".warnings > li").evaluateAll((items) =>
      items.map((li) => [...li.querySelectorAll(".examples li")].map((e) => e.textContent.replace(/\s+/g, " ").trim())),
    );
    const texts = await page.locator(".warnings > li").allInnerTexts();
    const invalid = texts.findIndex((t) => t.startsWith("Некорректный email"));
    assert.ok(invalid >= 0, String(texts));
    assert.deepEqual(warnings[invalid], ["строка 5: ivan@@mail.ru"]);
    const noName = texts.findIndex((t) => t.startsWith("Строки без телефона и email"));
    assert.deepEqual(warnings[noName], ["строка 5: ivan@@mail.ru"]);
    await setLocale("en");
    assert.match(await page.locator(".warnings").innerText(), /row 5: ivan@@mail\.ru/);
    await setLocale("ru");
    await shoot("4-check-values");
  });
});

describe("the saved file", () => {
  async function saved() {
    const csv = await write("shown.csv", "Name,Phone\nAnna,+79001112233\n");
    await pick(csv);
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    harness.queueDialogs(file("shown.vcf"));
    await page.getByRole("button", { name: T.ru.save }).click();
    await page.locator(".done-panel").waitFor();
  }

  it("is shown in the file manager by the path it was saved under", async () => {
    await saved();
    await page.getByRole("button", { name: "Показать в папке" }).click();
    await until(() => harness.requestsOf("show_saved_file").length === 1, "the request to show the file");
    assert.deepEqual(harness.requestsOf("show_saved_file")[0].args, { path: file("shown.vcf") });
    assert.equal(await page.getByRole("alert").count(), 0);
    await shoot("5-done");
  });

  it("reports a file manager that is missing or fails in the banner, and stays", async () => {
    await saved();
    harness.state.showAnswer = { error: "show_saved_file: no file manager could open the folder" };
    await page.getByRole("button", { name: "Показать в папке" }).click();
    await expectBanner("Не удалось открыть файловый менеджер");
    assert.match(await page.locator(".done-panel").innerText(), /shown\.vcf/);
  });
});

describe("vCard to spreadsheet", () => {
  const people = [
    ["Fedor Kuznetsov", "+79020000001", "fedor@example.com", "Kuznetsov & Sons"],
    ["Galina Popova", "+79020000002", "", ""],
    ["Hasan Aliev", "", "hasan@example.com", "Acme"],
  ];

  it("saves a vCard as CSV", async () => {
    await pick(await write("list.vcf", vcards(people)));
    await page.locator("section.preview").waitFor();
    assert.match(await page.locator(".table-options").innerText(), /Всего контактов: 3/);
    assert.deepEqual(await texts("section.preview th"), ["Полное имя", "Телефон", "Email", "Организация"]);
    assert.deepEqual(await texts("section.preview tbody tr td:first-child"), people.map((p) => p[0]));
    assert.equal(await page.locator(".badge").innerText(), "VCF → Excel");
    await setLocale("en");
    assert.deepEqual(await texts("section.preview th"), ["Full name", "Phone", "Email", "Organization"]);
    assert.deepEqual(await texts("section.preview tbody tr td:first-child"), people.map((p) => p[0]));
    assert.match(await page.locator(".table-options").innerText(), /Total contacts: 3/);
    await setLocale("ru");
    await shoot("2-preview-vcf");

    await page.getByRole("combobox", { name: "Сохранить как" }).selectOption("csv");
    assert.equal(await page.locator(".badge").innerText(), "VCF → CSV");
    const out = file("list-out.csv");
    harness.queueDialogs(out);
    await page.getByRole("button", { name: T.ru.save }).click();
    await page.locator(".done-panel").waitFor();
    assert.deepEqual(harness.requestsOf("dialog_save").at(-1).args, {
      filters: [{ name: "CSV", extensions: ["csv"] }],
      default_name: "list.csv",
    });
    assert.equal(harness.requestsOf("convert_and_save").at(-1).args.mapping, null);
    assert.match(await page.locator(".done-panel").innerText(), /Контактов: 3/);
    const csv = await readFile(out, "utf8");
    for (const [name, phone, email] of people) {
      assert.ok(csv.includes(name), `${name} in the CSV`);
      if (phone) assert.ok(csv.includes(phone.slice(-7)), `${phone} in the CSV`);
      if (email) assert.ok(csv.includes(email), `${email} in the CSV`);
    }
  });

  it("shows a column for each later field that a previewed contact has", async () => {
    const text = vcards(people).replace(
      "FN:Galina Popova\r\n",
      "FN:Galina Popova\r\nTITLE:Инженер\r\nBDAY:--09-07\r\nADR:;;Тверская 1;Москва;;;\r\n",
    );
    await pick(await write("later.vcf", text));
    await page.locator("section.preview").waitFor();
    assert.deepEqual(await texts("section.preview th"), [
      "Полное имя", "Телефон", "Email", "Организация", "Должность", "Адрес", "День рождения",
    ]);
    assert.deepEqual(await texts("section.preview tbody tr:nth-child(2) td"), [
      "Galina Popova", "+79020000002", "", "", "Инженер", "Тверская 1, Москва", "--09-07",
    ]);
    await setLocale("en");
    assert.deepEqual((await texts("section.preview th")).slice(4), ["Job title", "Address", "Birthday"]);
    await setLocale("ru");
  });

  it("refuses a save path that does not match the chosen format, and saves Excel", async () => {
    await pick(await write("list2.vcf", vcards(people)));
    await page.locator("section.preview").waitFor();
    harness.queueDialogs(file("list2.csv"));
    await page.getByRole("button", { name: T.ru.save }).click();
    await idle();
    assert.equal(harness.requestsOf("convert_and_save").length, 0);
    await shoot("6-error-banner");
    await expectBanner(T.ru.extension);

    const out = file("list2.xlsx");
    harness.queueDialogs(out);
    await page.getByRole("button", { name: T.ru.save }).click();
    await page.locator(".done-panel").waitFor();
    const bytes = await readFile(out);
    assert.equal(bytes.subarray(0, 2).toString(), "PK", "an XLSX is a zip package");
  });

  it("leaves the preview as it was when the save dialog is cancelled", async () => {
    await pick(await write("list3.vcf", vcards(people)));
    harness.queueDialogs(null);
    await page.getByRole("button", { name: T.ru.save }).click();
    await idle();
    assert.equal(await page.getByRole("alert").count(), 0);
    assert.ok(await page.locator("section.preview").isVisible());
    assert.ok(await page.getByRole("button", { name: T.ru.save }).isEnabled());
  });
});

describe("template", () => {
  it("saves the Excel template and shows where", async () => {
    const out = file("lumaro-template.xlsx");
    harness.queueDialogs(out);
    await page.getByRole("button", { name: T.ru.template }).click();
    await page.locator(".template-saved").waitFor();
    assert.equal(harness.requestsOf("dialog_save").at(-1).args.default_name, "lumaro-template.xlsx");
    assert.equal(await page.locator(".template-saved code").innerText(), out);
    const bytes = await readFile(out);
    assert.equal(bytes.subarray(0, 2).toString(), "PK");
    await shoot("1-select-template-saved");
  });
});

describe("error banners", () => {
  const cases = [
    ["a dropped file of another type", async () => drop([await write("notes.txt", "hello")]), T.ru.bad_type],
    ["a missing file", () => pick(file("missing.csv")), T.ru.io],
    ["a vCard without a card", async () => pick(await write("empty.vcf", "no cards here\r\n")), T.ru.empty_result],
    ["a CSV named .xlsx", async () => pick(await write("fake.xlsx", "Name,Phone\nAnna,1\n")), T.ru.excel_read],
    [
      "too many CSV rows",
      async () => pick(await write("big.csv", "Name,Phone\n" + "Anna,+79001112233\n".repeat(10_001))),
      T.ru.too_many_rows,
    ],
    [
      "a too long vCard line",
      async () => pick(await write("long.vcf", vcards([["Anna", "", "", ""]]).replace("FN:Anna", "FN:" + "a".repeat(10_001)))),
      T.ru.vcf_line_too_long,
    ],
    [
      "too many contacts",
      async () =>
        pick(await write("many.vcf", vcards(Array.from({ length: 10_001 }, (_, i) => [`P${i}`, "", `p${i}@example.com`, ""])))),
      T.ru.too_many_contacts,
    ],
    [
      "a template path not ending in .xlsx",
      async () => {
        harness.queueDialogs(file("template.xls"));
        await page.getByRole("button", { name: T.ru.template }).click();
        await idle();
      },
      T.ru.invalid_input,
    ],
    [
      "a template in a missing folder",
      async () => {
        harness.queueDialogs(file("no-such-folder/template.xlsx"));
        await page.getByRole("button", { name: T.ru.template }).click();
        await idle();
      },
      T.ru.io,
    ],
    [
      "a failing dialog",
      async () => {
        harness.queueDialogs({ error: "the file chooser portal is not available" });
        await page.getByRole("button", { name: T.ru.pick_file }).click();
        await idle();
      },
      T.ru.unknown,
    ],
    [
      "a browser that does not start",
      async () => {
        harness.state.siteAnswer = { error: "null" };
        await page.locator(".site-link").click();
        await page.getByRole("alert").waitFor();
      },
      T.ru.browser_error,
    ],
  ];

  for (const [name, provoke, text] of cases) {
    it(`shows ${JSON.stringify(text)} for ${name}, and stays on the select screen`, async () => {
      await provoke();
      await expectBanner(text);
      assert.ok(await page.locator("section.start").isVisible());
      assert.ok(await page.getByRole("button", { name: T.ru.pick_file }).isEnabled());
    });
  }

  it("keeps the former preview and header choice when re-reading the file fails", async () => {
    const gone = await write("gone.csv", "Name,Phone\nAnna,+79001112233\n");
    await pick(gone);
    rmSync(gone);
    const box = page.getByLabel("В первой строке заголовки");
    await box.click(); // not uncheck(): the box may be ticked again before that could look
    await idle();
    await expectBanner(T.ru.io);
    assert.equal(await box.isChecked(), true);
    assert.deepEqual(await texts("section.preview th"), ["Name", "Phone"]);
    assert.ok(await page.getByRole("button", { name: T.ru.next }).isEnabled());
  });

  it("keeps the converted data when saving fails", async () => {
    await pick(await write("keep.csv", "Name,Phone\nAnna,+79001112233\nBoris,+79001112244\n"));
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.locator("section.check .found").waitFor();
    await idle();
    harness.queueDialogs(file("no-such-folder/keep.vcf"));
    await page.getByRole("button", { name: T.ru.save }).click();
    await idle();
    await expectBanner(T.ru.io);
    assert.equal(await page.locator(".found strong").innerText(), "2");
    assert.ok(await page.getByRole("button", { name: T.ru.save }).isEnabled());
  });

  it("shows the plain-text rejection of an undecodable argument as the unknown error", async () => {
    await pick(await write("bad-arg.csv", "Name,Phone\nAnna,+79001112233\n"));
    // A mapping value that is not a field is refused by the command layer before it runs.
    await page.getByRole("button", { name: T.ru.next }).click();
    await fieldFor("Name")
      .evaluate((select) => {
        const option = document.createElement("option");
        option.value = "nickname";
        select.append(option);
        select.value = "nickname";
        select.dispatchEvent(new Event("change", { bubbles: true }));
      });
    await page.getByRole("button", { name: T.ru.next }).click();
    await page.getByRole("alert").waitFor();
    await idle();
    await expectBanner(T.ru.unknown);
    assert.ok(await page.getByRole("button", { name: T.ru.save }).isDisabled());
  });
});
