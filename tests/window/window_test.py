#!/usr/bin/env python3
"""The real window under Xvfb, driven by WebKitWebDriver over the W3C WebDriver protocol.

Starts its own X server on a free display, a throw-away home for the web view's storage, a
stand-in browser for the project site and a loopback server that the page must never reach;
then checks the page, the bridge, the dialogs, the window and a real drag and drop from
another window. Only the Python standard library is used.
"""

import argparse
import http.server
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

RU_TITLE = "Lumaro — конвертер контактов"
EN_TITLE = "Lumaro — Contacts Converter"
ELEMENT = "element-6066-11e4-a52e-4f735466cecf"

# Calls the bridge as the page does and hands back what its promise did.
BRIDGE_CALL = """
const [cmd, args, done] = arguments;
window.webkit.messageHandlers.lumaro.postMessage({cmd, args}).then(
  (value) => done({resolved: value === undefined ? "<undefined>" : value}),
  (error) => done({rejected: error instanceof Error ? error.message : String(error)}));
"""


# A session bus that starts nothing by itself: only the stand-in offers names on it.
BUS_CONFIG = """<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:path={socket}</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
"""


class CheckFailed(Exception):
    pass


def expect(condition, message):
    if not condition:
        raise CheckFailed(message)


def wait_for(what, probe, timeout=15.0, interval=0.1):
    """Polls `probe` until it returns something true; that value, or CheckFailed."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = probe()
        if last:
            return last
        time.sleep(interval)
    raise CheckFailed(f"timed out waiting for {what} (last: {last!r})")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Xvfb:
    """An X server on a display number it picks itself (-displayfd), so runs never collide."""

    def __init__(self, binary):
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [binary, "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        with os.fdopen(read_end) as pipe:
            number = pipe.readline().strip()
        if not number:
            raise RuntimeError("Xvfb did not start")
        self.display = ":" + number

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


class Recorder(http.server.BaseHTTPRequestHandler):
    """Counts every request; the page must never send one."""

    seen = []

    def do_GET(self):
        Recorder.seen.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.send_header("Access-Control-Allow-Origin", "*")
        self.end_headers()
        self.wfile.write(b"reached")

    do_POST = do_GET

    def log_message(self, *args):
        pass


class Session:
    """One WebDriver session: WebKitWebDriver starts the window and drives its view."""

    def __init__(self, driver_url, binary):
        self.base = driver_url
        caps = {"capabilities": {"alwaysMatch": {"webkitgtk:browserOptions": {"binary": binary, "args": []}}}}
        self.id = self.http("POST", "/session", caps)["sessionId"]
        self.http("POST", f"/session/{self.id}/timeouts", {"script": 20000})

    def http(self, method, path, body=None):
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(self.base + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        try:
            with urllib.request.urlopen(request, timeout=60) as response:
                return json.loads(response.read())["value"]
        except urllib.error.HTTPError as error:
            raise CheckFailed(f"WebDriver {method} {path}: {error.code} {error.read()[:500]!r}") from None

    def run(self, script, *args):
        return self.http("POST", f"/session/{self.id}/execute/sync", {"script": script, "args": list(args)})

    def run_async(self, script, *args):
        return self.http("POST", f"/session/{self.id}/execute/async", {"script": script, "args": list(args)})

    def call(self, cmd, args):
        return self.run_async(BRIDGE_CALL, cmd, args)

    def find(self, css):
        return self.http("POST", f"/session/{self.id}/element", {"using": "css selector", "value": css})[ELEMENT]

    def click(self, css):
        self.http("POST", f"/session/{self.id}/element/{self.find(css)}/click", {})

    def rect(self, **size):
        if size:
            return self.http("POST", f"/session/{self.id}/window/rect", size)
        return self.http("GET", f"/session/{self.id}/window/rect")

    def close(self):
        try:
            self.http("DELETE", f"/session/{self.id}")
        except Exception:  # the window may already be gone
            pass


class WindowTest:
    def __init__(self, options):
        self.options = options
        self.tmp = tempfile.mkdtemp(prefix="lumaro-window-")
        self.results = []
        self.home = os.path.join(self.tmp, "home")
        self.data = os.path.join(self.home, ".local", "share")
        self.config = os.path.join(self.home, ".config")
        self.runtime = os.path.join(self.tmp, "runtime")
        for d in (self.data, self.config, os.path.join(self.home, ".cache"), self.runtime):
            os.makedirs(d, mode=0o700, exist_ok=True)
        self.answers = os.path.join(self.tmp, "dialog-answer")
        self.launched = os.path.join(self.tmp, "browser-launched")
        self.driver_log = os.path.join(self.tmp, "webdriver.log")

    # ---- the machinery ----

    def check(self, name, body):
        try:
            body()
            self.results.append((name, None))
            print(f"ok   {name}", flush=True)
        except Exception as error:  # a failed check must not hide the others
            self.results.append((name, error))
            print(f"FAIL {name}: {error}", flush=True)

    def env(self):
        env = {k: v for k, v in os.environ.items() if not k.startswith(("XDG_", "DBUS_", "WAYLAND"))}
        env.update(DISPLAY=self.xvfb.display, HOME=self.home, XDG_DATA_HOME=self.data,
                   XDG_CONFIG_HOME=self.config, XDG_CACHE_HOME=os.path.join(self.home, ".cache"),
                   XDG_RUNTIME_DIR=self.runtime, GDK_BACKEND="x11", NO_AT_BRIDGE="1",
                   GTK_USE_PORTAL="0", LUMARO_TEST_DIALOG_ANSWERS=self.answers, LIBGL_ALWAYS_SOFTWARE="1")
        if getattr(self, "bus_address", None):
            env["DBUS_SESSION_BUS_ADDRESS"] = self.bus_address
        return env

    def install_browser(self, working):
        """The project site's stand-in browser, which records the address; or no browser at all."""
        self.install_handler("browser", ["x-scheme-handler/http", "x-scheme-handler/https"],
                             self.launched, working)

    def install_handler(self, name, mime_types, record, working):
        """A stand-in program for these types, which records in `record` what it was given; or
        none at all, every handler of the first type on the machine masked by a hidden entry
        of the same name."""
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps, exist_ok=True)
        mimeapps = os.path.join(self.config, "mimeapps.list")
        for entry in os.listdir(apps):
            os.remove(os.path.join(apps, entry))
        if not working:
            if os.path.exists(mimeapps):
                os.remove(mimeapps)
            for entry in self.system_handlers(mime_types[0]):
                with open(os.path.join(apps, entry), "w") as f:
                    f.write("[Desktop Entry]\nType=Application\nName=masked\nHidden=true\n")
            return
        program = os.path.join(self.tmp, name)
        with open(program, "w") as f:
            f.write(f'#!/bin/sh\nprintf "%s" "$1" > "{record}"\n')
        os.chmod(program, 0o755)
        desktop = f"lumaro-test-{name}.desktop"
        with open(os.path.join(apps, desktop), "w") as f:
            f.write(f"[Desktop Entry]\nType=Application\nName=Test {name}\nNoDisplay=true\n"
                    f"Exec={program} %u\nMimeType={''.join(t + ';' for t in mime_types)}\n")
        with open(mimeapps, "w") as f:
            f.write("[Default Applications]\n" + "".join(f"{t}={desktop}\n" for t in mime_types))

    @staticmethod
    def system_handlers(mime_type):
        """Desktop entry names that handle `mime_type` in the system's data directories."""
        names = set()
        for base in ("/usr/local/share", "/usr/share"):  # the window runs without XDG_DATA_DIRS
            root = os.path.join(base, "applications")
            for folder, _, files in os.walk(root):
                for name in files:
                    if not name.endswith(".desktop"):
                        continue
                    try:
                        with open(os.path.join(folder, name), errors="replace") as f:
                            text = f.read()
                    except OSError:
                        continue
                    if mime_type in text:
                        names.add(os.path.relpath(os.path.join(folder, name), root).replace(os.sep, "-"))
        return sorted(names)

    def start_private_bus(self):
        """A session bus of the test's own (options.dbus_daemon), which env() then names."""
        socket = os.path.join(self.tmp, "bus")
        config = os.path.join(self.tmp, "bus.conf")
        with open(config, "w") as f:
            f.write(BUS_CONFIG.format(socket=socket))
        self.bus = subprocess.Popen([self.options.dbus_daemon, "--config-file=" + config, "--nofork",
                                     "--print-address"], stdout=subprocess.PIPE, text=True)
        self.bus_address = self.bus.stdout.readline().strip()
        expect(self.bus_address.startswith("unix:"), f"the private bus did not start: {self.bus_address!r}")

    def stop_private_bus(self):
        if getattr(self, "bus", None):
            self.bus.terminate()
            self.bus.wait(timeout=10)

    def answer_dialogs_with(self, text):
        with open(self.answers, "w") as f:
            f.write(text)

    def xdotool(self, *args):
        result = subprocess.run([self.options.xdotool, *args], env=self.env(), capture_output=True, text=True,
                                timeout=20)
        return result.stdout.strip()

    def window_title(self):
        ids = self.xdotool("search", "--onlyvisible", "--class", "ru.lumaro.desktop").split()
        return self.xdotool("getwindowname", ids[0]) if ids else None

    def screenshot(self, session, name):
        """The whole screen, once the page has painted; a picture of one flat colour fails."""
        session.run_async("const done = arguments[0];"
                          "requestAnimationFrame(() => requestAnimationFrame(() => done(true)));")
        time.sleep(0.7)
        os.makedirs(self.options.artifacts, exist_ok=True)
        # Taken beside the artefact and renamed over it, so that runs side by side never mix.
        shot = os.path.join(self.tmp, name)
        subprocess.run([self.options.import_, "-display", self.xvfb.display, "-window", "root", shot],
                       check=True, timeout=30, env=self.env())
        colours = subprocess.run([self.options.identify, "-format", "%k", shot],
                                 capture_output=True, text=True, timeout=30).stdout.strip()
        shutil.copyfile(shot, os.path.join(self.options.artifacts, f".{name}.{os.getpid()}"))
        os.replace(os.path.join(self.options.artifacts, f".{name}.{os.getpid()}"),
                   os.path.join(self.options.artifacts, name))
        expect(colours.isdigit() and int(colours) > 50, f"{name} shows no page ({colours} colours)")

    def start_session(self):
        session = Session(self.driver_url, self.options.binary)
        wait_for("the page to mount", lambda: session.run(
            "const app = document.getElementById('app'); return !!app && app.children.length > 0;"))
        return session

    # ---- the checks ----

    def run(self):
        server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Recorder)
        threading.Thread(target=server.serve_forever, daemon=True).start()
        self.outside = f"http://127.0.0.1:{server.server_address[1]}"
        try:
            return self.drive(self.both_runs)
        finally:
            server.shutdown()

    def both_runs(self):
        self.install_browser(working=True)
        session = self.start_session()
        try:
            self.first_run(session)
        finally:
            session.close()
        self.install_browser(working=False)
        session = self.start_session()
        try:
            self.second_run(session)
        finally:
            session.close()

    def drive(self, checks):
        """Starts the X server and WebKitWebDriver, calls `checks`, stops both and prints the
        tally (with the driver's last lines when a check failed); returns the exit status."""
        self.xvfb = Xvfb(self.options.xvfb)
        port = free_port()
        self.driver_url = f"http://127.0.0.1:{port}"
        log = open(self.driver_log, "w")
        driver = subprocess.Popen([self.options.webdriver, f"--port={port}"], env=self.env(), stdout=log,
                                  stderr=subprocess.STDOUT)
        try:
            wait_for("WebKitWebDriver", self.driver_ready)
            checks()
        except Exception as error:
            self.results.append(("the window starts under WebKitWebDriver", error))
            print(f"FAIL the window starts under WebKitWebDriver: {error}", flush=True)
        finally:
            driver.terminate()
            driver.wait(timeout=20)
            log.close()
            self.xvfb.stop()
        failed = [r for r in self.results if r[1]]
        if failed:
            with open(self.driver_log, errors="replace") as f:
                print("---- WebKitWebDriver and window output (last lines) ----\n" + "".join(f.readlines()[-40:]))
        print(f"{len(self.results) - len(failed)} passed, {len(failed)} failed")
        shutil.rmtree(self.tmp, ignore_errors=True)
        return 1 if failed else 0

    def driver_ready(self):
        try:
            with urllib.request.urlopen(self.driver_url + "/status", timeout=2) as response:
                return json.loads(response.read())["value"]["ready"]
        except OSError:
            return False

    def first_run(self, s):
        def page_is_built_in():
            expect(s.run("return document.URL;") == "lumaro://app/index.html", "the page is not the built-in one")
            expect(s.run("return document.documentElement.lang;") == "ru", "the page starts in Russian")
            scripts = s.run("return [...document.scripts].map((e) => e.src);")
            expect(len(scripts) == 1 and scripts[0].startswith("lumaro://app/assets/index-"), f"scripts: {scripts}")
            expect(s.run("return getComputedStyle(document.body).margin;") != "8px", "the style sheet did not apply")
        self.check("the page loads from the built-in files and mounts", page_is_built_in)
        self.check("the window shows the page", lambda: self.screenshot(s, "window-select.png"))

        def window_starts_as_configured():
            expect(wait_for("the window title", self.window_title) == RU_TITLE, "initial title")
            rect = s.rect()
            expect((rect["width"], rect["height"]) == (900, 680), f"window size {rect}")
        self.check("the window opens at 900 x 680 with the Russian title", window_starts_as_configured)

        def command_resolves():
            target = os.path.join(self.tmp, "шаблон.xlsx")
            reply = s.call("save_template", {"save_path": target})
            expect(reply == {"resolved": {"saved_path": target, "contact_count": 0}}, f"reply {reply}")
            with open(target, "rb") as f:
                expect(f.read(2) == b"PK", "the template is not a ZIP workbook")
        self.check("a command call resolves with its record and writes its file", command_resolves)

        def errors_reach_the_page():
            reply = s.call("inspect_file", {"path": os.path.join(self.tmp, "missing.csv"), "options": None})
            error = json.loads(reply.get("rejected", "{}"))
            expect(error.get("code") == "io" and isinstance(error.get("message"), str), f"reply {reply}")
            reply = s.call("inspect_file", {})
            expect("rejected" in reply and "path" in reply["rejected"], f"undecodable arguments: {reply}")
            try:
                json.loads(reply["rejected"])
                raise CheckFailed(f"an argument error should be plain text: {reply}")
            except ValueError:
                pass
            for cmd in ("run_program", "dialog_message", "Inspect_file"):
                reply = s.call(cmd, {})
                expect(reply == {"rejected": f"unknown request: {cmd}"}, f"{cmd}: {reply}")
        self.check("a CmdError rejects with its code; unknown requests and bad arguments are rejected",
                   errors_reach_the_page)

        def title_follows_page():
            expect(s.call("set_title", {"title": "Проверка «заголовка»"}) == {"resolved": None}, "set_title")
            wait_for("the new title", lambda: self.window_title() == "Проверка «заголовка»")
            expect("rejected" in s.call("set_title", {"title": 5}), "a title that is not text")
        self.check("set_title sets the window title", title_follows_page)

        def outside_unreachable():
            with urllib.request.urlopen(self.outside + "/control", timeout=5) as response:
                expect(response.read() == b"reached", "the loopback server does not answer the test itself")
            Recorder.seen.clear()
            outcome = s.run_async("""
              const [base, done] = arguments;
              const result = {};
              fetch(base + "/fetch").then(() => { result.fetch = "reached"; }, (e) => { result.fetch = e.name; });
              const image = new Image();
              image.onload = () => { result.image = "loaded"; };
              image.onerror = () => { result.image = "blocked"; };
              image.src = base + "/image.png";
              const script = document.createElement("script");
              script.src = base + "/script.js";
              document.head.append(script);
              const style = document.createElement("link");
              style.rel = "stylesheet";
              style.href = base + "/style.css";
              document.head.append(style);
              try { new WebSocket(base.replace("http", "ws") + "/socket"); } catch (e) { result.socket = e.name; }
              try { eval("1"); result.eval = "ran"; } catch (e) { result.eval = e.name; }
              setTimeout(() => done(result), 1500);
            """, self.outside)
            expect(outcome.get("fetch") == "TypeError", f"fetch: {outcome}")
            expect(outcome.get("image") == "blocked", f"image: {outcome}")
            expect(outcome.get("eval") == "EvalError", f"eval: {outcome}")
            expect(Recorder.seen == [], f"the page reached the loopback server: {Recorder.seen}")
        self.check("the page cannot fetch, load or run anything from an outside address", outside_unreachable)

        def no_navigation_away():
            Recorder.seen.clear()
            s.run("""
              const base = arguments[0];
              const link = document.createElement("a");
              link.href = base + "/blank"; link.target = "_blank"; link.textContent = "x";
              document.body.append(link); link.click(); link.remove();
              window.open(base + "/opened");
              setTimeout(() => { window.location.href = base + "/navigated"; }, 0);
            """, self.outside)
            time.sleep(1.5)
            expect(s.run("return document.URL;") == "lumaro://app/index.html", "the view left the page")
            expect(Recorder.seen == [], f"a navigation reached the loopback server: {Recorder.seen}")
            handles = s.http("GET", f"/session/{s.id}/window/handles")
            expect(len(handles) == 1, f"a second window opened: {handles}")
        self.check("links, new windows and navigations never leave the built-in page", no_navigation_away)

        def dialogs_answer():
            chosen = os.path.join(self.tmp, "новый \"список\".vcf")
            self.answer_dialogs_with(chosen)
            reply = s.call("dialog_save", {"filters": [{"name": "vCard", "extensions": ["vcf"]}],
                                           "default_name": "контакты.vcf"})
            expect(reply == {"resolved": chosen}, f"save dialog: {reply}")
            reply = s.call("dialog_open", {"filters": [{"name": "Contacts", "extensions": ["vcf", "xlsx"]}],
                                           "multiple": False, "directory": False})
            expect(reply == {"resolved": chosen}, f"open dialog: {reply}")
            self.answer_dialogs_with("cancel")
            reply = s.call("dialog_save", {"filters": [], "default_name": "x.csv"})
            expect(reply == {"resolved": None}, f"cancelled dialog: {reply}")
            reply = s.call("dialog_open", {"filters": [], "multiple": True})
            expect("rejected" in reply, f"several files: {reply}")
            with open(self.driver_log, errors="replace") as f:
                lines = [line for line in f if line.startswith("lumaro-test: dialog")]
            expect(len(lines) == 3, f"dialogs shown: {lines}")
            expect(lines[0].startswith("lumaro-test: dialog save name=контакты.vcf multiple=0 "
                                       "filters=('vCard', [(0, '*.[vV][cC][fF]')])"), lines[0])
            expect(lines[1].startswith("lumaro-test: dialog open name= multiple=0 filters=('Contacts', "
                                       "[(0, '*.[vV][cC][fF]'), (0, '*.[xX][lL][sS][xX]')])"), lines[1])
        self.check("the dialogs are built from the request and answer later, null when cancelled",
                   dialogs_answer)

        def template_through_the_page():
            target = os.path.join(self.tmp, "from the page.xlsx")
            self.answer_dialogs_with(target)
            s.click("button.template")
            shown = wait_for("the saved template's path", lambda: s.run(
                "const e = document.querySelector('.template-saved code'); return e && e.textContent;"))
            expect(shown == target, f"the page shows {shown!r}")
            expect(os.path.getsize(target) > 0, "the template was not written")
        self.check("the page's template button goes through the save dialog to the file", template_through_the_page)

        def site_opens():
            reply = s.call("open_project_site", {})
            expect(reply == {"resolved": None}, f"open_project_site: {reply}")
            opened = wait_for("the browser to start", lambda: os.path.exists(self.launched) and
                              open(self.launched).read())
            expect(opened == self.options.site_url, f"the browser was given {opened!r}")
        self.check("open_project_site starts the user's browser with the site's address", site_opens)

        self.check("a file dropped from another window reaches the page as its path", lambda: self.drop(s))

        def minimum_size():
            s.rect(width=1000, height=700)
            rect = wait_for("the window to grow", lambda: (lambda r: r if r["width"] == 1000 else None)(s.rect()))
            expect(rect["height"] == 700, f"resized to {rect}")
            s.rect(width=300, height=200)
            time.sleep(0.5)
            rect = s.rect()
            expect(rect["width"] >= 510 and rect["height"] >= 480, f"the window shrank to {rect}")
            expect(rect["width"] == 510 and rect["height"] == 480, f"the window stopped at {rect}")
            self.screenshot(s, "window-minimum-size.png")
            s.rect(width=900, height=680)
        self.check("the window cannot be made smaller than 510 x 480", minimum_size)

        def language_to_english():
            s.click(".locale-switch button[lang=en]")
            wait_for("the English title", lambda: self.window_title() == EN_TITLE)
        self.check("choosing English sets the English window title", language_to_english)

    def drop(self, s):
        dropped = os.path.join(self.tmp, 'drop "me" here.csv')
        with open(dropped, "w") as f:
            f.write("Name;Phone\nИван Петров;+7 900 123-45-67\n")
        s.run("""
          window.__drops = [];
          window.addEventListener("lumaro-drop", (e) => window.__drops.push(e.detail));
        """)
        source = subprocess.Popen([self.options.drag_source, "1050", "100", dropped], env=self.env(),
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            wait_for("the drag source window", lambda: self.xdotool("search", "--onlyvisible", "--name",
                                                                    "lumaro-drag-source"))
            time.sleep(0.5)
            self.xdotool("mousemove", "1100", "150")
            time.sleep(0.2)
            self.xdotool("mousedown", "1")
            for x, y in ((1090, 155), (1070, 160), (1000, 200), (800, 260), (600, 300), (450, 330), (440, 335)):
                self.xdotool("mousemove", str(x), str(y))
                time.sleep(0.15)
            self.xdotool("mouseup", "1")
            drops = wait_for("the drop event", lambda: (lambda d: d if any(e["type"] == "drop" for e in d) else None)(
                s.run("return window.__drops;")), timeout=10)
        finally:
            source.terminate()
            source.wait(timeout=10)
        types = [e["type"] for e in drops]
        expect(types[0] == "enter" and "over" in types, f"drag events {types}")
        expect([e["paths"] for e in drops if e["type"] == "drop"] == [[dropped]], f"drop events {drops}")
        shown = wait_for("the preview of the dropped file", lambda: s.run(
            "const e = document.querySelector('.file-line code'); return e && e.textContent;"))
        expect(shown == os.path.basename(dropped), f"the page previews {shown!r}")
        expect(s.run("return document.URL;") == "lumaro://app/index.html", "the drop navigated the view")
        self.screenshot(s, "window-after-drop.png")

    def real_dialog(self, s, cmd, args, keys, screenshot=None):
        """Opens a real dialog from the page, answers it from the keyboard, returns the reply."""
        before = set(self.xdotool("search", "--onlyvisible", "--class", "ru.lumaro.desktop").split())
        s.run("""
          const [cmd, args] = arguments;
          window.__dialog = null;
          window.webkit.messageHandlers.lumaro.postMessage({cmd, args}).then(
            (value) => { window.__dialog = {resolved: value}; },
            (error) => { window.__dialog = {rejected: error.message}; });
        """, cmd, args)
        dialog = wait_for("the dialog window", lambda: (lambda now: sorted(now - before))(
            set(self.xdotool("search", "--onlyvisible", "--class", "ru.lumaro.desktop").split())))[0]
        time.sleep(0.5)
        if screenshot:
            self.screenshot(s, screenshot)
        self.xdotool("windowfocus", "--sync", dialog)
        for key in keys:
            if key.startswith("type:"):
                self.xdotool("type", "--delay", "20", key[5:])
            else:
                self.xdotool("key", key)
            time.sleep(0.3)
        return wait_for("the dialog's answer", lambda: s.run("return window.__dialog;"))

    def second_run(self, s):
        def real_dialogs():
            os.remove(self.answers)
            target = os.path.join(self.tmp, "typed-name.vcf")
            reply = self.real_dialog(s, "dialog_save", {"filters": [{"name": "vCard", "extensions": ["vcf"]}],
                                                        "default_name": "contacts.vcf"},
                                     ["ctrl+a", "type:" + target, "Return"], screenshot="window-save-dialog.png")
            expect(reply == {"resolved": target}, f"save dialog: {reply}")
            reply = self.real_dialog(s, "dialog_open", {"filters": [], "multiple": False, "directory": False},
                                     ["Escape"])
            expect(reply == {"resolved": None}, f"cancelled open dialog: {reply}")
        self.check("the real dialogs answer with the typed path, and null when dismissed", real_dialogs)

        def language_survives():
            expect(s.run("return localStorage.getItem('lumaro.locale');") == "en", "the stored language")
            expect(s.run("return document.documentElement.lang;") == "en", "the page did not start in English")
            wait_for("the English title", lambda: self.window_title() == EN_TITLE)
        self.check("the language choice survives a restart, and the title follows it", language_survives)

        def site_failure_rejects():
            reply = s.call("open_project_site", {})
            expect(reply == {"rejected": "null"}, f"open_project_site with a browser that cannot start: {reply}")
        self.check("open_project_site rejects when the browser cannot start", site_failure_rejects)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    for name in ("binary", "drag-source", "webdriver", "xvfb", "xdotool", "import", "identify", "site-url",
                 "artifacts"):
        parser.add_argument("--" + name, required=True, dest=name.replace("-", "_").replace("import", "import_"))
    return WindowTest(parser.parse_args()).run()


if __name__ == "__main__":
    sys.exit(main())
