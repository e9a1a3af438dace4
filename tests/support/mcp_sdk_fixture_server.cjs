// mcp_sdk_fixture_server.cjs: an MCP server made with the SDK, over Streamable
// HTTP at /mcp with sessions, for the client's tests. Run with NODE_PATH
// pointing at tests/peers/node_modules; it listens on a free loopback port and
// prints it as its first line.
//
// Tools:
//   grow  adds the tool "grown" and tells its clients the tool list changed
//   log   sends a log message at level warning ("fixture log")
//   fail  answers with a failed result (isError)
//   drop  answers, then forgets the session, as a restarted server would
//   hello answers "hello"
//
// With REQUIRED_HEADERS set to a JSON object of header names (lower case) and
// values, every request lacking one of them is refused with 401.
const http = require("http");
const { randomUUID } = require("crypto");
const { Server } = require("@modelcontextprotocol/sdk/server/index.js");
const { StreamableHTTPServerTransport } = require("@modelcontextprotocol/sdk/server/streamableHttp.js");
const { CallToolRequestSchema, ListToolsRequestSchema, isInitializeRequest } = require("@modelcontextprotocol/sdk/types.js");

const sessions = new Map();
let grown = false;
const servers = new Set();

function makeServer() {
  const server = new Server({ name: "sdk-fixture", version: "1.0.0" },
                            { capabilities: { tools: { listChanged: true }, logging: {} } });
  const names = () => ["grow", "log", "fail", "drop", "hello"].concat(grown ? ["grown"] : []);
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: names().map((name) => ({ name, inputSchema: { type: "object" } })),
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request, extra) => {
    const name = request.params.name;
    if (name === "grow") {
      grown = true;
      for (const s of servers) {
        s.sendToolListChanged().catch(() => {});
      }
      return { content: [{ type: "text", text: "grown" }] };
    }
    if (name === "log") {
      await server.sendLoggingMessage({ level: "warning", data: "fixture log" }, extra.sessionId);
      return { content: [{ type: "text", text: "logged" }] };
    }
    if (name === "fail") {
      return { content: [{ type: "text", text: "it failed" }], isError: true };
    }
    if (name === "drop") {
      setTimeout(() => sessions.delete(extra.sessionId), 0);
      return { content: [{ type: "text", text: "dropped" }] };
    }
    return { content: [{ type: "text", text: "hello" }] };
  });
  return server;
}

const required = JSON.parse(process.env.REQUIRED_HEADERS || "{}");

const listener = http.createServer(async (req, res) => {
  if (Object.entries(required).some(([name, value]) => req.headers[name] !== value)) {
    res.writeHead(401, { "Content-Type": "application/json" });
    res.end(JSON.stringify({ jsonrpc: "2.0", error: { code: -32001, message: "Unauthorized" }, id: null }));
    return;
  }
  let body = "";
  req.on("data", (chunk) => (body += chunk));
  await new Promise((resolve) => req.on("end", resolve));
  const parsed = body ? JSON.parse(body) : undefined;
  const id = req.headers["mcp-session-id"];
  let transport = id ? sessions.get(id) : undefined;
  if (!transport) {
    if (req.method === "POST" && !id && isInitializeRequest(parsed)) {
      const server = makeServer();
      servers.add(server);
      transport = new StreamableHTTPServerTransport({
        sessionIdGenerator: () => randomUUID(),
        onsessioninitialized: (sessionId) => sessions.set(sessionId, transport),
      });
      await server.connect(transport);
    } else {
      res.writeHead(id ? 404 : 400, { "Content-Type": "application/json" });
      res.end(JSON.stringify({ jsonrpc: "2.0", error: { code: -32001, message: "Session not found" }, id: null }));
      return;
    }
  }
  await transport.handleRequest(req, res, parsed);
});
listener.listen(0, "127.0.0.1", () => console.log(String(listener.address().port)));
