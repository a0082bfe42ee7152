// The router only relays between the editor and its session processes: it never maps the HTTP,
// TLS, crypto or Unicode libraries its sessions use (each would keep their relocated pages
// resident for the router's whole life). A session that answered a prompt has loaded the HTTP,
// TLS and crypto libraries; the Unicode library only when a text needs it, which a prompt of plain
// letters does not.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { sdkEditor, startGantry, startMock, stopGantry, tempFolder, textReply } from './harness.mjs';

const sessionLibraries = ['libcurl.so', 'libssl.so', 'libcrypto.so', 'libicuuc.so'];

// The libraries of `sessionLibraries` that process `pid` maps.
function mapped(pid) {
  const maps = fs.readFileSync(`/proc/${pid}/maps`, 'utf8');
  return sessionLibraries.filter((name) => maps.includes(`/${name}`));
}

function children(pid) {
  const found = [];
  for (const task of fs.readdirSync(`/proc/${pid}/task`)) {
    const listed = fs.readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim();
    if (listed) found.push(...listed.split(/\s+/).map(Number));
  }
  return found;
}

// The router's command line as editors write it: bare, and with the model option before or after
// the command (the router is the router's own assembly either way).
const commandLines = [['acp', [], []], ['-m corvella/m1 acp', ['-m', 'corvella/m1'], []], ['acp -m corvella/m1', [], ['-m', 'corvella/m1']]];
for (const [label, args, after] of commandLines) test(`the router maps none of the libraries its session uses (${label})`, { timeout: 60_000 }, async () => {
  const root = tempFolder();
  const mock = await startMock([textReply('resp_a', ['Hello.'])], root);
  const home = path.join(root, 'home');
  const cwd = path.join(root, 'work');
  fs.mkdirSync(home);
  fs.mkdirSync(cwd);
  const child = startGantry({ home, cwd, url: mock.url, args, after });
  try {
    const editor = sdkEditor(child);
    await editor.initialize();
    const { sessionId } = await editor.request('session/new', { cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId, prompt: [{ type: 'text', text: 'Hi.' }] }),
      { stopReason: 'end_turn' });
    assert.deepEqual(mapped(child.pid), [], 'the router');
    const sessions = children(child.pid);
    assert.equal(sessions.length, 1);
    assert.deepEqual(mapped(sessions[0]), ['libcurl.so', 'libssl.so', 'libcrypto.so'], 'the session');
  } finally {
    await stopGantry(child);
    mock.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
