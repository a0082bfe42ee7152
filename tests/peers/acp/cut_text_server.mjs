// An MCP server (the SDK's) that cuts its texts by UTF-16 units: its one tool, `echo`
// ({message}), answers "Echo: <message>" followed by the first half of an emoji, which the SDK
// writes as the lone surrogate escape \ud83d. Asked for the message "damage tru" or
// "damage ff", it writes its answer's one content part as the bare word `tru` or a raw 0xff byte
// instead (spaces after it keep the answer's length), so that the line cannot be read and its id
// comes after the damage: {"result":{"content":[tru    ]},"jsonrpc":"2.0","id":N}.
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
  const message = request.params.arguments?.message;
  fs.appendFileSync(answered, `${Date.now()}\n`);
  if (message?.startsWith('damage ')) return { content: [{ type: 'text', text: `@@${message}@@` }] };
  if (message === 'raw') return { content: [{ type: 'text', text: 'Raw @@raw@@' }] };
  const text = `Echo: ${message} ${'\u{1F600}'.slice(0, 1)}`;
  return { content: [{ type: 'text', text }] };
});

// The bytes as written, with a damaged answer's content part in place of its marker.
const damages = [
  ['{"type":"text","text":"@@damage tru@@"}', Buffer.from('tru')],
  ['{"type":"text","text":"@@damage ff@@"}', Buffer.from([0xff])],
  ['@@raw@@', Buffer.from([0xff])],  // a raw byte of another encoding inside the text
];
function damaged(chunk, encoding) {
  let bytes = Buffer.isBuffer(chunk) ? chunk : Buffer.from(chunk, typeof encoding === 'string' ? encoding : 'utf8');
  for (const [text, raw] of damages) {
    const marker = Buffer.from(text);
    for (let at = bytes.indexOf(marker); at >= 0; at = bytes.indexOf(marker)) {
      // Of the marker's length (spaces after the damage), so that a body's declared length holds.
      const padding = Buffer.alloc(marker.length - raw.length, 0x20);
      bytes = Buffer.concat([bytes.subarray(0, at), raw, padding, bytes.subarray(at + marker.length)]);
    }
  }
  return bytes;
}
function writingDamaged(stream) {
  const write = stream.write.bind(stream);
  stream.write = (chunk, encoding, done) => write(damaged(chunk, encoding), typeof encoding === 'function' ? encoding : done);
  if (stream.end) {
    const end = stream.end.bind(stream);
    stream.end = (chunk, encoding, done) => {
      if (chunk === undefined || typeof chunk === 'function') return end(chunk);
      return end(damaged(chunk, encoding), typeof encoding === 'function' ? encoding : done);
    };
  }
}

if (wire === 'stdio') {
  const { StdioServerTransport } = await sdk('server/stdio.js');
  writingDamaged(process.stdout);
  await server.connect(new StdioServerTransport());
} else {
  const { StreamableHTTPServerTransport } = await sdk('server/streamableHttp.js');
  const transport = new StreamableHTTPServerTransport({
    sessionIdGenerator: () => randomUUID(),
    enableJsonResponse: wire === 'json',
  });
  await server.connect(transport);
  const listener = http.createServer((req, res) => {
    writingDamaged(res);
    transport.handleRequest(req, res).catch(() => res.destroy());
  });
  listener.listen(0, '127.0.0.1', () => {
    process.stdout.write(`listening http://127.0.0.1:${listener.address().port}/mcp\n`);
  });
  process.stdin.on('end', () => process.exit(0));
  process.stdin.resume();
}
