#!/usr/bin/env python3
"""What the real window shows a screen reader: its accessibility tree read through AT-SPI.

On a private session bus of its own, with the accessibility bus of at-spi2-core beside it, the
window goes through every screen (select, a saved template, an error banner, preview, mapping,
check, done) in Russian and in English, and on each the tree that screen readers get must hold
the screen's heading and every control with its role and name, in reading order. The tree is
read by a fresh reader each time (this file run with --read-tree by Debian's Python, which has
pyatspi), so no cache of an earlier screen can answer. The machinery (X server, driver,
screenshots) is the window test's.
"""

import argparse
import json
import os
import signal
import subprocess
import sys

sys.dont_write_bytecode = True  # importing the window tests leaves no cache in the source tree

# The roles a person operates or reads a screen by; the rest of the tree is text and layout.
ROLES = ("heading", "push button", "toggle button", "combo box", "check box", "landmark",
         "notification", "section")


def read_tree():
    """Prints the window's document as [role, name] pairs in reading order, as JSON."""
    import pyatspi  # Debian's python3-pyatspi: only the reader needs it

    def walk(node, found, depth=0):
        if node is None or depth > 60:
            return
        role = node.getRoleName()
        if role in ROLES:
            found.append([role, node.name or ""])
        for i in range(node.childCount):
            walk(node.getChildAtIndex(i), found, depth + 1)

    def documents(node, depth=0):
        if node is None or depth > 12:
            return []
        if node.getRoleName() == "document web":
            return [node]
        return [d for i in range(node.childCount) for d in documents(node.getChildAtIndex(i), depth + 1)]

    desktop = pyatspi.Registry.getDesktop(0)
    apps = [desktop.getChildAtIndex(i) for i in range(desktop.childCount)]
    docs = [d for app in apps if app is not None and app.name == "ru.lumaro.desktop" for d in documents(app)]
    if len(docs) != 1:
        print(json.dumps({"error": f"{len(docs)} documents in {[a.name for a in apps if a]}"}))
        return 0
    found = []
    walk(docs[0], found)
    # Sections and landmarks are layout unless named: the named ones are the regions.
    print(json.dumps({"tree": [pair for pair in found if pair[0] not in ("section", "landmark") or pair[1]]}))
    return 0


if __name__ == "__main__" and "--read-tree" in sys.argv:
    sys.exit(read_tree())

from window_test import expect, wait_for  # noqa: E402
from wizard_test import WizardTest  # noqa: E402

HOST = "lumaro.example.org"

# The page's frame, the same on every screen.
HEADER = {
    "ru": [["push button", f"Открыть {HOST} в браузере"], ["toggle button", "RU"], ["toggle button", "EN"]],
    "en": [["push button", f"Open {HOST} in your browser"], ["toggle button", "RU"], ["toggle button", "EN"]],
}
FOOTER = [["push button", HOST]]

CSV = "Name,Phone,Email,Notes,Empty\r\nАнна,+79001112233,anna@example.com,first,\r\n" \
      "Анна,+79001112233,anna@example.com,first,\r\nБорис,+79001112244,not-an-email,second,\r\n"

# Each screen's heading and controls between the frame's, by language.
SCREENS = {
    "select": {
        "ru": [["heading", "Конвертер контактов"], ["heading", "Перетащите файл сюда"],
               ["push button", "Выбрать файл"], ["push button", "Сохранить шаблон Excel"]],
        "en": [["heading", "Contact converter"], ["heading", "Drop your file here"],
               ["push button", "Choose file"], ["push button", "Save Excel template"]],
    },
    "banner": {
        "ru": [["notification", ""], ["push button", "Закрыть"], ["heading", "Конвертер контактов"],
               ["heading", "Перетащите файл сюда"], ["push button", "Выбрать файл"],
               ["push button", "Сохранить шаблон Excel"]],
        "en": [["notification", ""], ["push button", "Close"], ["heading", "Contact converter"],
               ["heading", "Drop your file here"], ["push button", "Choose file"],
               ["push button", "Save Excel template"]],
    },
    "preview": {
        "ru": [["heading", "Предпросмотр"], ["check box", "В первой строке заголовки"],
               ["landmark", "Первые строки файла"], ["push button", "Назад"], ["push button", "Далее"]],
        "en": [["heading", "Preview"], ["check box", "First row contains headers"],
               ["landmark", "First rows of the file"], ["push button", "Back"], ["push button", "Next"]],
    },
    "mapping": {
        "ru": [["heading", "Соответствие колонок"], ["push button", "Вернуть предложенное"],
               ["push button", "Сбросить всё"]]
              + [["combo box", f"Поле для столбца «{c}»"] for c in ("Name", "Phone", "Email", "Notes")]
              + [["push button", "Пустых колонок: 1"], ["push button", "Назад"], ["push button", "Далее"]],
        "en": [["heading", "Column mapping"], ["push button", "Back to suggested"], ["push button", "Clear all"]]
              + [["combo box", f"Field for column «{c}»"] for c in ("Name", "Phone", "Email", "Notes")]
              + [["push button", "Empty columns: 1"], ["push button", "Back"], ["push button", "Next"]],
    },
    "check": {
        "ru": [["heading", "Проверка"], ["heading", "Предупреждения"], ["heading", "Возможные дубликаты"],
               ["check box", "Исключить только точные повторы строк (1)"], ["push button", "Назад"],
               ["push button", "Сохранить результат"]],
        "en": [["heading", "Check"], ["heading", "Warnings"], ["heading", "Possible duplicates"],
               ["check box", "Skip only identical rows (1)"], ["push button", "Back"],
               ["push button", "Save result"]],
    },
    "done": {
        "ru": [["heading", "Готово"], ["push button", "Показать в папке"],
               ["push button", "Конвертировать ещё один файл"]],
        "en": [["heading", "Done"], ["push button", "Show in folder"], ["push button", "Convert another file"]],
    },
}


