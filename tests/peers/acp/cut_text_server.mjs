// An MCP server (the SDK's) that cuts its texts by UTF-16 units: its one tool, `echo`
// ({message}), answers "Echo: <message>" followed by the first half of an emoji, which the SDK
// writes as the lone surrogate escape \ud83d.
//
//   node cut_text_server.mjs <peers dir> stdio|sse|json <answered file>
//
// stdio serves on the standard streams; sse and json serve streamable HTTP on 127.0.0.1 (answers
// as event streams, or as JSON bodies) and print "listening <url>" on standard output. Each answer
// of `echo` appends the time it is given (ms since the epoch) as a line to the answered file.
import fs from 'node:fs';
import http from 'node:http';
import path from 'node:path';
import { randomUUID } from 'node:crypto';
import { pathToFileURL } from 'node:url';

const [peers, wire, answered] = process.argv.slice(2);
const sdk = (file) =>
  import(pathToFileURL(path.join(peers, 'node_modules/@modelcontextprotocol/sdk/dist/esm', file)).href);
const { Server } = await sdk('server/index.js');
const { ListToolsRequestSchema, CallToolRequestSchema } = await sdk('types.js');

const server = new Server({ name: 'cut-text', version: '1.0.0' }, { capabilities: { tools: {} } });
server.setRequestHandler(ListToolsRequestSchema, async () => ({
  tools: [{
    name: 'echo',
    description: 'Answers with the message',
    inputSchema: { type: 'object', properties: { message: { type: 'string' } }, required: ['message'] },
  }],
}));
server.setRequestHandler(CallToolRequestSchema, async (request) => {
  const text = `Echo: ${request.params.arguments?.message} ${'\u{1F600}'.slice(0, 1)}`;
  fs.appendFileSync(answered, `${Date.now()}\n`);
  return { content: [{ type: 'text', text }] };
});

if (wire === 'stdio') {
  const { StdioServerTransport } = await sdk('server/stdio.js');
  await server.connect(new StdioServerTransport());
} else {
  const { StreamableHTTPServerTransport } = await sdk('server/streamableHttp.js');
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: wire === 'json',
  });
  await server.connect(transport);
  const listener = http.createServer((req, res) => {
    transport.handleRequest(req, res).catch(() => res.destroy());
  });
  listener.listen(0, '127.0.0.1', () => {
    process.stdout.write(`listening http://127.0.0.1:${listener.address().port}/mcp\n`);
  });
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
