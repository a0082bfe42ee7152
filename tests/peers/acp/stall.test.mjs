// A model stream that stops sending after three deltas: with the gateway's idle time-out set
// short (CORVELLA_GATEWAY_IDLE_SECONDS) the prompt fails with the stall after one time-out, and
// the call is not tried again (the user retries from the pane); the three deltas reached the
// editor first.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joined, sdkEditor, textReply, world } from './harness.mjs';

test('a stream that stops sending ends the prompt after one idle time-out, untried again', { timeout: 120_000 }, async () => {
  // The reply's events: created, item added, part added, then the three deltas, then silence.
  // A second try would get the whole reply and end well.
  const stalled = { ...textReply('resp_stall', ['One, ', 'two, ', 'three, ', 'four.']), stall_after: 6 };
  const whole = textReply('resp_whole', ['Four.']);
  const w = await world([stalled, whole], { env: { CORVELLA_GATEWAY_IDLE_SECONDS: '1' } });
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    let failure;
    try {
      await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Count.' }] });
    } catch (error) {
      failure = error;
    }
    assert.ok(failure, 'the stalled prompt was answered as if it ended well');
    assert.match(JSON.stringify({ message: failure.message, data: failure.data }), /the streamed reply sent nothing for 1s/);
    assert.equal(w.mock.requests().length, 1, 'the stalled call was tried again');
    assert.ok(joined(editor.of(id), 'agent_message_chunk').startsWith('One, two, three, '));
  } finally {
    await w.close();
  }
});
