// What the editor-side tests share: the loopback model provider with a script of Responses
// streams, `corvella_gantry acp` in a private home and working folder, an editor on the ACP SDK
// over the program's standard streams, and a raw line client for messages the SDK would refuse
// to send.
//
// Paths come from the environment that CTest sets: CORVELLA_GANTRY (the program),
// CORVELLA_MCP_RELAY (the relay), CORVELLA_PEERS_DIR (tests/peers, with node_modules).
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { Readable, Writable } from 'node:stream';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
export const peersDir = process.env.CORVELLA_PEERS_DIR ?? path.resolve(here, '..');
export const gantryProgram = process.env.CORVELLA_GANTRY ?? '';
export const relayProgram = process.env.CORVELLA_MCP_RELAY ?? '';
export const acp = await import(
  pathToFileURL(path.join(peersDir, 'node_modules/@agentclientprotocol/sdk/dist/v1/stable/acp.js')).href);

export const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Waits until `check()` gives a truthy value, polling; throws `what` after `ms`.
export async function until(check, what, ms = 10_000) {
  const end = Date.now() + ms;
  for (;;) {
    const value = await check();
    if (value) return value;
    if (Date.now() > end) throw new Error(`timed out: ${what}`);
    await sleep(20);
  }
}

// A folder of the test's own, removed by `cleanup`.
export function tempFolder(prefix = 'gantry-acp-') {
  return fs.realpathSync(fs.mkdtempSync(path.join(os.tmpdir(), prefix)));
}

// ---- Folders that refuse writes ----------------------------------------------------------

export const inCi = process.env.CI === 'true';

// Every regular file below `folder`, at any depth (a folder that can't be read throws).
export function filesBelow(folder) {
  const files = [];
  const walk = (at) => {
    for (const entry of fs.readdirSync(at, { withFileTypes: true })) {
      const inner = path.join(at, entry.name);
      if (entry.isDirectory()) walk(inner);
      else if (entry.isFile()) files.push(inner);
    }
  };
  walk(folder);
  return files;
}

// Marks a folder and all in it immutable (writes refused even to root), or clears the mark.
export function immutable(folder, on) {
  execFileSync('chattr', ['-R', on ? '+i' : '-i', folder]);
}

function canMarkImmutable(root) {
  const probe = path.join(root, 'probe');
  fs.mkdirSync(probe);
  try {
    immutable(probe, true);
    immutable(probe, false);
    return true;
  } catch {
    return false;
  } finally {
    fs.rmSync(probe, { recursive: true, force: true });
  }
}

// Whether the test can go on: false (skipped) where folders cannot be marked immutable, which
// fails the test under CI.
export function immutableOrSkip(t, root) {
  if (canMarkImmutable(root)) return true;
  if (inCi) assert.fail('this user or file system cannot mark a folder immutable');
  t.skip('marking a folder immutable takes root on a file system that has the mark');
  return false;
}

// Fills the file system of `folder` to its last byte; the filler's path.
export function fill(folder) {
  const filler = path.join(folder, 'filler');
  const fd = fs.openSync(filler, 'w', 0o600);
  try {
    for (let size = 1 << 20; size >= 1; size = Math.floor(size / 2)) {
      const block = Buffer.alloc(size, 0x78);
      for (;;) {
        try {
          fs.writeSync(fd, block);
        } catch (error) {
          if (error.code !== 'ENOSPC') throw error;
          break;
        }
      }
    }
  } finally {
    fs.closeSync(fd);
  }
  return filler;
}

// ---- Generated runs ------------------------------------------------------------------------

// A small seeded generator (mulberry32) and the run's seed, printed so that a run repeats.
export function runSeed(what) {
  const given = process.env.CORVELLA_SEED;
  const seed = given ? Number(BigInt.asUintN(32, BigInt(given))) : Math.floor(Math.random() * 2 ** 32);
  console.log(`${what}: seed ${seed} (CORVELLA_SEED=${seed} repeats it)`);
  return seededRandom(seed);
}

// The generator of a seed (a fixed row's).
export function seededRandom(seed) {
  let state = seed >>> 0;
  return () => {
    state = (state + 0x6d2b79f5) >>> 0;
    let t = state;
    t = Math.imul(t ^ (t >>> 15), t | 1);
    t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
    return ((t ^ (t >>> 14)) >>> 0) / 2 ** 32;
  };
}
// How many generated cases a run makes: `wanted`, unless CORVELLA_GENERATED_CASES names a count.
export const generatedCases = (wanted) => Number(process.env.CORVELLA_GENERATED_CASES) || wanted;

