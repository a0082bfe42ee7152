// Reads recorded provider replies with the official `openai` client, as an oracle for our own
// readers.
//
//   node oracle.mjs BASE_URL WIRE...
//
// BASE_URL is the loopback mock provider (tests/peers/mock-provider), which serves one scripted
// reply per request in order. Each WIRE is "chat" or "responses": one request of that wire,
// read with `chat.completions.stream(...).finalChatCompletion()` or
// `responses.stream(...).finalResponse()`. Prints one JSON line per request, in order:
//
//   {"ok": true, "result": <the client's final object>}
//   {"ok": false, "error": "<the client's error text>"}
//
// The client hands back a Responses reply that ended as "failed" as a response rather than
// throwing; it is printed as refused, with the response's error message and the response.
import OpenAI from 'openai';

const [baseURL, ...wires] = process.argv.slice(2);
if (!baseURL) {
  console.error('usage: node oracle.mjs BASE_URL (chat|responses)...');
  process.exit(2);
}

const client = new OpenAI({ baseURL, apiKey: 'sk-oracle', maxRetries: 0, timeout: 10_000 });

async function readOne(wire) {
  if (wire === 'chat') {
    const stream = client.chat.completions.stream({
      model: 'm-oracle',
      messages: [{ role: 'user', content: 'hi' }],
    });
    return stream.finalChatCompletion();
  }
  if (wire === 'responses') {
    const stream = client.responses.stream({ model: 'm-oracle', input: 'hi' });
    return stream.finalResponse();
  }
  throw new Error(`unknown wire: ${wire}`);
}

for (const wire of wires) {
  let line;
  try {
    const result = await readOne(wire);
    if (result?.status === 'failed') {
      line = { ok: false, error: String(result.error?.message ?? 'failed'), result };
    } else {
      line = { ok: true, result };
    }
  } catch (error) {
    line = { ok: false, error: String(error?.message ?? error) };
  }
  process.stdout.write(`${JSON.stringify(line)}\n`);
}
