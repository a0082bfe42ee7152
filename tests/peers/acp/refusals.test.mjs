// Every refusal of the model call ends its prompt: an editor on the ACP SDK prompts a session
// whose gateway refuses (a status, a body that is not JSON, a cut body, a slow refusal, a 429
// after its retries), then prompts again with a cancel after the request reached the gateway.
// Each prompt is answered once, within the retries' time, with a stop reason or an error that
// names the cause.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { test } from 'node:test';

import { gantryProgram, sdkEditor, until, world } from './harness.mjs';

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
