// Texts longer than the router's 32 MiB line cap: a 40 MB reply streamed in pieces and a 40 MB
// single delta are both answered, in chunks each under the cap, and the saved session loads
// again in a new router with the long reply replayed in pieces. A line of the editor's past the
// cap is refused by itself: the open session goes on.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { joined, rawEditor, sdkEditor, stopGantry, textReply, until, world } from './harness.mjs';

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

const skipped = { code: -32600, message: 'Invalid request', data: `a line passed the limit of ${cap} bytes and was skipped` };

test('a 33 MiB line from the editor is answered -32600 and the open session goes on', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_one', ['Before.']), textReply('resp_two', ['After.'])]);
  try {
    const editor = rawEditor(w.child);
    await editor.request('initialize', { protocolVersion: 1, clientCapabilities: {} });
    const opened = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const sessionId = opened.result.sessionId;
    const prompt = (t) => editor.request('session/prompt', { sessionId, prompt: text(t) });
    assert.deepEqual((await prompt('One.')).result, { stopReason: 'end_turn' });
    // A prompt whose text alone passes the cap, as an editor may send a pasted file; its id comes
    // last, past the line's first bytes, so the refusal cannot name it.
    const long = JSON.stringify({ jsonrpc: '2.0', method: 'session/prompt',
      params: { sessionId, prompt: text('z'.repeat(33 * 1024 * 1024)) }, id: 900 });
    editor.send(long);
    const refused = () => editor.notifications.find((m) => m.id === null && m.error);
    await until(refused, 'the answer to the long line');
    assert.deepEqual(refused().error, skipped);
    assert.deepEqual((await prompt('Two.')).result, { stopReason: 'end_turn' });
    assert.equal(editor.notifications.filter((m) => m.id === 900).length, 0);
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  } finally {
    await w.close();
  }
});

// The SDK writes a request's id among its first members: its 33 MiB prompt is refused by that id,
// so the editor's prompt ends instead of waiting on, and the next prompt runs its turn.
test('a 33 MiB prompt from the SDK is refused -32600 by its id and the next one ends its turn', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_after', ['After.'])]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    // The SDK numbers its requests from 0: the long prompt is made its request 900.
    editor.connection.connection.nextRequestId = 900;
    const settled = editor.request('session/prompt', { sessionId, prompt: text('z'.repeat(33 * 1024 * 1024)) })
      .then(() => 'answered', (error) => error);
    const pending = new Promise((resolve) => { setTimeout(() => resolve('still pending after 10 s'), 10_000).unref(); });
    const refused = await Promise.race([settled, pending]);
    assert.equal(refused.code, -32600, String(refused));
    assert.deepEqual(editor.raw.filter((m) => m.id === 900).map((m) => m.error), [skipped]);
    assert.equal(editor.raw.filter((m) => m.id === null).length, 0);
    assert.deepEqual(await editor.request('session/prompt', { sessionId, prompt: text('Two.') }),
      { stopReason: 'end_turn' });
    assert.equal(joined(editor.of(sessionId), 'agent_message_chunk'), 'After.');
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  } finally {
    await w.close();
  }
});
