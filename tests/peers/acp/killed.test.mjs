// A session whose process is killed -9 (a crash, the out-of-memory killer) in the middle of an
// answer: reopened, it runs on the model its opening shows.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  alive, childrenOf, clientCapabilities, sdkEditor, stopGantry, textReply, until, world,
} from './harness.mjs';

const text = (t) => [{ type: 'text', text: t }];
const listOf = (...ids) => JSON.stringify(ids.map((id) => ({ id, name: id.toUpperCase() })));
const asked = (mock) => mock.requests().filter((r) => r.path === '/v1/responses').map((r) => JSON.parse(r.body));

// Kills the one session process of the program `child` and waits until it is gone.
async function killSession(child) {
  const sessions = childrenOf(child.pid);
  assert.equal(sessions.length, 1, JSON.stringify(sessions));
  process.kill(sessions[0].pid, 'SIGKILL');
  await until(() => !alive(sessions[0].pid), 'the killed session process ended');
}

for (const opening of ['session/load', 'session/resume']) {
  test(`a session killed mid-answer on a model the list has since dropped answers its next prompt (${opening}) on the model its opening shows`, { timeout: 60_000 }, async () => {
    const w = await world([
      textReply('r1', ['Never'], { when: 'Turn one', stall_after: 2 }),
      textReply('r2', ['Two'], { when: 'Turn two' }),
    ], { env: { CORVELLA_MODELS: listOf('m1', 'm2') } });
    try {
      let editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities({ session: { notices: {} } }));
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
      await editor.request('session/set_config_option', { sessionId: id, configId: 'model', value: 'corvella/m2' });
      const first = editor.request('session/prompt', { sessionId: id, prompt: text('Turn one') }).then((a) => a, (e) => e);
      await until(() => asked(w.mock).length === 1, 'the first request reached the model');
      await killSession(w.child);
      await first;
      // The same program: the next prompt says what happened and how to go on.
      const refused = await editor.request('session/prompt', { sessionId: id, prompt: text('Anyone?') }).then(
        (a) => assert.fail(`answered ${JSON.stringify(a)}`), (e) => e);
      assert.equal(refused.code, -32002);
      assert.match(refused.message, /^This session stopped running: its process ended unexpectedly .*Load the session again to go on/);
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

      w.restart({ CORVELLA_MODELS: listOf('m1') });
      editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities({ session: { notices: {} } }));
      const opened = await editor.request(opening, { sessionId: id, cwd: w.cwd, mcpServers: [] });
      assert.equal(opened.configOptions.find((o) => o.id === 'model').currentValue, 'corvella/m1');
      const answer = await editor.request('session/prompt', { sessionId: id, prompt: text('Turn two') });
      const notices = editor.of(id, 'notice').map((u) => u.update.title);
      assert.deepEqual(answer, { stopReason: 'end_turn' }, JSON.stringify(notices));
      assert.equal(asked(w.mock).at(-1).model, 'm1');
      assert.deepEqual(notices.filter((t) => t.startsWith('Cannot use') || t.startsWith('Not picked')), []);
    } finally {
      await w.close();
    }
  });
}
