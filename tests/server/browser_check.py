#!/usr/bin/env python3
"""browser_check.py SERVER GAME GAME_DATA CORPUS [SCREENSHOT.png]

The leaderboard page in Debian's headless Chromium: the server is started on a free
loopback port with a fresh SQLite file, two corpus games are sent through the API (one
under a name that holds HTML), then the browser opens the page, reads the table, submits
a third game through the page's form, and reads the table again. The browser is driven
over the DevTools protocol on a pipe (--remote-debugging-pipe): no network port of its
own, and the page itself runs no script (its Content-Security-Policy allows none)."""
import json
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import urllib.request

server, game, data, corpus = sys.argv[1:5]
shot = sys.argv[5] if len(sys.argv) > 5 else None


def fail(why):
    print("browser_check: FAILED: " + why, file=sys.stderr)
    sys.exit(1)


chromium = shutil.which("chromium")
if not chromium:
    fail("chromium is not installed (Debian package chromium)")

work = tempfile.mkdtemp(prefix="dodgecrater-browser-")
proc = subprocess.Popen(
    [server, "--listen", "127.0.0.1:0", "--database", work + "/scores.sqlite",
     "--game", game, "--game-data", data, "--verify-memory", "0",
     "--verify-seconds", "500"],
    stderr=subprocess.PIPE, text=True)
port = None
deadline = time.time() + 60
while time.time() < deadline:
    line = proc.stderr.readline()
    if not line:
        break
    m = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", line)
    if m:
        port = int(m.group(1))
        break
if port is None:
    proc.kill()
    fail("the server did not start")
base = "http://127.0.0.1:%d" % port


def post(name, path):
    boundary = "b0undary"
    with open(path, "rb") as f:
        replay = f.read()
    body = (("--%s\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\n%s\r\n"
             "--%s\r\nContent-Disposition: form-data; name=\"replay\"; filename=\"g.dcr\"\r\n"
             "Content-Type: application/octet-stream\r\n\r\n") % (boundary, name, boundary)
            ).encode() + replay + ("\r\n--%s--\r\n" % boundary).encode()
    req = urllib.request.Request(base + "/api/scores", data=body, method="POST", headers={
        "Content-Type": "multipart/form-data; boundary=" + boundary})
    with urllib.request.urlopen(req, timeout=600) as r:
        return json.load(r)


class Browser:
    """Chromium with the DevTools protocol on fds 3 (its input) and 4 (its output)."""

    def __init__(self):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        os.set_inheritable(to_chrome_r, True)
        os.set_inheritable(from_chrome_w, True)

        def fds():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)
        self.proc = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
             "--disable-extensions", "--user-data-dir=" + work + "/profile",
             "--remote-debugging-pipe", "--window-size=1000,760", "about:blank"],
            preexec_fn=fds, pass_fds=(3, 4),
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.buf = b""
        self.next_id = 0
        self.events = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = [t for t in targets if t["type"] == "page"][0]
        self.session = self.call("Target.attachToTarget",
                                 targetId=page["targetId"], flatten=True)["sessionId"]
        self.call("Page.enable", session=True)

    def read(self, deadline):
        while b"\0" not in self.buf:
            if time.time() > deadline:
                fail("the browser stopped answering")
            chunk = os.read(self.from_chrome, 65536)
            if not chunk:
                fail("the browser went away")
            self.buf += chunk
        msg, self.buf = self.buf.split(b"\0", 1)
        return json.loads(msg)

    def call(self, method, session=False, **params):
        self.next_id += 1
        msg = {"id": self.next_id, "method": method, "params": params}
        if session:
            msg["sessionId"] = self.session
        os.write(self.to_chrome, json.dumps(msg).encode() + b"\0")
        deadline = time.time() + 60
        while True:
            m = self.read(deadline)
            if m.get("id") == self.next_id:
                if "error" in m:
                    fail("%s: %s" % (method, m["error"]))
                return m["result"]
            self.events.append(m)

    def wait_load(self):
        # A form's answer waits for the game's check, which a loaded machine makes slow.
        deadline = time.time() + 600
        while True:
            for i, e in enumerate(self.events):
                if e.get("method") == "Page.loadEventFired":
                    del self.events[:i + 1]
                    return
            self.events.append(self.read(deadline))

    def go(self, url):
        self.events.clear()
        self.call("Page.navigate", session=True, url=url)
        self.wait_load()

    def value(self, expression):
        r = self.call("Runtime.evaluate", session=True, expression=expression,
                      returnByValue=True)
        return r["result"].get("value")

    def close(self):
        self.proc.kill()
        self.proc.wait()


try:
    first = post("<b>bold</b> & co", corpus + "/hits.dcr")
    second = post("Padder", corpus + "/pad.dcr")
    if not first.get("accepted") or not second.get("accepted"):
        fail("the API refused a corpus game: %s %s" % (first, second))
    want = sorted([(first["score"], first["name"]), (second["score"], second["name"])],
                  key=lambda s: -s[0])

    b = Browser()
    b.go(base + "/")
    rows = b.value("[...document.querySelectorAll('#scores tbody tr')].map("
                   "r => [...r.cells].map(c => c.textContent))")
    if [(int(r[2]), r[1]) for r in rows] != want or [r[0] for r in rows] != ["1", "2"]:
        fail("the table is %s, not %s" % (rows, want))
    if b.value("document.querySelectorAll('#scores b').length") != 0:
        fail("the name's HTML became markup")
    if b.value("document.querySelector('#scores a').getAttribute('href')") != \
            "/replays/%d.dcr" % (first["id"] if first["score"] >= second["score"]
                                 else second["id"]):
        fail("the replay link of the first row is wrong")

    # The form, as a player uses it: a name typed, a file chosen, the button clicked.
    doc = b.call("DOM.getDocument", session=True)["root"]["nodeId"]
    file_input = b.call("DOM.querySelector", session=True, nodeId=doc,
                        selector="input[type=file]")["nodeId"]
    b.call("DOM.setFileInputFiles", session=True, nodeId=file_input,
           files=[os.path.abspath(corpus + "/heal.dcr")])
    b.value("document.querySelector('input[name=name]').value = 'Healer'")
    b.events.clear()
    b.value("document.querySelector('button[type=submit]').click()")
    b.wait_load()
    result = b.value("document.body.innerText")
    if "Accepted" not in result or "Healer" not in result:
        fail("the form's submission was not accepted: " + result)

    b.go(base + "/")
    names = b.value("[...document.querySelectorAll('#scores tbody tr')].map("
                    "r => r.cells[1].textContent)")
    if len(names) != 3 or "Healer" not in names:
        fail("the submitted game is not in the table: %s" % names)
    # The page was served with its policy; no inline script could run under it.
    with urllib.request.urlopen(base + "/", timeout=30) as r:
        csp = r.headers.get("Content-Security-Policy", "")
    if "default-src 'none'" not in csp or "script-src" in csp:
        fail("the page's Content-Security-Policy is " + csp)
    if shot:
        png = b.call("Page.captureScreenshot", session=True, format="png")["data"]
        import base64
        with open(shot, "wb") as f:
            f.write(base64.b64decode(png))
    b.close()
    print("browser_check: table in order, HTML name shown as text, form submission accepted")
finally:
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)
    shutil.rmtree(work, ignore_errors=True)
