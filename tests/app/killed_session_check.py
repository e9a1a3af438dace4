#!/usr/bin/env python3
"""Judges the files a killed session left: every JSON file of the program's
folders decodes, the conversations file holds every message the model server
received, and every conversation stored before the session is still there as it
was. Prints one word per fault found ("undecodable", "lost", "changed") and
nothing when there is none; exits 1 when it found one.

Usage: killed_session_check.py DATA_FOLDER CONFIG_FOLDER CONVERSATIONS BEFORE REQUESTS
BEFORE is the conversations file as it was before the session (it may be missing).
"""

import json
import os
import sys


def load(path):
    with open(path, encoding="utf-8") as file:
        return json.load(file)


def conversations_of(path):
    value = load(path)
    if not isinstance(value, list):
        raise ValueError("not a list of conversations")
    for conversation in value:
        if not isinstance(conversation.get("id"), str) or not isinstance(conversation.get("messages"), list):
            raise ValueError("a conversation without its id or messages")
        for message in conversation["messages"]:
            if not isinstance(message.get("role"), str) or not isinstance(message.get("content"), str):
                raise ValueError("a message without its role or content")
    return value


def main():
    data, config, conversations_path, before_path, requests_path = sys.argv[1:6]
    faults = []
    for folder in (data, config):
        for root, _, names in os.walk(folder):
            for name in names:
                if name.endswith(".json"):
                    try:
                        load(os.path.join(root, name))
                    except (OSError, ValueError) as error:
                        faults.append("undecodable")
                        print("undecodable %s: %s" % (os.path.join(root, name), error), file=sys.stderr)
    stored = []
    if os.path.exists(conversations_path):
        try:
            stored = conversations_of(conversations_path)
        except (OSError, ValueError) as error:
            faults.append("undecodable")
            print("undecodable conversations: %s" % error, file=sys.stderr)

    held = {(m["role"], m["content"]) for c in stored for m in c["messages"]}
    with open(requests_path, encoding="utf-8") as requests:
        for line in requests:
            for message in json.loads(line)["messages"]:
                if (message["role"], message["content"]) not in held:
                    faults.append("lost")
                    print("lost %s: %r" % (message["role"], message["content"][:80]), file=sys.stderr)
                    break

    if os.path.exists(before_path):
        after = {c["id"]: c for c in stored}
        for conversation in conversations_of(before_path):
            kept = after.get(conversation["id"])
            if kept is None or kept["messages"] != conversation["messages"] or kept["title"] != conversation["title"]:
                faults.append("changed")
                print("changed %s (%s)" % (conversation["id"], conversation.get("title")), file=sys.stderr)

    for fault in sorted(set(faults)):
        print(fault)
    sys.exit(1 if faults else 0)


if __name__ == "__main__":
    main()
