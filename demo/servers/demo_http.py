"""Shared pieces of the demo's two loopback servers: start-up on 127.0.0.1,
the port announcement, replies (optionally gzip-coded) and a tiny PNG maker."""

import argparse
import gzip
import http.server
import json
import os
import signal
import struct
import sys
import threading
import zlib

# Largest request body either server reads (bounded memory).
MAX_BODY_BYTES = 16 * 1024 * 1024


def common_arguments(description):
    parser = argparse.ArgumentParser(description=description)
    parser.add_argument("--port", type=int, default=0,
                        help="loopback port to listen on (default: one the system picks)")
    parser.add_argument("--port-file", help="write the port to this file once listening")
    return parser


class Handler(http.server.BaseHTTPRequestHandler):
    """Base handler: quiet logging, bounded bodies, reply helpers."""

    server_version = "CorvanaDemo/1.0"

    def log_message(self, format, *args):  # noqa: A002 (name fixed by the base class)
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.server.name, format % args))

    def read_body(self):
        """The request body, or None (after answering 413/400) when unusable."""
        try:
            length = int(self.headers.get("Content-Length", "0"))
        except ValueError:
            self.reply(400, b"bad Content-Length", "text/plain")
            return None
        if length < 0 or length > MAX_BODY_BYTES:
            self.reply(413, b"body too large", "text/plain")
            return None
        return self.rfile.read(length) if length else b""

    def reply(self, status, body, content_type, allow_gzip=False, extra_headers=()):
        if isinstance(body, str):
            body = body.encode("utf-8")
        coding = None
        if allow_gzip and "gzip" in self.headers.get("Accept-Encoding", "").lower():
            body = gzip.compress(body)
            coding = "gzip"
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        if coding:
            self.send_header("Content-Encoding", coding)
        for name, value in extra_headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Connection", "close")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)
        self.close_connection = True

    def reply_json(self, value, status=200, allow_gzip=False):
        text = json.dumps(value, ensure_ascii=False, indent=1)
        self.reply(status, text, "application/json; charset=utf-8", allow_gzip)


def serve(name, handler_class, arguments, state):
    """Listens on 127.0.0.1, announces the port, serves until SIGTERM/SIGINT."""
    server = http.server.ThreadingHTTPServer(("127.0.0.1", arguments.port), handler_class)
    server.daemon_threads = True
    server.name = name
    server.state = state
    server.verbose = os.environ.get("CORVANA_DEMO_VERBOSE") == "1"
    port = server.server_address[1]
    if arguments.port_file:
        # Written whole under a temporary name, so a reader never sees half.
        temporary = arguments.port_file + ".part"
        with open(temporary, "w", encoding="ascii") as out:
            out.write("%d\n" % port)
        os.replace(temporary, arguments.port_file)
    print("%s listening on http://127.0.0.1:%d" % (name, port), flush=True)

    def stop(signum, frame):  # noqa: ARG001
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


def png(width, height, color, stripe):
    """A small RGB PNG: a plain field with diagonal stripes."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # filter type 0
        for x in range(width):
            rows.extend(stripe if (x + y) // 8 % 2 else color)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))