class AccessTest(WizardTest):

    def env(self):
        env = super().env()
        env.pop("NO_AT_BRIDGE", None)  # the window's tree is what this test reads
        return env

    # ---- the private session bus and the accessibility bus ----

    def start_buses(self):
        self.start_private_bus()
        # In a process group of its own, so that its bus and the registry it starts end with it.
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_"))}
        env.update(HOME=self.home, XDG_RUNTIME_DIR=self.runtime, DBUS_SESSION_BUS_ADDRESS=self.bus_address)
        self.a11y = subprocess.Popen([self.options.atspi_launcher, "--launch-immediately"], env=env,
                                     start_new_session=True, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.DEVNULL)

    def stop_buses(self):
        if getattr(self, "a11y", None):
            try:
                os.killpg(self.a11y.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            self.a11y.wait(timeout=10)
        self.stop_private_bus()

    # ---- reading the tree ----

    def tree(self):
        result = subprocess.run([self.options.atspi_python, os.path.abspath(__file__), "--read-tree"],
                                env=self.env(), capture_output=True, text=True, timeout=60)
        expect(result.returncode == 0, f"the reader failed: {result.stderr[-2000:]}")
        answer = json.loads(result.stdout)
        return answer.get("tree") or answer.get("error")

    def expect_screen(self, s, screen):
        """The tree of the current screen in both languages; leaves the page in Russian."""
        for code in ("ru", "en"):
            if code == "en":
                self.click(s, ".locale-switch button[lang=en]")
                wait_for("the English page", lambda: s.run("return document.documentElement.lang;") == "en")
            want = HEADER[code] + SCREENS[screen][code] + FOOTER
            # The tree follows the page a moment later; a stale one is read again.
            try:
                wait_for(f"the {screen} screen's tree ({code})", lambda: self.tree() == want, timeout=10,
                         interval=0.5)
            except Exception:
                got = self.tree()
                raise AssertionError(f"the {screen} screen ({code}):\n  got  {got}\n  want {want}") from None
        self.click(s, ".locale-switch button[lang=ru]")
        wait_for("the Russian page", lambda: s.run("return document.documentElement.lang;") == "ru")

    # ---- the run ----

    def run(self):
        self.start_buses()
        try:
            return self.drive(self.screens)
        finally:
            self.stop_buses()

    def screens(self):
        s = self.start_session()
        try:
            self.check("every screen shows screen readers its heading and its named controls",
                       lambda: self.on_fresh_page(s, self.every_screen))
        finally:
            s.close()

    def every_screen(self, s):
        source = os.path.join(self.tmp, "people.csv")
        with open(source, "w", encoding="utf-8", newline="") as f:
            f.write(CSV)
        self.screen_shown(s, "start", focused=False)
        self.expect_screen(s, "select")

        self.answer_dialogs_with(os.path.join(self.tmp, "no-such-folder", "t.xlsx"))
        self.click(s, "section.start button.template")
        wait_for("the banner", lambda: s.run("return !!document.querySelector('.error-banner');"))
        self.expect_screen(s, "banner")
        self.click(s, ".error-banner button.dismiss")

        self.answer_dialogs_with(source)
        self.click(s, "section.start button.primary", "Выбрать файл")
        self.screen_shown(s, "preview")
        self.expect_screen(s, "preview")
        self.click(s, "section.preview button.primary", "Далее")
        self.screen_shown(s, "mapping")
        self.expect_screen(s, "mapping")
        self.click(s, "section.mapping button.primary", "Далее")
        self.screen_shown(s, "check")
        wait_for("the analysis", lambda: self.text(s, ".found"))
        self.expect_screen(s, "check")
        self.answer_dialogs_with(os.path.join(self.tmp, "people.vcf"))
        self.click(s, "section.check button.primary", "Сохранить результат")
        self.screen_shown(s, "done")
        self.expect_screen(s, "done")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("binary", "webdriver", "xvfb", "xdotool", "import", "identify", "artifacts", "dbus-daemon",
                 "atspi-launcher", "atspi-python"):
        parser.add_argument("--" + name, required=True, dest=name.replace("-", "_").replace("import", "import_"))
    return AccessTest(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
