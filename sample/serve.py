#!/usr/bin/env python3
"""Serves the sample planner on loopback for the run command, the end-to-end tests and the
start-up benchmark.

  /app/, /app/index.html      the planner page
  /app/mini, /mini            the compact page of the mini window
  /app/static/<file>          styles and scripts
  /__loaded?page=<name>       the page's load ping: answered 204 and logged as "loaded <name> <time>"
  /__painted?page=<name>      its first frame after loading: logged as "painted <name> <time>"

Listens on 127.0.0.1 and ::1 (whichever exist). Log lines go to stdout, or to --log FILE, one per
line and flushed, so a harness can wait for them. SIGTERM and SIGINT stop it with status 0.
"""
import argparse
import http.server
import os
import signal
import socket
import sys
import threading
import time
import urllib.parse

ROOT = os.path.dirname(os.path.abspath(__file__))

PAGES = {
    "/app/": "index.html",
    "/app/index.html": "index.html",
    "/app/mini": "mini.html",
    "/app/mini/": "mini.html",
    "/mini": "mini.html",
    "/mini/": "mini.html",
}

TYPES = {
    ".html": "text/html; charset=utf-8",
    ".css": "text/css; charset=utf-8",
    ".js": "text/javascript; charset=utf-8",
    ".svg": "image/svg+xml",
    ".png": "image/png",
}


class Log:
    def __init__(self, path):
        self._lock = threading.Lock()
        self._out = open(path, "a", buffering=1, encoding="utf-8") if path else sys.stdout

    def line(self, text):
        with self._lock:
            self._out.write(text + "\n")
            self._out.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "OrvuSample/1"
    protocol_version = "HTTP/1.1"
    log = None  # set before serving

    def log_message(self, format, *args):  # noqa: A002 - quiet: only load pings are logged
        pass

    def do_HEAD(self):
        self._answer(head=True)

    def do_GET(self):
        self._answer(head=False)

    def _answer(self, head):
        url = urllib.parse.urlsplit(self.path)
        if url.path in ("/__loaded", "/__painted"):
            page = urllib.parse.parse_qs(url.query).get("page", ["?"])[0]
            # Keep the log one token per field whatever the page sends.
            page = "".join(c for c in page if c.isalnum() or c in "-_") or "?"
            self.log.line(f"{url.path[3:]} {page} {time.time():.6f}")
            self._send(204, b"", None, head)
            return
        if url.path in ("", "/", "/app"):
            self.send_response(302)
            self.send_header("Location", "/app/")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        name = PAGES.get(url.path)
        if name is None and url.path.startswith(("/app/static/", "/static/")):
            name = os.path.join("static", url.path.rsplit("/static/", 1)[1])
        if name is None or ".." in name.split("/"):
            self._send(404, b"not found\n", "text/plain; charset=utf-8", head)
            return
        path = os.path.join(ROOT, name)
        try:
            with open(path, "rb") as f:
                body = f.read()
        except OSError:
            self._send(404, b"not found\n", "text/plain; charset=utf-8", head)
            return
        self._send(200, body, TYPES.get(os.path.splitext(name)[1], "application/octet-stream"), head)

    def _send(self, status, body, content_type, head):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
        if not head and body:
            self.wfile.write(body)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, family):
        self.address_family = family
        super().__init__(address, Handler)

    def server_bind(self):
        if self.address_family == socket.AF_INET6:
            self.socket.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 1)
        super().server_bind()


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("port", nargs="?", type=int, default=3000)
    parser.add_argument("--log", help="append log lines to this file instead of stdout")
    args = parser.parse_args()

    Handler.log = Log(args.log)
    servers = []
    errors = []
    for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
        try:
            servers.append(Server((host, args.port), family))
        except OSError as e:
            errors.append(f"{host} port {args.port}: {e.strerror or e}")
    if not servers or (errors and "Address already in use" in " ".join(errors)):
        for s in servers:
            s.server_close()
        print("serve.py: cannot listen: " + "; ".join(errors), file=sys.stderr)
        return 1

    # The handler only sets a flag: anything that takes a lock could deadlock with the interrupted
    # main thread. Installing it also undoes an inherited "ignore", as for background jobs' SIGINT.
    stop = []
    for sig in (signal.SIGTERM, signal.SIGINT):
        signal.signal(sig, lambda *_: stop.append(True))
    threads = [threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.2}, daemon=True)
               for s in servers]
    for t in threads:
        t.start()
    Handler.log.line(f"listening {args.port}")
    while not stop:
        time.sleep(0.1)
    for s in servers:
        s.shutdown()
        s.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
