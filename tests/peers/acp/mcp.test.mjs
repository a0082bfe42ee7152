// The main road end to end: the editor names `corvella_mcp_relay` as a stdio MCP server of the
// session; the relay reaches a stand-in of the add-in's tool server on a local socket (token
// line first, then MCP served by the MCP SDK); the model calls the server's `echo` tool and the
// editor follows the call from announcement to result.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { alive, callReply, childrenOf, clientCapabilities, joined, peersDir, relayProgram, sdkEditor, stopGantry, textReply, until, world } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const tokenServer = path.resolve(here, '../../../shared/mcp-relay/tests/fixtures/token_server.mjs');

async function startToolServer(socket, token) {
  const child = spawn(process.execPath, [tokenServer, peersDir, socket], {
    env: { ...process.env, CORVELLA_MCP_TOKEN: token },
    stdio: ['pipe', 'pipe', 'inherit'],
  });
  await new Promise((resolve, reject) => {
    readline.createInterface({ input: child.stdout }).once('line', (line) =>
      (line === 'listening' ? resolve() : reject(new Error(line))));
    child.once('exit', () => reject(new Error('the tool server ended before it listened')));
  });
  return { stop: () => { child.stdin.end(); child.kill(); } };
}

test('a turn calls the model and an MCP tool through the relay; a renamed server gets its note', { timeout: 90_000 }, async () => {
  assert.ok(relayProgram, 'CORVELLA_MCP_RELAY names the relay');
  const w = await world([
    callReply('resp_1', 'add-in__echo', { message: 'hi there' }, 'call_echo'),
    textReply('resp_2', ['The tool said hi.']),
  ]);
  const socket = path.join(w.root, 'addin.sock');
  const tools = await startToolServer(socket, 'secret-token');
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const opened = await editor.request('session/new', {
      cwd: w.cwd,
      mcpServers: [{ name: 'add in', command: relayProgram, args: [socket], env: [{ name: 'CORVELLA_MCP_TOKEN', value: 'secret-token' }] }],
    });
    const id = opened.sessionId;
    const note = await until(() => editor.of(id, 'notice')[0], 'the rename note');
    assert.deepEqual(note.update, {
      sessionUpdate: 'notice',
      severity: 'info',
      title: 'MCP server "add in" is `add-in` in corvella_gantry: its tools are `add-in__<tool>`.',
    });

    const from = editor.updates.length;
    const answer = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Echo hi there.' }] });
    assert.deepEqual(answer, { stopReason: 'end_turn' });
    const turn = editor.of(id, undefined, from);
    const calls = turn.filter((u) => u.update.sessionUpdate.startsWith('tool_call')).map((u) => u.update);
    assert.equal(calls[0]?.sessionUpdate, 'tool_call', JSON.stringify(calls));
    const callId = calls[0].toolCallId;
    assert.match(callId, /^.+\/m\d+\/0$/);
    assert.equal(calls[0].kind, 'other');
    const statuses = calls.slice(1).map((u) => [u.sessionUpdate, u.toolCallId, u.status]);
    assert.deepEqual(statuses, [['tool_call_update', callId, 'in_progress'], ['tool_call_update', callId, 'completed']]);
    assert.ok(JSON.stringify(calls.at(-1).content).includes('Echo: hi there'), JSON.stringify(calls.at(-1)));
    assert.equal(joined(turn, 'agent_message_chunk'), 'The tool said hi.');

    const requests = w.mock.requests();
    assert.equal(requests.length, 2);
    assert.ok(JSON.stringify(JSON.parse(requests[0].body).tools ?? []).includes('add-in__echo'), 'the model is offered the tool');
    const input = JSON.parse(requests[1].body).input;
    const output = input.find((item) => item.type === 'function_call_output');
    assert.equal(output?.call_id, 'call_echo');
    assert.ok(JSON.stringify(output.output).includes('Echo: hi there'), JSON.stringify(output));
    assert.equal(editor.rawUpdates.length, editor.updates.length, 'every update passed the SDK\'s schema check');
  } finally {
    await w.close();
    tools.stop();
  }
});

test('the newest initialize reaches the session: its notices capability shows the note of an SSE server', { timeout: 60_000 }, async () => {
  const w = await world();
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const { sessionId: id } = await editor.request('session/new', {
      cwd: w.cwd,
      mcpServers: [{ type: 'sse', name: 'my tools', url: 'http://127.0.0.1:9/sse', headers: [] }],
    });
    const rename = 'MCP server "my tools" is `my-tools` in corvella_gantry: its tools are `my-tools__<tool>`.';
    await until(() => editor.of(id, 'notice').some((u) => u.update.title === rename), 'the rename note as a notice');
    await until(() => editor.of(id, 'notice').some((u) => u.update.title === 'MCP server `my-tools` could not connect: gantry speaks MCP over stdio and streamable HTTP, not SSE.'),
      'the SSE server refused by its server name');
    assert.equal(editor.of(id, 'agent_message_chunk').length, 0, 'nothing fenced into the text');
  } finally {
    await w.close();
  }
});

