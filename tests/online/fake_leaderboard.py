#!/usr/bin/env python3
# fake_leaderboard.py -- a leaderboard on 127.0.0.1 for the online game's end-to-end run:
# it gives runs, keeps each run's chunks as the real server does (appended at "received"),
# writes each run's bytes to DIR/ID.dcr, and ranks every run once its bytes stop coming.
# Usage: fake_leaderboard.py DIR PORTFILE [--stall]; the chosen port is written to PORTFILE.
import http.server
import json
import os
import re
import sys
import threading
import time

DIR, PORTFILE = sys.argv[1], sys.argv[2]
STALL = "--stall" in sys.argv[3:]
runs = {}
lock = threading.Lock()
counter = [0]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, obj):
        body = json.dumps(obj).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        if self.path == "/api/runs":
            if STALL:
                time.sleep(3600)
            with lock:
                counter[0] += 1
                rid = "%032x" % counter[0]
                runs[rid] = {"bytes": b"", "token": "ab" * 32, "seed": 1000 + counter[0],
                             "name": json.loads(body)["name"]}
            self.answer(201, {"run": rid, "seed": runs[rid]["seed"], "token": "ab" * 32,
                              "deadline": 0, "expires_after": 30, "version": "1.0.0", "day": None})
            return
        m = re.match(r"^/api/runs/([0-9a-f]{32})/frames\?offset=(\d+)$", self.path)
        if not m or m.group(1) not in runs:
            self.answer(404, {"error": "not_found", "reason": "no such run"})
            return
        with lock:
            run = runs[m.group(1)]
            if self.headers.get("Authorization") != "Bearer " + run["token"]:
                self.answer(403, {"error": "bad_token", "reason": "wrong token"})
                return
            offset = int(m.group(2))
            have = run["bytes"]
            if offset > len(have):
                self.answer(409, {"error": "gap", "received": len(have)})
                return
            run["bytes"] = have[:offset] + body if offset + len(body) > len(have) else have
            with open(os.path.join(DIR, m.group(1) + ".dcr"), "wb") as f:
                f.write(run["bytes"])
            self.answer(200, {"received": len(run["bytes"]), "state": "playing"})

    def do_GET(self):
        m = re.match(r"^/api/runs/([0-9a-f]{32})$", self.path)
        if not m or m.group(1) not in runs:
            self.answer(404, {"error": "not_found", "reason": "no such run"})
            return
        self.answer(200, {"run": m.group(1), "state": "ranked", "rank": 4, "of": 120,
                          "best": 87, "score": 1, "name": runs[m.group(1)]["name"]})


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(PORTFILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORTFILE + ".tmp", PORTFILE)
server.serve_forever()
