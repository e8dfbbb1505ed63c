#!/usr/bin/env python3
"""A release server on 127.0.0.1 for update tests.

Serves the files of the folder given as the first argument. Paths of the form /status/NNN
answer with that status; /huge announces a body far larger than any package allowed; /endless
sends a body that never ends. The User-Agent of every request is appended to agents.txt in the
folder. Prints "listening PORT" once it accepts connections.
"""
import http.server
import os
import sys

ROOT = sys.argv[1]


class Handler(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with open(os.path.join(ROOT, "agents.txt"), "a") as agents:
            agents.write(self.headers.get("User-Agent", "") + "\n")
        if self.path.startswith("/status/"):
            self.send_response(int(self.path.split("/")[2]))
            self.send_header("Content-Length", "9")
            self.end_headers()
            self.wfile.write(b"not here\n")
            return
        if self.path == "/huge":
            self.send_response(200)
            self.send_header("Content-Length", str(600 * 1024 * 1024))
            self.end_headers()
            self.wfile.write(b"x" * 65536)
            return
        if self.path == "/endless":
            self.send_response(200)
            self.end_headers()
            try:
                while True:
                    self.wfile.write(b"{" * 65536)
            except OSError:
                return
        path = os.path.join(ROOT, self.path.lstrip("/"))
        if not os.path.isfile(path):
            self.send_response(404)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        with open(path, "rb") as served:
            body = served.read()
        self.send_response(200)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
print("listening", server.server_address[1], flush=True)
server.serve_forever()
