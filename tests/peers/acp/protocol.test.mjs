// The router's own answers, sent as raw lines (the SDK refuses to send malformed requests):
// `initialize`, the errors of the dispatch, and the refusals of `session/new`.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { rawEditor, stopGantry, until, world } from './harness.mjs';

const fixedAnswer = {
  protocolVersion: 1,
  agentCapabilities: {
    loadSession: true,
    promptCapabilities: { image: true, audio: false, embeddedContext: true },
    mcpCapabilities: { http: true, sse: false },
    sessionCapabilities: { list: {}, resume: {}, close: {} },
    auth: {},
  },
  authMethods: [],
  agentInfo: { name: 'gantry', version: '0.46.0' },
};

// Session folders that name a working folder (the run's own session folder names none).
const sessionFolders = (home) => {
  try {
    return fs.readdirSync(path.join(home, 'sessions'))
      .filter((name) => fs.existsSync(path.join(home, 'sessions', name, 'directory'))).sort();
  } catch {
    return [];
  }
};

test('initialize is the fixed answer every time; the dispatch errors keep the connection alive', { timeout: 60_000 }, async () => {
  const w = await world();
  try {
    const editor = rawEditor(w.child);
    const first = await editor.request('initialize', { protocolVersion: 7, clientCapabilities: {} });
    assert.deepEqual(first.result, fixedAnswer);
    const second = await editor.request('initialize', {
      protocolVersion: 1,
      clientCapabilities: { fs: { readTextFile: true, writeTextFile: true }, terminal: true, session: { notices: {} } },
      clientInfo: { name: 'other', version: '2' },
    });
    assert.deepEqual(second.result, fixedAnswer);

    const prompt = { sessionId: '1700000000-1', prompt: 'hi' };
    const cases = [
      { line: { method: 'session/fly', params: {} }, error: { code: -32601, message: 'Method not found' } },
      {
        line: { method: 'session/prompt', params: prompt },
        error: { code: -32602, message: 'Invalid params' },
        data: (data) => {
          assert.deepEqual(Object.keys(data), ['error', 'json', 'phase']);
          assert.equal(typeof data.error, 'string');
          assert.ok(data.error.length > 0);
          assert.deepEqual(data.json, prompt);
          assert.equal(data.phase, 'deserialization');
        },
      },
      {
        line: { method: 'session/prompt', params: { sessionId: '1700000000-1', prompt: [{ type: 'text', text: 'hi' }] } },
        error: { code: -32002, message: 'Resource not found', data: { sessionId: '1700000000-1' } },
      },
    ];
    let id = 100;
    for (const { line, error, data } of cases) {
      const answer = await editor.request(line.method, line.params, id++);
      assert.ok(answer.error, `${line.method} was answered with a result`);
      const { data: got, ...rest } = answer.error;
      const { data: want, ...wantRest } = error;
      assert.deepEqual(rest, wantRest, line.method);
      if (data) data(got);
      else if (want) assert.deepEqual(got, want);
      else assert.equal('data' in answer.error, false, `${line.method}: no data member`);
    }

    // Lines that are no request: answered by an error, with the id at their head.
    for (const [line, code, id] of [['{"jsonrpc":"2.0","id":7,"method":', -32700, 7], ['{"jsonrpc":"2.0","id":8,"params":{}}', -32600, 8], ['not json', -32700, null]]) {
      const seen = editor.notifications.length;
      editor.send(line);
      const answer = await until(() => editor.notifications.slice(seen).find((m) => m.error), `an answer to ${line}`);
      assert.equal(answer.error.code, code, line);
      assert.equal(answer.id, id, line);
    }
    // An unknown notification gets nothing; the connection still serves.
    const seen = editor.notifications.length;
    editor.send('{"jsonrpc":"2.0","method":"session/fly","params":{}}');
    const third = await editor.request('initialize', { protocolVersion: 1 });
    assert.deepEqual(third.result, fixedAnswer);
    assert.equal(editor.notifications.length, seen);
    editor.close();
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  } finally {
    await w.close();
  }
});

test('session/new is refused before initialize, with more folders and with a relative cwd', { timeout: 60_000 }, async () => {
  const w = await world();
  try {
    const editor = rawEditor(w.child);
    const early = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(early.error, { code: -32600, message: 'initialize first' });
    // A folder was claimed before the check and stays, with its working folder recorded.
    const left = sessionFolders(w.home);
    assert.equal(left.length, 1);
    assert.match(left[0], /^\d[\d-]*$/);
    assert.equal(fs.readFileSync(path.join(w.home, 'sessions', left[0], 'directory'), 'utf8'), w.cwd);

    await editor.request('initialize', { protocolVersion: 1, clientCapabilities: {} });
    const refusals = [
      {
        params: { cwd: w.cwd, additionalDirectories: [w.cwd], mcpServers: [] },
        error: { code: -32602, message: 'gantry works in one directory: additionalDirectories is not supported' },
      },
      { params: { cwd: 'work', mcpServers: [] }, error: { code: -32602, message: 'work is not an existing absolute directory' } },
      {
        params: { cwd: path.join(w.cwd, 'missing'), mcpServers: [] },
        error: { code: -32602, message: `${path.join(w.cwd, 'missing')} is not an existing absolute directory` },
      },
    ];
    for (const { params, error } of refusals) {
      const answer = await editor.request('session/new', params);
      assert.deepEqual(answer.error, error);
    }
    assert.deepEqual(sessionFolders(w.home), left, 'a refused request writes nothing');
    editor.close();
  } finally {
    await w.close();
  }
});
