#!/usr/bin/env python3
"""Loopback HTTPS server for the updater tests.

Serves the files under --root on four listeners of 127.0.0.1 with free ports: https with the good
certificate, https with a certificate for another host, https with a certificate of an authority the
client does not trust, and plain http. Prints the ports as one JSON line, then serves until it is ended.

Paths (REL is a path under --root):
  /files/REL          the file, with its length
  /redirect/REL       302 to /files/REL on the good https listener
  /redirect-http/REL  302 to /files/REL on the plain http listener
  /no-length/REL      the file without a length; the end of the connection ends it
  /cut/REL            announces the whole length, sends half, and closes
  /stall/REL          announces the whole length, sends half, then sends nothing more
  /trickle/REL        announces the whole length, then sends one byte a second: it never stalls
"""
import argparse
import json
import os
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
ports = {}


class Handler(BaseHTTPRequestHandler):
    def log_message(self, *_):
        pass

    def file_for(self, rel):
        path = os.path.realpath(os.path.join(args.root, rel))
        if not path.startswith(os.path.realpath(args.root) + os.sep) or not os.path.isfile(path):
            return None
        with open(path, "rb") as f:
            return f.read()

    def do_GET(self):
        kind, _, rel = self.path.lstrip("/").partition("/")
        if kind in ("redirect", "redirect-http"):
            scheme, port = ("https", ports["https"]) if kind == "redirect" else ("http", ports["http"])
            self.send_response(302)
            self.send_header("Location", f"{scheme}://127.0.0.1:{port}/files/{rel}")
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        body = self.file_for(rel)
        if body is None or kind not in ("files", "no-length", "cut", "stall", "trickle"):
            self.send_error(404)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        if kind != "no-length":
            self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if kind in ("files", "no-length"):
            self.wfile.write(body)
            return
        if kind == "trickle":
            for i in range(len(body)):
                self.wfile.write(body[i : i + 1])
                self.wfile.flush()
                time.sleep(1)
            return
        self.wfile.write(body[: len(body) // 2])
        self.wfile.flush()
        if kind == "stall":
            time.sleep(3600)


def listener(cert=None, key=None):
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert, key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


def main():
    global args
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    for name in ("good", "other-host", "untrusted"):
        parser.add_argument(f"--{name}-cert", required=True)
        parser.add_argument(f"--{name}-key", required=True)
    args = parser.parse_args()
    ports["https"] = listener(args.good_cert, args.good_key)
    ports["other_host"] = listener(args.other_host_cert, args.other_host_key)
    ports["untrusted"] = listener(args.untrusted_cert, args.untrusted_key)
    ports["http"] = listener()
    print(json.dumps(ports), flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    sys.exit(main())
