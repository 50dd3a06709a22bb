#!/usr/bin/env python3
"""browser_check.py SERVER GAME GAME_DATA CORPUS [SCREENSHOT.png]

The leaderboard page in Debian's headless Chromium: the server is started on a free
loopback port with a fresh SQLite file, two corpus games are sent through the API (one
under a name that holds HTML) and a run is begun under another, then the browser opens the
page (the runs being played, each with the command that watches it, above the live runs'
board, first, with a link to each other board), follows its link to the replays' board,
reads the table (each entry with the command that watches its replay), submits a third
game through that board's form (under a name that holds HTML, which its answer must show
as text), and reads the table again. Then names an older server could have let in (a
phrase ligature 32 times, 31 accents on a letter, invisible and blank ones, wide ones, a
direction override) are put straight into the database, and the page is laid out at 1280
and at 420 pixels wide: every row's score, date, replay link and command within the
window, no row over another, and no name changing a pixel of another row or the place of
another column (each such name against a plain "x" in its place). Its screenshots at both
widths are left beside the first one (SCREENSHOT-1280.png, SCREENSHOT-420.png). The
browser is driven over the DevTools protocol on a pipe (--remote-debugging-pipe): no
network port of its own, and the page itself runs no script (its Content-Security-Policy
allows none)."""
import base64
import json
import os
import re
import shutil
import signal
import sqlite3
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
proc = None


def start_server():
    global proc, base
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


def stop_server():
    proc.send_signal(signal.SIGTERM)
    proc.wait(timeout=30)


start_server()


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


# The entries; each is followed by a line of its own holding the command that watches it.
ROWS = "[...document.querySelectorAll('#scores tbody tr.e')]"
BOX = "(e => { const r = e.getBoundingClientRect(); " \
      "return [r.left, r.top, r.width, r.height]; })"


def clip(b, box):
    x, y, w, h = box
    return b.call("Page.captureScreenshot", session=True, format="png", clip={
        "x": x, "y": y, "width": w, "height": h, "scale": 1})["data"]


def layout(b, width, hostile, shot):
    """The board at `width` pixels: every cell that counts within the window, rows apart,
    and each hostile name, put in the place of a plain "x", changing no pixel of another
    row and no place of another cell of its own row."""
    # Tall enough to hold every row, each with its command's line, on screen: a row pushed
    # below the window by a name taking two lines would not be drawn to compare.
    b.call("Emulation.setDeviceMetricsOverride", session=True, width=width, height=3600,
           deviceScaleFactor=1, mobile=False)
    b.go(base + "/?board=replays")
    where = "at %d pixels: " % width
    inner = b.value("document.documentElement.clientWidth")  # the window less its scrollbar
    if b.value("document.documentElement.scrollWidth") > inner:
        fail(where + "the page is wider than the window")
    rows = b.value(ROWS + ".map(r => [" + BOX + "(r), ...[...r.cells].map(c => "
                   "getComputedStyle(c).display == 'none' ? null : " + BOX + "(c))])")
    names = b.value(ROWS + ".map(r => r.cells[1].textContent)")
    # The commands wrap within the window, however long.
    for box in b.value("[...document.querySelectorAll('#scores tr.w')].map(" + BOX + ")"):
        if box[0] < 0 or box[0] + box[2] > inner + 0.5:
            fail(where + "a command runs off the window: %s" % box)
    for k, row in enumerate(rows):
        # Score, date and the replay link: on screen whole, whatever the name.
        for cell in (row[3], row[4], row[6]):
            if cell is not None and (cell[0] < 0 or cell[0] + cell[2] > inner + 0.5):
                fail(where + "row %d (%r) has a cell off the window: %s" % (k + 1, names[k], cell))
        if row[4] is None:
            fail(where + "the date is not shown")
        if k > 0 and rows[k - 1][0][1] + rows[k - 1][0][3] > row[0][1] + 0.5:
            fail(where + "row %d (%r) overlaps the row above" % (k + 1, names[k]))
    if shot:
        with open(shot.replace(".png", "-%d.png" % width), "wb") as f:
            f.write(base64.b64decode(b.call("Page.captureScreenshot", session=True,
                                            format="png")["data"]))

    def put(i):
        """Every name a plain "x" but row i's (none when i is None); each row's box and
        its cells' boxes."""
        b.value("(names => " + ROWS + ".forEach((r, k) => r.cells[1].firstChild.textContent"
                " = k === %s ? names[k] : 'x'))(%s)" % (json.dumps(i), json.dumps(names)))
        return b.value(ROWS + ".map(r => [" + BOX + "(r), ...[...r.cells].map(" + BOX + ")])")

    plain = put(None)
    pictures = [clip(b, row[0]) for row in plain]
    for i, name in enumerate(names):
        if name not in hostile:
            continue
        boxes = put(i)
        what = where + "the name %r (row %d) " % (name, i + 1)
        # Its own row: every cell but the name's where it was, as wide as it was.
        for c in (0, 2, 3, 4, 5):
            if abs(boxes[i][c + 1][0] - plain[i][c + 1][0]) > 0.5 or \
                    abs(boxes[i][c + 1][2] - plain[i][c + 1][2]) > 0.5:
                fail(what + "moves cell %d of its row" % (c + 1))
        # Every other row: the same pixels (moved down as a whole when the name takes two
        # lines, which the rows below follow).
        for j, row in enumerate(boxes):
            if j != i and (abs(row[0][2] - plain[j][0][2]) > 0.5 or
                           abs(row[0][3] - plain[j][0][3]) > 0.5 or
                           clip(b, row[0]) != pictures[j]):
                fail(what + "changes row %d (%r)" % (j + 1, names[j]))
    print("browser_check: at %d pixels, %d rows laid out apart" % (width, len(rows)))


