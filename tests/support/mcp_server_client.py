#!/usr/bin/env python3
"""A raw TCP client of the local MCP server, for the bytes a real client would not send.

usage: mcp_server_client.py PORT < plan.json

The plan is a JSON object:
  "writes":    texts sent one write each, in order, a short pause between them
  "halfClose": end the sending side after the last write (default true)
  "bigLine":   before the writes, send this many bytes of "x" without a line feed
Everything the server sends is copied to standard output until it closes the
connection. Exit status 0 when it did, 3 when it stayed open for 20 seconds.
"""
import json
import socket
import sys
import time


def main():
    port = int(sys.argv[1])
    plan = json.load(sys.stdin)
    sock = socket.create_connection(("127.0.0.1", port), timeout=20)
    try:
        big = plan.get("bigLine", 0)
        if big:
            piece = b"x" * 65536
            sent = 0
            try:
                while sent < big:
                    sock.sendall(piece[: min(len(piece), big - sent)])
                    sent += min(len(piece), big - sent)
            except (BrokenPipeError, ConnectionResetError):
                pass
        for text in plan.get("writes", []):
            sock.sendall(text.encode("utf-8"))
            time.sleep(0.02)
        if plan.get("halfClose", True):
            sock.shutdown(socket.SHUT_WR)
        while True:
            try:
                data = sock.recv(65536)
            except socket.timeout:
                return 3
            except ConnectionResetError:
                return 0
            if not data:
                return 0
            sys.stdout.buffer.write(data)
            sys.stdout.buffer.flush()
    finally:
        sock.close()


if __name__ == "__main__":
    sys.exit(main())
