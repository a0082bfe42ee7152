// Reads recorded Messages replies with the official `@anthropic-ai/sdk` client, as an oracle for
// our own reader.
//
//   node oracle.mjs BASE_URL COUNT
//
// BASE_URL is the loopback mock provider (tests/peers/mock-provider), which serves one scripted
// reply per request in order. COUNT requests are made, each read with
// `messages.stream(...).finalMessage()`. Prints one JSON line per request, in order:
//
//   {"ok": true, "result": <the client's final message>}
//   {"ok": false, "error": "<the client's error text>"}
import Anthropic from '@anthropic-ai/sdk';

const [baseURL, countText] = process.argv.slice(2);
const count = Number.parseInt(countText ?? '', 10);
if (!baseURL || !(count >= 0)) {
  console.error('usage: node oracle.mjs BASE_URL COUNT');
  process.exit(2);
}

const client = new Anthropic({ baseURL, apiKey: 'sk-oracle', maxRetries: 0, timeout: 10_000 });

for (let i = 0; i < count; i += 1) {
  let line;
  try {
    const stream = client.messages.stream({
      model: 'claude-oracle',
      max_tokens: 1024,
      messages: [{ role: 'user', content: 'hi' }],
    });
    line = { ok: true, result: await stream.finalMessage() };
  } catch (error) {
    line = { ok: false, error: String(error?.message ?? error) };
  }
  process.stdout.write(`${JSON.stringify(line)}\n`);
}
