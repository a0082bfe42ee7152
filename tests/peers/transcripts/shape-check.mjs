// Checks a stand-in's transcript against the recorded transcript of the published program
// (both written by tap.mjs): everything the stand-in writes must be something the program writes.
//
//   node shape-check.mjs RECORDED.jsonl STAND-IN.jsonl [--unrecorded KIND]...
//
// A message's kind is its method (with a session event's type, a stream line's type and
// subtype, a control request's subtype), or for an answer the method of the request it answers.
// For every kind the stand-in writes: the recording must hold it (unless named by --unrecorded),
// and every field path of the stand-in's messages of that kind (with the JSON type at its end)
// must occur in the recording's messages of that kind. The kinds both write must come in an
// order the recording shows. Exits 1 and names each difference otherwise.
import fs from 'node:fs';

const [recordedPath, standInPath, ...rest] = process.argv.slice(2);
const unrecorded = new Set();
for (let at = 0; at < rest.length; at += 2) if (rest[at] === '--unrecorded') unrecorded.add(rest[at + 1]);

function load(file) {
  return fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
}

// The kind of each message the program wrote, in order, with the message.
function written(entries) {
  const asked = new Map(); // id -> method, of the requests we wrote
  const out = [];
  for (const { dir, message } of entries) {
    if (!message || typeof message !== 'object' || Array.isArray(message)) continue;
    if (dir === 'in') {
      if (message.method !== undefined && message.id !== undefined) asked.set(JSON.stringify(message.id), message.method);
      if (message.type === 'control_request') asked.set(JSON.stringify(message.request_id), `control ${message.request?.subtype}`);
      continue;
    }
    let kind;
    if (typeof message.method === 'string') {
      kind = message.method;
      if (message.method === 'session.event') kind += ` ${message.params?.event?.type}`;
    } else if (message.id !== undefined && ('result' in message || 'error' in message)) {
      kind = `reply ${asked.get(JSON.stringify(message.id)) ?? '?'}${'error' in message ? ' error' : ''}`;
    } else if (typeof message.type === 'string') {
      kind = `type ${message.type}`;
      if (message.subtype !== undefined) kind += `/${message.subtype}`;
      if (message.type === 'control_request') kind += ` ${message.request?.subtype}`;
      if (message.type === 'control_response') kind += ` ${asked.get(JSON.stringify(message.response?.request_id)) ?? message.response?.request_id}`;
      if (message.type === 'stream_event') kind += ` ${message.event?.type}`;
    } else continue;
    out.push({ kind, message });
  }
  return out;
}

function paths(value, prefix, into) {
  const type = value === null ? 'null' : Array.isArray(value) ? 'array' : typeof value;
  into.add(`${prefix}:${type}`);
  if (prefix.split('.').length > 8) return into;
  if (type === 'array') for (const item of value) paths(item, `${prefix}[]`, into);
  else if (type === 'object') for (const [key, item] of Object.entries(value)) paths(item, `${prefix}.${key}`, into);
  return into;
}

function byKind(list) {
  const kinds = new Map();
  for (const { kind, message } of list) {
    if (!kinds.has(kind)) kinds.set(kind, new Set());
    paths(message, '', kinds.get(kind));
  }
  return kinds;
}

const recorded = written(load(recordedPath));
const standIn = written(load(standInPath));
const recordedKinds = byKind(recorded);
const standInKinds = byKind(standIn);
const problems = [];
for (const [kind, shape] of standInKinds) {
  const known = recordedKinds.get(kind);
  if (!known) {
    if (!unrecorded.has(kind)) problems.push(`the stand-in writes ${kind}, which the program did not write`);
    continue;
  }
  for (const path of shape) if (!known.has(path)) problems.push(`${kind}: the stand-in writes ${path || '(top)'}, the program does not`);
}
// The order: the stand-in's kinds (those both write, repeats merged) are found one after
// another in the recording's.
const merged = (list) => list.map((entry) => entry.kind).filter((kind, at, all) => at === 0 || all[at - 1] !== kind);
const recordedOrder = merged(recorded);
let at = 0;
for (const kind of merged(standIn.filter((entry) => recordedKinds.has(entry.kind)))) {
  const found = recordedOrder.indexOf(kind, at);
  if (found < 0) {
    if (recordedOrder.indexOf(kind) < 0) continue;
    problems.push(`${kind} comes later in the program's transcript than the stand-in writes it`);
    continue;
  }
  at = found;
}
if (problems.length > 0) {
  for (const problem of problems) console.log(problem);
  process.exit(1);
}
console.log(`the stand-in follows the recording: ${standInKinds.size} kinds checked`);
