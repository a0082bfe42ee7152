// What the agent keeps of a user's sessions is that user's alone: under the usual umask (022),
// every folder it makes in its home is 0700 and every file 0600, the home itself included.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { sdkEditor, startGantry, startMock, stopGantry, tempFolder, textReply } from './harness.mjs';

// Every entry under `folder` (links not followed) with its mode.
function walk(folder, found = []) {
  for (const name of fs.readdirSync(folder)) {
    const entry = path.join(folder, name);
    const status = fs.lstatSync(entry);
    found.push({ entry, status });
    if (status.isDirectory()) walk(entry, found);
  }
  return found;
}

test('the home, session folders, logs and run folders are private under umask 022', { timeout: 60_000 }, async () => {
  const root = tempFolder();
  const mock = await startMock([textReply('resp_a', ['Hello.'])], root);
  const before = process.umask(0o022);
  // The home does not exist yet: the program makes it.
  const home = path.join(root, 'gantry-home');
  const cwd = path.join(root, 'work');
  fs.mkdirSync(cwd);
  const child = startGantry({ home, cwd, url: mock.url });
  process.umask(before);
  try {
    const editor = sdkEditor(child);
    await editor.initialize();
    const { sessionId } = await editor.request('session/new', { cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId, prompt: [{ type: 'text', text: 'Hi.' }] }),
      { stopReason: 'end_turn' });
    await editor.request('session/close', { sessionId }).catch(() => {});

    assert.equal(fs.statSync(home).mode & 0o777, 0o700, 'the home');
    const entries = walk(home);
    const sessionFolder = entries.find(({ entry }) => path.dirname(entry) === path.join(home, 'sessions'));
    assert.ok(sessionFolder, 'a session folder');
    const logs = entries.filter(({ entry }) => entry.endsWith('.jsonl') || entry.endsWith('.log'));
    assert.ok(logs.length > 0, 'the session wrote logs');
    const open = [];
    for (const { entry, status } of entries) {
      // The program a run's sessions start from keeps the program's own mode (0755), in a
      // folder no one else may enter.
      if (path.basename(entry).startsWith('gantry-agent')) continue;
      const mode = status.mode & 0o777;
      if (status.isDirectory() && mode !== 0o700) open.push(`${entry} ${mode.toString(8)}`);
      if (status.isFile() && mode !== 0o600) open.push(`${entry} ${mode.toString(8)}`);
      if (status.isSocket() || status.isSymbolicLink()) open.push(`${entry} is a ${status.isSocket() ? 'socket' : 'link'}`);
    }
    assert.deepEqual(open, []);
  } finally {
    await stopGantry(child);
    mock.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
