#!/usr/bin/env python3
"""Writes a conversations file of the size months of agent runs leave behind.

Usage: generate_conversations_store.py OUT CONVERSATIONS MESSAGES [--marker WORD]

Each conversation: a system prompt, then rounds of a user request, an
assistant turn calling read_file, the tool's result (source text full of
characters JSON escapes) and an assistant answer, each message linked to the
one before it. With --marker, the last conversation of the file (the oldest in
the sidebar's order) mentions WORD once, deep in a tool result, so a search can
be checked against a conversation nobody opened.
"""
import json
import sys
import uuid

REFERENCE = 787654321.123456


def ident():
    return str(uuid.uuid4()).upper()


def conversation(index, messages, now, marker=None):
    request = ("Please look at src/engine/agent_loop.cpp and explain why the retry counter "
               "resets \u2014 gr\u00f6\u00dfer als erwartet.\nThen fix it and run the tests. ")
    answer = ("The counter is reset in `resetAfterSuccess()` before the stream has ended, so a late "
              "failure starts again from zero.\n\n```cpp\nif (stream.finished()) {\n    retries_ = 0;\n}\n```\n\n"
              "I moved the reset behind the \"finished\" check; the tests pass (42 of 42). \u2713 ")
    tool_result = ("#include \"engine/agent_loop.h\"\n\nnamespace tolva {\n\nvoid AgentLoop::resetAfterSuccess() "
                   "{\n\tif (!stream_.finished()) {\n\t\treturn;\n\t}\n\tretries_ = 0;\n\tlog(\"reset \\\"%s\\\"\", "
                   "name_);\n}\n\n} // namespace tolva\n") * 6
    arguments = json.dumps({"path": "src/engine/agent_loop.cpp", "line_range": [120, 180]}, separators=(",", ":"))
    stored = []
    previous = None
    last_tool = max((m for m in range(messages) if m % 4 == 3), default=-1)
    for m in range(messages):
        now += 1.337
        message = {"id": ident(), "timestamp": now, "isBranch": False, "children": []}
        if m == 0:
            message.update(role="system", content="You are a careful coding agent.")
        else:
            call_id = "toolu_%d_%d" % (index, m - m % 4 + 2)
            kind = m % 4
            if kind == 1:
                message.update(role="user", content=request)
            elif kind == 2:
                message.update(role="assistant", content="",
                               toolCalls=[{"id": call_id, "name": "read_file", "arguments": arguments}])
            elif kind == 3:
                content = tool_result
                if marker and m == last_tool:
                    content = tool_result + "\n// " + marker + "\n"
                message.update(role="tool", content=content, toolCallId=call_id)
            else:
                message.update(role="assistant", content=answer, toolCalls=[])
        if previous is not None:
            message["parentMessageId"] = previous["id"]
            previous["children"].append(message["id"])
        stored.append(message)
        previous = message
    title = "Retry counter \u2014 Gespr\u00e4ch %d" % index
    return {"id": ident(), "title": title, "messages": stored, "createdAt": now - messages * 1.337,
            "updatedAt": now, "threads": [], "branches": [], "viewMode": "linear"}, now


def main():
    args = sys.argv[1:]
    marker = None
    if "--marker" in args:
        at = args.index("--marker")
        marker = args[at + 1]
        del args[at:at + 2]
    out, count, messages = args[0], int(args[1]), int(args[2])
    now = REFERENCE
    with open(out, "w", encoding="utf-8") as file:
        file.write("[")
        for c in range(count):
            if c:
                file.write(",")
            record, now = conversation(c, messages, now, marker if c == count - 1 else None)
            file.write(json.dumps(record, ensure_ascii=False, separators=(",", ":")))
        file.write("]")


if __name__ == "__main__":
    main()
