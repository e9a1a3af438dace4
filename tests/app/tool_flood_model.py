#!/usr/bin/env python3
"""A local model server on the loopback address that answers each question with
one message of CALLS read_file calls, one call for each file
PROJECT/notes/<n>.md, and the request that carries their results with a short
answer. It prints, each on a line with the clock's nanoseconds: "calls sent"
once the message of calls has been streamed and "results COUNT" for each
request that answers tools (COUNT results of the last question in it); LOG gets
a JSON line for each request, so the caller can count them.

Usage: tool_flood_model.py PORT PROJECT CALLS LOG
"""

import json
import sys
import time

from loopback_model import JsonHandler, chunk_event as chunk, serve


def calls_turn(project, calls):
    events = [chunk({"content": "Reading every note."})]
    for n in range(calls):
        arguments = json.dumps({"path": "%s/notes/%d.md" % (project, n)})
        events.append(chunk({"tool_calls": [{"index": n, "id": "call_note_%d" % n, "type": "function",
                                             "function": {"name": "read_file", "arguments": arguments}}]}))
    return events + [chunk({}, "tool_calls"), "data: [DONE]\n\n"]


def answer_turn():
    return [chunk({"content": "Every note is read."}), chunk({}, "stop"), "data: [DONE]\n\n"]


class Handler(JsonHandler):
    def note(self, line):
        print("%s %d" % (line, time.monotonic_ns()), flush=True)

    def do_GET(self):
        self.answer_discovery()

    def do_POST(self):
        # Room for a thousand calls and their results in one request.
        request = self.chat_request(context_length=1048576)
        if request is None:
            return
        messages = request.get("messages", [])
        asked = max((i for i, m in enumerate(messages) if m.get("role") == "user"), default=-1)
        results = [m for m in messages[asked + 1:] if m.get("role") == "tool"]
        with open(self.server.log_path, "a", encoding="utf-8") as log:
            log.write(json.dumps({"results": len(results),
                                  "distinct": len({m.get("content", "") for m in results})}) + "\n")
        if results:
            self.note("results %d" % len(results))
            self.send_events(answer_turn())
        else:
            self.send_events(calls_turn(self.server.project, self.server.calls))
            self.note("calls sent")


def main():
    port, project, calls, log_path = int(sys.argv[1]), sys.argv[2], int(sys.argv[3]), sys.argv[4]
    open(log_path, "w", encoding="utf-8").close()
    serve(Handler, port, project=project, calls=calls, log_path=log_path)


if __name__ == "__main__":
    main()
