#!/usr/bin/env python3
"""A local model server on the loopback address that records every chat request
before it answers: one JSON line per request, with the messages it carried, in
the log given. It speaks the local server's native API (model discovery) and the
streamed chat-completions format.

Answers, chosen by the first argument:
  steady  a short answer to the last user message, streamed in pieces a few
          tens of milliseconds apart, so that a kill can fall inside it;
  deltas  an answer of FLOOD_BYTES of text (100 MiB unless set) in 64 KiB pieces, sent as
          fast as the client reads;
  lines   the same size as one short line per piece.
Every line the log gets is flushed at once; "streamed N" lines in the server's
output say how far a flood has gone.

Usage: recording_model_server.py steady|deltas|lines PORT LOG_PATH
"""

import http.server
import json
import os
import socket
import sys
import threading
import time

MODEL = "local-coder:7b"
FLOOD_BYTES = int(os.environ.get("FLOOD_BYTES", str(100 * 1024 * 1024)))


def chunk(delta, finish=None):
    body = {
        "id": "chatcmpl-1",
        "object": "chat.completion.chunk",
        "model": MODEL,
        "choices": [{"index": 0, "delta": delta, "finish_reason": finish}],
    }
    return ("data: " + json.dumps(body) + "\n\n").encode()


def steady_answer(question):
    words = ("Here is what I make of it: " + question + ". That is all for now.").split(" ")
    for i, word in enumerate(words):
        yield chunk({"content": word + ("" if i == len(words) - 1 else " ")}), 0.04
    yield chunk({}, "stop"), 0
    yield b"data: [DONE]\n\n", 0


def flood(piece_of):
    sent = 0
    index = 0
    while sent < FLOOD_BYTES:
        text = piece_of(index)
        sent += len(text)
        index += 1
        yield chunk({"content": text}), 0
    yield chunk({}, "stop"), 0
    yield b"data: [DONE]\n\n", 0


def delta_piece(index):
    # 64 KiB of words, so the text wraps as prose would.
    word = "flood%07d " % index
    return (word * (65536 // len(word) + 1))[:65536]


def line_piece(index):
    # About 322,640 lines of this length make 100 MB.
    return ("line %09d " % index) + "x" * 309 + "\n"


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def record(self, entry):
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
            log.flush()

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/api/tags":
            self.send_json(200, {"models": [{"name": MODEL}]})
        else:
            self.send_json(404, {"error": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        if self.path == "/api/show":
            self.send_json(200, {"model_info": {"qwen2.context_length": 32768},
                                 "capabilities": ["completion", "tools"]})
            return
        if self.path != "/v1/chat/completions":
            self.send_json(404, {"error": "not found"})
            return
        request = json.loads(raw or b"{}")
        messages = [{"role": m.get("role"), "content": m.get("content")}
                    for m in request.get("messages", []) if m.get("role") != "system"]
        self.record({"at": time.time(), "messages": messages})
        question = next((m["content"] for m in reversed(messages) if m["role"] == "user"), "")
        mode = self.server.mode
        events = (steady_answer(question) if mode == "steady"
                  else flood(delta_piece if mode == "deltas" else line_piece))
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        sent = 0
        reported = 0
        try:
            for data, pause in events:
                self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
                sent += len(data)
                if pause:
                    self.wfile.flush()
                    time.sleep(pause)
                if sent - reported >= 10 * 1000 * 1000:
                    reported = sent
                    print("streamed %d" % sent, flush=True)
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
            print("answered %d" % sent, flush=True)
        except (BrokenPipeError, ConnectionResetError):
            # The client stopped reading: its limit, its quit or its kill.
            print("closed after %d" % sent, flush=True)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


def main():
    mode, port, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode not in ("steady", "deltas", "lines"):
        sys.exit("unknown answer: " + mode)
    open(log_path, "a", encoding="utf-8").close()
    lock = threading.Lock()
    # "localhost" may be tried as ::1 or as 127.0.0.1: both loopback addresses answer.
    servers = [Server(("127.0.0.1", port), Handler)]
    try:
        servers.append(Server6(("::1", port), Handler))
    except OSError:
        pass
    for server in servers:
        server.mode = mode
        server.log_path = log_path
        server.log_lock = lock
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("listening", flush=True)
    threading.Event().wait()


if __name__ == "__main__":
    main()