// ---- The model provider -------------------------------------------------------------------

function delta(kind, itemId, index, text) {
  return { type: kind, item_id: itemId, output_index: index, content_index: 0, summary_index: 0, delta: text };
}

// One Responses stream: reasoning pieces (as summary deltas), then answer pieces, then a
// completed response with usage. `options` pass through to the mock (delay_ms, stall_after...).
export function textReply(id, pieces, { reasoning = [], usage = { input_tokens: 12, output_tokens: 3 }, ...options } = {}) {
  const events = [{ type: 'response.created', response: { id, status: 'in_progress', output: [] } }];
  let index = 0;
  if (reasoning.length > 0) {
    const rs = `rs_${id}`;
    events.push({ type: 'response.output_item.added', output_index: index, item: { id: rs, type: 'reasoning', summary: [] } });
    events.push({ type: 'response.reasoning_summary_part.added', item_id: rs, output_index: index, summary_index: 0, part: { type: 'summary_text', text: '' } });
    for (const piece of reasoning) events.push(delta('response.reasoning_summary_text.delta', rs, index, piece));
    events.push({ type: 'response.output_item.done', output_index: index, item: { id: rs, type: 'reasoning', summary: [{ type: 'summary_text', text: reasoning.join('') }] } });
    index += 1;
  }
  const msg = `msg_${id}`;
  const text = pieces.join('');
  events.push({ type: 'response.output_item.added', output_index: index, item: { id: msg, type: 'message', role: 'assistant', content: [] } });
  events.push({ type: 'response.content_part.added', item_id: msg, output_index: index, content_index: 0, part: { type: 'output_text', text: '', annotations: [] } });
  for (const piece of pieces) events.push(delta('response.output_text.delta', msg, index, piece));
  events.push({ type: 'response.output_item.done', output_index: index, item: { id: msg, type: 'message', role: 'assistant', status: 'completed', content: [{ type: 'output_text', text, annotations: [] }] } });
  events.push({ type: 'response.completed', response: { id, status: 'completed', usage } });
  return { route: '/v1/responses', events, ...options };
}

// One Responses stream whose only output is a call of the tool `name` with `args`.
export function callReply(id, name, args, callId = `call_${id}`) {
  const fc = `fc_${id}`;
  const text = JSON.stringify(args);
  return {
    route: '/v1/responses',
    events: [
      { type: 'response.created', response: { id, status: 'in_progress', output: [] } },
      { type: 'response.output_item.added', output_index: 0, item: { id: fc, type: 'function_call', call_id: callId, name, arguments: '' } },
      { type: 'response.function_call_arguments.delta', item_id: fc, output_index: 0, delta: text },
      { type: 'response.function_call_arguments.done', item_id: fc, output_index: 0, arguments: text },
      { type: 'response.output_item.done', output_index: 0, item: { id: fc, type: 'function_call', call_id: callId, name, arguments: text, status: 'completed' } },
      { type: 'response.completed', response: { id, status: 'completed', usage: { input_tokens: 20, output_tokens: 9 } } },
    ],
  };
}

// The mock provider on a script of replies; `log()` reads its request log (and the lines it
// writes when a client closes a stream early).
export async function startMock(replies, folder) {
  const script = path.join(folder, 'mock-script.json');
  const log = path.join(folder, 'mock-log.jsonl');
  fs.writeFileSync(script, JSON.stringify(replies));
  const child = spawn(process.execPath, [path.join(peersDir, 'mock-provider/server.mjs'), script, log], {
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  const port = await new Promise((resolve, reject) => {
    const lines = readline.createInterface({ input: child.stdout });
    lines.once('line', (line) => resolve(Number(line)));
    child.once('exit', () => reject(new Error('the mock provider ended before it listened')));
  });
  return {
    url: `http://127.0.0.1:${port}/v1/`,
    log: () => fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)),
    requests() { return this.log().filter((entry) => entry.method); },
    stop: () => { child.stdin.end(); child.kill(); },
  };
}

// ---- The program ---------------------------------------------------------------------------

export const models = JSON.stringify([{ id: 'm1', name: 'Gateway model' }]);

