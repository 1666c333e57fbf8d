#!/usr/bin/env python3
"""The wizard from start to finish in the real window under Xvfb, driven by WebKitWebDriver.

A CSV file goes through every screen (preview, mapping with one field corrected, check with
its warning and duplicate report, skipping the identical row) to a vCard file, and a vCard
file goes straight from the preview to CSV; both files are then read back from disk. The
dialogs are answered through the test build's answer file. Every screen is photographed, and
none may throw, break the security policy or stick out sideways. The machinery (X server,
driver session, screenshots) is the window test's.
"""

import argparse
import os
import sys

sys.dont_write_bytecode = True  # importing the window test leaves no cache in the source tree
from window_test import EN_TITLE, RU_TITLE, ELEMENT, WindowTest, expect, wait_for

# What the page reports that it should never have to: uncaught errors, rejected promises and
# anything the security policy blocked.
WATCH_PROBLEMS = """
window.__problems = [];
window.addEventListener("error", (e) => window.__problems.push("error: " + e.message));
window.addEventListener("unhandledrejection", (e) => window.__problems.push("rejection: " + String(e.reason)));
document.addEventListener("securitypolicyviolation",
  (e) => window.__problems.push("blocked: " + e.violatedDirective + " " + e.blockedURI));
"""

# The one element of `css` whose text, with white space collapsed, is `text`.
ELEMENT_WITH_TEXT = """
const [css, text] = arguments;
const flat = (e) => e.textContent.replace(/\\s+/g, " ").trim();
const found = [...document.querySelectorAll(css)].filter((e) => flat(e) === text);
return found.length === 1 ? found[0] : null;
"""

# The window's size at start and its smallest size.
SIZES = [(900, 680), (510, 480)]

CSV_ROWS = [
    "Name,Phone,E-mail,Comment",
    "Анна Иванова,+7 900 111-22-33,anna@example.com,первая",
    'Борис Петров,+7 900 222-33-44,boris@example.com,"звонить после 18:00, по будням"',
    "Анна Иванова,+7 900 111-22-33,anna@example.com,первая",
    "Вера Смирнова,+7 900 333-44-55,not-an-email,третья",
]

# The cards of the CSV above with the comment kept as a note and the repeated row skipped.
EXPECTED_VCF = "".join(line + "\r\n" for line in [
    "BEGIN:VCARD", "VERSION:3.0", "N:Иванова;Анна;;;", "FN:Анна Иванова", "TEL;TYPE=CELL:+7 900 111-22-33",
    "EMAIL;TYPE=INTERNET:anna@example.com", "NOTE:первая", "END:VCARD", "",
    "BEGIN:VCARD", "VERSION:3.0", "N:Петров;Борис;;;", "FN:Борис Петров", "TEL;TYPE=CELL:+7 900 222-33-44",
    "EMAIL;TYPE=INTERNET:boris@example.com", "NOTE:звонить после 18:00\\, по будням", "END:VCARD", "",
    "BEGIN:VCARD", "VERSION:3.0", "N:Смирнова;Вера;;;", "FN:Вера Смирнова", "TEL;TYPE=CELL:+7 900 333-44-55",
    "NOTE:третья", "END:VCARD", "",
])

VCF_INPUT = "".join(line + "\r\n" for line in [
    "BEGIN:VCARD", "VERSION:3.0", "N:Кузнецов;Фёдор;;;", "FN:Фёдор Кузнецов", "TEL;TYPE=CELL:+7 902 000-00-01",
    "EMAIL;TYPE=INTERNET:fedor@example.com", "ORG:Кузнецов и сыновья\\, ООО", "END:VCARD",
    "BEGIN:VCARD", "VERSION:3.0", "N:Попова;Галина;;;", "FN:Галина Попова", "TEL;TYPE=CELL:+7 902 000-00-02",
    "NOTE:звонить после 18:00\\; по будням", "END:VCARD",
])

# The CSV written from those cards: a byte-order mark, ";" between fields, CR LF after every
# record, phones guarded against formula injection, the note with a ";" quoted.
EXPECTED_CSV = "\ufeff" + "".join(record + "\r\n" for record in [
    "First Name;Last Name;Full Name;Phone;Email;Organization;Note",
    "Фёдор;Кузнецов;Фёдор Кузнецов;'+7 902 000-00-01;fedor@example.com;Кузнецов и сыновья, ООО;",
    "Галина;Попова;Галина Попова;'+7 902 000-00-02;;;\"звонить после 18:00; по будням\"",
])


