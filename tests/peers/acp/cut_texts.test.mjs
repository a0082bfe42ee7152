// Texts cut by UTF-16 units: a lone surrogate escape from an MCP server (over stdio and over
// streamable HTTP, answered as an event stream or as a JSON body) or in an editor's prompt reads
// as U+FFFD, and the message is answered by its own id at once.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { callReply, joined, peersDir, rawEditor, sdkEditor, stopGantry, textReply, until, world } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const cutTextServer = path.join(here, 'cut_text_server.mjs');
const fffd = '\uFFFD';

// The session's MCP server entry for `wire`, and how to stop its server.
async function startCutServer(wire, answered) {
  const args = [cutTextServer, peersDir, wire, answered];
  if (wire === 'stdio') {
    return { entry: { name: 'cut', command: process.execPath, args, env: [] }, stop: () => {} };
  }
  const child = spawn(process.execPath, args, { stdio: ['pipe', 'pipe', 'inherit'] });
  const url = await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', (line) =>
      (line.startsWith('listening ') ? resolve(line.slice('listening '.length)) : reject(new Error(line))));
    child.once('exit', () => reject(new Error('the MCP server ended before it listened')));
  });
  return {
    entry: { type: 'http', name: 'cut', url, headers: [] },
    stop: () => { child.stdin.end(); child.kill(); },
  };
}

for (const wire of ['stdio', 'sse', 'json']) {
  test(`a tool result holding a lone surrogate (${wire}) ends its call at once with U+FFFD, and the next prompt runs`, { timeout: 60_000 }, async () => {
    const w = await world([
      callReply('resp_1', 'cut__echo', { message: 'hi' }, 'call_cut'),
      textReply('resp_2', ['Echoed.']),
      textReply('resp_3', ['Next.']),
    ]);
    const answered = path.join(w.root, 'answered');
    const server = await startCutServer(wire, answered);
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [server.entry] });
      const from = editor.updates.length;
      const prompt = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Echo hi.' }] });
      const answeredAt = await until(() => fs.existsSync(answered) && Number(fs.readFileSync(answered, 'utf8').split('\n')[0]),
        'the server answers the tool call', 30_000);
      const ended = await until(() => editor.of(id, 'tool_call_update', from).find((u) => u.update.status !== 'in_progress'),
        'the tool call ends', 5_000);
      const endedAt = Date.now();
      assert.ok(endedAt - answeredAt < 1_000, `the call ended ${endedAt - answeredAt} ms after its result line`);
      assert.equal(ended.update.status, 'completed', JSON.stringify(ended.update));
      assert.ok(JSON.stringify(ended.update.content).includes(`Echo: hi ${fffd}`), JSON.stringify(ended.update));
      assert.deepEqual(await prompt, { stopReason: 'end_turn' });

      const input = JSON.parse(w.mock.requests()[1].body).input;
      const output = input.find((item) => item.type === 'function_call_output' && item.call_id === 'call_cut');
      assert.ok(JSON.stringify(output?.output).includes(`Echo: hi ${fffd}`), JSON.stringify(output));
      // The session is not left busy.
      const next = editor.updates.length;
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Go on.' }] }),
        { stopReason: 'end_turn' });
      assert.equal(joined(editor.of(id, undefined, next), 'agent_message_chunk'), 'Next.');
    } finally {
      await w.close();
      server.stop();
    }
  });
}

// A raw byte of another encoding in a tool's text reads as U+FFFD on every wire.
for (const wire of ['stdio', 'sse', 'json']) {
  test(`a tool result holding a raw 0xff byte (${wire}) ends its call with U+FFFD in its place`, { timeout: 60_000 }, async () => {
    const w = await world([
      callReply('resp_1', 'cut__echo', { message: 'raw' }, 'call_cut'),
      textReply('resp_2', ['Read.']),
    ]);
    const server = await startCutServer(wire, path.join(w.root, 'answered'));
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [server.entry] });
      const from = editor.updates.length;
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Raw.' }] }),
        { stopReason: 'end_turn' });
      const ended = editor.of(id, 'tool_call_update', from).find((u) => u.update.status !== 'in_progress');
      assert.equal(ended?.update.status, 'completed', JSON.stringify(ended?.update));
      assert.ok(JSON.stringify(ended.update.content).includes(`Raw ${fffd}`), JSON.stringify(ended.update));
    } finally {
      await w.close();
      server.stop();
    }
  });
}

