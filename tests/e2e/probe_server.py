#!/usr/bin/env python3
"""The sample server with what the bridge tests add: test pages and a place to report findings.

  everything sample/serve.py serves, and
  /probe/<file>              files of tests/e2e/probe
  /app/?probe=<name>         (any /app/ request while --app names a page) that probe page instead
  POST /__report?name=<n>    the body logged on one line as "report <n> <body>"
  POST /__push?name=<n>      queues the body (a JSON step) for the remote-control page <n>
  GET /__next?name=<n>       that page's next step: waits up to a second, 204 when there is none

Usage: probe_server.py PORT --log FILE [--app NAME]
"""
import argparse
import collections
import importlib.util
import os
import sys
import threading
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
SAMPLE = os.path.join(HERE, "..", "..", "sample", "serve.py")

loader_info = importlib.util.spec_from_file_location("sample_serve", SAMPLE)
serve = importlib.util.module_from_spec(loader_info)
loader_info.loader.exec_module(serve)

TYPES = {".html": "text/html; charset=utf-8", ".js": "text/javascript; charset=utf-8"}


STEPS = collections.defaultdict(collections.deque)
STEPS_CHANGED = threading.Condition()


def page_name(url):
    name = urllib.parse.parse_qs(url.query).get("name", ["?"])[0]
    return "".join(c for c in name if c.isalnum() or c in "-_") or "?"


class ProbeHandler(serve.Handler):
    app_page = None

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        name = page_name(url)
        if url.path == "/__report":
            text = body.decode("utf-8", errors="replace").replace("\n", " ")
            self.log.line(f"report {name} {text}")
        elif url.path == "/__push":
            with STEPS_CHANGED:
                STEPS[name].append(body)
                STEPS_CHANGED.notify_all()
        else:
            self._send(404, b"", None, False)
            return
        self._send(204, b"", None, False)

    def _next_step(self, head):
        name = page_name(urllib.parse.urlsplit(self.path))
        with STEPS_CHANGED:
            STEPS_CHANGED.wait_for(lambda: STEPS[name], timeout=1.0)
            step = STEPS[name].popleft() if STEPS[name] else None
        if step is None:
            self._send(204, b"", None, head)
        else:
            self._send(200, step, "application/json", head)

    def _answer(self, head):
        path = urllib.parse.urlsplit(self.path).path
        if path == "/__next":
            return self._next_step(head)
        target = None
        if path.startswith("/probe/"):
            target = path[len("/probe/"):]
        elif self.app_page and path in ("/app/", "/app/index.html"):
            target = self.app_page + ".html"
        if target is None:
            return super()._answer(head)
        if "/" in target or target.startswith("."):
            self._send(404, b"", None, head)
            return
        try:
            with open(os.path.join(HERE, "probe", target), "rb") as f:
                body = f.read()
        except OSError:
            self._send(404, b"", None, head)
            return
        self._send(200, body, TYPES.get(os.path.splitext(target)[1], "application/octet-stream"), head)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--log")
    parser.add_argument("--app")
    args, _ = parser.parse_known_args()
    ProbeHandler.app_page = args.app
    serve.Handler = ProbeHandler
    # serve.main reads the port and --log itself.
    sys.argv = [sys.argv[0], str(args.port)] + (["--log", args.log] if args.log else [])
    return serve.main()


if __name__ == "__main__":
    sys.exit(main())