// Starts `corvella_gantry acp` with the home and working folder given, the gateway at `url`;
// `extraStdio` hands it further descriptors from 3 on (node's stdio entries after the third);
// `args` are the arguments before the command, `after` those after it (as an editor's "args"
// list them); `readStderr: false` leaves its standard error unread, as an editor that never
// drains it (the pipe fills).
export function startGantry({ home, cwd, url, env = {}, extraStdio = [], args = [], after = [], readStderr = true }) {
  if (!gantryProgram) throw new Error('CORVELLA_GANTRY names no program');
  const base = { ...process.env };
  for (const name of ['CORVELLA_PROVIDER', 'GANTRY_RUN', 'GANTRY_SESSION', 'GANTRY_START', 'GANTRY_DESCRIBE',
    'GANTRY_LAUNCHER', 'GANTRY_NOTICE', 'HTTP_PROXY', 'http_proxy', 'HTTPS_PROXY', 'https_proxy']) delete base[name];
  const child = spawn(gantryProgram, [...args, 'acp', ...after], {
    cwd,
    env: {
      ...base,
      GANTRY_HOME: home,
      CORVELLA_GATEWAY_URL: url ?? 'http://127.0.0.1:9/v1/',
      CORVELLA_MODELS: models,
      GANTRY_SECRET_GATEWAY_KEY: 'k',
      NO_PROXY: '127.0.0.1',
      ...env,
    },
    stdio: ['pipe', 'pipe', 'pipe', ...extraStdio],
  });
  child.stderrText = '';
  if (readStderr) {
    child.stderr.setEncoding('utf8');
    child.stderr.on('data', (text) => { child.stderrText += text; });
  }
  child.exited = new Promise((resolve) => child.once('exit', (code, signal) => resolve({ code, signal })));
  child.stdin.on('error', () => {});
  return child;
}

// Ends a program the test started: closes its input, then kills it if it lingers.
export async function stopGantry(child, ms = 5_000) {
  if (child.exitCode !== null || child.signalCode !== null) return child.exited;
  child.stdin.end();
  const timer = setTimeout(() => child.kill('SIGKILL'), ms);
  const result = await child.exited;
  clearTimeout(timer);
  return result;
}

// A home, a working folder, the mock on `replies` and a running program; `close()` ends all.
// `env` adds to the program's environment: an object, or a function of the started mock; `args`
// and `after` are the program's arguments before and after the command.
export async function world(replies = [], { env, extraStdio, args, after } = {}) {
  const root = tempFolder();
  const home = path.join(root, 'home');
  const cwd = path.join(root, 'work');
  fs.mkdirSync(home);
  fs.mkdirSync(cwd);
  const mock = await startMock(replies, root);
  // The environment may name the mock (a function of it), e.g. as another service's address.
  if (typeof env === 'function') env = env(mock);
  const child = startGantry({ home, cwd, url: mock.url, env, extraStdio, args, after });
  return {
    root, home, cwd, mock, child,
    // Starts the program again on the same home; `changes` may give it another environment.
    restart(changes = {}) {
      this.child = startGantry({ home, cwd, url: mock.url, env: { ...env, ...changes }, extraStdio, args, after });
      return this.child;
    },
    async close() {
      await stopGantry(this.child);
      mock.stop();
      fs.rmSync(root, { recursive: true, force: true });
    },
  };
}

// ---- Editors -------------------------------------------------------------------------------

// Raw JSON-RPC lines over the program's standard streams.
export function rawEditor(child) {
  const waiting = new Map();
  const notifications = [];
  const lines = readline.createInterface({ input: child.stdout });
  lines.on('line', (line) => {
    const message = JSON.parse(line);
    if (message.id !== undefined && message.method === undefined && waiting.has(JSON.stringify(message.id))) {
      const key = JSON.stringify(message.id);
      waiting.get(key)(message);
      waiting.delete(key);
    } else {
      notifications.push(message);
    }
  });
  let next = 1;
  return {
    notifications,
    send(text) { child.stdin.write(`${text}\n`); },
    // The whole answer message ({jsonrpc, id, result|error}).
    request(method, params, id = next++) {
      const answer = new Promise((resolve, reject) => {
        waiting.set(JSON.stringify(id), resolve);
        setTimeout(() => reject(new Error(`no answer to ${method}`)), 20_000).unref();
      });
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
      return answer;
    },
    // The answer to a line written as is, found by its id.
    answerTo(id) {
      return new Promise((resolve, reject) => {
        waiting.set(JSON.stringify(id), resolve);
        setTimeout(() => reject(new Error(`no answer to id ${id}`)), 20_000).unref();
      });
    },
    close() { lines.close(); },
  };
}