// A tool's answer that cannot be read, its id after the damage: the call fails at once with the
// reason (never a wait on the call's time limit), and the next prompt runs.
for (const wire of ['stdio', 'sse', 'json']) {
  for (const damage of ['tru', 'ff']) {
    test(`a tool result that cannot be read before its id (${damage}, ${wire}) fails its call at once, and the next prompt runs`, { timeout: 60_000 }, async () => {
      const w = await world([
        callReply('resp_1', 'cut__echo', { message: `damage ${damage}` }, 'call_cut'),
        textReply('resp_2', ['Failed.']),
        textReply('resp_3', ['Next.']),
      ]);
      const answered = path.join(w.root, 'answered');
      const server = await startCutServer(wire, answered);
      try {
        const editor = sdkEditor(w.child);
        await editor.initialize();
        const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [server.entry] });
        const from = editor.updates.length;
        const prompt = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Echo.' }] });
        const answeredAt = await until(() => fs.existsSync(answered) && Number(fs.readFileSync(answered, 'utf8').split('\n')[0]),
          'the server answers the tool call', 30_000);
        const ended = await until(() => editor.of(id, 'tool_call_update', from).find((u) => u.update.status !== 'in_progress'),
          'the tool call ends', 5_000);
        const endedAt = Date.now();
        assert.ok(endedAt - answeredAt < 1_000, `the call ended ${endedAt - answeredAt} ms after its result line`);
        assert.equal(ended.update.status, 'failed', JSON.stringify(ended.update));
        assert.ok(JSON.stringify(ended.update.content).includes('its answer could not be read'), JSON.stringify(ended.update));
        assert.deepEqual(await prompt, { stopReason: 'end_turn' });
        const next = editor.updates.length;
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Go on.' }] }),
          { stopReason: 'end_turn' });
        assert.equal(joined(editor.of(id, undefined, next), 'agent_message_chunk'), 'Next.');
      } finally {
        await w.close();
        server.stop();
      }
    });
  }
}

test('an editor\'s prompt holding a lone surrogate settles by its id with U+FFFD in its place', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_1', ['Read.'])]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    // The SDK writes the cut emoji as the escape \ud83d.
    const cut = '\u{1F600}'.slice(0, 1);
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: `Cut ${cut} here.` }] }),
      { stopReason: 'end_turn' });
    assert.equal(joined(editor.of(id), 'agent_message_chunk'), 'Read.');
    assert.ok(JSON.stringify(JSON.parse(w.mock.requests()[0].body).input).includes(`Cut ${fffd} here.`),
      w.mock.requests()[0].body);
    assert.equal(editor.raw.filter((m) => m.id === null).length, 0, 'nothing is answered by a null id');
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  } finally {
    await w.close();
  }
});

test('a line that cannot be read is answered -32700 by the id at its head, and the session goes on', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_1', ['Still here.'])]);
  try {
    const editor = rawEditor(w.child);
    await editor.request('initialize', { protocolVersion: 1, clientCapabilities: {} });
    const { result: { sessionId } } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const answers = [editor.answerTo(41), editor.answerTo('p-42')];
    editor.send(`{"jsonrpc":"2.0","id":41,"method":"session/prompt","params":{"sessionId":"${sessionId}","prompt":[tru]}}`);
    editor.send(`{"jsonrpc":"2.0","id":"p-42","method":"session/prompt","params":{"sessionId":"${sessionId}","prompt":[{"type":"text","text":"\\x"}]}}`);
    for (const answer of await Promise.all(answers)) {
      assert.equal(answer.error?.code, -32700, JSON.stringify(answer));
      assert.equal(answer.error.message, 'Parse error');
    }
    const prompt = await editor.request('session/prompt', { sessionId, prompt: [{ type: 'text', text: 'Hi.' }] });
    assert.deepEqual(prompt.result, { stopReason: 'end_turn' });
    editor.close();
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  } finally {
    await w.close();
  }
});
