// Every refusal of the model call ends its prompt: an editor on the ACP SDK prompts a session
// whose gateway refuses (a status, a body that is not JSON, a cut body, a slow refusal, a 429
// after its retries), then prompts again with a cancel after the request reached the gateway.
// Each prompt is answered once, within the retries' time, with a stop reason or an error that
// names the cause.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';

import { gantryProgram, generatedCases, runSeed, sdkEditor, startGantry, stopGantry, tempFolder, until, world } from './harness.mjs';

const refused = (when, status, body, extra = {}) => ({ when, status, body, ...extra });

// name, the gateway's replies for the row (taken by the prompt's marker), what the error names.
const rows = [
  ['401', (m) => [refused(m, 401, { error: { message: 'Invalid API key', type: 'invalid_request_error' } })], /401/],
  ['403', (m) => [refused(m, 403, { error: { message: 'This key may not use the model' } })], /403/],
  ['404', (m) => [refused(m, 404, { error: { message: 'No such model' } })], /404/],
  // Four retries, the provider asking for a short wait each time.
  ['429 after its retries', (m) => Array.from({ length: 5 }, () =>
    refused(m, 429, { error: { message: 'Rate limited' } }, { headers: { 'retry-after-ms': '20' } })), /429/],
  ['a body that is not JSON', (m) => [refused(m, 401, '<html><body>401 Authorization Required</body></html>')], /401/],
  ['a cut body', (m) => [refused(m, 401, '{"error": {"message": "Invalid API ke')], /401/],
  ['a slow 401', (m) => [refused(m, 401, { error: { message: 'Invalid API key' } }, { delay_ms: 700 })], /401/],
  // Its head, then nothing: the idle time-out (1 s here) ends it.
  ['a 401 whose body never comes', (m) => [{ when: m, status: 401, events: ['data: {"error":'], stall_after: 1 }],
    /401|sent nothing for 1s/],
];
const ways = ['prompt', 'prompt then cancel'];
const cases = rows.flatMap(([name, replies, names], r) =>
  ways.map((way, w) => ({ name, way, names, marker: `row-${r}-${w}-marker`, replies })));

// Within the retries' time: a refusal is not retried, a 429 waits 4 × 20 ms here, a stalled
// body 1 s.
const answerLimitMs = 15_000;

const services = [
  { name: 'the gateway', route: '/v1/responses', env: () => ({ CORVELLA_GATEWAY_IDLE_SECONDS: '1' }) },
  {
    name: 'OpenRouter',
    route: '/v1/chat/completions',
    env: (mock) => ({
      CORVELLA_PROVIDER: 'openrouter', GANTRY_SECRET_OPENROUTER_KEY: 'ork', CORVELLA_OPENROUTER_URL: mock.url.replace(/\/v1\/$/, ''),
      CORVELLA_GATEWAY_IDLE_SECONDS: '1',
    }),
  },
];

