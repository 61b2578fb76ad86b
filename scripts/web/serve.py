#!/usr/bin/env python3
"""Serves the web build (build/web) for a browser: make serve-web.

Binds 127.0.0.1 unless HOST says otherwise (HOST=0.0.0.0 lets a phone on the same network in);
PORT picks the port (8080). Files only from the folder given, never outside it.
"""
import functools
import http.server
import os
import socket
import subprocess
import sys


class Handler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".wasm": "application/wasm", ".js": "text/javascript", ".data": "application/octet-stream"}

    def end_headers(self):
        # A phone keeps no stale copy of the last build.
        self.send_header("Cache-Control", "no-cache")
        super().end_headers()


def addresses(host):
    if host not in ("0.0.0.0", "::"):
        return [host]
    try:
        out = subprocess.run(["hostname", "-I"], capture_output=True, text=True, check=False).stdout.split()
    except OSError:
        out = []
    return [a for a in out if ":" not in a] or [socket.gethostname()]


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "build/web"
    if not os.path.isfile(os.path.join(root, "index.html")):
        sys.exit(f"serve-web: no {root}/index.html: make web builds it")
    host = os.environ.get("HOST", "127.0.0.1")
    try:
        port = int(os.environ.get("PORT", "8080"))
    except ValueError:
        sys.exit("serve-web: PORT must be a number")
    handler = functools.partial(Handler, directory=root)
    server = http.server.ThreadingHTTPServer((host, port), handler)
    for a in addresses(host):
        print(f"serve-web: open http://{a}:{server.server_address[1]}/ (Ctrl-C stops)", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
