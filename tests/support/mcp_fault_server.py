#!/usr/bin/env python3
"""mcp_fault_server.py MODE [LOG]

A small MCP server on standard input and output that misbehaves in one chosen
way, for the client's tests. It answers initialize, tools/list (the tools
"echo" and "env") and tools/call; MODE decides how. Every line it reads is
appended to LOG when one is given, so a test can see what the client wrote and
what it answered to the server's own requests.

Modes:
  normal            answers plainly
  silent            says so on standard error, then reads everything and
                    answers nothing
  exit-mid-reply    writes half of the tools/call reply and exits
  one-byte          writes every reply one byte at a time
  notify-and-reply  writes a notification and the reply in one write
  stderr-flood      writes 1 MB to standard error before each reply
  wrong-id          answers tools/call first under another id, then its own
  ask-client        before answering tools/call, asks the client ping,
                    roots/list and sampling/createMessage and reports the
                    answers as the tool's text
  silent-call       answers everything but tools/call
  silent-call-child like silent-call, and first starts a child of its own
                    that lives on ("child N" in LOG)
  deaf              closes its standard input and output after tools/list
                    and lives on for a while
  stubborn          answers plainly and ignores SIGTERM
  odd-tools         lists, beside "echo", tools whose names no provider
                    takes as they are (a space, a dot, a slash, 100
                    characters) and one whose input schema gives a list of
                    types; a call of any answers "unknown tool <name>"
  paged             lists 7 tools, 5 resources and 4 prompts a few to a
                    page, the first cursor the empty text
  repeat-cursor     like paged, but every page names the same next cursor
  endless-cursor    like paged, but every page names a new next cursor and
                    holds one more copy of the last item, without end
  chatty            on tools/call reports progress on the call's token, logs
                    a warning, then tells that its tool list changed: from
                    then on it lists "added" too
  huge-line         answers tools/call with one line of 300 MiB
  stderr-lines      writes 250 numbered lines to standard error at start
  failing           answers every tools/call with a failed result (isError)

The first line written to LOG is "pid N".
"""
import json
import os
import sys

MODE = sys.argv[1] if len(sys.argv) > 1 else "normal"
LOG = sys.argv[2] if len(sys.argv) > 2 else None

out = sys.stdout.buffer


def log(line):
    if LOG:
        with open(LOG, "ab") as f:
            f.write(line.rstrip(b"\n") + b"\n")


def write(data, one_byte=False):
    if one_byte:
        for i in range(len(data)):
            out.write(data[i:i + 1])
            out.flush()
    else:
        out.write(data)
        out.flush()


def message(obj):
    return json.dumps(obj, separators=(",", ":")).encode() + b"\n"


def reply(request_id, result):
    return message({"jsonrpc": "2.0", "id": request_id, "result": result})


TOOLS = [
    {"name": "echo", "description": "Echoes its text",
     "inputSchema": {"type": "object", "properties": {"text": {"type": "string"}}, "required": ["text"]}},
    {"name": "env", "description": "Its environment, one NAME=value line each"},
]

PAGED = {
    "tools": [{"name": "t%d" % i, "inputSchema": {"type": "object"}} for i in range(7)],
    "resources": [{"uri": "file:///r%d" % i, "name": "r%d" % i} for i in range(5)],
    "prompts": [{"name": "p%d" % i} for i in range(4)],
}
PAGE_SIZE = {"tools": 3, "resources": 2, "prompts": 3}


def page(key, cursor):
    """One page of a paged list: cursors are "" for page 2, then "page-N"."""
    items = PAGED[key]
    size = PAGE_SIZE[key]
    if MODE == "repeat-cursor":
        return {key: items[:size], "nextCursor": "again"}
    number = 0 if cursor is None else (1 if cursor == "" else int(cursor.split("-")[1]))
    if MODE == "endless-cursor":
        return {key: items[:1], "nextCursor": "page-%d" % (number + 1)}
    result = {key: items[number * size:(number + 1) * size]}
    if (number + 1) * size < len(items):
        result["nextCursor"] = "" if number == 0 else "page-%d" % (number + 1)
    return result


changed = [False]
asked = {}
next_question = [1000]


def read_line():
    line = sys.stdin.buffer.readline()
    if line:
        log(line)
    return line


def ask(method):
    """Sends a request of the server's own and waits for the client's answer."""
    question = next_question[0]
    next_question[0] += 1
    write(message({"jsonrpc": "2.0", "id": question, "method": method, "params": {}}))
    while True:
        line = read_line()
        if not line:
            sys.exit(0)
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        if msg.get("id") == question and "method" not in msg:
            return msg


