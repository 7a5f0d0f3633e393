#!/usr/bin/python3
"""Recording HTTP(S) server for tests (http.server) on 127.0.0.1 with a free port.

Prints "PORT <n>" on stdout once it listens. Every request is saved as <outdir>/req-<n>.meta (lines
"method<TAB>...", "path<TAB>...", "header<TAB>name<TAB>value") and <outdir>/req-<n>.body (the body as received),
each written under a temporary name and renamed when complete; the .meta file comes last. Requests are numbered
in the order they arrive. --delay PATH=SECONDS makes the answer to PATH wait; --status PATH=CODE answers PATH with
CODE instead of 200. --cert and --key serve HTTPS.
"""
import argparse
import http.server
import os
import ssl
import sys
import threading
import time


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--delay", action="append", default=[])
    parser.add_argument("--status", action="append", default=[])
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    delays = {p: float(s) for p, s in (d.rsplit("=", 1) for d in args.delay)}
    statuses = {p: int(c) for p, c in (d.rsplit("=", 1) for d in args.status)}
    lock = threading.Lock()
    counter = [0]

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def record(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            with lock:
                counter[0] += 1
                number = counter[0]
            base = os.path.join(args.outdir, "req-%d" % number)
            with open(base + ".body.tmp", "wb") as f:
                f.write(body)
            os.rename(base + ".body.tmp", base + ".body")
            lines = ["method\t%s" % self.command, "path\t%s" % self.path]
            lines += ["header\t%s\t%s" % (k, v) for k, v in self.headers.items()]
            with open(base + ".meta.tmp", "w") as f:
                f.write("\n".join(lines) + "\n")
            os.rename(base + ".meta.tmp", base + ".meta")
            time.sleep(delays.get(self.path, 0))
            self.send_response(statuses.get(self.path, 200))
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", "2")
            self.end_headers()
            self.wfile.write(b"OK")

        do_GET = record
        do_POST = record
        do_HEAD = record

        def log_message(self, format, *arguments):
            sys.stderr.write("%s\n" % (format % arguments))

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    print("PORT %d" % server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
