// An MCP SDK client of the local server over its Streamable HTTP endpoint, the
// token sent as the SDK sends any configured header.
//
// usage: node mcp_sdk_local_client.mjs URL TOKEN|- ROOT
// Prints one JSON object: the tool names listed and the text of each call, or
// {"refused": <message>} when the handshake fails.
import { Client } from "../peers/node_modules/@modelcontextprotocol/sdk/dist/esm/client/index.js";
import { StreamableHTTPClientTransport } from "../peers/node_modules/@modelcontextprotocol/sdk/dist/esm/client/streamableHttp.js";

const [url, token, root] = process.argv.slice(2);

const headers = token === "-" ? {} : { Authorization: `Bearer ${token}` };
const transport = new StreamableHTTPClientTransport(new URL(url), { requestInit: { headers } });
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
out.session = transport.sessionId ?? null;
out.tools = (await client.listTools()).tools.map((tool) => tool.name);
out.ping = await client.ping();
out.write = await text("write_file", { path: `${root}/sdk.txt`, content: "one two one" });
out.edit = await text("edit_file", { path: "sdk.txt", old_text: "one", new_text: "1" });
out.read = await text("read_file", { path: `${root}/sdk.txt` });
out.up = await text("read_file", { path: `${root}/../outside.txt` });
out.link = await text("write_file", { path: `${root}/link-out`, content: "planted" });
out.home = await text("list_directory", { path: "~" });
out.file = await text("read_url", { url: `file://${root}/sdk.txt` });
await transport.terminateSession();
console.log(JSON.stringify(out));
await client.close();
