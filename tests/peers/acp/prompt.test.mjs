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

test('prompts that cannot run are refused with their reasons; held notes open the next prompt', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_1', ['Hi.'])]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    // An editor without notices: the note on the renamed server waits for the next prompt.
    const { sessionId: id } = await editor.request('session/new', {
      cwd: w.cwd,
      mcpServers: [{ type: 'sse', name: 'my tools', url: 'http://127.0.0.1:9/sse', headers: [] }],
    });
    const refusals = [
      [[{ type: 'text', text: '  \n ' }], -32602, 'the prompt has no text'],
      [[{ type: 'text', text: '/quit now' }], -32600, 'an editor\'s session ends when the editor closes it, not with /quit'],
      [[{ type: 'text', text: 'Listen:' }, { type: 'audio', data: 'AAAA', mimeType: 'audio/wav' }], -32602, 'this agent takes no audio in a prompt'],
      [[{ type: 'image', data: 'AAAA', mimeType: 'image/bmp' }], -32602, 'this agent takes no image of this type in a prompt'],
    ];
    for (const [prompt, code, message] of refusals) {
      let got;
      try {
        await editor.request('session/prompt', { sessionId: id, prompt });
      } catch (error) {
        got = { code: error.code, message: error.message };
      }
      assert.deepEqual(got, { code, message }, JSON.stringify(prompt));
    }
    assert.equal(w.mock.requests().length, 0, 'no refused prompt reached the model');
    assert.equal(editor.of(id, 'notice').length, 0);

    const from = editor.updates.length;
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Hello?' }] }),
      { stopReason: 'end_turn' });
    const text = joined(editor.of(id, undefined, from), 'agent_message_chunk');
    const note = 'MCP server "my tools" is `my-tools` in corvella_gantry: its tools are `my-tools__<tool>`.';
    assert.ok(text.startsWith(`\n\n${note}\n\n`), JSON.stringify(text));
    assert.ok(text.endsWith('Hi.'), JSON.stringify(text));
  } finally {
    await w.close();
  }
});
