// The MCP SDK's client reaching the add-in's tool server through corvella_mcp_relay, as an agent
// does: it starts the relay as a standard-input MCP server.
//
//   node sdk_client.mjs <peers dir> <relay program> <pipe path>
//
// The token is CORVELLA_MCP_TOKEN of this process, handed on to the relay. Prints one JSON line:
// the server's identity, its tools, the answer to a call of the first tool with {"slide":"2"},
// and the answer to a call of a tool that is not there.
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const [peers, relay, pipe] = process.argv.slice(2);
const sdk = (file) =>
  import(pathToFileURL(path.join(peers, 'node_modules/@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Client } = await sdk('client/index.js');
const { StdioClientTransport } = await sdk('client/stdio.js');

const transport = new StdioClientTransport({
  command: relay,
  args: [pipe],
  env: { ...process.env },
  stderr: 'ignore',
});
const client = new Client({ name: 'sdk-peer', version: '1.0.0' });
await client.connect(transport);
const server = client.getServerVersion();
const { tools } = await client.listTools();
const called = await client.callTool({ name: tools[0].name, arguments: { slide: '2' } });
const missing = await client.callTool({ name: 'zoom', arguments: {} });
process.stdout.write(JSON.stringify({ server, tools, called, missing }) + '\n');
await client.close();
process.exit(0);