try:
    first = post("<b>bold</b> & co", corpus + "/hits.dcr")
    second = post("Padder", corpus + "/pad.dcr")
    if not first.get("accepted") or not second.get("accepted"):
        fail("the API refused a corpus game: %s %s" % (first, second))
    want = sorted([(first["score"], first["name"]), (second["score"], second["name"])],
                  key=lambda s: -s[0])

    # A run being played, under a name that holds HTML: it has sent nothing yet, and has 30 s
    # before it expires.
    player = "<i>Runner</i> & co"
    req = urllib.request.Request(base + "/api/runs", method="POST",
                                 data=json.dumps({"name": player}).encode(),
                                 headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(req, timeout=30) as r:
        run = json.load(r)["run"]

    b = Browser()
    b.go(base + "/")
    live = b.value("[...document.querySelectorAll('#live tbody tr')].map(r => r.textContent)")
    watch = "dodgecrater --watch %s/api/runs/%s" % (base, run)
    if b.value("document.querySelector('#playing').textContent") != "Playing now" or \
            live != [player + "0" + "0:00" + "runs", watch]:
        fail("the runs being played are shown as %s" % live)
    if b.value("document.querySelectorAll('#live i').length") != 0:
        fail("the player's name became markup")
    if b.value("document.querySelector('#live code').textContent") != watch:
        fail("the command that watches the run is not in a code element")
    heading = b.value("document.querySelector('#board').textContent")
    links = b.value("[...document.querySelectorAll('#boards a')].map(a => a.getAttribute('href'))")
    if heading != "Live runs" or links != ["/?board=daily", "/?board=replays"]:
        fail("the page opens on %r with the links %s" % (heading, links))
    if b.value(ROWS + ".length") != 0:
        fail("replays are on the live runs' board")
    b.events.clear()
    b.value("document.querySelector('#boards a[href=\"/?board=replays\"]').click()")
    b.wait_load()
    rows = b.value(ROWS + ".map(r => [...r.cells].map(c => c.textContent))")
    if [(int(r[2]), r[1]) for r in rows] != want or [r[0] for r in rows] != ["1", "2"]:
        fail("the table is %s, not %s" % (rows, want))
    if b.value("document.querySelectorAll('#scores b').length") != 0:
        fail("the name's HTML became markup")
    if b.value("document.querySelector('#scores a').getAttribute('href')") != \
            "/replays/%d.dcr" % (first["id"] if first["score"] >= second["score"]
                                 else second["id"]):
        fail("the replay link of the first row is wrong")
    if b.value("document.querySelector('#scores tr.w code').textContent") != \
            "dodgecrater --replay %s%s" % (
                base, b.value("document.querySelector('#scores a').getAttribute('href')")):
        fail("the first row's command is " +
             str(b.value("document.querySelector('#scores tr.w').textContent")))

    # The form, as a player uses it: a name typed, a file chosen, the button clicked.
    doc = b.call("DOM.getDocument", session=True)["root"]["nodeId"]
    file_input = b.call("DOM.querySelector", session=True, nodeId=doc,
                        selector="input[type=file]")["nodeId"]
    b.call("DOM.setFileInputFiles", session=True, nodeId=file_input,
           files=[os.path.abspath(corpus + "/heal.dcr")])
    healer = "Heal<i>er</i> & co"
    b.value("document.querySelector('input[name=name]').value = %s" % json.dumps(healer))
    b.events.clear()
    b.value("document.querySelector('button[type=submit]').click()")
    b.wait_load()
    result = b.value("document.body.innerText")
    if "Accepted" not in result:
        fail("the form's submission was not accepted: " + result)
    # The answer shows the name as the player typed it: text, not markup.
    if b.value("document.querySelectorAll('#result i').length") != 0 or \
            not b.value("document.querySelector('#result').textContent").startswith(healer + ":"):
        fail("the form's answer did not show the name as text: " +
             str(b.value("document.querySelector('#result').innerHTML")))

    b.go(base + "/?board=replays")
    names = b.value(ROWS + ".map(r => r.cells[1].textContent)")
    if len(names) != 3 or healer not in names:
        fail("the submitted game is not in the table: %s" % names)
    # The page was served with its policy; no inline script could run under it.
    with urllib.request.urlopen(base + "/", timeout=30) as r:
        csp = r.headers.get("Content-Security-Policy", "")
    if "default-src 'none'" not in csp or "script-src" in csp:
        fail("the page's Content-Security-Policy is " + csp)
    if shot:
        with open(shot, "wb") as f:
            f.write(base64.b64decode(b.call("Page.captureScreenshot", session=True,
                                            format="png")["data"]))
    b.close()
    print("browser_check: the live runs first, one click to the replays, table in order, HTML "
          "name shown as text, form submission accepted")

    # Names that break a page, put in as an older server would have kept them, among plain
    # ones. The server starts again so that no page it has cached is served.
    stop_server()
    hostile = [
        "\ufdfd" * 32,
        "A" + "\u0301" * 31,                   # accents heaped above a letter
        "Ann\u061c",
        "An\u180en",
        "\u2800" * 5,
        "\u00a0" * 3,
        "W" * 32,
        "\u9f8d" * 16,
        "\u202eevil name",
        "x" + "\u0316" * 31,                   # and below one
        "a long name that wraps at last ",
        "\u0e01\u0e34\u0e48" * 10,              # Thai, two marks on each letter
    ]
    db = sqlite3.connect(work + "/scores.sqlite", timeout=30)
    for i, name in enumerate(hostile):
        for n, score in ((name, 2000 - 2 * i), ("plain %d" % i, 1999 - 2 * i)):
            cur = db.execute(
                "INSERT INTO submissions (name, score, game_frames, game_play_time_ms, frames, "
                "play_time_ms, game_version, sha256, submitted_at) "
                "VALUES (?, ?, 600, 10000, 600, 10000, '1.0.0', ?, 1765000000)",
                (n, score, "layout-%d-%d" % (i, score)))
            db.execute("INSERT INTO replays (submission_id, bytes) VALUES (?, ?)",
                       (cur.lastrowid, b"r"))
    db.commit()
    db.close()
    start_server()
    b = Browser()
    for width in (1280, 420):
        layout(b, width, hostile, shot)
    b.close()
    print("browser_check: at 1280 and 420 pixels, every row's cells within the window, no "
          "row over another, no name changing another row or column")
finally:
    stop_server()
    shutil.rmtree(work, ignore_errors=True)
