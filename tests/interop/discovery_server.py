#!/usr/bin/python3
"""A small CalDAV server for the tests of finding calendars: what no real server here does.

Its /.well-known/caldav redirects to the address given with --redirect ("{port}" stands for
its own port), so a test can point it at the same server, another host name or another
scheme; --home likewise names the calendar home its principal points to. Behind /dav/ it has a principal and one calendar home holding a calendar for events,
a calendar for to-dos only, a calendar that names no components, and a scheduling inbox.
With --homes N the principal names N homes instead (/dav/h0/ …, the first on another port),
each listing --calendars M calendars and the one calendar all of them share, each answer after
--delay seconds. Every request is logged to --log as one JSON line (method, path, Host header, whether an
Authorization header came), so a test can see where the login was sent.

It listens on 127.0.0.1 at a free port, which it prints on the first line of its output.
"""

import argparse
import base64
import http.server
import json
import sys
import time

USER, PASSWORD = "alice", "secret"

DAV_NS = 'xmlns:D="DAV:" xmlns:C="urn:ietf:params:xml:ns:caldav" xmlns:A="http://apple.com/ns/ical/"'


def response(href, props):
    return (f"<D:response><D:href>{href}</D:href><D:propstat><D:prop>{props}</D:prop>"
            "<D:status>HTTP/1.1 200 OK</D:status></D:propstat></D:response>")


def comps(*names):
    inner = "".join(f'<C:comp name="{n}"/>' for n in names)
    return f"<C:supported-calendar-component-set>{inner}</C:supported-calendar-component-set>"


CALENDAR = "<D:resourcetype><D:collection/><C:calendar/></D:resourcetype>"
HOME = "/dav/calendars/alice/"
MEMBERS = [
    response(HOME + "work/", CALENDAR + "<D:displayname>仕事</D:displayname>"
             "<A:calendar-color>#3366CCFF</A:calendar-color>" + comps("VEVENT", "VTODO")),
    response(HOME + "tasks/", CALENDAR + "<D:displayname>やること</D:displayname>"
             + comps("VTODO")),
    response(HOME + "plain/", CALENDAR),
    response(HOME + "inbox/",
             "<D:resourcetype><D:collection/><C:schedule-inbox/></D:resourcetype>"),
]

RESOURCES = {
    "/dav/": "<D:resourcetype><D:collection/></D:resourcetype>"
             "<D:current-user-principal><D:href>/dav/principals/alice/</D:href>"
             "</D:current-user-principal>",
    "/dav/principals/alice/": "<D:resourcetype><D:principal/></D:resourcetype>"
                              "<C:calendar-home-set><D:href>{home}</D:href></C:calendar-home-set>",
    # The home names no principal: a server that only lists its members.
    HOME: "<D:resourcetype><D:collection/></D:resourcetype>",
}
for m in MEMBERS:
    RESOURCES[m.split("<D:href>")[1].split("</D:href>")[0]] = m


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self):
        with open(self.server.log, "a", encoding="utf-8") as f:
            f.write(json.dumps({"method": self.command, "path": self.path,
                                "host": self.headers.get("Host", ""),
                                "auth": "Authorization" in self.headers}) + "\n")

    def send(self, status, body=b"", headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def authorised(self):
        expected = "Basic " + base64.b64encode(f"{USER}:{PASSWORD}".encode()).decode()
        return self.headers.get("Authorization") == expected

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        if length:
            self.rfile.read(length)
        self.record()
        if self.path == "/.well-known/caldav":
            location = self.server.redirect.replace("{port}", str(self.server.server_port))
            self.send(301, headers=[("Location", location)])
            return
        if not self.authorised():
            self.send(401, headers=[("WWW-Authenticate", 'Basic realm="test"')])
            return
        if self.server.homes and self.command == "PROPFIND" and self.many_homes():
            return
        if self.command != "PROPFIND" or self.path not in RESOURCES:
            self.send(404)
            return
        body = RESOURCES[self.path].replace(
            "{home}", self.server.home.replace("{port}", str(self.server.server_port)))
        if not body.startswith("<D:response>"):
            body = response(self.path, body)
        if self.path == HOME and self.headers.get("Depth") == "1":
            body += "".join(MEMBERS)
        xml = f'<?xml version="1.0" encoding="utf-8"?><D:multistatus {DAV_NS}>{body}</D:multistatus>'
        self.send(207, xml.encode("utf-8"), [("Content-Type", "application/xml; charset=utf-8")])

    def many_homes(self):
        """The principal of --homes and its homes; False for any other path."""
        if self.path == "/dav/principals/alice/":
            port = self.server.server_port
            hrefs = [f"http://127.0.0.1:{port + 1}/dav/h0/"] + [
                f"/dav/h{i}/" for i in range(1, self.server.homes)]
            body = response(self.path, "<D:resourcetype><D:principal/></D:resourcetype>"
                            "<C:calendar-home-set>" +
                            "".join(f"<D:href>{h}</D:href>" for h in hrefs) +
                            "</C:calendar-home-set>")
        elif self.path.startswith("/dav/h") and self.path.endswith("/"):
            time.sleep(self.server.delay)
            body = response(self.path, "<D:resourcetype><D:collection/></D:resourcetype>")
            if self.headers.get("Depth") == "1":
                body += "".join(response(f"{self.path}c{j}/", CALENDAR)
                                for j in range(self.server.calendars))
                body += response("/dav/shared/", CALENDAR + "<D:displayname>共有</D:displayname>")
        else:
            return False
        xml = f'<?xml version="1.0" encoding="utf-8"?><D:multistatus {DAV_NS}>{body}</D:multistatus>'
        self.send(207, xml.encode("utf-8"), [("Content-Type", "application/xml; charset=utf-8")])
        return True

    do_GET = do_PROPFIND = do_REPORT = do_OPTIONS = handle_any


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--redirect", required=True)
    parser.add_argument("--home", default=HOME)
    parser.add_argument("--homes", type=int, default=0)
    parser.add_argument("--calendars", type=int, default=0)
    parser.add_argument("--delay", type=float, default=0)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.log, server.redirect, server.home = args.log, args.redirect, args.home
    server.homes, server.calendars, server.delay = args.homes, args.calendars, args.delay
    print(server.server_port, flush=True)
    sys.stdout.close()
    server.serve_forever()


if __name__ == "__main__":
    main()
