// How the router ends and starts: the editor going away in mid prompt takes every session
// process and its process group with it; a router's run folder is locked from the moment it
// can be seen.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  alive, childrenOf, groupMembers, joined, ownGroup, rawEditor, sdkEditor, startGantry, stopGantry, textReply, until, world,
} from './harness.mjs';

test('the editor closing its input in mid prompt ends the router and every session process', { timeout: 60_000 }, async () => {
  const w = await world([
    textReply('resp_a', ['Still ', 'going'], { stall_after: 4 }),
    textReply('resp_b', ['Also ', 'going'], { stall_after: 4 }),
  ]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const ids = [];
    for (let i = 0; i < 2; i += 1) ids.push((await editor.request('session/new', { cwd: w.cwd, mcpServers: [] })).sessionId);
    const prompts = ids.map((sessionId) => editor.request('session/prompt', { sessionId, prompt: [{ type: 'text', text: 'Go on.' }] })
      .then((answer) => ({ answer }), (error) => ({ error })));
    await until(() => ids.every((id) => joined(editor.of(id), 'agent_message_chunk').length > 0), 'both prompts stream');

    const router = w.child.pid;
    const sessions = childrenOf(router);
    assert.equal(sessions.length, 2, JSON.stringify(sessions));
    const groups = sessions.map(({ pgid }) => pgid).filter((pgid) => pgid !== ownGroup());
    const runFolder = path.join(w.home, 'run', String(router));
    assert.ok(fs.existsSync(path.join(runFolder, 'lock')));
    const sessionRuns = fs.readdirSync(path.join(runFolder, 'acp')).filter((name) => name !== 'gantry-agent');
    assert.equal(sessionRuns.length, 2, sessionRuns.join(' '));

    const started = Date.now();
    w.child.stdin.end();
    const ended = await w.child.exited;
    assert.deepEqual(ended, { code: 0, signal: null });
    assert.ok(Date.now() - started < 10_000);
    await until(() => sessions.every(({ pid }) => !alive(pid)) && groups.every((pgid) => groupMembers(pgid).length === 0),
      'every session process and its group are gone', 10_000);
    assert.deepEqual(fs.readdirSync(path.join(runFolder, 'acp')).filter((name) => name !== 'gantry-agent'), [],
      'the session processes\' run folders are removed');
    assert.ok(fs.existsSync(path.join(runFolder, 'acp', 'gantry-agent')), 'the router keeps its own run folder');
    await Promise.race([Promise.all(prompts), new Promise((resolve) => setTimeout(resolve, 1_000))]);
  } finally {
    await w.close();
  }
});

test('a session process that dies in mid prompt fails that prompt only', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_a', ['Still ', 'going'], { stall_after: 4 }), textReply('resp_b', ['Fine.'])]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const running = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Go on.' }] })
      .then(() => assert.fail('the prompt was answered'), (error) => error);
    await until(() => joined(editor.of(id), 'agent_message_chunk').length > 0, 'the prompt streams');
    const [session] = childrenOf(w.child.pid);
    process.kill(session.pid, 'SIGKILL');
    const error = await running;
    assert.equal(error.code, -32603);
    assert.equal(error.message, 'Connection terminated');
    assert.equal(error.data?.reason, 'connection_terminated');
    assert.equal(error.data?.method, 'session/prompt');
    assert.equal(typeof error.data?.termination, 'string');
    // The session is gone; the editor connection and new sessions carry on.
    await until(async () => {
      try {
        await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Again?' }] });
      } catch (refused) {
        return refused.code === -32002;
      }
      return false;
    }, 'the ended session is no longer open');
    const { sessionId: next } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: next, prompt: [{ type: 'text', text: 'Hi.' }] }),
      { stopReason: 'end_turn' });
  } finally {
    await w.close();
  }
});

test('a router\'s run folder is never seen without its lock held', { timeout: 60_000 }, async () => {
  const w = await world();
  const runs = path.join(w.home, 'run');
  fs.mkdirSync(runs, { recursive: true });
  // A sweep that tries every lock it finds under run/ without waiting, as a stale-run cleanup
  // would, and prints each folder it finds without a held lock. Every router stays up until the
  // sweep has ended, so no lock is free by right.
  const sweep = spawn('sh', ['-c', `
    while [ ! -e "$1.stop" ]; do
      for d in "$1"/*/; do
        [ -d "$d" ] || continue
        if [ ! -e "$d/lock" ]; then echo "no lock: $d"; continue; fi
        if flock -n -E 99 "$d/lock" true; then echo "free: $d"; fi
      done
    done`, 'sweep', runs], { stdio: ['ignore', 'pipe', 'inherit'] });
  let found = '';
  sweep.stdout.on('data', (chunk) => { found += chunk; });
  const swept = new Promise((resolve) => sweep.once('exit', resolve));
  const routers = [];
  try {
    for (let i = 0; i < 8; i += 1) {
      const child = startGantry({ home: w.home, cwd: w.cwd, url: w.mock.url });
      routers.push(child);
      const answer = await rawEditor(child).request('initialize', { protocolVersion: 1 });
      assert.ok(answer.result, child.stderrText);
    }
    fs.writeFileSync(`${runs}.stop`, '');
    await swept;
    assert.equal(found, '', found);
    for (const child of routers) assert.ok(fs.existsSync(path.join(runs, String(child.pid), 'lock')));
  } finally {
    fs.writeFileSync(`${runs}.stop`, '');
    for (const child of routers) await stopGantry(child);
    await w.close();
  }
});
