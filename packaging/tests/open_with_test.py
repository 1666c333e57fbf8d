#!/usr/bin/env python3
""""Open with": the window started with a file, as the desktop entry's `Exec=lumaro %f` does.

The test build of the window is started by WebKitWebDriver under its own Xvfb with a file://
address of a CSV file whose name holds a space; the page must take the file as a drop and
show its preview, without anything being dropped or clicked. Standard library only.
Usage: open_with_test.py --binary LUMARO_TESTABLE --webdriver WebKitWebDriver --xvfb Xvfb
"""

import argparse
import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

CSV = "Name,Phone,Email\nИван Петров,+7 912 345-67-89,ivan@example.org\nAnna Smith,+1 202 555 0143,anna@example.com\n"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def start_xvfb(binary):
    read_end, write_end = os.pipe()
    process = subprocess.Popen([binary, "-displayfd", str(write_end), "-screen", "0", "1280x1024x24",
                                "-nolisten", "tcp"], pass_fds=(write_end,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as pipe:
        number = pipe.readline().strip()
    if not number:
        raise RuntimeError("Xvfb did not start")
    return process, ":" + number


def webdriver(base, method, path, body=None):
    data = None if body is None else json.dumps(body).encode()
    request = urllib.request.Request(base + path, data=data, method=method,
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=60) as response:
        return json.loads(response.read())["value"]


def wait_for(what, probe, seconds=20):
    deadline = time.monotonic() + seconds
    last = None
    while time.monotonic() < deadline:
        try:
            last = probe()
            if last:
                return last
        except (OSError, urllib.error.URLError) as error:
            last = error
        time.sleep(0.2)
    raise RuntimeError(f"gave up waiting for {what}; last saw {last!r}")


def main():
    parser = argparse.ArgumentParser()
    for name in ("binary", "webdriver", "xvfb"):
        parser.add_argument(f"--{name}", required=True)
    options = parser.parse_args()

    tmp = tempfile.mkdtemp(prefix="lumaro-open-with-")
    try:
        return run(options, tmp)
    finally:
        # The web view's processes may still be writing their caches for a moment.
        for _ in range(25):
            shutil.rmtree(tmp, ignore_errors=True)
            if not os.path.exists(tmp):
                break
            time.sleep(0.2)


def run(options, tmp):
    path = os.path.join(tmp, "my list.csv")
    with open(path, "w", encoding="utf-8") as f:
        f.write(CSV)
    address = "file://" + urllib.parse.quote(path)
    xvfb, display = start_xvfb(options.xvfb)
    env = dict(os.environ, DISPLAY=display, HOME=tmp, XDG_DATA_HOME=os.path.join(tmp, "data"),
               XDG_CACHE_HOME=os.path.join(tmp, "cache"), NO_AT_BRIDGE="1")
    env.pop("WAYLAND_DISPLAY", None)
    port = free_port()
    base = f"http://127.0.0.1:{port}"
    with open(os.path.join(tmp, "webdriver.log"), "w") as log:
        driver = subprocess.Popen([options.webdriver, f"--port={port}"], env=env, stdout=log,
                                  stderr=subprocess.STDOUT)
    session = None
    try:
        wait_for("WebKitWebDriver", lambda: webdriver(base, "GET", "/status")["ready"])
        caps = {"capabilities": {"alwaysMatch": {
            "webkitgtk:browserOptions": {"binary": options.binary, "args": [address]}}}}
        session = webdriver(base, "POST", "/session", caps)["sessionId"]

        def page_text():
            return webdriver(base, "POST", f"/session/{session}/execute/sync",
                             {"script": "return document.body ? document.body.innerText : '';", "args": []})

        def preview():
            text = page_text()
            return text if "Anna Smith" in text else None

        # The preview names the file and shows its rows.
        text = wait_for("the preview of the file handed over", preview)
        failures = []
        if "my list.csv" not in text:
            failures.append(f"the preview does not name the file: {text[:400]!r}")
        if "Иван Петров" not in text:
            failures.append(f"the preview lacks the first row: {text[:400]!r}")
        for failure in failures:
            print("FAIL:", failure)
        if failures:
            return 1
        print("open with: the file handed over at start is shown in the preview")
        return 0
    except Exception as error:  # noqa: BLE001 - every failure is reported the same way
        print("FAIL:", error)
        with open(os.path.join(tmp, "webdriver.log"), errors="replace") as f:
            print(f.read()[-3000:])
        return 1
    finally:
        if session:
            try:
                webdriver(base, "DELETE", f"/session/{session}")
            except (OSError, urllib.error.URLError):
                pass
        driver.terminate()
        driver.wait(timeout=20)
        xvfb.terminate()
        xvfb.wait(timeout=10)


if __name__ == "__main__":
    sys.exit(main())
