// A session only opened writes nothing: a `session/load` with no prompt, of a session whose turn
// ran a tool call (its call marks stand in the log), leaves every file of the session's folder
// as it was, its log in the earlier format too (so the release before this one still opens it).
import assert from 'node:assert/strict';
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { callReply, filesBelow, sdkEditor, stopGantry, textReply, until, world } from './harness.mjs';

// Every file below `folder` with the digest of its bytes.
function snapshot(folder) {
  const files = {};
  for (const file of filesBelow(folder))
    files[path.relative(folder, file)] = crypto.createHash('sha256').update(fs.readFileSync(file)).digest('hex');
  return files;
}

test('a load with no prompt writes nothing new, an earlier format\'s log kept as it is', { timeout: 90_000 }, async () => {
  const w = await world([
    callReply('resp_1', 'web_search', { query: 'corvella charts' }, 'call_web'),
    textReply('resp_2', ['Found it.']),
    { route: '/mcp/tool/execute', body: { content: [{ type: 'text', text: 'Corvella ships fourteen chart kinds.' }] } },
  ]);
  try {
    fs.mkdirSync(path.join(w.cwd, '.corvella'), { recursive: true });
    fs.writeFileSync(path.join(w.cwd, '.corvella', 'web'), '');
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Search the web.' }] }),
      { stopReason: 'end_turn' });
    await stopGantry(w.child);

    const sessions = path.join(w.home, 'sessions');
    const logs = Object.keys(snapshot(sessions)).filter((f) => f.includes(`${path.sep}logs${path.sep}`));
    assert.ok(logs.length > 0, 'the session has logs');
    // The log as the release before this one wrote it: its header names the earlier format.
    for (const log of logs) {
      const file = path.join(sessions, log);
      const bytes = fs.readFileSync(file, 'utf8');
      if (bytes.includes('"format":"gantry-session/5"')) fs.writeFileSync(file, bytes.replace('"format":"gantry-session/5"', '"format":"gantry-session/4"'));
    }
    for (let load = 1; load <= 2; load++) {
      const before = snapshot(sessions);
      const held = Object.fromEntries(Object.keys(before).map((f) => [f, fs.readFileSync(path.join(sessions, f), 'utf8')]));
      w.restart();
      editor = sdkEditor(w.child);
      await editor.initialize();
      const from = editor.updates.length;
      await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
      await until(() => editor.of(id, 'usage_update', from).length > 0, `load ${load}: the opened session's usage update`);
      assert.ok(editor.of(id, 'agent_message_chunk', from).some((u) => u.update.content.text.includes('Found it.')), `load ${load}: the replay`);
      await stopGantry(w.child);
      const after = snapshot(sessions);
      const changed = Object.keys({ ...before, ...after }).filter((f) => before[f] !== after[f] && !f.endsWith('lock'));
      // Each changed file with what it holds past its earlier length.
      const written = changed.map((f) => [f, fs.readFileSync(path.join(sessions, f), 'utf8').slice((held[f] ?? '').length, 2000)]);
      assert.deepEqual(written, [], `load ${load}: files written`);
    }
  } finally {
    await w.close();
  }
});
