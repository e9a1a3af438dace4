#!/usr/bin/env python3
"""Puts a bearer token on every request to one HTTP server, for a client that has
no way to send a header of its own (the MCP conformance suite's server runs).

usage: mcp_bearer_proxy.py TARGET_PORT TOKEN
Listens on a free port of 127.0.0.1 and prints it as one line. Each request is
sent on to 127.0.0.1:TARGET_PORT as it came (its Host and Origin included) with
`Authorization: Bearer TOKEN` added; the answer comes back whole. Runs until it
is killed or its standard input closes.
"""
import http.client
import http.server
import sys
import threading

HOP_BY_HOP = {"connection", "keep-alive", "transfer-encoding", "te", "trailer", "upgrade",
              "proxy-authorization", "proxy-authenticate"}


def make_handler(target_port, token):
    class Forward(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def forward(self):
            length = int(self.headers.get("Content-Length", "0") or "0")
            body = self.rfile.read(length) if length else None
            upstream = http.client.HTTPConnection("127.0.0.1", target_port, timeout=60)
            upstream.putrequest(self.command, self.path, skip_host=True, skip_accept_encoding=True)
            for name, value in self.headers.items():
                if name.lower() not in HOP_BY_HOP and name.lower() != "authorization":
                    upstream.putheader(name, value)
            upstream.putheader("Authorization", "Bearer " + token)
            upstream.endheaders(body)
            answer = upstream.getresponse()
            data = answer.read()
            self.send_response_only(answer.status, answer.reason)
            for name, value in answer.getheaders():
                if name.lower() not in HOP_BY_HOP and name.lower() != "content-length":
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            upstream.close()

        do_GET = do_POST = do_DELETE = do_PUT = do_OPTIONS = forward

    return Forward


def main():
    target_port, token = int(sys.argv[1]), sys.argv[2]
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(target_port, token))
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    sys.stdin.read()
    server.shutdown()


if __name__ == "__main__":
    main()
