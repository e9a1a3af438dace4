// mcp_websocket_server.cjs: an MCP server (the SDK's) on one WebSocket, for the
// client's tests. Run with NODE_PATH pointing at tests/peers/node_modules; it
// listens on a free loopback port and prints it as its first line.
//
// Tools:
//   wait {tag}  answers once calls with both tags "first" and "second" have
//               come, "second" first, so replies leave in reverse order
//   hang        never answers; when two hang calls wait, the server drops the
//               socket without a close frame
const { WebSocketServer } = require("ws");
const { Server } = require("@modelcontextprotocol/sdk/server/index.js");
const { CallToolRequestSchema, ListToolsRequestSchema } = require("@modelcontextprotocol/sdk/types.js");

class WebSocketTransport {
  constructor(socket) {
    this.socket = socket;
  }
  async start() {
    this.socket.on("message", (data) => this.onmessage?.(JSON.parse(data.toString())));
    this.socket.on("close", () => this.onclose?.());
  }
  async send(message) {
    this.socket.send(JSON.stringify(message));
  }
  async close() {
    this.socket.close();
  }
}

const wss = new WebSocketServer({ host: "127.0.0.1", port: 0 });
wss.on("listening", () => console.log(String(wss.address().port)));
wss.on("connection", async (socket) => {
  const server = new Server({ name: "ws-test", version: "1.0.0" }, { capabilities: { tools: {} } });
  let releaseFirst;
  const firstMayAnswer = new Promise((resolve) => (releaseFirst = resolve));
  let hanging = 0;
  server.setRequestHandler(ListToolsRequestSchema, async () => ({
    tools: [
      { name: "wait", inputSchema: { type: "object", properties: { tag: { type: "string" } } } },
      { name: "hang", inputSchema: { type: "object" } },
    ],
  }));
  server.setRequestHandler(CallToolRequestSchema, async (request) => {
    if (request.params.name === "hang") {
      hanging += 1;
      if (hanging === 2) setTimeout(() => socket.terminate(), 50);
      return new Promise(() => {});
    }
    const tag = request.params.arguments?.tag;
    if (tag === "first") await firstMayAnswer;
    else setTimeout(releaseFirst, 50);
    return { content: [{ type: "text", text: "answer " + tag }] };
  });
  await server.connect(new WebSocketTransport(socket));
});
