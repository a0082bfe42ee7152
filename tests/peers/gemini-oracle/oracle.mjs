// Reads recorded generateContent replies with the `@google/genai` client, as an oracle for our
// own reader.
//
//   node oracle.mjs BASE_URL COUNT
//
// BASE_URL is the loopback mock provider (tests/peers/mock-provider), which serves one scripted
// reply per request in order. COUNT streamed requests are made; the chunks of each are gathered
// into the answer text, the thought text, the function calls, the last finish reason and the
// prompt's block reason. Prints one JSON line per request, in order:
//
//   {"ok": true, "result": {"text": ..., "thoughts": ..., "calls": [...], "finish": ..., "block": ...}}
//   {"ok": false, "error": "<the client's error text>"}
import { GoogleGenAI } from '@google/genai';

const [baseUrl, countText] = process.argv.slice(2);
const count = Number.parseInt(countText ?? '', 10);
if (!baseUrl || !(count >= 0)) {
  console.error('usage: node oracle.mjs BASE_URL COUNT');
  process.exit(2);
}

const client = new GoogleGenAI({ apiKey: 'g-oracle', httpOptions: { baseUrl, apiVersion: 'v1beta', timeout: 10_000 } });

for (let i = 0; i < count; i += 1) {
  let line;
  try {
    const stream = await client.models.generateContentStream({ model: 'gemini-oracle', contents: 'hi' });
    const result = { text: '', thoughts: '', calls: [], finish: null, block: null };
    for await (const chunk of stream) {
      if (chunk.promptFeedback?.blockReason) result.block = chunk.promptFeedback.blockReason;
      const candidate = chunk.candidates?.[0];
      if (candidate?.finishReason) result.finish = candidate.finishReason;
      for (const part of candidate?.content?.parts ?? []) {
        if (typeof part.text === 'string') {
          if (part.thought) result.thoughts += part.text;
          else result.text += part.text;
        }
        if (part.functionCall) result.calls.push({ name: part.functionCall.name, args: part.functionCall.args ?? {} });
      }
    }
    line = { ok: true, result };
  } catch (error) {
    line = { ok: false, error: String(error?.message ?? error) };
  }
  process.stdout.write(`${JSON.stringify(line)}\n`);
}
