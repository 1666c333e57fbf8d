#!/usr/bin/env python3
"""The window with the desktop around it, on a private session bus of its own.

A stand-in desktop (lumaro-desktop-standin) on that bus plays the settings portal, which
tells the window whether the desktop prefers dark, and the file manager, which the done
screen asks to show the saved file. Set to dark, the window goes through the wizard with a
wide export, screen by screen in both languages at both sizes, the two mapping buttons used; then the saved
file is shown by a file manager that works, one that fails, none (its folder opens instead)
and none with no folder handler either, a path that is not the saved file is refused, and
the keyboard alone goes through the wizard. Set to light, the window starts light; with no
preference, a GTK theme's own dark preference holds. The machinery (X server, driver,
screenshots) is the window test's.
"""

import argparse
import os
import subprocess
import sys
import urllib.parse

sys.dont_write_bytecode = True  # importing the window tests leaves no cache in the source tree
from window_test import expect, wait_for
from wizard_test import WATCH_PROBLEMS, WizardTest

WIDE_EXPORT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "wide-export.csv")

DARK_BACKGROUND = "rgb(15, 21, 36)"
LIGHT_BACKGROUND = "rgb(255, 255, 255)"


class DesktopTest(WizardTest):

    # ---- the stand-in desktop on the private bus ----

    def start_desktop(self, color_scheme, file_manager):
        """The stand-in with the portal's colour scheme ("-" none) and a file manager that
        works ("ok"), fails ("fail") or is missing ("-")."""
        self.stop_desktop()
        self.shown_log = os.path.join(self.tmp, "shown-items")
        self.desktop = subprocess.Popen([self.options.standin, color_scheme, file_manager, self.shown_log],
                                        env=self.env(), stdout=subprocess.PIPE, text=True)
        expect(self.desktop.stdout.readline().strip() == "ready", "the stand-in desktop did not start")

    def stop_desktop(self):
        if getattr(self, "desktop", None):
            self.desktop.terminate()
            self.desktop.wait(timeout=10)
            self.desktop = None

    def shown_items(self):
        try:
            with open(self.shown_log) as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def install_folder_handler(self, working):
        """A stand-in for the program that opens folders, which records what it was given; or
        none at all, every folder handler of the machine masked."""
        self.folder_opened = os.path.join(self.tmp, "folder-opened")
        self.install_handler("folders", ["inode/directory"], self.folder_opened, working)

    def choose(self, s, column, field):
        """Sets the drop-down of `column` as a person's choice does (the list itself is the
        wizard test's)."""
        s.run("const e = document.querySelector(`section.mapping select[aria-label=\"Поле для столбца «${arguments[0]}»\"]`);"
              "e.value = arguments[1]; e.dispatchEvent(new Event('change', {bubbles: true}));", column, field)

    def photograph_both(self, s, name):
        """The screen in Russian and in English, at both sizes."""
        self.photograph(s, name + "-ru")
        self.click(s, ".locale-switch button[lang=en]")
        wait_for("the English page", lambda: s.run("return document.documentElement.lang;") == "en")
        self.photograph(s, name + "-en")
        self.click(s, ".locale-switch button[lang=ru]")
        wait_for("the Russian page", lambda: s.run("return document.documentElement.lang;") == "ru")

    def background(self, s):
        return s.run("return getComputedStyle(document.body).backgroundColor;")

    def banner(self, s):
        return s.run("const e = document.querySelector('.error-banner p');"
                     "return e && e.textContent.replace(/\\s+/g, ' ').trim();")

    def dismiss_banner(self, s):
        self.click(s, ".error-banner button.dismiss")
        wait_for("the banner to go", lambda: self.banner(s) is None)

    # ---- the run ----

    def run(self):
        self.start_private_bus()
        try:
            return self.drive(self.both_schemes)
        finally:
            self.stop_desktop()
            self.stop_private_bus()

    def both_schemes(self):
        self.install_folder_handler(working=True)
        self.start_desktop("1", "ok")
        s = self.start_session()
        try:
            self.check("a desktop that prefers dark gets the dark page",
                       lambda: self.dark_page(s))
            self.check("a wide export goes through every screen in the dark, in both languages",
                       lambda: self.on_fresh_page(s, self.dark_wizard))
            self.check("the file manager shows the saved file, and only that file",
                       lambda: self.file_manager_shows(s))
            self.check("a file manager that fails is reported in the banner",
                       lambda: self.file_manager_fails(s))
            self.check("without a file manager the folder opens, and without either the banner says so",
                       lambda: self.no_file_manager(s))
            self.check("Enter, Escape and Ctrl+O move through the wizard in the window",
                       lambda: self.on_fresh_page(s, self.keyboard))
        finally:
            s.close()
        self.start_desktop("2", "-")
        s = self.start_session()
        try:
            self.check("a desktop that prefers light gets the light page", lambda: self.light_page(s))
        finally:
            s.close()
        # A desktop without a preference leaves the GTK theme's own, here a dark one.
        settings = os.path.join(self.config, "gtk-3.0", "settings.ini")
        os.makedirs(os.path.dirname(settings), exist_ok=True)
        with open(settings, "w") as f:
            f.write("[Settings]\ngtk-application-prefer-dark-theme=1\n")
        self.start_desktop("0", "-")
        s = self.start_session()
        try:
            self.check("without a desktop preference the GTK theme's dark preference holds",
                       lambda: self.dark_page(s))
        finally:
            s.close()
            os.remove(settings)

    def dark_page(self, s):
        wait_for("the dark scheme", lambda: s.run("return matchMedia('(prefers-color-scheme: dark)').matches;"))
        wait_for("the dark background", lambda: self.background(s) == DARK_BACKGROUND)

    def light_page(self, s):
        # The portal's answer comes after the window shows; give it the time to arrive.
        wait_for("the light scheme", lambda: s.run("return matchMedia('(prefers-color-scheme: light)').matches;"))
        expect(not s.run("return matchMedia('(prefers-color-scheme: dark)').matches;"), "the page is dark")
        expect(self.background(s) == LIGHT_BACKGROUND, self.background(s))

    def dark_wizard(self, s):
        self.dark_page(s)
        self.screen_shown(s, "start", focused=False)
        self.photograph_both(s, "desktop-dark-1-select")
        self.answer_dialogs_with(os.path.abspath(WIDE_EXPORT))
        self.click(s, "section.start button.primary", "Выбрать файл")

        self.screen_shown(s, "preview")
        expect("Всего строк данных: 5" in self.text(s, ".table-options"), self.text(s, ".table-options"))
        self.photograph_both(s, "desktop-dark-2-preview")
        self.click(s, "section.preview button.primary", "Далее")

        # Mapping: the fourteen columns with data, the others folded behind one line.
        self.screen_shown(s, "mapping")
        listed = s.run("return [...document.querySelectorAll('.mapping-wrap > table tbody tr')]"
                       ".map((tr) => tr.cells[0].textContent);")
        expect(len(listed) == 14 and listed[0] == "Name" and listed[-1] == "Organization 1 - Title", listed)
        expect(self.text(s, "details.empty-columns summary") == "Пустых колонок: 76",
               self.text(s, "details.empty-columns summary"))
        self.photograph_both(s, "desktop-dark-3-mapping")
        # The two buttons: every choice cleared, then the suggestion back as it was.
        values = "return [...document.querySelectorAll('section.mapping select')].map((e) => e.value);"
        suggested = s.run(values)
        expect(any(suggested), f"nothing suggested: {suggested}")
        self.click(s, "section.mapping .mapping-tools button", "Сбросить всё")
        wait_for("every choice cleared", lambda: not any(s.run(values)))
        self.click(s, "section.mapping .mapping-tools button", "Вернуть предложенное")
        wait_for("the suggestion back", lambda: s.run(values) == suggested)
        self.click(s, "section.mapping .mapping-tools button", "Сбросить всё")
        for column, field in (("Name", "full_name"), ("Phone 1 - Value", "phone"), ("E-mail 1 - Value", "email"),
                              ("Organization 1 - Name", "organization"), ("Notes", "note")):
            self.choose(s, column, field)
        self.click(s, "details.empty-columns summary")
        self.photograph_both(s, "desktop-dark-3-mapping-unfolded")
        self.click(s, "section.mapping button.primary", "Далее")

        # Check: the rows behind each warning with what they held.
        self.screen_shown(s, "check")
        wait_for("the analysis", lambda: self.text(s, ".found"))
        warnings = self.texts(s, ".warnings > li")
        expect("Некорректный email 1 строка 5: ivan@@mail.ru" in warnings, warnings)
        self.photograph_both(s, "desktop-dark-4-check")

        self.saved = os.path.join(self.tmp, "широкий экспорт.vcf")
        self.answer_dialogs_with(self.saved)
        self.click(s, "section.check button.primary", "Сохранить результат")
        self.screen_shown(s, "done")
        expect(self.text(s, ".done-panel code") == self.saved, self.text(s, ".done-panel code"))
        self.photograph_both(s, "desktop-dark-5-done")
        expect(os.path.getsize(self.saved) > 0, "nothing was saved")

    def show_in_folder(self, s):
        self.click(s, "section.done button.secondary", "Показать в папке")

    def file_manager_shows(self, s):
        self.show_in_folder(s)
        address = "file://" + urllib.parse.quote(self.saved)
        wait_for("the file manager's call", lambda: self.shown_items() == [address])
        expect(self.banner(s) is None, self.banner(s))
        for other in (WIDE_EXPORT, os.path.dirname(self.saved), self.saved + "x", "/etc/passwd"):
            reply = s.call("show_saved_file", {"path": other})
            expect(reply == {"rejected": "show_saved_file: only the file saved in this session can be shown"},
                   f"{other}: {reply}")
        expect(len(self.shown_items()) == 1, self.shown_items())

    def file_manager_fails(self, s):
        self.start_desktop("-", "fail")
        self.show_in_folder(s)
        wait_for("the banner", lambda: self.banner(s) == "Ошибка: Не удалось открыть файловый менеджер")
        expect(len(self.shown_items()) == 2, f"the failing file manager was asked: {self.shown_items()}")
        expect(not os.path.exists(self.folder_opened), "the folder opened after the file manager failed")
        expect(self.text(s, ".done-panel code") == self.saved, "the done screen changed")
        self.dismiss_banner(s)

    def no_file_manager(self, s):
        self.start_desktop("-", "-")
        self.show_in_folder(s)
        folder = os.path.dirname(self.saved)
        wait_for("the folder to open", lambda: os.path.exists(self.folder_opened))
        with open(self.folder_opened) as f:
            opened = f.read()
        expect(opened in (folder, "file://" + urllib.parse.quote(folder)), f"opened {opened!r}")
        expect(self.banner(s) is None, self.banner(s))

        self.install_folder_handler(working=False)
        self.show_in_folder(s)
        wait_for("the banner", lambda: self.banner(s) == "Ошибка: Не удалось открыть файловый менеджер")
        self.dismiss_banner(s)
        problems = s.run("return window.__problems;")
        expect(problems == [], f"the page reported {problems}")


    def keyboard(self, s):
        source = os.path.join(self.tmp, "клавиатура.csv")
        with open(source, "w", encoding="utf-8") as f:
            f.write("Name,Phone\nАнна,+7 900 111-22-33\n")
        self.screen_shown(s, "start", focused=False)
        self.answer_dialogs_with(source)
        self.xdotool("key", "ctrl+o")
        self.screen_shown(s, "preview")
        self.xdotool("key", "Escape")
        self.screen_shown(s, "start")
        self.xdotool("key", "ctrl+o")
        self.screen_shown(s, "preview")
        for key, screen in (("Return", "mapping"), ("Escape", "preview"), ("Return", "mapping"),
                            ("Return", "check")):
            self.xdotool("key", key)
            self.screen_shown(s, screen)
        wait_for("the analysis", lambda: self.text(s, ".found") == "Контактов для сохранения 1")
        target = os.path.join(self.tmp, "клавиатура.vcf")
        self.answer_dialogs_with(target)
        self.xdotool("key", "Return")
        self.screen_shown(s, "done")
        expect(os.path.exists(target), "Enter on the check screen saved nothing")
        self.xdotool("key", "Return")
        self.screen_shown(s, "start")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("binary", "webdriver", "xvfb", "xdotool", "import", "identify", "artifacts", "standin",
                 "dbus-daemon"):
        parser.add_argument("--" + name, required=True, dest=name.replace("-", "_").replace("import", "import_"))
    return DesktopTest(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