// An editor-named server that never answers `initialize` held `session/new` for its whole
// connection limit (30 s by default, 8 s here); the opening waits 5 s at most, and what becomes of
// the server later reaches the editor as an update.
test('a server that never answers delays session/new at most 5 s, and its failure comes as an update', { timeout: 90_000 }, async () => {
  const w = await world([textReply('resp_1', ['Still here.'])]);
  try {
    await stopGantry(w.child);
    fs.writeFileSync(path.join(w.home, 'settings.toml'), '[mcp]\nconnect_timeout_secs = 8\n');
    w.restart();
    const editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const started = Date.now();
    const { sessionId: id } = await editor.request('session/new', {
      cwd: w.cwd,
      mcpServers: [{ name: 'silent', command: 'sh', args: ['-c', 'exec sleep 300'], env: [] }],
    });
    const waited = Date.now() - started;
    assert.ok(waited >= 4_000 && waited < 7_000, `session/new took ${waited} ms`);
    const notices = () => editor.of(id, 'notice').map((u) => u.update);
    const waiting = await until(() => notices().find((n) => n.title.includes('`silent` has not answered yet')), 'the note of the server still starting');
    assert.equal(waiting.severity, 'info');
    // The session works meanwhile.
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Hi.' }] }),
      { stopReason: 'end_turn' });
    const failed = await until(() => notices().find((n) => n.title.startsWith('MCP server `silent` could not connect')),
      'the failure as an update', 15_000);
    assert.equal(failed.severity, 'warning');
    assert.equal(editor.rawUpdates.length, editor.updates.length, 'every update passed the SDK\'s schema check');
  } finally {
    await w.close();
  }
});

// The tool call of server-everything's long operation, as the editor sees it from `from` on.
function toolCallsOf(editor, id, from) {
  return editor.of(id, undefined, from).map((u) => u.update).filter((u) => u.sessionUpdate.startsWith('tool_call'));
}
const textOf = (content) => (content ?? []).map((block) => block.content?.text ?? '').join('');
const outputText = (output) => (typeof output === 'string' ? output : (output ?? []).map((part) => part.text ?? '').join(''));

test('a tool call running at a cancel or at the session process\'s exit ends failed for the editor with the text the model gets', { timeout: 90_000 }, async () => {
  const everything = path.join(peersDir, 'node_modules/@modelcontextprotocol/server-everything/dist/index.js');
  const long = 'everything__trigger-long-running-operation';
  const w = await world([
    callReply('resp_1', long, { duration: 60, steps: 60 }, 'call_long'),
    textReply('resp_2', ['Stopped, then.']),
    callReply('resp_3', long, { duration: 60, steps: 60 }, 'call_long_again'),
  ]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', {
      cwd: w.cwd, mcpServers: [{ name: 'everything', command: process.execPath, args: [everything, 'stdio'], env: [] }],
    });
    const started = async (from) => {
      const calls = await until(() => {
        const seen = toolCallsOf(editor, id, from);
        return seen.some((u) => u.status === 'in_progress') && seen;
      }, 'the long call runs', 30_000);
      return calls[0].toolCallId;
    };

    // A cancel: the call's last update comes before the prompt's answer.
    let from = editor.updates.length;
    const running = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Run the long one.' }] });
    const callId = await started(from);
    await editor.agent.notify('session/cancel', { sessionId: id });
    assert.deepEqual(await running, { stopReason: 'cancelled' });
    const answerAt = editor.raw.findLastIndex((m) => m.result?.stopReason === 'cancelled');
    const lastAt = editor.raw.findLastIndex((m) => m.params?.update?.toolCallId === callId);
    const last = editor.raw[lastAt]?.params.update;
    assert.equal(last?.sessionUpdate, 'tool_call_update', JSON.stringify(toolCallsOf(editor, id, from)));
    assert.equal(last.status, 'failed', JSON.stringify(last));
    assert.ok(lastAt < answerAt, 'the call ends before the prompt is answered');
    const stopText = textOf(last.content);
    assert.ok(stopText.length > 0, JSON.stringify(last));

    // The model is given that same text as the call's result.
    from = editor.updates.length;
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Go on.' }] }),
      { stopReason: 'end_turn' });
    const input = JSON.parse(w.mock.requests()[1].body).input;
    const output = input.find((item) => item.type === 'function_call_output' && item.call_id === 'call_long');
    assert.equal(outputText(output?.output), stopText, JSON.stringify(output));

    // The session process asked to end (SIGTERM) while the editor stays: the running call ends
    // for the editor before the process does.
    from = editor.updates.length;
    const again = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Once more.' }] })
      .then((answer) => ({ answer }), (error) => ({ error }));
    const againId = await started(from);
    const sessions = childrenOf(w.child.pid);
    assert.equal(sessions.length, 1, JSON.stringify(sessions));
    process.kill(sessions[0].pid, 'SIGTERM');
    await until(() => !alive(sessions[0].pid), 'the session process ended');
    await again;
    const final = editor.raw.filter((m) => m.params?.update?.toolCallId === againId).at(-1)?.params.update;
    assert.equal(final?.sessionUpdate, 'tool_call_update', JSON.stringify(final));
    assert.equal(final.status, 'failed', JSON.stringify(final));
    assert.ok(textOf(final.content).length > 0, JSON.stringify(final));
    assert.equal(editor.rawUpdates.length, editor.updates.length, 'every update passed the SDK\'s schema check');
  } finally {
    await w.close();
  }
});
