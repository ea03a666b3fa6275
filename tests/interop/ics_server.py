#!/usr/bin/env python3
"""Publishes the .ics files of a folder as a calendar site does: GET /<name> answers the file
with an ETag (of its bytes) and a Last-Modified, and 304 to a request whose If-None-Match names
the file as it is. /away redirects to plain http on another host, which a client must not follow; /moved
redirects to /team.ics; /slow sends a calendar without end, a line every half second.

Listens on 127.0.0.1 only and ends after --lifetime seconds whatever happens. Each request is
logged as one JSON line (path, If-None-Match, If-Modified-Since, status) to --log.
"""
import argparse
import email.utils
import hashlib
import http.server
import json
import os
import threading
import time


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--port", type=int, required=True)
    ap.add_argument("--dir", required=True)
    ap.add_argument("--log", required=True)
    ap.add_argument("--lifetime", type=float, default=60)
    args = ap.parse_args()
    lock = threading.Lock()

    class Handler(http.server.BaseHTTPRequestHandler):
        def log_message(self, *a):
            pass

        def answer(self, status, headers=(), body=b"", length=True):
            with lock, open(args.log, "a", encoding="utf-8") as f:
                f.write(json.dumps({
                    "path": self.path,
                    "if_none_match": self.headers.get("If-None-Match"),
                    "if_modified_since": self.headers.get("If-Modified-Since"),
                    "status": status}) + "\n")
            self.send_response(status)
            for k, v in headers:
                self.send_header(k, v)
            if length:
                self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def trickle(self):
            """A calendar that never ends, a line every half second."""
            self.answer(200, [("Content-Type", "text/calendar")], b"", length=False)
            try:
                self.wfile.write(b"BEGIN:VCALENDAR\r\n")
                while True:
                    self.wfile.write(b"X-PAD:a\r\n")
                    self.wfile.flush()
                    time.sleep(0.5)
            except OSError:
                pass

        def do_GET(self):
            if self.path == "/away":
                return self.answer(302, [("Location", "http://192.0.2.1/team.ics")])
            if self.path == "/moved":
                return self.answer(301, [("Location", "/team.ics")])
            if self.path == "/slow":
                return self.trickle()
            name = os.path.basename(self.path)
            path = os.path.join(args.dir, name)
            if not name or not os.path.isfile(path):
                return self.answer(404)
            with open(path, "rb") as f:
                body = f.read()
            etag = '"%s"' % hashlib.sha1(body).hexdigest()[:16]
            modified = email.utils.formatdate(os.path.getmtime(path), usegmt=True)
            headers = [("ETag", etag), ("Last-Modified", modified)]
            if self.headers.get("If-None-Match") == etag:
                return self.answer(304, headers)
            self.answer(200, headers + [("Content-Type", "text/calendar; charset=utf-8")], body)

    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), Handler)
    threading.Timer(args.lifetime, server.shutdown).start()
    server.serve_forever()


if __name__ == "__main__":
    main()
