#!/usr/bin/python3
"""The stand-in of the hosted app: an HTTPS server for every test host name.

Serves the generated pages of pages.py for any host and path, the update feed
and packages from a folder, and these endpoints (on every host):

  POST   /__report        a page reports what it saw (JSON); stored with a
                          sequence number, the host, the path and the time
  GET    /__reports       the stored reports, oldest first (?after=SEQ: only
                          those after that sequence number)
  DELETE /__reports       forget them
  GET    /__requests      every request for a page, feed or package (?after=SEQ),
                          with its scheme (http on the plain port)
  DELETE /__requests      forget them
  POST   /__command       queue a command for the pages (JSON with "action")
  DELETE /__commands      drop every command not yet answered
  GET    /__next?after=N  long poll of the top-level pages: the commands after
                          N that no page has answered yet (a reply report
                          naming a command answers it)
  POST   /__control       {"path": P, "status": CODE|null, "chunked": bool,
                          "hold": bool}: answer P with a fixed status, without
                          Content-Length, or hold the body half-way until
                          {"release": P}; {"path": P, "fault": F} makes the
                          answer for P misbehave (see FAULTS); {"path": P,
                          "redirect": URL} answers P with 302 to URL
  GET    /__seq           the last sequence number given to a record or command
  GET    /__health        "ok"

/_api/icon.png?w=W&h=H&pad=P is a W x H PNG image (default 32 x 32) of one
colour, with P bytes of an ancillary chunk added (to make it large).

/downloads/<name> is served from --feed-dir (404 when the file is missing).

/auth/sign-in?token=T is an app page that signs in with a session cookie:
`tm_session=T` with no expiry (Secure, HttpOnly). The requests' records
carry the Cookie header each request sent.

/_api/file?name=N&size=S&type=T&disposition=D is a file for the app's
downloads: S bytes of attachment_bytes(S), Content-Type T (default
application/octet-stream), Content-Disposition `D; filename="N"` (default
attachment; "none" sends no such header). It honours "hold" and the
"close-mid-body" fault of /__control for its path.
"""

import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http import HTTPStatus
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pages  # noqa: E402

POLL_LIMIT_S = 15.0


def png_image(query):
    """The PNG of /_api/icon.png: width w, height h, one colour, pad bytes of a private chunk."""
    import struct
    import zlib
    q = parse_qs(query)
    width, height = int(q.get("w", ["32"])[0]), int(q.get("h", ["32"])[0])
    pad = int(q.get("pad", ["0"])[0])

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    rows = b"".join(b"\x00" + b"\x33\x66\xcc" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + (chunk(b"tmPd", b"\x00" * pad) if pad else b"")
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))

# /auth/sign-in?token=T answers its page with a session cookie SESSION_COOKIE=T.
SIGN_IN_PATH = "/auth/sign-in"
SESSION_COOKIE = "tm_session"

# Ways a page's answer can misbehave, set per path through /__control:
#   close-after-headers  full headers (with Content-Length), then the
#                        connection closes without a body
#   close-mid-body       headers and half of the body, then it closes
#   garbage              bytes that are not HTTP at all, then it closes
#   hold-headers         nothing at all until {"release": P} (or HOLD_LIMIT_S),
#                        then the normal page
#   trickle              the normal page, its body in TRICKLE_PIECES pieces
#                        with TRICKLE_GAP_S between them
FAULTS = ("close-after-headers", "close-mid-body", "garbage", "hold-headers", "trickle")
HOLD_LIMIT_S = 120.0
TRICKLE_PIECES = 40
TRICKLE_GAP_S = 0.1
GARBAGE = b"\x00\xff\xfeNOT HTTP\r\n\x1b[0m" + bytes(range(256)) * 4


