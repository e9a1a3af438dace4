"""What the loopback model servers of the app scripts share: the local model's
name, a streamed chat-completions event, the JSON replies and model discovery,
and serving one handler on both loopback addresses."""

import http.server
import json
import socket
import threading

MODEL = "local-coder:7b"


def chunk_event(delta, finish=None):
    """One streamed chat-completions event."""
    body = {
        "id": "chatcmpl-1",
        "object": "chat.completion.chunk",
        "model": MODEL,
        "choices": [{"index": 0, "delta": delta, "finish_reason": finish}],
    }
    return "data: " + json.dumps(body) + "\n\n"


class JsonHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def send_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def answer_model_info(self, context_length=32768):
        """The local server's answer to /api/show: a tool-taking model."""
        self.send_json(200, {"model_info": {"qwen2.context_length": context_length},
                             "capabilities": ["completion", "tools"]})

    def chat_request(self, context_length=32768):
        """The posted chat request, decoded; None once another path is answered
        (the model's details, or not found)."""
        raw = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        if self.path == "/api/show":
            self.answer_model_info(context_length)
            return None
        if self.path != "/v1/chat/completions":
            self.send_json(404, {"error": "not found"})
            return None
        return json.loads(raw or b"{}")

    def send_events(self, events):
        """A streamed answer of `events` (texts), each flushed as it is written."""
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()
        for event in events:
            data = event.encode()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    def answer_discovery(self):
        """The local server's list of models, or not found for another path."""
        if self.path == "/api/tags":
            self.send_json(200, {"models": [{"name": MODEL}]})
        else:
            self.send_json(404, {"error": "not found"})


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


class Server6(Server):
    address_family = socket.AF_INET6


def serve(handler, port, **attributes):
    """Serves `handler` on `port` of both loopback addresses ("localhost" may be
    tried as ::1 or as 127.0.0.1), each server given `attributes`; says
    "listening" and serves until killed."""
    servers = [Server(("127.0.0.1", port), handler)]
    try:
        servers.append(Server6(("::1", port), handler))
    except OSError:
        pass
    for server in servers:
        for name, value in attributes.items():
            setattr(server, name, value)
        threading.Thread(target=server.serve_forever, daemon=True).start()
    print("listening", flush=True)
    threading.Event().wait()
