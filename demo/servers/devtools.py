#!/usr/bin/env python3
"""A small client of the browser's DevTools protocol on a loopback port, for the
demo: lists the pages of a Corvana started with QTWEBENGINE_REMOTE_DEBUGGING,
takes a screenshot of one, or runs an expression in one.

  devtools.py --port P pages
  devtools.py --port P screenshot --url SUBSTRING --out FILE.png
  devtools.py --port P evaluate --url SUBSTRING --expression JS
"""

import argparse
import base64
import json
import os
import socket
import struct
import sys
import time
import urllib.request

TIMEOUT = 20


def pages(port):
    with urllib.request.urlopen("http://127.0.0.1:%d/json" % port, timeout=TIMEOUT) as answer:
        return [page for page in json.load(answer) if page.get("type") == "page"]


def find_page(port, url_part, wait, visible=False):
    """The first page whose address contains url_part (and, when visible is
    set, that is shown: a tab in the background draws nothing), waiting up
    to wait seconds."""
    deadline = time.monotonic() + wait
    while True:
        try:
            for page in pages(port):
                if url_part in page.get("url", "") and (not visible or shown(page)):
                    return page
        except OSError:
            pass
        if time.monotonic() >= deadline:
            return None
        time.sleep(0.25)


def shown(page):
    connection = Socket(page["webSocketDebuggerUrl"])
    try:
        result = connection.call("Runtime.evaluate", expression="document.visibilityState",
                                 returnByValue=True)
    finally:
        connection.close()
    return result.get("result", {}).get("value") == "visible"


class Socket:
    """Just enough of a WebSocket client: text frames out, whole messages in."""

    def __init__(self, address):
        rest = address[len("ws://"):]
        host_port, _, path = rest.partition("/")
        host, _, port = host_port.partition(":")
        self.sock = socket.create_connection((host, int(port)), timeout=TIMEOUT)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            "GET /%s HTTP/1.1\r\nHost: %s\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % (path, host_port, key)
        ).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            piece = self.sock.recv(1)
            if not piece:
                raise OSError("DevTools closed the connection")
            head += piece
        if b" 101 " not in head.split(b"\r\n", 1)[0]:
            raise OSError("DevTools refused: %r" % head[:80])
        self.next_id = 0

    def close(self):
        self.sock.close()

    def _exactly(self, count):
        data = b""
        while len(data) < count:
            piece = self.sock.recv(count - len(data))
            if not piece:
                raise OSError("DevTools closed the connection")
            data += piece
        return data

    def send(self, text):
        payload = text.encode()
        mask = os.urandom(4)
        head = bytes([0x81])
        if len(payload) < 126:
            head += bytes([0x80 | len(payload)])
        elif len(payload) < 65536:
            head += bytes([0x80 | 126]) + struct.pack(">H", len(payload))
        else:
            head += bytes([0x80 | 127]) + struct.pack(">Q", len(payload))
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(head + mask + masked)

    def receive(self):
        message = b""
        while True:
            first, second = self._exactly(2)
            length = second & 0x7F
            if length == 126:
                length = struct.unpack(">H", self._exactly(2))[0]
            elif length == 127:
                length = struct.unpack(">Q", self._exactly(8))[0]
            mask = self._exactly(4) if second & 0x80 else None
            payload = self._exactly(length)
            if mask:
                payload = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
            opcode = first & 0x0F
            if opcode == 8:
                raise OSError("DevTools closed the connection")
            if opcode in (0, 1, 2):
                message += payload
                if first & 0x80:
                    return message.decode()

    def call(self, method, **params):
        self.next_id += 1
        self.send(json.dumps({"id": self.next_id, "method": method, "params": params}))
        while True:
            answer = json.loads(self.receive())
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise OSError("%s: %s" % (method, answer["error"].get("message")))
                return answer.get("result", {})


def screenshot(port, url_part, out, wait=30):
    page = find_page(port, url_part, wait, visible=True)
    if page is None:
        return False
    connection = Socket(page["webSocketDebuggerUrl"])
    try:
        # The whole page, not only the part the (small, offscreen) view shows.
        size = connection.call("Page.getLayoutMetrics").get("cssContentSize") or {}
        width = max(1, min(int(size.get("width", 0)), 1600))
        height = max(1, min(int(size.get("height", 0)), 4000))
        result = connection.call("Page.captureScreenshot", format="png", captureBeyondViewport=True,
                                 clip={"x": 0, "y": 0, "width": width, "height": height,
                                       "scale": 1})
    finally:
        connection.close()
    with open(out, "wb") as file:
        file.write(base64.b64decode(result["data"]))
    return True


def evaluate(port, url_part, expression, wait=30):
    page = find_page(port, url_part, wait)
    if page is None:
        raise OSError("no page at %s" % url_part)
    connection = Socket(page["webSocketDebuggerUrl"])
    try:
        result = connection.call("Runtime.evaluate", expression=expression, returnByValue=True)
    finally:
        connection.close()
    return result.get("result", {}).get("value")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--port", type=int, required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("pages")
    shot = commands.add_parser("screenshot")
    shot.add_argument("--url", required=True)
    shot.add_argument("--out", required=True)
    shot.add_argument("--wait", type=float, default=30)
    run = commands.add_parser("evaluate")
    run.add_argument("--url", required=True)
    run.add_argument("--expression", required=True)
    run.add_argument("--wait", type=float, default=30)
    arguments = parser.parse_args()
    try:
        if arguments.command == "pages":
            for page in pages(arguments.port):
                print("%s\t%s" % (page.get("url"), page.get("title")))
        elif arguments.command == "screenshot":
            if not screenshot(arguments.port, arguments.url, arguments.out, arguments.wait):
                print("devtools: no page at %s" % arguments.url, file=sys.stderr)
                return 1
        else:
            print(json.dumps(evaluate(arguments.port, arguments.url, arguments.expression,
                                      arguments.wait), ensure_ascii=False))
    except OSError as error:
        print("devtools: %s" % error, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