def attachment_bytes(size):
    """The content of /_api/file: every byte value, in an order that is not
    simply ascending, so that a dropped or repeated piece shows."""
    return bytes((i * 7 + i // 256) % 256 for i in range(size))


class State:
    """Everything the server records, behind one condition variable."""

    def __init__(self, feed_dir):
        self.feed_dir = feed_dir
        self.cond = threading.Condition()
        self.reports = []
        self.requests = []
        self.commands = []
        self.answered = set()  # ids of commands a page has replied to
        self.seq = 0
        self.controls = {}  # path -> {"status", "chunked", "hold"}
        self.releases = {}  # path -> threading.Event

    def next_seq(self):
        self.seq += 1
        return self.seq

    def pending(self, after):
        return [c for c in self.commands if c["id"] > after and c["id"] not in self.answered]


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "TallowmereStandIn/1"

    # -- plumbing ----------------------------------------------------------

    def setup(self):
        # The TLS handshake runs here, on the connection's own thread, so a
        # client that connects and never talks TLS (the app's reachability
        # probe) cannot stall the accepting thread.
        if isinstance(self.request, ssl.SSLSocket):
            self.request.settimeout(10)
            self.request.do_handshake()
            self.request.settimeout(None)
        super().setup()

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("origin: %s %s\n" % (self.address_string(), fmt % args))

    @property
    def state(self):
        return self.server.state

    def host(self):
        return (self.headers.get("Host") or "").split(":")[0].lower()

    def body_json(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        return json.loads(raw.decode("utf-8")) if raw else {}

    def send_bytes(self, status, body, ctype, extra=None):
        self.send_response(status)
        self.send_header("Content-Type", ctype)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        for k, v in (extra or {}).items():
            self.send_header(k, v)
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def send_json(self, status, value):
        self.send_bytes(status, json.dumps(value).encode("utf-8"), "application/json")

    def record_request(self, path):
        with self.state.cond:
            self.state.requests.append({
                "seq": self.state.next_seq(), "time": time.time(),
                "method": self.command, "host": self.host(), "path": path,
                "scheme": "https" if isinstance(self.connection, ssl.SSLSocket) else "http",
                "userAgent": self.headers.get("User-Agent"),
                "accept": self.headers.get("Accept"),
                "cookie": self.headers.get("Cookie"),
            })

    # -- methods -----------------------------------------------------------

    def do_GET(self):
        self.dispatch()

    def do_HEAD(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def do_DELETE(self):
        self.dispatch()

    def dispatch(self):
        url = urlsplit(self.path)
        path, query = url.path, url.query
        route = (self.command, path)
        if path.startswith("/__"):
            handlers = {
                ("POST", "/__report"): self.post_report,
                ("GET", "/__reports"): lambda q: self.send_json(200, self.snapshot("reports", q)),
                ("DELETE", "/__reports"): lambda q: self.clear("reports"),
                ("GET", "/__requests"): lambda q: self.send_json(200, self.snapshot("requests", q)),
                ("DELETE", "/__requests"): lambda q: self.clear("requests"),
                ("POST", "/__command"): self.post_command,
                ("DELETE", "/__commands"): self.drop_commands,
                ("GET", "/__next"): self.get_next,
                ("POST", "/__control"): self.post_control,
                ("GET", "/__health"): lambda q: self.send_bytes(200, b"ok", "text/plain"),
                ("GET", "/__seq"): lambda q: self.send_json(200, {"seq": self.state.seq}),
            }
            handler = handlers.get(route)
            if handler is None:
                self.send_json(404, {"error": "no such endpoint"})
            else:
                handler(query)
            return
        if self.command not in ("GET", "HEAD"):
            self.send_json(405, {"error": "method not allowed"})
            return
        self.record_request(self.path)
        control = self.state.controls.get(path, {})
        if control.get("redirect"):
            self.send_response(302)
            self.send_header("Location", control["redirect"])
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if control.get("status") is not None:
            status = control["status"]
            if status in (204, 304):
                self.send_response(status)
                self.end_headers()
            else:
                try:
                    phrase = HTTPStatus(status).phrase
                except ValueError:
                    phrase = "status %d" % status
                self.send_bytes(status, phrase.encode(), "text/plain")
            return
        if path.startswith("/downloads/"):
            self.serve_download(path, control)
            return
        if path == "/_api/file":
            self.serve_file(path, query, control)
            return
        if path == "/_api/icon.png":
            self.send_bytes(200, png_image(query), "image/png")
            return
        if path == "/favicon.ico":
            self.send_bytes(404, b"no icon", "text/plain")
            return
        if path == "/_api/report.pdf":
            self.send_bytes(200, pages.SAMPLE_PDF, "application/pdf")
            return
        page = pages.render_page(self.host(), path, query).encode("utf-8")
        if path == SIGN_IN_PATH:
            # A sign-in as many sites make it: a session cookie, with no
            # expiry, that the browser keeps until it quits.
            token = parse_qs(query).get("token", ["signed-in"])[0]
            self.send_bytes(200, page, "text/html; charset=utf-8",
                            {"Set-Cookie": f"{SESSION_COOKIE}={token}; Path=/; Secure; HttpOnly; SameSite=Lax"})
            return
        if control.get("fault"):
            self.serve_fault(path, control["fault"], page)
            return
        self.send_bytes(200, page, "text/html; charset=utf-8")

    def serve_fault(self, path, fault, page):
        """Answers with the misbehaviour `fault` (one of FAULTS)."""
        if fault == "hold-headers":
            release = self.state.releases.get(path)
            if release is not None:
                release.wait(timeout=HOLD_LIMIT_S)
            self.send_bytes(200, page, "text/html; charset=utf-8")
            return
        self.close_connection = True
        if fault == "garbage":
            self.wfile.write(GARBAGE)
            self.wfile.flush()
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(page)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if fault == "close-mid-body":
            self.wfile.write(page[:len(page) // 2])
        elif fault == "trickle":
            self.close_connection = False
            step = max(1, -(-len(page) // TRICKLE_PIECES))
            for i in range(0, len(page), step):
                self.wfile.write(page[i:i + step])
                self.wfile.flush()
                time.sleep(TRICKLE_GAP_S)
        self.wfile.flush()

    # -- endpoints ---------------------------------------------------------

    def snapshot(self, name, query=""):
        try:
            after = int(parse_qs(query).get("after", ["0"])[0])
        except ValueError:
            after = 0
        with self.state.cond:
            return [r for r in getattr(self.state, name) if r["seq"] > after]

    def clear(self, name):
        with self.state.cond:
            getattr(self.state, name).clear()
        self.send_json(200, {"cleared": name})

    def post_report(self, query):
        try:
            data = self.body_json()
        except ValueError:
            self.send_json(400, {"error": "not JSON"})
            return
        with self.state.cond:
            seq = self.state.next_seq()
            self.state.reports.append({
                "seq": seq, "time": time.time(), "host": self.host(),
                "path": self.path, "data": data,
            })
            if isinstance(data, dict) and data.get("kind") == "reply" and isinstance(data.get("command"), int):
                self.state.answered.add(data["command"])
            self.state.cond.notify_all()
        self.send_json(200, {"seq": seq})

    def post_command(self, query):
        try:
            cmd = self.body_json()
        except ValueError:
            self.send_json(400, {"error": "not JSON"})
            return
        if not isinstance(cmd, dict) or not isinstance(cmd.get("action"), str):
            self.send_json(400, {"error": "a command is an object with an action"})
            return
        with self.state.cond:
            cmd["id"] = self.state.next_seq()
            self.state.commands.append(cmd)
            self.state.cond.notify_all()
        self.send_json(200, {"id": cmd["id"]})

    def get_next(self, query):
        try:
            after = int(parse_qs(query).get("after", ["0"])[0])
        except ValueError:
            after = 0
        deadline = time.monotonic() + POLL_LIMIT_S
        with self.state.cond:
            while True:
                pending = self.state.pending(after)
                left = deadline - time.monotonic()
                if pending or left <= 0:
                    break
                self.state.cond.wait(left)
        self.send_json(200, {"commands": pending})

    def drop_commands(self, query):
        with self.state.cond:
            self.state.answered.update(c["id"] for c in self.state.commands)
        self.send_json(200, {"dropped": True})

    def post_control(self, query):
        try:
            ctl = self.body_json()
        except ValueError:
            self.send_json(400, {"error": "not JSON"})
            return
        with self.state.cond:
            if "release" in ctl:
                event = self.state.releases.get(ctl["release"])
                if event:
                    event.set()
            elif "path" in ctl:
                entry = {k: ctl.get(k) for k in ("status", "chunked", "hold", "fault", "redirect")}
                if entry["fault"] is not None and entry["fault"] not in FAULTS:
                    self.send_json(400, {"error": "no such fault"})
                    return
                if all(v in (None, False) for v in entry.values()):
                    self.state.controls.pop(ctl["path"], None)
                else:
                    self.state.controls[ctl["path"]] = entry
                if entry.get("hold") or entry.get("fault") == "hold-headers":
                    self.state.releases[ctl["path"]] = threading.Event()
            else:
                self.send_json(400, {"error": "give path or release"})
                return
        self.send_json(200, {"ok": True})

    def serve_download(self, path, control):
        name = path[len("/downloads/"):]
        folder = self.state.feed_dir
        if not folder or not name or "/" in name or name.startswith("."):
            self.send_bytes(404, b"not found", "text/plain")
            return
        try:
            with open(os.path.join(folder, name), "rb") as f:
                body = f.read()
        except OSError:
            self.send_bytes(404, b"not found", "text/plain")
            return
        ctype = "application/json" if name.endswith(".json") else "application/octet-stream"
        release = self.state.releases.get(path) if control.get("hold") else None
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Cache-Control", "no-store")
        if control.get("chunked"):
            self.send_header("Transfer-Encoding", "chunked")
        else:
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        half = len(body) // 2
        self.write_body(body[:half], control)
        self.wfile.flush()
        if release is not None:
            release.wait(timeout=300)
        self.write_body(body[half:], control)
        if control.get("chunked"):
            self.wfile.write(b"0\r\n\r\n")

    def serve_file(self, path, query, control):
        params = parse_qs(query)
        name = params.get("name", ["file.bin"])[0]
        size = int(params.get("size", ["4096"])[0])
        ctype = params.get("type", ["application/octet-stream"])[0]
        disposition = params.get("disposition", ["attachment"])[0]
        body = attachment_bytes(size)
        self.send_response(200)
        self.send_header("Content-Type", ctype)
        self.send_header("Cache-Control", "no-store")
        if disposition != "none":
            quoted = name.replace("\\", "\\\\").replace('"', '\\"')
            self.send_header("Content-Disposition", f'{disposition}; filename="{quoted}"')
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command == "HEAD":
            return
        half = len(body) // 2
        self.wfile.write(body[:half])
        self.wfile.flush()
        if control.get("fault") == "close-mid-body":
            self.close_connection = True
            return
        release = self.state.releases.get(path) if control.get("hold") else None
        if release is not None:
            release.wait(timeout=300)
        self.wfile.write(body[half:])

    def write_body(self, part, control):
        if not part:
            return
        if control.get("chunked"):
            self.wfile.write(b"%x\r\n" % len(part) + part + b"\r\n")
        else:
            self.wfile.write(part)


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, addr, state, verbose, tls=None):
        self.state = state
        self.verbose = verbose
        super().__init__(addr, Handler)
        if tls is not None:
            self.socket = tls.wrap_socket(self.socket, server_side=True, do_handshake_on_connect=False)

    def handle_error(self, request, client_address):
        # Aborted connections (pages navigating away, probes that only
        # connect and close) are normal here; other errors are shown when
        # verbose.
        err = sys.exc_info()[1]
        if self.verbose and not isinstance(err, (ssl.SSLError, ConnectionError, TimeoutError)):
            super().handle_error(request, client_address)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--cert", required=True, help="certificate chain (PEM)")
    ap.add_argument("--key", required=True, help="private key (PEM)")
    ap.add_argument("--address", default="127.0.0.1")
    ap.add_argument("--https-port", type=int, default=443)
    ap.add_argument("--http-port", type=int, default=0, help="also serve plain http here (0: off)")
    ap.add_argument("--feed-dir", default="", help="folder served under /downloads/")
    ap.add_argument("--verbose", action="store_true")
    args = ap.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    state = State(args.feed_dir)
    servers = [Server((args.address, args.https_port), state, args.verbose, tls)]
    if args.http_port:
        servers.append(Server((args.address, args.http_port), state, args.verbose))
    for s in servers[1:]:
        threading.Thread(target=s.serve_forever, daemon=True).start()
    print("origin: listening", flush=True)
    try:
        servers[0].serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    socket.setdefaulttimeout(None)
    main()
