#!/usr/bin/env python3
"""A CalDAV collection at /cal/ that misbehaves on purpose, for what no real server does:
answers without end, answers a byte at a time, ETags and hrefs no server should send.

Listens on 127.0.0.1 only, answers at most --requests requests and ends after --lifetime
seconds whatever happens. Each request is logged as one JSON line (method, path, headers) to
--log; an answer cut off by the client logs how many bytes went out before.
"""
import argparse
import http.server
import json
import os
import re
import sys
import threading
import time
import urllib.parse

COLLECTION = "/cal/"
MIB = 1 << 20


def vevent(uid, day, summary, extra=""):
    return ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//hostile//EN\r\nBEGIN:VEVENT\r\n"
            f"UID:{uid}\r\nDTSTAMP:20240101T000000Z\r\nDTSTART:2024{day}T090000Z\r\n"
            f"DTEND:2024{day}T100000Z\r\nSUMMARY:{summary}\r\n{extra}END:VEVENT\r\n"
            "END:VCALENDAR\r\n")


def padding(size):
    """A property of about `size` bytes, folded as iCalendar folds long lines."""
    line = "X-PAD:" + "a" * 69 + "\r\n"
    return line * (size // len(line))


# Each case: the events of the collection as (href as listed, ETag, text), and how answers go.
def events_of(case, port):
    if case == "big-events":
        # Each under the cap of one event, together over the cap of one answer.
        return [(f"/cal/big{i}.ics", f'"b{i}"', vevent(f"big{i}", "0110", f"大{i}",
                                                           padding(int(3.5 * MIB))))
                for i in range(20)]
    if case == "event-over-cap":
        return [("/cal/huge.ics", '"h"', vevent("huge", "0110", "巨大", padding(5 * MIB))),
                ("/cal/small.ics", '"s"', vevent("small", "0111", "小"))]
    if case == "etags":
        return [("/cal/ok.ics", '"ok1"', vevent("ok", "0110", "普通")),
                ("/cal/weak.ics", 'W/"w1"', vevent("weak", "0111", "弱い")),
                ("/cal/crlf.ics", '"c1"\r\nX-Injected: yes', vevent("crlf", "0112", "改行")),
                ("/cal/bare.ics", "bare", vevent("bare", "0113", "引用符なし")),
                ("/cal/space.ics", '"a b"', vevent("space", "0114", "空白"))]
    if case == "hrefs":
        return [("/cal/in.ics", '"1"', vevent("in", "0110", "中")),
                ("rel.ics", '"2"', vevent("rel", "0111", "相対")),
                ("/abs.ics", '"3"', vevent("abs", "0112", "外1")),
                ("/other/outside.ics", '"4"', vevent("outside", "0113", "外2")),
                (f"http://localhost:{port}/cal/host.ics", '"5"', vevent("host", "0114", "外3")),
                ("/cal/%2e%2e/dots.ics", '"6"', vevent("dots", "0115", "外4"))]
    if case == "deep":
        # Under the cap of one event with bare line ends, and nested far past any calendar.
        levels = 295000
        deep = vevent("deep", "0110", "深い", "BEGIN:X\n" * levels + "END:X\n" * levels)
        return [("/cal/deep.ics", '"d"', deep.replace("\r\n", "\n")),
                ("/cal/small.ics", '"s"', vevent("small", "0111", "小"))]
    if case == "rules":
        # Rules that make nothing for a century, each within what one event may spend.
        rule = ("RRULE:FREQ=SECONDLY;BYHOUR=9;BYMINUTE=0;BYSECOND=0\r\n")
        return [(f"/cal/r{i}.ics", f'"r{i}"',
                 vevent(f"r{i}", "0110", "毎秒", rule).replace("DTSTART:2024", "DTSTART:1900")
                 .replace("DTEND:2024", "DTEND:1900"))
                for i in range(2000)] + [("/cal/small.ics", '"s"', vevent("small", "0111", "小"))]
    if case == "long-text":
        def daily(uid, summary, size):
            text = "DESCRIPTION:" + "\r\n ".join(["a" * 64] * (size // 64)) + "\r\n"
            return vevent(uid, "0110", summary, "RRULE:FREQ=DAILY;COUNT=300\r\n" + text)
        return [("/cal/longest.ics", '"l1"', daily("longest", "長文", MIB)),
                ("/cal/longer.ics", '"l2"', daily("longer", "長め", 200 << 10)),
                ("/cal/small.ics", '"s"', vevent("small", "0111", "小"))]
    if case == "many":
        # A listing within the cap of an answer of far more events than a run may bring in.
        return [(f"/cal/m{i}.ics", f'"m{i}"', None) for i in range(400000)]
    return [("/cal/a.ics", '"a1"', vevent("a", "0110", "予定"))]


def esc(text):
    return (text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            .replace("\r", "&#13;").replace("\n", "&#10;"))


def response_xml(href, etag, data=None):
    body = f"<D:getetag>{esc(etag)}</D:getetag>"
    if data is not None:
        body += f"<C:calendar-data>{esc(data)}</C:calendar-data>"
    return (f"<D:response><D:href>{esc(href)}</D:href><D:propstat><D:prop>{body}</D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>")


HEAD = ('<?xml version="1.0" encoding="utf-8"?><D:multistatus xmlns:D="DAV:" '
        'xmlns:C="urn:ietf:params:xml:ns:caldav">')


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, **fields):
        self.server.log.write(json.dumps(fields, ensure_ascii=False) + "\n")
        self.server.log.flush()

    def key(self, href):
        base = f"http://127.0.0.1:{self.server.server_port}{COLLECTION}"
        return urllib.parse.urljoin(base, href)

    def find(self, href):
        k = self.key(href)
        for i, (h, etag, text) in enumerate(self.server.events):
            if self.key(h) == k:
                return i
        return None

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        try:
            self.wfile.write(body)
        except OSError:  # the client hung up, as it should on an answer over its cap
            self.record(sent=-1)
            self.close_connection = True

    def multistatus(self, parts):
        self.answer(207, (HEAD + "".join(parts) + "</D:multistatus>").encode(),
                    [("Content-Type", "application/xml; charset=utf-8")])

    def dispatch(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        self.server.served += 1
        self.record(method=self.command, path=self.path, headers=dict(self.headers.items()))
        case = self.server.case
        if self.command in ("REPORT", "PROPFIND") and case == "huge-listing":
            return self.endless(self.server.huge_bytes)
        if self.command in ("REPORT", "PROPFIND") and case == "slow":
            return self.dribble()
        if self.command == "PROPFIND":
            parts = ['<D:response><D:href>/cal/</D:href><D:propstat><D:prop><D:resourcetype>'
                     '<D:collection/><C:calendar/></D:resourcetype></D:prop>'
                     '<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>']
            if self.headers.get("Depth") == "1":
                parts += [response_xml(h, e) for h, e, _ in self.server.events]
            return self.multistatus(parts)
        if self.command == "REPORT" and "sync-collection" in body:
            parts = [response_xml(h, e) for h, e, _ in self.server.events]
            return self.multistatus(parts + ["<D:sync-token>http://hostile/t1</D:sync-token>"])
        if self.command == "REPORT" and "calendar-multiget" in body:
            wanted = {self.key(urllib.parse.unquote(h).replace("&amp;", "&"))
                      for h in re.findall(r"<D:href>([^<]*)</D:href>", body)}
            parts = [response_xml(h, e, t or vevent(h, "0110", "多数"))
                     for h, e, t in self.server.events if self.key(h) in wanted or case == "hrefs"]
            return self.multistatus(parts)
        if self.command == "PUT":
            i = self.find(self.path)
            if_match = self.headers.get("If-Match")
            if i is not None and if_match is not None and if_match != self.server.events[i][1]:
                return self.answer(412)
            self.server.serial += 1
            etag = f'"n{self.server.serial}"'
            entry = (self.path, etag, body)
            if i is None:
                self.server.events.append(entry)
            else:
                self.server.events[i] = entry
            return self.answer(201 if i is None else 204, headers=[("ETag", etag)])
        if self.command == "DELETE":
            i = self.find(self.path)
            if i is None:
                return self.answer(404)
            del self.server.events[i]
            return self.answer(204)
        return self.answer(405)

    def endless(self, total):
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(total))
        self.end_headers()
        sent = 0
        chunk = "".join(response_xml(f"/cal/x{i}.ics", f'"{i}"') for i in range(300)).encode()
        try:
            self.wfile.write(HEAD.encode())
            while sent + len(chunk) <= total:
                self.wfile.write(chunk)
                sent += len(chunk)
        except OSError:
            pass
        self.record(sent=sent)
        self.close_connection = True

    def dribble(self):
        # Blanks before the end make it last over an hour: a client that does not keep its
        # deadline is still reading when any test gives up on it.
        text = (HEAD + response_xml("/cal/a.ics", '"a1"') + " " * 100000 +
                "</D:multistatus>").encode()
        self.send_response(207)
        self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(text)))
        self.end_headers()
        try:
            for i in range(len(text)):
                self.wfile.write(text[i:i + 1])
                self.wfile.flush()
                time.sleep(0.05)
        except OSError:
            pass
        self.close_connection = True

    do_GET = do_PUT = do_DELETE = do_PROPFIND = do_REPORT = dispatch


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port", type=int, required=True)
    p.add_argument("--case", required=True)
    p.add_argument("--log", required=True)
    p.add_argument("--requests", type=int, default=60)
    p.add_argument("--lifetime", type=float, default=60)
    p.add_argument("--huge-mib", type=int, default=160)
    a = p.parse_args()
    # Whatever the client does, the server does not outlive its time.
    threading.Timer(a.lifetime, lambda: os._exit(3)).start()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", a.port), Handler)
    server.daemon_threads = True
    server.case = a.case
    server.events = events_of(a.case, a.port)
    server.serial = 0
    server.huge_bytes = a.huge_mib * MIB
    server.log = open(a.log, "a", encoding="utf-8")
    server.timeout = 0.2
    server.served = 0
    while server.served < a.requests:
        server.handle_request()
    time.sleep(0.5)  # the last answer goes out
    os._exit(0)


if __name__ == "__main__":
    sys.exit(main())
