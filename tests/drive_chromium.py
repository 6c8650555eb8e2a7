#!/usr/bin/env python3
"""Drives a headless Chromium through a page, step by step, for the tests.

    drive_chromium.py URL STEP...

Chromium is found on PATH, or named by KEL_CHROMIUM. It runs with a new,
empty profile and talks the DevTools protocol over a pipe (no port, no
package beyond Python's own). The steps, in order:

    wait:EXPR    poll the JavaScript expression until it is true (20 s at most)
    eval:EXPR    print "eval: " and the expression's value as JSON
    reload       load the page again and wait for it
    shot:FILE    save a PNG of the page

Exit code 0 when every step worked; 1 with a line on standard error when
one did not (a wait that timed out names its expression); 2 without Chromium.
"""
import base64
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

WAIT_SECONDS = 20


class Browser:
    def __init__(self, binary, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        args = [binary, "--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                "--disable-component-update", "--disable-sync", "--user-data-dir=" + profile,
                "--remote-debugging-pipe", "--window-size=1400,1800", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")
        self.process = subprocess.Popen(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, preexec_fn=wire, pass_fds=(3, 4))
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def send(self, method, params=None, session=True):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session and self.session:
            message["sessionId"] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        while True:
            reply = self.read()
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError(method + ": " + reply["error"].get("message", "error"))
                return reply.get("result", {})
            self.events.append(reply)

    def read(self):
        while b"\0" not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def attach(self):
        for target in self.send("Target.getTargets", session=False)["targetInfos"]:
            if target["type"] == "page":
                self.session = self.send("Target.attachToTarget", {"targetId": target["targetId"], "flatten": True},
                                         session=False)["sessionId"]
                self.send("Page.enable")
                self.send("Runtime.enable")
                return
        raise RuntimeError("Chromium has no page")

    def wait_for_load(self, action):
        self.events = [e for e in self.events if e.get("method") != "Page.loadEventFired"]
        action()
        while not any(e.get("method") == "Page.loadEventFired" for e in self.events):
            self.events.append(self.read())

    def evaluate(self, expression):
        result = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in result:
            raise RuntimeError("the page threw: " + result["exceptionDetails"].get("text", "") + " in " + expression)
        return result["result"].get("value")

    # What the page said on its console and threw, for a step that failed.
    def said(self):
        lines = []
        for e in self.events:
            if e.get("method") == "Runtime.consoleAPICalled":
                lines.append("console: " + " ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"]))
            elif e.get("method") == "Runtime.exceptionThrown":
                details = e["params"]["exceptionDetails"]
                lines.append("thrown: " + details.get("exception", {}).get("description", details.get("text", "")))
        return "\n".join(lines)

    def close(self):
        try:
            self.send("Browser.close", session=False)
        except (RuntimeError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def run(browser, url, steps):
    browser.attach()
    browser.wait_for_load(lambda: browser.send("Page.navigate", {"url": url}))
    for step in steps:
        kind, _, argument = step.partition(":")
        if kind == "wait":
            deadline = time.monotonic() + WAIT_SECONDS
            while not browser.evaluate(argument):
                if time.monotonic() > deadline:
                    raise RuntimeError("still false after %d s: %s\n%s" % (WAIT_SECONDS, argument, browser.said()))
                time.sleep(0.1)
        elif kind == "eval":
            print("eval: " + json.dumps(browser.evaluate(argument)), flush=True)
        elif kind == "reload":
            browser.wait_for_load(lambda: browser.send("Page.reload", {"ignoreCache": True}))
        elif kind == "shot":
            png = browser.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})["data"]
            with open(argument, "wb") as out:
                out.write(base64.b64decode(png))
        else:
            raise RuntimeError("no such step: " + step)


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    binary = os.environ.get("KEL_CHROMIUM") or shutil.which("chromium")
    if not binary:
        print("drive_chromium: no chromium on PATH (or in KEL_CHROMIUM)", file=sys.stderr)
        return 2
    with tempfile.TemporaryDirectory(prefix="kel-chromium-") as profile:
        browser = Browser(binary, profile)
        try:
            run(browser, sys.argv[1], sys.argv[2:])
        except (RuntimeError, OSError) as e:
            print("drive_chromium: %s" % e, file=sys.stderr)
            return 1
        finally:
            browser.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
