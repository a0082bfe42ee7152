// A model stream that stops sending after three deltas: with the gateway's idle time-out set
// short (CORVELLA_GATEWAY_IDLE_SECONDS) each try ends as a stalled stream, and once the agent's
// retries are spent (five tries) the prompt fails with the stall instead of waiting for as long
// as one waits; the three deltas reached the editor first.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joined, sdkEditor, textReply, world } from './harness.mjs';

test('a stream that stops sending ends the prompt after the idle time-out', { timeout: 120_000 }, async () => {
  // The reply's events: created, item added, part added, then the three deltas, then silence.
  const stalled = { ...textReply('resp_stall', ['One, ', 'two, ', 'three, ', 'four.']), stall_after: 6 };
  const w = await world(Array(5).fill(stalled), { env: { CORVELLA_GATEWAY_IDLE_SECONDS: '1' } });
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const started = Date.now();
    let failure;
    try {
      await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Count.' }] });
    } catch (error) {
      failure = error;
    }
    const waited = Date.now() - started;
    assert.ok(failure, 'the stalled prompt was answered as if it ended well');
    assert.match(JSON.stringify({ message: failure.message, data: failure.data }), /the streamed reply sent nothing for 1s/);
    assert.ok(waited < 90_000, `the prompt waited ${waited} ms`);
    assert.ok(joined(editor.of(id), 'agent_message_chunk').startsWith('One, two, three, '));
  } finally {
    await w.close();
  }
});
