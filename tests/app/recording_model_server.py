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
  lines   the same size as one short line per piece;
  mixed   a markdown answer of whole sections up to MIXED_CHARS characters (50,000 unless set) of
          prose, nested lists, fences (one holding another), tables and quotes,
          in MIXED_PIECE-character pieces (25 unless set) at MIXED_RATE pieces a
          second (100 unless set), kept to that pace however late a piece
          went out; "streaming N pieces" is printed with the first piece and
          "ending N" one second before the last, N pieces after the first.
Every line the log gets is flushed at once; "streamed N" lines in the server's
output say how far a flood has gone.

Usage: recording_model_server.py steady|deltas|lines|mixed PORT LOG_PATH
"""

import json
import os
import sys
import threading
import time

from loopback_model import JsonHandler, chunk_event, serve

FLOOD_BYTES = int(os.environ.get("FLOOD_BYTES", str(100 * 1024 * 1024)))
MIXED_CHARS = int(os.environ.get("MIXED_CHARS", "50000"))
MIXED_PIECE = int(os.environ.get("MIXED_PIECE", "25"))
MIXED_RATE = float(os.environ.get("MIXED_RATE", "100"))


def chunk(delta, finish=None):
    return chunk_event(delta, finish).encode()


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


def mixed_section(n):
    return (
        "## Step %d\n\n"
        "First we look at `module_%d.cpp` and read **how the loader** works, then we change the "
        "*order* of the calls so that the cache is filled before the first request arrives. See "
        "[the notes](https://example.com/notes/%d) for the background.\n\n"
        "- open the file and find `load()`\n- move the call to `warm()` up\n"
        "  - keep the error path as it is\n  - and the retry\n1. build\n2. run the tests\n\n"
        "```cpp\nvoid warm%d() {\n    for (auto& entry : table) {\n        cache.put(entry);\n"
        "    }\n    ready = true;\n}\n```\n\n"
        "````markdown\nThe notes say:\n\n```sh\nmake warm%d\n```\n````\n\n"
        "| file | change | why |\n|---|---|---|\n| module_%d.cpp | order | the cache |\n"
        "| cache.h | none | - |\n\n"
        "> The cache must be warm before requests come in.\n\n"
    ) % ((n,) * 6)


def mixed_answer():
    text = ""
    n = 1
    while len(text) < MIXED_CHARS:
        text += mixed_section(n)
        n += 1
    pieces = [text[i:i + MIXED_PIECE] for i in range(0, len(text), MIXED_PIECE)]
    started = time.monotonic()
    for i, piece in enumerate(pieces):
        # Each piece at its time on the clock, so a late one does not slow the pace.
        time.sleep(max(0.0, started + i / MIXED_RATE - time.monotonic()))
        if i == 0:
            print("streaming %d pieces" % len(pieces), flush=True)
        if i == max(0, len(pieces) - int(MIXED_RATE)):
            print("ending %d" % i, flush=True)
        yield chunk({"content": piece}), 0
    yield chunk({}, "stop"), 0
    yield b"data: [DONE]\n\n", 0


class Handler(JsonHandler):
    def record(self, entry):
        with self.server.log_lock, open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")
            log.flush()

    def do_GET(self):
        self.answer_discovery()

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
        if mode == "steady":
            events = steady_answer(question)
        elif mode == "mixed":
            events = mixed_answer()
        else:
            events = flood(delta_piece if mode == "deltas" else line_piece)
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


def main():
    mode, port, log_path = sys.argv[1], int(sys.argv[2]), sys.argv[3]
    if mode not in ("steady", "deltas", "lines", "mixed"):
        sys.exit("unknown answer: " + mode)
    open(log_path, "a", encoding="utf-8").close()
    serve(Handler, port, mode=mode, log_path=log_path, log_lock=threading.Lock())


if __name__ == "__main__":
    main()
