#!/usr/bin/env python3
"""A local model server on the loopback address, speaking the local server's
native API (model discovery) and the streamed chat-completions format: every
question is first answered with a call of read_file on the notes file it was
given, and the turn that carries the tool's output gets the answer, so each
question of a longer chat makes a tool round of its own. Every request is
logged as one JSON line, so the caller can see what reached the model.

Usage: loopback_local_model.py PORT NOTES_PATH LOG_PATH
"""

import json
import sys

from loopback_model import JsonHandler, chunk_event as chunk, serve
ANSWER = "## Next release\n\n- Version **1.4.2**\n- Ships on Friday"


def tool_turn(notes, call):
    arguments = json.dumps({"path": notes})
    # The call in two pieces, as models stream them.
    return [
        chunk({"content": "Let me read the notes."}),
        chunk({"tool_calls": [{"index": 0, "id": "call_notes_%d" % call, "type": "function",
                               "function": {"name": "read_file", "arguments": arguments[:10]}}]}),
        chunk({"tool_calls": [{"index": 0, "type": "function", "function": {"arguments": arguments[10:]}}]}),
        chunk({}, "tool_calls"),
        "data: [DONE]\n\n",
    ]


def answer_turn():
    return [chunk({"content": ANSWER[:20]}), chunk({"content": ANSWER[20:]}), chunk({}, "stop"), "data: [DONE]\n\n"]


class Handler(JsonHandler):
    def record(self, entry):
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps(entry) + "\n")

    def do_GET(self):
        self.record({"method": "GET", "path": self.path})
        self.answer_discovery()

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        raw = self.rfile.read(length)
        if self.path == "/api/show":
            self.record({"method": "POST", "path": self.path})
            self.answer_model_info()
            return
        if self.path != "/v1/chat/completions":
            self.record({"method": "POST", "path": self.path})
            self.send_json(404, {"error": "not found"})
            return
        request = json.loads(raw or b"{}")
        messages = request.get("messages", [])
        tool_outputs = [m.get("content", "") for m in messages if m.get("role") == "tool"]
        offered = [t.get("function", {}).get("name") for t in request.get("tools", [])]
        answers_tool = bool(messages) and messages[-1].get("role") == "tool"
        self.record({"method": "POST", "path": self.path, "model": request.get("model"),
                     "offersReadFile": "read_file" in offered, "toolOutputs": tool_outputs,
                     "answersTool": answers_tool})
        self.send_events(answer_turn() if answers_tool else tool_turn(self.server.notes, len(tool_outputs)))


def main():
    port, notes, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    open(log_path, "w", encoding="utf-8").close()
    serve(Handler, port, notes=notes, log_path=log_path)


if __name__ == "__main__":
    main()
