#!/usr/bin/env python3
"""A CalDAV calendar in memory for the tests, on 127.0.0.1 at the port given.

It answers as the well-kept servers do, and a test turns it with one line POSTed to /_control
into what other servers do and those do not:

  refuse-put TEXT       a PUT whose body holds TEXT is answered 207 Multi-Status holding
                        HTTP/1.1 412 and <C:valid-calendar-data/> (an empty TEXT: every PUT)
  accept-put            PUTs are taken again
  refuse-delete on|off  a DELETE is answered 207 Multi-Status holding HTTP/1.1 403
  unknown-token 403|500|full
                        how a sync token the server does not know is answered: 403 with
                        <D:valid-sync-token/>, a bare 500, or a plain full listing
  forget-tokens         every token given out so far becomes unknown
  hide-deletions        a member created and deleted since the token given is not reported
  delete-next-put       the next member put is deleted right after, as by another client
  identity on|off       whether the collection gives its DAV:resource-id
  delete TEXT           another client deletes each member holding the line TEXT
  delete-first N        another client deletes the first N members by their SUMMARY
  put NAME SUMMARY      another client puts a one-hour event NAME with SUMMARY
  recreate              the calendar is deleted and made again at the same address: no
                        members, a new identity, and the old tokens unknown
  hold VERB N           after the next N requests VERB (PUT, REPORT, …), each one is done
                        at once but answered only 30 s later, as by a server that stalls;
                        the other requests go on meanwhile
  hold off              answers go out at once again
  held                  answered with how many requests are being held now
"""
import hashlib
import io
import sys
import time
import uuid
import xml.etree.ElementTree as ET
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import quote, unquote, urlparse

DAV = "DAV:"
CAL = "urn:ietf:params:xml:ns:caldav"


class Calendar:
    def __init__(self):
        self.refuse = None
        self.refuse_delete = False
        self.unknown = "403"
        self.hide_deletions = False
        self.delete_next_put = False
        self.identity = True
        self.hold = None  # [verb, how many more of it are answered at once]
        self.held = 0  # requests done and not yet answered
        self.epoch = 0
        self.recreate()

    def recreate(self):
        self.generation = uuid.uuid4().hex
        self.seq = 0
        self.members = {}  # name -> [etag, text, created seq, changed seq]
        self.deleted = {}  # name -> (created seq, deleted seq)

    def token(self):
        return "urn:kromo-test:%s-%d:%d" % (self.generation, self.epoch, self.seq)

    def since(self, token):
        """The sequence number a token stands for, or None when it is not ours."""
        head = "urn:kromo-test:%s-%d:" % (self.generation, self.epoch)
        if not token.startswith(head):
            return None
        try:
            seq = int(token[len(head):])
        except ValueError:
            return None
        return seq if seq <= self.seq else None

    def put(self, name, text):
        self.seq += 1
        etag = '"%s-%d"' % (hashlib.sha1(text).hexdigest()[:12], self.seq)
        created = self.members[name][2] if name in self.members else self.seq
        self.members[name] = [etag, text, created, self.seq]
        self.deleted.pop(name, None)
        return etag

    def delete(self, name):
        self.seq += 1
        created = self.members.pop(name)[2]
        self.deleted[name] = (created, self.seq)


CALENDAR = Calendar()
# Each client keeps its connection open, so each has a thread; one request is served at a time.
LOCK = threading.Lock()


def multistatus(responses, token=None):
    body = ['<?xml version="1.0" encoding="utf-8"?>',
            '<D:multistatus xmlns:D="DAV:" xmlns:C="%s">' % CAL]
    body += responses
    if token is not None:
        body.append("<D:sync-token>%s</D:sync-token>" % token)
    body.append("</D:multistatus>")
    return "".join(body).encode()


def present(href, props):
    return ("<D:response><D:href>%s</D:href><D:propstat><D:prop>%s</D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>" % (href, props))


def gone(href):
    return ("<D:response><D:href>%s</D:href><D:status>HTTP/1.1 404 Not Found</D:status>"
            "</D:response>" % href)


