// Texts longer than the router's 32 MiB line cap: a 40 MB reply streamed in pieces and a 40 MB
// single delta are both answered, in chunks each under the cap, and the saved session loads
// again in a new router with the long reply replayed in pieces.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joined, sdkEditor, stopGantry, textReply, world } from './harness.mjs';

const text = (t) => [{ type: 'text', text: t }];
const size = 40_000_000;
const cap = 32 * 1024 * 1024;

function chunksOf(updates, kind) {
  return updates.filter((u) => u.update.sessionUpdate === kind);
}

test('a 40 MB reply and a 40 MB delta are answered, and the session loads again', { timeout: 140_000 }, async () => {
  const piece = 'a'.repeat(size / 40);
  const w = await world([
    textReply('resp_long', Array(40).fill(piece)),
    textReply('resp_delta', ['b'.repeat(size)]),
  ]);
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Write at length.') }),
      { stopReason: 'end_turn' });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Once more, in one go.') }),
      { stopReason: 'end_turn' });
    const live = chunksOf(editor.of(id), 'agent_message_chunk');
    const streamed = joined(editor.of(id), 'agent_message_chunk');
    assert.equal(streamed.length, 2 * size);
    assert.ok(streamed.startsWith('a') && streamed.endsWith('b'));
    for (const u of live) assert.ok(u.update.content.text.length < cap / 6, `a chunk of ${u.update.content.text.length}`);
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

    w.restart();
    editor = sdkEditor(w.child);
    await editor.initialize();
    await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
    const replayed = chunksOf(editor.of(id), 'agent_message_chunk');
    assert.ok(replayed.length > 2, `${replayed.length} chunks`);
    assert.equal(joined(editor.of(id), 'agent_message_chunk'), 'a'.repeat(size) + 'b'.repeat(size));
    assert.deepEqual(chunksOf(editor.of(id), 'user_message_chunk').map((u) => u.update.content.text),
      ['Write at length.', 'Once more, in one go.']);
  } finally {
    await w.close();
  }
});
