// Shortens a transcript of tap.mjs for keeping as a fixture: of our own messages only what names
// them (id, method, type, request_id, request.subtype) is kept, and every text of the program's
// longer than 160 characters is cut there.
//
//   node trim.mjs TRANSCRIPT.jsonl > FIXTURE.jsonl
import fs from 'node:fs';

const cut = (value) => {
  if (typeof value === 'string') return value.length > 160 ? `${value.slice(0, 160)}…` : value;
  if (Array.isArray(value)) return value.map(cut);
  if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, cut(v)]));
  return value;
};
for (const line of fs.readFileSync(process.argv[2], 'utf8').split('\n').filter(Boolean)) {
  const { dir, message } = JSON.parse(line);
  let kept = message;
  if (dir === 'in' && message && typeof message === 'object') {
    kept = {};
    for (const key of ['id', 'method', 'type', 'request_id']) if (key in message) kept[key] = message[key];
    if (message.request?.subtype !== undefined) kept.request = { subtype: message.request.subtype };
  } else {
    kept = cut(message);
  }
  process.stdout.write(`${JSON.stringify({ dir, message: kept })}\n`);
}