def escape(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def handle_one_request(self):
        # The request line and headers are read outside the lock: a connection kept open
        # waits there for its next request.
        self.raw_requestline = self.rfile.readline(65537)
        if not self.raw_requestline:
            self.close_connection = True
            return
        if not self.parse_request():
            return
        method = getattr(self, "do_" + self.command, None)
        if method is None:
            return self.send_error(501)
        with LOCK:
            hold = CALENDAR.hold
            held = hold is not None and hold[0] == self.command and hold[1] <= 0
            if hold is not None and hold[0] == self.command:
                hold[1] -= 1
            if held:
                # Done now, answered later, outside the lock, so other requests go on.
                wire, self.wfile = self.wfile, io.BytesIO()
            method()
        if held:
            answer, self.wfile = self.wfile.getvalue(), wire
            with LOCK:
                CALENDAR.held += 1
            try:
                time.sleep(30)
                self.wfile.write(answer)
            finally:
                with LOCK:
                    CALENDAR.held -= 1
        self.wfile.flush()

    def answer(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        if body:
            self.send_header("Content-Type", "application/xml; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def body(self):
        n = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(n) if n else b""

    # /alice/cal/x.ics -> ("/alice/cal/", "x.ics"); the collection itself -> (…, "")
    def split(self):
        path = unquote(urlparse(self.path).path)
        parts = path.split("/")
        if len(parts) < 3:
            return None, None
        collection = "/".join(parts[:3]) + "/"
        return collection, "/".join(parts[3:])

    def href(self, collection, name):
        return quote(collection + name)

    def do_MKCALENDAR(self):
        self.body()
        self.answer(201)

    def do_POST(self):
        line = self.body().decode()
        if urlparse(self.path).path != "/_control":
            return self.answer(405)
        word, _, rest = line.partition(" ")
        c = CALENDAR
        if word == "refuse-put":
            c.refuse = rest.encode()
        elif word == "accept-put":
            c.refuse = None
        elif word == "refuse-delete" and rest in ("on", "off"):
            c.refuse_delete = rest == "on"
        elif word == "unknown-token" and rest in ("403", "500", "full"):
            c.unknown = rest
        elif word == "forget-tokens":
            c.epoch += 1
        elif word == "hide-deletions":
            c.hide_deletions = True
        elif word == "delete-next-put":
            c.delete_next_put = True
        elif word == "identity" and rest in ("on", "off"):
            c.identity = rest == "on"
        elif word == "delete":
            line = rest.encode() + b"\r\n"
            for n in [n for n, m in c.members.items() if line in m[1]]:
                c.delete(n)
        elif word == "delete-first":
            def summary(n):
                return c.members[n][1].split(b"SUMMARY:")[1].split(b"\r\n")[0]
            for n in sorted(c.members, key=summary)[:int(rest)]:
                c.delete(n)
        elif word == "put" and " " in rest:
            name, summary = rest.split(" ", 1)
            c.put(name, ("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//other//EN\r\n"
                         "BEGIN:VEVENT\r\nUID:%s\r\nDTSTAMP:20240101T000000Z\r\n"
                         "DTSTART:20240110T000000Z\r\nDTEND:20240110T010000Z\r\n"
                         "SUMMARY:%s\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n"
                         % (name, summary)).encode())
        elif word == "recreate":
            c.recreate()
        elif word == "held" and not rest:
            return self.answer(200, str(c.held).encode())
        elif word == "hold" and rest == "off":
            c.hold = None
        elif word == "hold" and len(rest.split(" ")) == 2 and rest.split(" ")[1].isdigit():
            verb, n = rest.split(" ")
            c.hold = [verb, int(n)]
        else:
            return self.answer(400, escape(line).encode())
        self.answer(204)

    def do_PROPFIND(self):
        self.body()
        collection, name = self.split()
        c = CALENDAR
        if name:
            m = c.members.get(name)
            if not m:
                return self.answer(404)
            return self.answer(207, multistatus(
                [present(self.href(collection, name), "<D:getetag>%s</D:getetag>" % m[0])]))
        props = ("<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
                 "<D:sync-token>%s</D:sync-token>" % c.token())
        if c.identity:
            props += "<D:resource-id><D:href>urn:uuid:%s</D:href></D:resource-id>" % c.generation
        responses = [present(self.href(collection, ""), props)]
        if self.headers.get("Depth") == "1":
            for n, m in sorted(c.members.items()):
                responses.append(present(self.href(collection, n),
                                         "<D:getetag>%s</D:getetag><D:resourcetype/>" % m[0]))
        self.answer(207, multistatus(responses))

    def do_REPORT(self):
        collection, _ = self.split()
        root = ET.fromstring(self.body())
        c = CALENDAR
        with_data = root.find(".//{%s}calendar-data" % CAL) is not None

        def item(n):
            m = c.members[n]
            props = "<D:getetag>%s</D:getetag>" % m[0]
            if with_data:
                props += "<C:calendar-data>%s</C:calendar-data>" % escape(m[1].decode())
            return present(self.href(collection, n), props)

        if root.tag == "{%s}sync-collection" % DAV:
            token = (root.findtext("{%s}sync-token" % DAV) or "").strip()
            since = c.since(token) if token else 0
            if since is None and c.unknown == "403":
                return self.answer(403, b'<?xml version="1.0" encoding="utf-8"?>'
                                   b'<D:error xmlns:D="DAV:"><D:valid-sync-token/></D:error>')
            if since is None and c.unknown == "500":
                return self.answer(500)
            if since is None:
                since = 0  # a plain full listing, as if no token had been given
            out = [item(n) for n, m in sorted(c.members.items()) if m[3] > since]
            for n, (created, when) in sorted(c.deleted.items()):
                if when > since and not (c.hide_deletions and created > since):
                    out.append(gone(self.href(collection, n)))
            return self.answer(207, multistatus(out, c.token()))
        if root.tag == "{%s}calendar-multiget" % CAL:
            out = []
            for h in root.iter("{%s}href" % DAV):
                n = unquote(h.text.strip()).split("/")[-1]
                out.append(item(n) if n in c.members else gone(h.text.strip()))
            return self.answer(207, multistatus(out))
        # calendar-query: every member
        self.answer(207, multistatus([item(n) for n in sorted(c.members)]))

    def do_GET(self):
        _, name = self.split()
        m = CALENDAR.members.get(name)
        if not m:
            return self.answer(404)
        self.send_response(200)
        self.send_header("ETag", m[0])
        self.send_header("Content-Type", "text/calendar; charset=utf-8")
        self.send_header("Content-Length", str(len(m[1])))
        self.end_headers()
        self.wfile.write(m[1])

    def do_PUT(self):
        text = self.body()
        collection, name = self.split()
        c = CALENDAR
        m = c.members.get(name)
        if self.headers.get("If-None-Match") == "*" and m:
            return self.answer(412)
        match = self.headers.get("If-Match")
        if match and (not m or m[0] != match):
            return self.answer(412)
        if c.refuse is not None and c.refuse in text:
            return self.answer(207, multistatus([
                "<D:response><D:href>%s</D:href><D:status>HTTP/1.1 412 Precondition Failed"
                "</D:status><D:error><C:valid-calendar-data/></D:error><D:responsedescription>"
                "Not a valid calendar file</D:responsedescription></D:response>"
                % self.href(collection, name)]))
        etag = c.put(name, text)
        if c.delete_next_put:
            c.delete_next_put = False
            c.delete(name)
        self.answer(204 if m else 201, headers=[("ETag", etag)])

    def do_DELETE(self):
        _, name = self.split()
        c = CALENDAR
        m = c.members.get(name)
        if not m:
            return self.answer(404)
        match = self.headers.get("If-Match")
        if match and m[0] != match:
            return self.answer(412)
        if c.refuse_delete:
            collection, _ = self.split()
            return self.answer(207, multistatus([
                "<D:response><D:href>%s</D:href><D:status>HTTP/1.1 403 Forbidden</D:status>"
                "</D:response>" % self.href(collection, name)]))
        c.delete(name)
        self.answer(204)


if __name__ == "__main__":
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer(("127.0.0.1", int(sys.argv[1])), Handler).serve_forever()