for (const service of services) test(`every refusal of ${service.name}'s model call ends its prompt once, with a stop reason or an error naming it`, { timeout: 140_000 }, async () => {
  const replies = cases.flatMap((c) => c.replies(c.marker)).map((reply) => ({ route: service.route, ...reply }));
  const w = await world(replies, { env: service.env });
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const failures = [];
    for (const c of cases) {
      const label = `${c.name} × ${c.way}`;
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
      const answersBefore = editor.raw.filter((m) => m.id !== undefined && m.method === undefined).length;
      const started = Date.now();
      const answer = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: `Hello ${c.marker}` }] })
        .then((result) => ({ result }), (error) => ({ error }));
      if (c.way === 'prompt then cancel') {
        await until(() => w.mock.requests().some((r) => r.body.includes(c.marker)), `${label}: the request reached the gateway`);
        await editor.agent.notify('session/cancel', { sessionId: id });
      }
      const timer = new Promise((resolve) => setTimeout(() => resolve({ timedOut: true }), answerLimitMs).unref());
      const got = await Promise.race([answer, timer]);
      const took = Date.now() - started;
      if (got.timedOut) {
        failures.push(`${label}: no answer to session/prompt within ${answerLimitMs} ms`);
        continue;
      }
      if (got.error) {
        const text = String(got.error.message ?? got.error);
        if (!c.names.test(text)) failures.push(`${label}: the error does not name the cause: ${text}`);
      } else if (c.way === 'prompt') {
        failures.push(`${label}: answered ${JSON.stringify(got.result)}, not the refusal`);
      } else if (got.result.stopReason !== 'cancelled') {
        failures.push(`${label}: answered ${JSON.stringify(got.result)} after the cancel`);
      }
      if (took > answerLimitMs) failures.push(`${label}: answered after ${took} ms`);
    }
    // Once: a last opening's answer comes after any late second answer to a prompt, and the
    // program wrote one answer a request (initialize, an opening and a prompt a row, this one).
    await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const answers = editor.raw.filter((m) => m.id !== undefined && m.method === undefined).length;
    if (answers !== 2 + 2 * cases.length) failures.push(`${answers} answers to ${2 + 2 * cases.length} requests`);
    const requests = w.mock.requests();
    const of = (marker) => requests.filter((r) => r.body.includes(marker)).length;
    // The 429 row took each of its five replies; the others one each.
    for (const c of cases) {
      const expected = c.replies(c.marker).length;
      if (of(c.marker) !== expected && c.way === 'prompt') {
        failures.push(`${c.name} × ${c.way}: ${of(c.marker)} requests, not ${expected}`);
      }
    }
    assert.deepEqual(failures, []);
  } finally {
    await w.close();
  }
});

// With no key there is no model call to refuse: the prompt is refused at once, saying what the
// user of an editor can do, and the help it names lists the variable.
test('with no key a prompt is refused with what the editor\'s user can do', { timeout: 60_000 }, async () => {
  const w = await world([], { env: { GANTRY_SECRET_GATEWAY_KEY: undefined } });
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const refused = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Hello' }] })
      .then((answer) => assert.fail(`answered ${JSON.stringify(answer)}`), (error) => error);
    assert.equal(refused.message, 'no model can be reached: the agent has no provider key. Put the key in the agent\'s '
      + 'environment, as the variable the agent program\'s `--help` lists under "Secrets", then restart the agent and open '
      + 'a new session here');
    const help = execFileSync(gantryProgram, ['--help'], { encoding: 'utf8' });
    assert.match(help, /Secrets[^\n]*\n\s+GANTRY_SECRET_GATEWAY_KEY/);
    assert.equal(w.mock.requests().length, 0);
  } finally {
    await w.close();
  }
});

// ---- An editor as editors are, before a gateway that refuses as real ones do ------------------
//
// The editor declares file and terminal support (and, as newer editors do, notices and forms),
// opens its sessions on a project folder (an AGENTS.md, a README, sources, a .git folder),
// prompts with a file's link and embedded files beside the text, uses ids of its own form (0 for
// the handshake, strings, numbers), answers any request of the agent late, and never reads the
// agent's standard error. The gateway is a plain
// socket that writes a 401 byte for byte in the shapes a server, a proxy or a load balancer give
// it. Fixed rows take every shape × {prompt, prompt then cancel}; a seeded run draws more
// (CORVELLA_SEED repeats it, CORVELLA_GENERATED_CASES sets the count).

const refusalBody = '{"error":{"message":"Invalid API key","type":"invalid_request_error"}}';
const head401 = (lines) => `HTTP/1.1 401 Unauthorized\r\ncontent-type: application/json\r\n${lines.map((l) => `${l}\r\n`).join('')}\r\n`;
const sized = [`content-length: ${refusalBody.length}`];
const writeBody = (socket, value, lines = []) => {
  const text = JSON.stringify(value);
  socket.write(head401([`content-length: ${Buffer.byteLength(text)}`, ...lines]) + text);
};