class WizardTest(WindowTest):

    # ---- driving the page as a person does ----

    def element(self, s, css, text=None):
        """The element of `css` (with exactly the text `text`, when given); waits for it."""
        if text is None:
            return wait_for(f"{css}", lambda: s.run("return document.querySelector(arguments[0]);", css))[ELEMENT]
        return wait_for(f"{css} reading {text!r}", lambda: s.run(ELEMENT_WITH_TEXT, css, text))[ELEMENT]

    def click(self, s, css, text=None):
        s.http("POST", f"/session/{s.id}/element/{self.element(s, css, text)}/click", {})

    def text(self, s, css):
        """The rendered text of the first element of `css`, white space collapsed; None without one."""
        return s.run("const e = document.querySelector(arguments[0]);"
                     "return e && e.innerText.replace(/\\s+/g, ' ').trim();", css)

    def texts(self, s, css):
        return s.run("return [...document.querySelectorAll(arguments[0])]"
                     ".map((e) => e.innerText.replace(/\\s+/g, ' ').trim());", css)

    def screen_shown(self, s, name, focused=True):
        """Waits for the screen `name` with no command running; a screen that a step led to
        has the focus on its heading, for keyboard users to carry on from there."""
        wait_for(f"the {name} screen", lambda: s.run(
            "return !!document.querySelector('main > section.' + arguments[0]) && !document.querySelector('.busy');",
            name))
        if focused:
            wait_for(f"the focus on the {name} screen's heading", lambda: s.run(
                "return document.activeElement === document.querySelector('main > section.' + arguments[0] + ' h1');",
                name))

    def photograph(self, s, name):
        """Screenshots of the current screen at the window's first and smallest sizes; at
        both the page must fit the window's width."""
        for width, height in SIZES:
            s.rect(width=width, height=height)
            wait_for(f"the page at {width} x {height}", lambda: s.run(
                "return window.innerWidth === arguments[0] && window.innerHeight === arguments[1];", width, height))
            overflow = s.run("return document.documentElement.scrollWidth - window.innerWidth;")
            expect(overflow <= 0, f"{name} at {width} x {height} sticks out sideways by {overflow}px")
            self.screenshot(s, f"{name}-{width}x{height}.png")
        s.rect(width=SIZES[0][0], height=SIZES[0][1])
        wait_for("the first size again", lambda: s.run("return window.innerWidth === arguments[0];", SIZES[0][0]))

    def visible_windows(self):
        return set(self.xdotool("search", "--onlyvisible", "--class", "ru.lumaro.desktop").split())

    def open_drop_down(self, s, css, screenshot):
        """Clicks the drop-down `css` with the real pointer and waits for its list to show.

        WebKitGTK shows the list of a drop-down as a GTK menu window of its own, which the
        driver's option clicks bypass; a person gets this list.
        """
        before = self.visible_windows()
        window = self.xdotool("search", "--onlyvisible", "--class", "ru.lumaro.desktop").split()[0]
        place = dict(line.split("=") for line in self.xdotool("getwindowgeometry", "--shell", window).splitlines())
        box = s.run("const b = document.querySelector(arguments[0]).getBoundingClientRect();"
                    "return [b.x + b.width / 2, b.y + b.height / 2];", css)
        self.xdotool("mousemove", str(int(place["X"]) + int(box[0])), str(int(place["Y"]) + int(box[1])))
        self.xdotool("click", "1")
        wait_for("the drop-down's list", lambda: self.visible_windows() - before)
        self.screenshot(s, screenshot + ".png")

    def on_fresh_page(self, s, body):
        """Runs `body` on the page as loaded, in Russian; then nothing may have failed in it."""
        s.run("localStorage.removeItem('lumaro.locale');")
        s.http("POST", f"/session/{s.id}/refresh", {})
        wait_for("the page to mount", lambda: s.run(
            "const app = document.getElementById('app'); return !!app && app.children.length > 0;"))
        s.run(WATCH_PROBLEMS)
        body(s)
        problems = s.run("return window.__problems;")
        expect(problems == [], f"the page reported {problems}")

    # ---- the run ----

    def run(self):
        return self.drive(self.both_files)

    def both_files(self):
        s = self.start_session()
        try:
            self.check("a CSV file goes through every screen to a vCard file",
                       lambda: self.on_fresh_page(s, self.csv_to_vcard))
            self.check("a vCard file is saved as CSV from its preview",
                       lambda: self.on_fresh_page(s, self.vcard_to_csv))
        finally:
            s.close()

    def csv_to_vcard(self, s):
        source = os.path.join(self.tmp, "люди.csv")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write("\r\n".join(CSV_ROWS) + "\r\n")

        # Select: the file comes through the open dialog.
        self.screen_shown(s, "start", focused=False)
        expect(wait_for("the Russian title", self.window_title) == RU_TITLE, "the window title")
        self.photograph(s, "wizard-1-select")
        self.answer_dialogs_with(source)
        self.click(s, "section.start button.primary", "Выбрать файл")

        # Preview: every row of the file, the repeated one included.
        self.screen_shown(s, "preview")
        expect(self.text(s, ".file-line code") == "люди.csv", self.text(s, ".file-line code"))
        expect(self.text(s, ".badge") == "Таблица → VCF", self.text(s, ".badge"))
        expect(self.texts(s, "section.preview th") == ["Name", "Phone", "E-mail", "Comment"],
               self.texts(s, "section.preview th"))
        rows = s.run("return [...document.querySelectorAll('section.preview tbody tr')]"
                     ".map((tr) => [...tr.cells].map((td) => td.textContent));")
        expect(rows == [["Анна Иванова", "+7 900 111-22-33", "anna@example.com", "первая"],
                        ["Борис Петров", "+7 900 222-33-44", "boris@example.com", "звонить после 18:00, по будням"],
                        ["Анна Иванова", "+7 900 111-22-33", "anna@example.com", "первая"],
                        ["Вера Смирнова", "+7 900 333-44-55", "not-an-email", "третья"]], rows)
        expect("Всего строк данных: 4" in self.text(s, ".table-options"), self.text(s, ".table-options"))
        self.photograph(s, "wizard-2-preview")
        self.click(s, "section.preview button.primary", "Далее")

        # Mapping: the guessed fields, and the comment column taken as the note by hand.
        self.screen_shown(s, "mapping")
        chosen = s.run("return [...document.querySelectorAll('section.mapping select')].map((e) => e.value);")
        expect(chosen == ["full_name", "phone", "email", ""], f"the guessed fields {chosen}")
        comment = 'section.mapping select[aria-label="Поле для столбца «Comment»"]'
        self.open_drop_down(s, comment, "wizard-3-mapping-drop-down")
        self.xdotool("key", "End")  # the last field, the note
        self.xdotool("key", "Return")
        wait_for("the comment column to be the note", lambda: s.run(
            "const e = document.querySelector(arguments[0]);"
            "return e.value === 'note' && e.selectedOptions[0].textContent === 'Заметка';", comment))
        self.photograph(s, "wizard-3-mapping")
        self.click(s, "section.mapping button.primary", "Далее")

        # Check: the invalid address of row 5, the phone shared by rows 2 and 4, one identical row.
        self.screen_shown(s, "check")
        wait_for("the analysis", lambda: self.text(s, ".found"))
        expect(self.text(s, ".found") == "Контактов для сохранения 4", self.text(s, ".found"))
        expect(self.texts(s, ".warnings > li") == ["Некорректный email 1 строка 5: not-an-email"],
               self.texts(s, ".warnings > li"))
        expect(s.run("return document.querySelector('.warnings > li').className;").split()[0] == "sev-warning",
               "the warning's severity")
        expect(self.text(s, ".groups") == "Всего групп: 1", self.text(s, ".groups"))
        expect(self.texts(s, ".duplicates li") == ["Совпадает телефон: +7 900 111-22-33 строки: 2, 4 "
                                                   "Анна Иванова, Анна Иванова"], self.texts(s, ".duplicates li"))
        expect(self.text(s, ".exclude-row") == "Исключить только точные повторы строк (1)",
               self.text(s, ".exclude-row"))
        self.click(s, "input.exclude")
        wait_for("the count without the repeat", lambda: self.text(s, ".found") == "Контактов для сохранения 3")
        expect(s.run("return document.querySelector('input.exclude').checked;"), "the box is not ticked")
        self.photograph(s, "wizard-4-check")

        # Save through the save dialog; the done screen names the file and the count.
        target = os.path.join(self.tmp, "выгрузка.vcf")
        self.answer_dialogs_with(target)
        self.click(s, "section.check button.primary", "Сохранить результат")
        self.screen_shown(s, "done")
        expect(self.text(s, ".done-panel h1") == "Готово", self.text(s, ".done-panel h1"))
        expect(self.text(s, ".done-panel code") == target, self.text(s, ".done-panel code"))
        expect(self.texts(s, ".done-panel p")[1] == "Контактов: 3", self.texts(s, ".done-panel p"))
        self.photograph(s, "wizard-5-done")
        with open(self.driver_log, errors="replace") as f:
            dialogs = [line.split(" filters=")[0] for line in f if line.startswith("lumaro-test: dialog")]
        expect(dialogs == ["lumaro-test: dialog open name= multiple=0",
                           "lumaro-test: dialog save name=люди.vcf multiple=0"], f"dialogs shown: {dialogs}")

        with open(target, "rb") as f:
            written = f.read().decode("utf-8")
        expect(written == EXPECTED_VCF, f"the vCard file:\n{written}")

        self.click(s, "section.done button.primary", "Конвертировать ещё один файл")
        self.screen_shown(s, "start")

    def vcard_to_csv(self, s):
        source = os.path.join(self.tmp, "визитки.vcf")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write(VCF_INPUT)
        self.answer_dialogs_with(source)
        self.click(s, "section.start button.primary", "Выбрать файл")

        self.screen_shown(s, "preview")
        expect(self.text(s, ".badge") == "VCF → Excel", self.text(s, ".badge"))
        expect("Всего контактов: 2" in self.text(s, ".table-options"), self.text(s, ".table-options"))
        rows = s.run("return [...document.querySelectorAll('section.preview tbody tr')]"
                     ".map((tr) => [...tr.cells].map((td) => td.textContent));")
        expect(rows == [["Фёдор Кузнецов", "+7 902 000-00-01", "fedor@example.com", "Кузнецов и сыновья, ООО"],
                        ["Галина Попова", "+7 902 000-00-02", "", ""]], rows)

        # The language changes every text and the window title, and leaves the screen as it was.
        self.click(s, ".locale-switch button[lang=en]")
        wait_for("the English title", lambda: self.window_title() == EN_TITLE)
        expect(self.texts(s, "section.preview th") == ["Full name", "Phone", "Email", "Organization"],
               self.texts(s, "section.preview th"))
        expect(self.text(s, "section.preview h1") == "Preview", self.text(s, "section.preview h1"))
        expect(self.text(s, ".file-line code") == "визитки.vcf", "the file was forgotten")
        self.photograph(s, "wizard-6-preview-vcard-en")
        self.click(s, ".locale-switch button[lang=ru]")
        wait_for("the Russian title", lambda: self.window_title() == RU_TITLE)
        expect(self.text(s, "section.preview h1") == "Предпросмотр", self.text(s, "section.preview h1"))

        self.click(s, 'section.preview .table-options select option[value="csv"]')
        wait_for("the CSV badge", lambda: self.text(s, ".badge") == "VCF → CSV")
        self.photograph(s, "wizard-7-preview-vcard-csv")

        target = os.path.join(self.tmp, "визитки.csv")
        self.answer_dialogs_with(target)
        self.click(s, "section.preview button.primary", "Сохранить результат")
        self.screen_shown(s, "done")
        expect(self.text(s, ".done-panel code") == target, self.text(s, ".done-panel code"))
        expect(self.texts(s, ".done-panel p")[1] == "Контактов: 2", self.texts(s, ".done-panel p"))
        self.photograph(s, "wizard-8-done-csv")

        with open(target, "rb") as f:
            written = f.read()
        expect(written.startswith(b"\xef\xbb\xbf"), f"no byte-order mark: {written[:8]!r}")
        expect(written.decode("utf-8") == EXPECTED_CSV, f"the CSV file:\n{written.decode('utf-8', 'replace')}")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("binary", "webdriver", "xvfb", "xdotool", "import", "identify", "artifacts"):
        parser.add_argument("--" + name, required=True, dest=name.replace("import", "import_"))
    return WizardTest(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
