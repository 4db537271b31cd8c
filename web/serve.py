#!/usr/bin/env python3
"""Serves the built page (out/web) for scripts/web --serve and --test.

Only files inside the folder are served: no folder listings, no path that leaves the folder,
no link followed out of it. A file with a precompressed copy beside it (NAME.br, NAME.gz) goes
out compressed when the browser accepts it, with the matching Content-Encoding. Binds 127.0.0.1
unless --lan is given (then every address, and the address to open on a phone is printed).
GET and HEAD only; the standard library and nothing else.
"""
import argparse
import email.utils
import hashlib
import http.server
import os
import socket
import sys
import urllib.parse

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".mjs": "text/javascript; charset=utf-8",
    ".wasm": "application/wasm",
    ".data": "application/octet-stream",
    ".json": "application/json",
    ".webmanifest": "application/manifest+json",
    ".png": "image/png",
    ".svg": "image/svg+xml",
    ".txt": "text/plain; charset=utf-8",
}
# Compressed copies, best first, as the browser names them in Accept-Encoding.
ENCODINGS = (("br", ".br"), ("gzip", ".gz"))


def accepted_encodings(header):
    """The codings of an Accept-Encoding header that are not refused with q=0."""
    out = set()
    for part in (header or "").split(","):
        name, _, params = part.strip().partition(";")
        q = 1.0
        for p in params.split(";"):
            k, _, v = p.strip().partition("=")
            if k == "q":
                try:
                    q = float(v)
                except ValueError:
                    q = 0.0
        if name and q > 0:
            out.add(name.strip().lower())
    return out


def resolve(root, url_path):
    """The real file under root for a request path, or None when there is none to serve."""
    path = urllib.parse.unquote(urllib.parse.urlsplit(url_path).path)
    if "\0" in path or "\\" in path:
        return None
    parts = [p for p in path.split("/") if p]
    if any(p in (".", "..") or p.startswith(".") for p in parts):
        return None
    if not parts:
        parts = ["index.html"]
    candidate = os.path.join(root, *parts)
    real = os.path.realpath(candidate)
    # A link inside the folder that points out of it is not followed.
    if os.path.commonpath([real, root]) != root or not os.path.isfile(real):
        return None
    return real


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "rovantis-web"
    # 1.1, so the browser keeps what it got and asks again with If-None-Match.
    protocol_version = "HTTP/1.1"
    sys_version = ""
    root = ""
    quiet = False
    bytes_log = None

    def record(self, path, size, coding):
        """One line per file sent, for the tests' count of what a visit transfers."""
        if self.bytes_log:
            with open(self.bytes_log, "a") as f:
                f.write("%s %d %s\n" % (os.path.relpath(path, self.root), size, coding or "identity"))

    def log_message(self, fmt, *args):
        if not self.quiet:
            sys.stderr.write("serve: %s %s\n" % (self.address_string(), fmt % args))

    def refuse(self, code, text):
        body = (text + "\n").encode()
        self.send_response(code)
        self.send_header("Content-Type", "text/plain; charset=utf-8")
        self.send_header("Content-Length", str(len(body)))
        self.send_header("X-Content-Type-Options", "nosniff")
        if code == 405:
            self.send_header("Allow", "GET, HEAD")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def do_GET(self):
        self.answer(send_body=True)

    def do_HEAD(self):
        self.answer(send_body=False)

    def do_POST(self):
        self.refuse(405, "only GET and HEAD")

    do_PUT = do_DELETE = do_PATCH = do_OPTIONS = do_POST

    def answer(self, send_body):
        real = resolve(self.root, self.path)
        if real is None:
            self.refuse(404, "not found")
            return
        ext = os.path.splitext(real)[1].lower()
        if ext in (".br", ".gz"):  # the compressed copies go out only in their file's place
            self.refuse(404, "not found")
            return
        accepted = accepted_encodings(self.headers.get("Accept-Encoding"))
        served, coding = real, None
        for name, suffix in ENCODINGS:
            if name in accepted and os.path.isfile(real + suffix) and \
                    os.path.commonpath([os.path.realpath(real + suffix), self.root]) == self.root:
                served, coding = os.path.realpath(real + suffix), name
                break
        st = os.stat(served)
        etag = '"%s"' % hashlib.sha1(
            ("%s|%d|%d" % (served, st.st_size, st.st_mtime_ns)).encode()).hexdigest()[:20]
        self.send_response(304 if self.headers.get("If-None-Match") == etag else 200)
        self.send_header("Content-Type", TYPES.get(ext, "application/octet-stream"))
        self.send_header("ETag", etag)
        self.send_header("Last-Modified", email.utils.formatdate(st.st_mtime, usegmt=True))
        # Always asked again (an unchanged file is a 304): a new build must reach the service
        # worker at once, and the worker keeps the page for offline play.
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Vary", "Accept-Encoding")
        self.send_header("X-Content-Type-Options", "nosniff")
        if coding:
            self.send_header("Content-Encoding", coding)
        if self.headers.get("If-None-Match") == etag:
            self.end_headers()
            return
        self.send_header("Content-Length", str(st.st_size))
        self.end_headers()
        if not send_body:
            return
        self.record(served, st.st_size, coding)
        with open(served, "rb") as f:
            while True:
                chunk = f.read(1 << 16)
                if not chunk:
                    break
                self.wfile.write(chunk)


def lan_addresses():
    """This machine's addresses on its networks, as the system names them (no packet sent)."""
    found = []
    try:
        for info in socket.getaddrinfo(socket.gethostname(), None, socket.AF_INET):
            a = info[4][0]
            if not a.startswith("127.") and a not in found:
                found.append(a)
    except OSError:
        pass
    return found


def main():
    ap = argparse.ArgumentParser(description="Serve the built page (out/web).")
    ap.add_argument("--dir", required=True, help="the folder to serve")
    ap.add_argument("--port", type=int, default=8080, help="port, 0 for any free one (default 8080)")
    ap.add_argument("--lan", action="store_true",
                    help="listen on every address, so a phone on the same network can open it")
    ap.add_argument("--quiet", action="store_true", help="no line per request")
    ap.add_argument("--port-file", help="write the port listened on to this file once listening")
    ap.add_argument("--bytes-log", help="append a line per file sent (name, bytes, coding) to this file")
    a = ap.parse_args()
    if not 0 <= a.port < 65536:
        ap.error("--port: 0 to 65535")
    root = os.path.realpath(a.dir)
    if not os.path.isfile(os.path.join(root, "index.html")):
        sys.exit("serve: nothing built in %s (no index.html): run scripts/web first" % root)
    Handler.root, Handler.quiet, Handler.bytes_log = root, a.quiet, a.bytes_log
    host = "0.0.0.0" if a.lan else "127.0.0.1"
    try:
        httpd = http.server.ThreadingHTTPServer((host, a.port), Handler)
    except OSError as e:
        sys.exit("serve: cannot listen on %s:%d: %s" % (host, a.port, e.strerror))
    port = httpd.server_address[1]
    print("serving %s" % root, file=sys.stderr)
    print("http://127.0.0.1:%d/" % port, flush=True)
    if a.lan:
        addrs = lan_addresses()
        for addr in addrs:
            print("http://%s:%d/   (open this on a phone on the same network)" % (addr, port), flush=True)
        if not addrs:
            print("serve: no network address found; the phone needs this machine's address", file=sys.stderr)
    if a.port_file:
        with open(a.port_file + ".tmp", "w") as f:
            f.write(str(port))
        os.replace(a.port_file + ".tmp", a.port_file)
    try:
        httpd.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