export const clientCapabilities = (extra = {}) => ({ fs: { readTextFile: false, writeTextFile: false }, terminal: false, ...extra });

// An editor on the ACP SDK. Every `session/update` line the program writes is counted beside
// the updates that the SDK accepted and handed on, so an update that fails the SDK's schema
// check shows as a difference between `rawUpdates` and `updates`; `raw` keeps every message
// the program wrote, in the order written.
export function sdkEditor(child, { name = 'corvella-tests', onPermission, onElicitation } = {}) {
  const updates = [];
  const rawUpdates = [];
  const raw = [];
  const asked = [];
  let app = acp.client({ name })
    .onNotification(acp.methods.client.session.update, ({ params }) => { updates.push(params); });
  app = app.onRequest(acp.methods.client.session.requestPermission, async ({ params }) => {
    asked.push(params);
    if (onPermission) return onPermission(params);
    return { outcome: { outcome: 'selected', optionId: 'allow' } };
  });
  app = app.onRequest(acp.methods.client.elicitation.create, async ({ params }) => {
    asked.push(params);
    if (onElicitation) return onElicitation(params);
    return { action: 'decline' };
  });
  const [forSdk, forCount] = Readable.toWeb(child.stdout).tee();
  (async () => {
    const decoder = new TextDecoder();
    let rest = '';
    for await (const chunk of forCount) {
      rest += decoder.decode(chunk, { stream: true });
      let end;
      while ((end = rest.indexOf('\n')) >= 0) {
        const line = rest.slice(0, end);
        rest = rest.slice(end + 1);
        try {
          const message = JSON.parse(line);
          raw.push(message);
          if (message.method === 'session/update') rawUpdates.push(message.params);
        } catch { /* the SDK reports lines that are not JSON */ }
      }
    }
  })().catch(() => {});
  const connection = app.connect(acp.ndJsonStream(Writable.toWeb(child.stdin), forSdk));
  const agent = connection.agent;
  return {
    connection, agent, updates, rawUpdates, raw, asked,
    request: (method, params) => agent.request(method, params),
    initialize: (capabilities = clientCapabilities()) => agent.request(acp.methods.agent.initialize, {
      protocolVersion: 1, clientCapabilities: capabilities, clientInfo: { name, version: '1.0.0' },
    }),
    // Updates of one session, from `from` on, by kind.
    of(sessionId, kind, from = 0) {
      return updates.slice(from).filter((u) => u.sessionId === sessionId && (!kind || u.update.sessionUpdate === kind));
    },
  };
}

// Where in `raw` the answer that opened `sessionId` stands, and where its first update does.
export function openingOrder(raw, sessionId) {
  return {
    answer: raw.findIndex((m) => m.id !== undefined && m.result?.sessionId === sessionId),
    firstUpdate: raw.findIndex((m) => m.method === 'session/update' && m.params?.sessionId === sessionId),
  };
}

// The text of the chunks of `kind` among `updates`, joined.
export const joined = (updates, kind) =>
  updates.filter((u) => u.update.sessionUpdate === kind).map((u) => u.update.content.text).join('');

// Whether a process of this id still exists (a zombie counts as gone).
export function alive(pid) {
  try {
    const stat = fs.readFileSync(`/proc/${pid}/stat`, 'utf8');
    return !/^\d+ \(.*\) Z /.test(stat);
  } catch {
    return false;
  }
}

// Ids of the processes whose parent is `pid` (from /proc).
export function childrenOf(pid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[1]) === pid) found.push({ pid: Number(entry), pgid: Number(fields[2]) });
    } catch { /* gone meanwhile */ }
  }
  return found;
}

// The process group of this test process.
export function ownGroup() {
  const stat = fs.readFileSync('/proc/self/stat', 'utf8');
  return Number(stat.slice(stat.lastIndexOf(')') + 2).split(' ')[2]);
}

// Ids of the processes in the process group `pgid`.
export function groupMembers(pgid) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      if (Number(fields[2]) === pgid && fields[0] !== 'Z') found.push(Number(entry));
    } catch { /* gone meanwhile */ }
  }
  return found;
}
