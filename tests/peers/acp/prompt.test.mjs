// One prompt on the main road: an editor on the ACP SDK opens a session and asks; the model's
// reasoning and answer come back as chunks in order, and the answer ends the turn.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joined, openingOrder, sdkEditor, textReply, until, world } from './harness.mjs';

test('a prompt streams reasoning and answer chunks in order and ends the turn', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_1', ['Hel', 'lo'], { reasoning: ['Weighing ', 'a greeting.'] })]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const opened = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const id = opened.sessionId;
    assert.match(id, /^\d[\d-]*$/);
    const model = opened.configOptions?.find((option) => option.id === 'model');
    assert.equal(model?.currentValue, 'corvella/m1');
    // After the answer: the commands and the usage of the opened session.
    await until(() => editor.of(id, 'usage_update').length > 0, 'the opening usage update');
    assert.equal(editor.of(id, 'available_commands_update').length, 1);
    const order = openingOrder(editor.raw, id);
    assert.ok(order.answer >= 0 && order.answer < order.firstUpdate,
      `no update of a session reaches the editor before the answer that names it: ${JSON.stringify(order)}`);

    const from = editor.updates.length;
    const answer = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Say hello.' }] });
    const atAnswer = editor.of(id, undefined, from);
    assert.deepEqual(answer, { stopReason: 'end_turn' });
    assert.equal(joined(atAnswer, 'agent_message_chunk'), 'Hello', 'every chunk came before the answer');
    assert.equal(joined(atAnswer, 'agent_thought_chunk'), 'Weighing a greeting.');
    const kinds = atAnswer.map((u) => u.update.sessionUpdate).filter((k) => k.endsWith('_chunk'));
    assert.ok(kinds.lastIndexOf('agent_thought_chunk') < kinds.indexOf('agent_message_chunk'), kinds.join(' '));

    const [request] = w.mock.requests();
    assert.equal(request.path, '/v1/responses');
    assert.equal(request.headers.authorization, 'Bearer k');
    assert.ok(JSON.stringify(JSON.parse(request.body).input).includes('Say hello.'), 'the prompt text reaches the model');
    assert.equal(editor.rawUpdates.length, editor.updates.length, 'every update passed the SDK\'s schema check');
  } finally {
    await w.close();
  }
});
