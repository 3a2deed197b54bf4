#!/usr/bin/env python3
"""Bridge benchmark: round trips from a page through our whole bridge against a bare handler.

Under one Xvfb + openbox + session bus (the end-to-end harness, in a private network namespace
where allowed) it serves page.html at http://localhost:3000/app/ and alternates rounds of the
floor (bench_ipc_floor: a script message handler with reply in the page's world that answers at
once) and our program (the private-world relay, the access check and the dispatch of
set_mini_pinned). Each round the page makes sequential calls (after a warm-up) and then keeps 64
in flight. Prints each round, the medians, and the goals: sequential calls/s at least 0.8 x the
floor with p99 under 1 ms, pipelined at least 20,000 calls/s.
"""
import argparse
import http.server
import json
import os
import queue
import socket
import statistics
import subprocess
import sys
import threading

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_DIR = os.path.abspath(os.path.join(HERE, "..", ".."))
sys.path.insert(0, os.path.join(SOURCE_DIR, "tests", "e2e"))
os.environ.setdefault("ORVU_SOURCE_DIR", SOURCE_DIR)

import harness  # noqa: E402

RESULTS = queue.Queue()
with open(os.path.join(HERE, "page.html"), "rb") as f:
    PAGE = f.read()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        if self.path.split("?")[0] in ("/app/", "/app/index.html"):
            # Cross-origin isolation gives the page a finer clock than the default millisecond.
            self._send(200, PAGE, "text/html; charset=utf-8",
                       {"Cross-Origin-Opener-Policy": "same-origin", "Cross-Origin-Embedder-Policy": "require-corp"})
        else:
            self._send(404, b"", "text/plain")

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length") or 0))
        if self.path == "/result":
            RESULTS.put(json.loads(body))
        self._send(204, b"", None)

    def _send(self, status, body, content_type, headers=None):
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in (headers or {}).items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-store")
        self.end_headers()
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


def serve():
    for host, family in (("127.0.0.1", socket.AF_INET), ("::1", socket.AF_INET6)):
        try:
            server = Server((host, 3000), family)
        except OSError as error:
            if family == socket.AF_INET:
                raise SystemExit(f"cannot listen on {host}:3000: {error}")
            continue
        threading.Thread(target=server.serve_forever, daemon=True).start()


def one_round(desktop, argv, env=None, timeout=300):
    log = open(os.path.join(desktop.logs, "round.log"), "ab")
    proc = subprocess.Popen(argv, env={**desktop.env, **(env or {})}, stdin=subprocess.DEVNULL, stdout=log,
                            stderr=log, start_new_session=True)
    try:
        return RESULTS.get(timeout=timeout)
    finally:
        harness.Program(desktop, proc, log.name).stop()
        log.close()


def describe(result):
    s, p = result["sequential"], result["pipelined"]
    return (f"{result['mode']:6}  sequential {s['calls_per_s']:8.0f} calls/s  median {s['median_us']:6.0f} us  "
            f"p99 {s['p99_us']:6.0f} us   pipelined ({p['in_flight']} in flight) {p['calls_per_s']:8.0f} calls/s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(SOURCE_DIR, "build"), help="the build folder")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--calls", type=int, default=5000, help="sequential calls per round")
    args = parser.parse_args()
    ours = os.path.join(args.build, "src", "orvu")
    floor = os.path.join(args.build, "bench", "ipc", "bench_ipc_floor")
    for path in (ours, floor):
        if not os.access(path, os.X_OK):
            raise SystemExit(f"{path} is missing: build the targets orvu and bench_ipc_floor first")
    os.environ["ORVU_BINARY"] = ours

    harness.enter_private_network()
    serve()
    address = f"http://localhost:3000/app/?calls={args.calls}"
    rounds = {"floor": [], "bridge": []}
    with harness.Desktop(server=False) as desktop:
        for number in range(args.rounds):
            for mode, argv in (("floor", [floor, address]), ("bridge", [ours])):
                result = one_round(desktop, argv)
                assert result["mode"] == mode, result
                rounds[mode].append(result)
                print(f"round {number + 1}  {describe(result)}", flush=True)

    def median(mode, part, key):
        return statistics.median(r[part][key] for r in rounds[mode])

    print()
    for mode in ("floor", "bridge"):
        print(f"median  {mode:6}  sequential {median(mode, 'sequential', 'calls_per_s'):8.0f} calls/s  "
              f"median {median(mode, 'sequential', 'median_us'):6.0f} us  p99 {median(mode, 'sequential', 'p99_us'):6.0f} us"
              f"   pipelined {median(mode, 'pipelined', 'calls_per_s'):8.0f} calls/s")
    ratio = median("bridge", "sequential", "calls_per_s") / median("floor", "sequential", "calls_per_s")
    p99 = median("bridge", "sequential", "p99_us")
    pipelined = median("bridge", "pipelined", "calls_per_s")
    print(f"\nsequential ratio ours / floor: {ratio:.2f} (goal >= 0.80)  {'met' if ratio >= 0.8 else 'NOT met'}")
    print(f"sequential p99: {p99:.0f} us (goal < 1000 us)  {'met' if p99 < 1000 else 'NOT met'}")
    print(f"pipelined: {pipelined:.0f} calls/s (goal >= 20000)  {'met' if pipelined >= 20000 else 'NOT met'}")


if __name__ == "__main__":
    main()
