#!/usr/bin/env python3
"""A local model server on the loopback address that answers every chat
request with one call of the tool it is given, an MCP server's tool, when the
request offers it, and with a short answer when it does not. Every chat request
is logged as one JSON line: whether the tool was offered and whether the
request carries its result.

Usage: mcp_call_model.py PORT TOOL LOG_PATH
"""

import json
import sys

from loopback_model import JsonHandler, chunk_event as chunk, serve


def call_turn(tool):
    return [
        chunk({"tool_calls": [{"index": 0, "id": "call_mcp", "type": "function",
                               "function": {"name": tool, "arguments": json.dumps({"text": "x"})}}]}),
        chunk({}, "tool_calls"),
        "data: [DONE]\n\n",
    ]


def plain_turn(text):
    return [chunk({"content": text}), chunk({}, "stop"), "data: [DONE]\n\n"]


class Handler(JsonHandler):
    def do_GET(self):
        self.answer_discovery()

    def do_POST(self):
        # Room for every tool: a smaller context would leave the MCP ones out.
        request = self.chat_request(1048576)
        if request is None:
            return
        messages = request.get("messages", [])
        offered = self.server.tool in [t.get("function", {}).get("name") for t in request.get("tools", [])]
        answered = bool(messages) and messages[-1].get("role") == "tool"
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"path": self.path, "offered": offered, "answersTool": answered}) + "\n")
        if answered:
            events = plain_turn("Done.")
        elif offered:
            events = call_turn(self.server.tool)
        else:
            events = plain_turn("The tool is not offered.")
        self.send_events(events)


def main():
    port, tool, log_path = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    open(log_path, "w", encoding="utf-8").close()
    serve(Handler, port, tool=tool, log_path=log_path)


if __name__ == "__main__":
    main()