def tool_text(name, arguments):
    if name == "echo":
        return "Echo: " + str(arguments.get("text", ""))
    if name == "env":
        return "\n".join(f"{k}={v}" for k, v in sorted(os.environ.items()))
    if name == "big":
        return "x" * int(os.environ.get("BIG_REPLY_BYTES", 5 * 1024 * 1024))
    return "unknown tool " + name


def answer(msg):
    method = msg.get("method")
    request_id = msg.get("id")
    if request_id is None:
        return  # a notification
    if MODE == "silent" or (MODE.startswith("silent-call") and method == "tools/call"):
        return
    if MODE == "stderr-flood":
        sys.stderr.write("e" * (1024 * 1024))
        sys.stderr.flush()
    if method == "initialize":
        capabilities = {"tools": {}}
        if MODE.endswith(("paged", "-cursor")):
            capabilities.update({"resources": {}, "prompts": {}})
        data = reply(request_id, {"protocolVersion": "2024-11-05", "capabilities": capabilities,
                                  "serverInfo": {"name": "fault-" + MODE, "version": "1.0"}})
    elif method in ("tools/list", "resources/list", "prompts/list") and MODE.endswith(("paged", "-cursor")):
        key = method.split("/")[0]
        data = reply(request_id, page(key, (msg.get("params") or {}).get("cursor")))
    elif method == "tools/list":
        tools = TOOLS + ([{"name": "added"}] if changed[0] else [])
        if MODE == "odd-tools":
            tools = TOOLS + [{"name": "has space"}, {"name": "a.b"}, {"name": "ns/tool"}, {"name": "x" * 100},
                             {"name": "typed", "inputSchema": {"type": ["object", "null"]}}, {"name": "last-ok"}]
        data = reply(request_id, {"tools": tools})
        if MODE == "deaf":
            write(data)
            os.close(0)
            os.close(1)
            import time
            time.sleep(5)
            os._exit(0)
    elif method == "tools/call":
        params = msg.get("params") or {}
        if MODE == "ask-client":
            answers = {m: ask(m) for m in ("ping", "roots/list", "sampling/createMessage")}
            text = json.dumps(answers, sort_keys=True, separators=(",", ":"))
        elif MODE == "huge-line":
            write(b'{"jsonrpc":"2.0","id":%d,"result":{"content":[{"type":"text","text":"' % request_id)
            chunk = b"x" * (1024 * 1024)
            for _ in range(300):
                try:
                    write(chunk)
                except BrokenPipeError:
                    os._exit(0)
            return
        elif MODE == "chatty":
            token = (params.get("_meta") or {}).get("progressToken")
            write(message({"jsonrpc": "2.0", "method": "notifications/progress",
                           "params": {"progressToken": token, "progress": 1, "total": 2, "message": "half"}}))
            write(message({"jsonrpc": "2.0", "method": "notifications/message",
                           "params": {"level": "warning", "logger": "work", "data": {"step": 1}}}))
            changed[0] = True
            write(message({"jsonrpc": "2.0", "method": "notifications/tools/list_changed"}))
            text = tool_text(params.get("name"), params.get("arguments") or {})
        else:
            text = tool_text(params.get("name"), params.get("arguments") or {})
        data = reply(request_id, {"content": [{"type": "text", "text": text}], "isError": MODE == "failing"})
        if MODE == "exit-mid-reply":
            write(data[: len(data) // 2])
            os._exit(0)
        if MODE == "wrong-id":
            write(reply(request_id + 100, {"content": [{"type": "text", "text": "not yours"}]}))
        if MODE == "notify-and-reply":
            data = message({"jsonrpc": "2.0", "method": "notifications/message",
                            "params": {"level": "info", "data": "working"}}) + data
        if MODE == "big-reply" or params.get("name") == "big":
            for i in range(0, len(data), 4096):
                write(data[i:i + 4096])
            return
    else:
        data = message({"jsonrpc": "2.0", "id": request_id, "error": {"code": -32601, "message": "no " + str(method)}})
    write(data, one_byte=(MODE == "one-byte"))


def main():
    if MODE == "stubborn":
        import signal
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
    log(b"pid %d" % os.getpid())
    if MODE == "silent-call-child":
        import subprocess
        child = subprocess.Popen(["sleep", "600"], stdin=subprocess.DEVNULL)
        log(b"child %d" % child.pid)
    if MODE == "silent":
        sys.stderr.write("silent: reading everything, answering nothing\n")
        sys.stderr.flush()
    if MODE == "stderr-lines":
        for i in range(250):
            sys.stderr.write("line %d\n" % i)
        sys.stderr.flush()
    while True:
        line = read_line()
        if not line:
            if MODE == "stubborn":
                import time
                time.sleep(60)
            return
        try:
            msg = json.loads(line)
        except ValueError:
            continue
        if isinstance(msg, dict) and "method" in msg:
            answer(msg)


main()
