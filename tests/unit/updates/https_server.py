"""A small HTTPS server for the updater's tests and benchmark.

Serves the routes of <root>/routes.json (read on every request, so a test may change them) and
appends every request to <root>/requests.log as a JSON line. A route is an object:
  {"status": 200, "body": "text" | "file": "path", "headers": {...},
   "delay": seconds before the answer, "close_after": bytes of the body sent before the connection
   is dropped, "no_length": true to send the body without Content-Length}
Usage: https_server.py ROOT CERT KEY PORT_FILE
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import time

ROOT, CERT, KEY, PORT_FILE = sys.argv[1:5]


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(ROOT, "requests.log"), "a") as log:
            log.write(json.dumps({"path": self.path, "headers": dict(self.headers.items())}) + "\n")
        with open(os.path.join(ROOT, "routes.json")) as f:
            routes = json.load(f)
        route = routes.get(self.path)
        if route is None:
            route = {"status": 404, "body": "not found"}
        time.sleep(route.get("delay", 0))
        if "file" in route:
            size = os.path.getsize(route["file"])
            source = open(route["file"], "rb")
        else:
            data = route.get("body", "").encode()
            size = len(data)
            source = None
        status = route.get("status", 200)
        self.send_response(status)
        for name, value in route.get("headers", {}).items():
            self.send_header(name, value)
        if route.get("no_length"):
            self.send_header("Connection", "close")
            self.close_connection = True
        elif status != 204:
            self.send_header("Content-Length", str(size))
        self.end_headers()
        limit = route.get("close_after", size)
        sent = 0
        try:
            while sent < limit:
                if source is not None:
                    piece = source.read(min(256 * 1024, limit - sent))
                else:
                    piece = data[sent:limit]
                if not piece:
                    break
                self.wfile.write(piece)
                sent += len(piece)
                if route.get("slow_body"):
                    self.wfile.flush()
                    time.sleep(route["slow_body"])
            self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError):
            pass
        finally:
            if source is not None:
                source.close()
        if sent < size:
            # Drop the connection with the body unfinished.
            self.close_connection = True
            try:
                self.connection.shutdown(2)
            except OSError:
                pass


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True


server = Server(("127.0.0.1", 0), Handler)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(CERT, KEY)
server.socket = context.wrap_socket(server.socket, server_side=True)
with open(PORT_FILE + ".tmp", "w") as f:
    f.write(str(server.server_address[1]))
os.rename(PORT_FILE + ".tmp", PORT_FILE)
server.serve_forever()