// How each shape writes its 401 on the socket, and what the prompt's error names.
const shapes = {
  'kept alive, its length given': { write: (s) => s.write(head401([...sized, 'connection: keep-alive', 'keep-alive: timeout=5']) + refusalBody), names: /status 401: .*Invalid API key/ },
  'its body in a later segment': { write: (s) => { s.write(head401([...sized, 'connection: keep-alive'])); setTimeout(() => s.write(refusalBody), 60); }, names: /status 401: .*Invalid API key/ },
  'its body split': { write: (s) => { s.write(head401(sized) + refusalBody.slice(0, 9)); setTimeout(() => s.write(refusalBody.slice(9)), 40); }, names: /status 401: .*Invalid API key/ },
  'closed after its head': { write: (s) => { s.write(head401(sized)); setTimeout(() => s.destroy(), 30); }, names: /status 401/ },
  'closed with its head': { write: (s) => s.end(head401(sized)), names: /status 401/ },
  'closed after its body': { write: (s) => s.end(head401([...sized, 'connection: close']) + refusalBody), names: /status 401: .*Invalid API key/ },
  'chunked': { write: (s) => s.write(`${head401(['transfer-encoding: chunked'])}${refusalBody.length.toString(16)}\r\n${refusalBody}\r\n0\r\n\r\n`), names: /status 401: .*Invalid API key/ },
  'chunked, its end never sent': { write: (s) => s.write(`${head401(['transfer-encoding: chunked'])}${refusalBody.length.toString(16)}\r\n${refusalBody}\r\n`), names: /401|sent nothing for 1s/ },
  // Bodies as services write them: a code word, a numeric code, and words and a header that ask
  // for a wait (a refusal is still not tried again).
  'a code word in its body': { write: (s) => writeBody(s, { error: { message: 'Incorrect API key provided: sk-wrong.', type: 'invalid_request_error', param: null, code: 'invalid_api_key' } }), names: /status 401: .*invalid_api_key/ },
  'a numeric code in its body': { write: (s) => writeBody(s, { error: { message: 'User not found.', code: 401 } }), names: /status 401: .*User not found/ },
  'asking for a wait': { write: (s) => writeBody(s, { error: { message: 'Invalid key, please try again in 20s' } }, ['retry-after: 2']), names: /status 401: .*try again in 20s/ },
  'with a challenge': { write: (s) => s.write(head401([...sized, 'www-authenticate: Bearer realm="api", error="invalid_token"']) + refusalBody), names: /status 401: .*Invalid API key/ },
};
const shapeNames = Object.keys(shapes);

