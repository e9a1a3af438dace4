// An MCP SDK client of the local server, reached through
// `socat - TCP:127.0.0.1:<port>`; its transport puts "auth_token" into the
// params of every message it sends (none when no token is given).
//
// usage: node mcp_sdk_local_client.mjs PORT TOKEN|- ROOT
// Prints one JSON object: the tool names listed and the text of each call, or
// {"refused": <message>} when the handshake fails.
import { Client } from "../peers/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StdioClientTransport } from "../peers/node_modules/@modelcontextprotocol/sdk/dist/esm/client/stdio.js";

const [port, token, root] = process.argv.slice(2);

class TokenTransport extends StdioClientTransport {
  async send(message) {
    if (token !== "-") {
      message = { ...message, params: { ...(message.params ?? {}), auth_token: token } };
    }
    return super.send(message);
  }
}

const transport = new TokenTransport({ command: "socat", args: ["-", `TCP:127.0.0.1:${port}`] });
const client = new Client({ name: "tolva-test", version: "1.0.0" });
const out = {};
try {
  await client.connect(transport, { timeout: 10000 });
} catch (error) {
  console.log(JSON.stringify({ refused: String(error.message ?? error) }));
  await transport.close();
  process.exit(0);
}
const text = async (name, args) => {
  const result = await client.callTool({ name, arguments: args });
  return { isError: result.isError, text: result.content.map((block) => block.text).join("\n") };
};
out.tools = (await client.listTools()).tools.map((tool) => tool.name);
out.write = await text("write_file", { path: `${root}/sdk.txt`, content: "one two one" });
out.edit = await text("edit_file", { path: `${root}/sdk.txt`, old_text: "one", new_text: "1" });
out.read = await text("read_file", { path: `${root}/sdk.txt` });
out.up = await text("read_file", { path: `${root}/../outside.txt` });
out.link = await text("write_file", { path: `${root}/link-out`, content: "planted" });
out.home = await text("list_directory", { path: "~" });
out.file = await text("read_url", { url: `file://${root}/sdk.txt` });
console.log(JSON.stringify(out));
await client.close();
