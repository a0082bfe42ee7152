// A model stream that stops sending after three deltas, on the gateway's Responses wire and on
// OpenRouter's Chat wire: with the idle time-out set short (CORVELLA_GATEWAY_IDLE_SECONDS, which
// sets both) the prompt fails with the stall after one time-out, and the call is not tried again
// (the user retries from the pane); the three deltas reached the editor first.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joined, sdkEditor, textReply, world } from './harness.mjs';

// One Chat Completions stream: the answer pieces, then the finish and the end.
function chatReply(id, pieces) {
  const chunk = (delta, finish = null) => ({ id, object: 'chat.completion.chunk', choices: [{ index: 0, delta, finish_reason: finish }] });
  return {
    route: '/v1/chat/completions',
    events: [...pieces.map((piece) => chunk({ role: 'assistant', content: piece })), chunk({}, 'stop'), 'data: [DONE]\n\n'],
  };
}

const services = [
  {
    name: 'the gateway',
    // Created, item added, part added, then the three deltas, then silence.
    stalled: { ...textReply('resp_stall', ['One, ', 'two, ', 'three, ', 'four.']), stall_after: 6 },
    whole: textReply('resp_whole', ['Four.']),
    env: () => ({}),
  },
  {
    name: 'OpenRouter',
    stalled: { ...chatReply('gen-stall', ['One, ', 'two, ', 'three, ', 'four.']), stall_after: 3 },
    whole: chatReply('gen-whole', ['Four.']),
    env: (mock) => ({ CORVELLA_PROVIDER: 'openrouter', GANTRY_SECRET_OPENROUTER_KEY: 'ork', CORVELLA_OPENROUTER_URL: mock.url.replace(/\/v1\/$/, '') }),
  },
];

for (const service of services) {
  test(`a stream of ${service.name} that stops sending ends the prompt after one idle time-out, untried again`, { timeout: 120_000 }, async () => {
    // A second try would get the whole reply and end well.
    const w = await world([service.stalled, service.whole], {
      env: (mock) => ({ CORVELLA_GATEWAY_IDLE_SECONDS: '1', ...service.env(mock) }),
    });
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
}