// A gateway on a plain socket: each request is read whole (its head and its length's body) and
// answered in the shape its prompt's marker names; `requests` keeps the bodies.
async function socketGateway() {
  const sockets = new Set();
  const requests = [];
  const server = net.createServer((socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
    socket.on('error', () => {});
    let got = Buffer.alloc(0);
    socket.on('data', (bytes) => {
      got = Buffer.concat([got, bytes]);
      for (;;) {
        const end = got.indexOf('\r\n\r\n');
        if (end < 0) return;
        const headText = got.subarray(0, end).toString('latin1');
        const length = Number(/\r\ncontent-length: *(\d+)/i.exec(headText)?.[1] ?? 0);
        if (got.length < end + 4 + length) return;
        const body = got.subarray(end + 4, end + 4 + length).toString('utf8');
        got = got.subarray(end + 4 + length);
        requests.push(body);
        const shape = shapeNames.find((name) => body.includes(`[shape ${name}]`)) ?? shapeNames[0];
        shapes[shape].write(socket);
      }
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    url: `http://127.0.0.1:${server.address().port}/v1/`,
    requests,
    close() { for (const socket of sockets) socket.destroy(); server.close(); },
  };
}

// A project folder as an editor opens one.
function projectFolder(root) {
  const cwd = path.join(root, 'project');
  fs.mkdirSync(path.join(cwd, 'src'), { recursive: true });
  fs.mkdirSync(path.join(cwd, '.git'));
  fs.writeFileSync(path.join(cwd, '.git', 'HEAD'), 'ref: refs/heads/main\n');
  fs.writeFileSync(path.join(cwd, 'AGENTS.md'), '# Notes for agents\n\nKeep answers short.\n');
  fs.writeFileSync(path.join(cwd, 'README.md'), '# The project\n');
  fs.writeFileSync(path.join(cwd, 'src', 'main.c'), 'int main(void) { return 0; }\n');
  return cwd;
}

// The editor: JSON-RPC lines, ids as it makes them; the agent's own requests answered after
// `lateMs` (a file read from the folder, a question cancelled, anything else refused).
function lineEditor(child, cwd, lateMs) {
  const waiting = new Map();
  const answers = new Map();
  const asked = [];
  readline.createInterface({ input: child.stdout }).on('line', (line) => {
    const message = JSON.parse(line);
    if (message.method !== undefined && message.id !== undefined) {
      asked.push(message.method);
      setTimeout(() => {
        let reply;
        if (message.method === 'fs/read_text_file') {
          const file = String(message.params?.path ?? '');
          const inside = path.resolve(file).startsWith(cwd) && fs.existsSync(file);
          reply = inside ? { result: { content: fs.readFileSync(file, 'utf8') } } : { error: { code: -32002, message: 'Resource not found' } };
        } else if (message.method === 'session/request_permission') {
          reply = { result: { outcome: { outcome: 'cancelled' } } };
        } else {
          reply = { error: { code: -32601, message: 'Method not found' } };
        }
        child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id: message.id, ...reply })}\n`);
      }, lateMs);
      return;
    }
    if (message.method !== undefined || message.id === undefined) return;
    const key = JSON.stringify(message.id);
    answers.set(key, (answers.get(key) ?? 0) + 1);
    waiting.get(key)?.(message);
    waiting.delete(key);
  });
  return {
    answers, asked,
    request(id, method, params) {
      const answer = new Promise((resolve) => waiting.set(JSON.stringify(id), resolve));
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id, method, params })}\n`);
      return answer;
    },
    notify(method, params) { child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', method, params })}\n`); },
  };
}


const promptBlocks = (cwd, marker, kind) => {
  const blocks = [{ type: 'text', text: `Why does this fail? ${marker}` }];
  if (kind === 'text') return blocks;
  blocks.push({ type: 'resource_link', uri: `file://${cwd}/src/main.c`, name: 'main.c', mimeType: 'text/x-c' });
  if (kind === 'link') return blocks;
  blocks.push({ type: 'resource', resource: { uri: `file://${cwd}/AGENTS.md`, mimeType: 'text/markdown', text: fs.readFileSync(path.join(cwd, 'AGENTS.md'), 'utf8') } });
  if (kind === 'link and text file') return blocks;
  blocks.push({ type: 'resource', resource: { uri: `file://${cwd}/README.md`, mimeType: 'text/markdown', blob: Buffer.from('# The project\n').toString('base64') } });
  return blocks;
};
const blockKinds = ['text', 'link', 'link and text file', 'link and both files'];
// When the cancel goes: not at all, once the request reached the gateway, or after a drawn wait.
const editorWays = ['prompt', 'prompt then cancel', 'prompt, cancel at once'];

// Both services, each at its own address on the socket gateway.
const editorServices = [
  { name: 'the gateway', env: () => ({ CORVELLA_GATEWAY_IDLE_SECONDS: '1' }) },
  {
    name: 'OpenRouter',
    env: (url) => ({
      CORVELLA_PROVIDER: 'openrouter', GANTRY_SECRET_OPENROUTER_KEY: 'sk-or-wrong', CORVELLA_OPENROUTER_URL: url.replace(/\/v1\/$/, ''),
      CORVELLA_GATEWAY_IDLE_SECONDS: '1',
    }),
  },
];

// What the editor declares: files and a terminal; and newer editors' notices and forms too.
const editorCapabilities = [
  { name: 'files and a terminal', value: { fs: { readTextFile: true, writeTextFile: true }, terminal: true } },
  {
    name: 'files, a terminal, notices and forms',
    value: { fs: { readTextFile: true, writeTextFile: true }, terminal: true, session: { notices: {} }, elicitation: { form: {} } },
  },
];

for (const service of editorServices) for (const capabilities of editorCapabilities) test(`every refusal of ${service.name} ends its prompt once for an editor declaring ${capabilities.name}, whatever shape the refusal takes`, { timeout: 140_000 }, async () => {
  const root = tempFolder();
  const home = path.join(root, 'home');
  fs.mkdirSync(home);
  const cwd = projectFolder(root);
  const gateway = await socketGateway();
  const child = startGantry({ home, cwd, url: gateway.url, env: service.env(gateway.url), readStderr: false });
  try {
    const random = runSeed(`editor refusals of ${service.name}, ${capabilities.name}`);
    const pick = (list) => list[Math.floor(random() * list.length)];
    const cases = [];
    for (const shape of shapeNames) {
      for (const way of editorWays.slice(0, 2)) cases.push({ shape, way, blocks: 'link and text file', idForm: 'string', wait: 0 });
    }
    for (let n = 0; n < generatedCases(40); n++) {
      cases.push({ shape: pick(shapeNames), way: pick(editorWays), blocks: pick(blockKinds), idForm: pick(['string', 'number']), wait: Math.floor(random() * 25) });
    }
    const editor = lineEditor(child, cwd, 150);
    const hello = await editor.request(0, 'initialize', {
      protocolVersion: 1,
      clientCapabilities: capabilities.value,
      clientInfo: { name: 'an-editor', version: '0.201.0' },
    });
    assert.equal(hello.result?.protocolVersion, 1, JSON.stringify(hello));
    const failures = [];
    const ids = [0];
    for (const [n, c] of cases.entries()) {
      const label = `#${n} ${c.shape} × ${c.way} (${c.blocks}, id ${c.idForm})`;
      const openId = `open-${n}`;
      ids.push(openId);
      const opened = await editor.request(openId, 'session/new', { cwd, mcpServers: [] });
      const sessionId = opened.result?.sessionId;
      if (!sessionId) { failures.push(`${label}: the opening failed: ${JSON.stringify(opened)}`); continue; }
      const marker = `[shape ${c.shape}] case-${n}-marker`;
      const id = c.idForm === 'string' ? `prompt-${n}` : 1000 + n;
      ids.push(id);
      const started = Date.now();
      const answer = editor.request(id, 'session/prompt', { sessionId, prompt: promptBlocks(cwd, marker, c.blocks) });
      if (c.way === 'prompt then cancel') {
        await until(() => gateway.requests.some((body) => body.includes(marker)), `${label}: the request reached the gateway`);
        editor.notify('session/cancel', { sessionId });
      } else if (c.way === 'prompt, cancel at once') {
        setTimeout(() => editor.notify('session/cancel', { sessionId }), c.wait);
      }
      const got = await Promise.race([answer, new Promise((resolve) => setTimeout(() => resolve(null), answerLimitMs).unref())]);
      if (!got) { failures.push(`${label}: no answer to session/prompt within ${answerLimitMs} ms`); continue; }
      const took = Date.now() - started;
      if (took > answerLimitMs) failures.push(`${label}: answered after ${took} ms`);
      if (got.error) {
        if (!shapes[c.shape].names.test(got.error.message)) failures.push(`${label}: the error does not name the cause: ${got.error.message}`);
      } else if (c.way === 'prompt' || got.result?.stopReason !== 'cancelled') {
        failures.push(`${label}: answered ${JSON.stringify(got.result)}`);
      }
    }
    // Once: an answer to a last opening comes after any late second answer.
    ids.push('open-last');
    await editor.request('open-last', 'session/new', { cwd, mcpServers: [] });
    for (const id of ids) {
      const count = editor.answers.get(JSON.stringify(id)) ?? 0;
      if (count !== 1) failures.push(`id ${JSON.stringify(id)}: ${count} answers`);
    }
    if (editor.answers.size !== ids.length) failures.push(`answers to ${editor.answers.size} ids, ${ids.length} asked`);
    // A refusal is not tried again: one request a prompt that was not cancelled before it left.
    for (const [n, c] of cases.entries()) {
      const sent = gateway.requests.filter((body) => body.includes(`case-${n}-marker`)).length;
      if (sent > 1 || (c.way !== 'prompt, cancel at once' && sent !== 1)) failures.push(`#${n} ${c.shape} × ${c.way}: ${sent} requests`);
    }
    assert.deepEqual(failures, []);
  } finally {
    await stopGantry(child);
    gateway.close();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
