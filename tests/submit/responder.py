#!/usr/bin/env python3
"""A stand-in leaderboard for the submit tests: answers POST /MODE/api/scores on
127.0.0.1 the way MODE says, and writes down every request it gets.
    responder.py FOLDER
Listens on a free port, which it writes to FOLDER/port; logs "METHOD PATH" lines to
FOLDER/log, and keeps the name and replay of an accepted submission in FOLDER/name and
FOLDER/replay."""
import email.parser
import email.policy
import http.server
import json
import os
import socket
import sys
import threading

folder = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, body, kind="application/json", headers=()):
        data = body.encode() if isinstance(body, str) else body
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(data)))
        for name, value in headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(data)

    def form(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        head = "Content-Type: %s\r\n\r\n" % self.headers.get("Content-Type", "")
        message = email.parser.BytesParser(policy=email.policy.HTTP).parsebytes(
            head.encode() + body)
        fields = {}
        if message.is_multipart():
            for part in message.iter_parts():
                fields[part.get_param("name", header="content-disposition")] = (
                    part.get_payload(decode=True), part.get_filename())
        return fields

    def do_GET(self):
        with open(os.path.join(folder, "log"), "a") as log:
            log.write("GET %s\n" % self.path)
        self.answer(200, '{"scores":[]}')

    def do_POST(self):
        fields = self.form()
        with open(os.path.join(folder, "log"), "a") as log:
            log.write("POST %s\n" % self.path)
        mode = self.path.split("/")[1]
        if mode == "accept":
            name, _ = fields.get("name", (b"", None))
            replay, filename = fields.get("replay", (b"", None))
            with open(os.path.join(folder, "name"), "wb") as f:
                f.write(name)
            with open(os.path.join(folder, "replay"), "wb") as f:
                f.write(replay)
            with open(os.path.join(folder, "filename"), "w") as f:
                f.write(filename or "")
            self.answer(201, json.dumps({"accepted": True, "id": 7, "rank": 2, "score": 31,
                                         "name": name.decode()}))
        elif mode == "refuse":
            self.answer(422, json.dumps({"accepted": False, "reason": "does_not_verify",
                                         "message": "The replay leaves its game at frame 60."}))
        elif mode == "noscore":
            self.answer(201, '{"accepted":true,"id":7}')
        elif mode == "twice":
            self.answer(201, '{"accepted":false,"accepted":true,"score":31,"rank":2}')
        elif mode == "bidi":
            self.answer(422, json.dumps({"accepted": False, "reason": "bad_name",
                                         "message": "Name \u202egnp.exe\u2066 refused."}))
        elif mode == "moved":
            self.answer(301, "", "text/plain", [("Location", "/accept/api/scores")])
        elif mode == "ftp":
            self.answer(302, "", "text/plain",
                        [("Location", "ftp://127.0.0.1:%d/api/scores" % ftp_port)])
        elif mode == "loop":
            self.answer(302, "", "text/plain", [("Location", self.path)])
        elif mode == "html":
            self.answer(502, "<html><body>Bad Gateway</body></html>", "text/html")
        elif mode == "huge":
            self.answer(200, b"{" + b" " * (1 << 20) + b"}")
        else:
            self.answer(404, "not here", "text/plain")


# Where the ftp redirect leads: a listener that only notes who came.
ftp = socket.socket()
ftp.bind(("127.0.0.1", 0))
ftp.listen()
ftp_port = ftp.getsockname()[1]


def note_ftp():
    while True:
        connection, _ = ftp.accept()
        with open(os.path.join(folder, "log"), "a") as log:
            log.write("CONNECT ftp\n")
        connection.close()


threading.Thread(target=note_ftp, daemon=True).start()
server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
with open(os.path.join(folder, "port.part"), "w") as f:
    f.write(str(server.server_address[1]))
os.rename(os.path.join(folder, "port.part"), os.path.join(folder, "port"))
server.serve_forever()
