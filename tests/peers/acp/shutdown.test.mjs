// How the router ends and starts: the editor going away in mid prompt takes every session
// process and its process group with it; a router's run folder is locked from the moment it
// can be seen; the next start ends what a killed router and its sessions left running.
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  alive, childrenOf, gantryProgram, groupMembers, joined, ownGroup, rawEditor, sdkEditor, sleep, startGantry, startMock, stopGantry, textReply, until,
  world,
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
    // The sessions' run folders, and then the router's own (its lock, marker and program link),
    // are gone with its clean end: the next start has nothing of this run to sweep.
    assert.ok(!fs.existsSync(runFolder), `the router's run folder is left: ${fs.existsSync(runFolder) ? fs.readdirSync(runFolder, { recursive: true }).join(' ') : ''}`);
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

// The processes whose environment names a place under `folder` (GANTRY_RUN or the process
// ledger of a run there): what a run started, wherever it went since.
function processesUnder(folder) {
  const found = [];
  for (const entry of fs.readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = fs.readFileSync(`/proc/${entry}/stat`, 'utf8');
      if (/^\d+ \(.*\) Z /.test(stat)) continue;
      const environ = fs.readFileSync(`/proc/${entry}/environ`, 'utf8').split('\0');
      if (environ.some((variable) => /^(GANTRY_RUN|GANTRY_PROCESS_LEDGER)=/.test(variable)
        && variable.slice(variable.indexOf('=') + 1).startsWith(`${folder}/`))) {
        found.push(Number(entry));
      }
    } catch { /* gone meanwhile, or not ours to read */ }
  }
  return found;
}

// kill -9 of the router and its session process while an MCP server that ignores the end of its
// input runs: the next start in that home ends every process of the dead run, whether it comes
// within the 5 s a run folder of a starting front is left alone for, or after it.
for (const seconds of [1, 6]) {
  test(`a start ${seconds} s after a kill -9 of the router and its session ends every process of that run`, { timeout: 60_000 }, async () => {
    const w = await world();
    let killed = [];
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      // The server never answers `initialize`: the opening may still wait for it.
      editor.request('session/new', {
        cwd: w.cwd,
        mcpServers: [{ name: 'sleeper', command: 'sh', args: ['-c', 'sleep 300 </dev/null & exec sleep 301'], env: [] }],
      }).catch(() => {});
      const router = w.child.pid;
      const runFolder = path.join(w.home, 'run', String(router));
      const ledger = await until(() => {
        for (const name of fs.existsSync(path.join(runFolder, 'acp')) ? fs.readdirSync(path.join(runFolder, 'acp')) : []) {
          const file = path.join(runFolder, 'acp', name, 'groups');
          const ids = fs.existsSync(file) ? fs.readFileSync(file, 'utf8').split('\n').filter(Boolean).map(Number) : [];
          if (ids.length === 1 && groupMembers(ids[0]).length === 2) return { file, group: ids[0] };
        }
        return null;
      }, 'the session records the MCP server and both of its processes run');
      const [session] = childrenOf(router);
      assert.ok(session, 'the session process runs');
      killed = processesUnder(runFolder);
      assert.ok(killed.length >= 3, `the session and both sleeps run under the run folder: ${killed}`);

      process.kill(session.pid, 'SIGKILL');
      process.kill(router, 'SIGKILL');
      await w.child.exited;
      await until(() => !alive(session.pid), 'the session process is gone');
      assert.equal(groupMembers(ledger.group).length, 2, 'the MCP server outlives them');
      await sleep(seconds * 1000);

      const next = w.restart();
      const answer = await rawEditor(next).request('initialize', { protocolVersion: 1 });
      assert.ok(answer.result, next.stderrText);
      await until(() => groupMembers(ledger.group).length === 0 && processesUnder(runFolder).length === 0,
        `no process of the dead run is left: ${processesUnder(runFolder)}`, 5_000);
      assert.ok(!fs.existsSync(runFolder), 'the dead run\'s folder is removed');
    } finally {
      for (const pid of killed) {
        try { process.kill(pid, 'SIGKILL'); } catch { /* gone */ }
      }
      await w.close();
    }
  });
}

// With the home on another file system than the program, every start copied the whole program
// into its run folder (and left it there). The first start makes one copy of the build in
// `<home>/programs`; every router after it starts its sessions from that same file.
test('with the home on another file system every router starts its sessions from one copy of the build', { timeout: 90_000 }, async (t) => {
  if (!fs.existsSync('/dev/shm') || fs.statSync('/dev/shm').dev === fs.statSync(gantryProgram).dev) {
    t.skip('no other file system at /dev/shm');
    return;
  }
  const root = fs.mkdtempSync('/dev/shm/gantry-acp-');
  const home = path.join(root, 'home');
  const cwd = path.join(root, 'work');
  fs.mkdirSync(cwd);
  const mock = await startMock([], root);
  const routers = [];
  try {
    const inodes = [];
    for (let i = 0; i < 3; i += 1) {
      const child = startGantry({ home, cwd, url: mock.url });
      routers.push(child);
      const editor = sdkEditor(child);
      await editor.initialize();
      await editor.request('session/new', { cwd, mcpServers: [] });
      inodes.push(fs.statSync(path.join(home, 'run', String(child.pid), 'acp', 'gantry-agent')).ino);
    }
    const copies = fs.readdirSync(path.join(home, 'programs'));
    assert.equal(copies.length, 1, copies.join(' '));
    assert.match(copies[0], /^gantry-agent-[0-9a-f]+-\d+$/);
    const copy = fs.statSync(path.join(home, 'programs', copies[0]));
    assert.equal(copy.size, fs.statSync(gantryProgram).size);
    assert.deepEqual(inodes, [copy.ino, copy.ino, copy.ino], 'each run folder names the one copy');
  } finally {
    for (const child of routers) await stopGantry(child);
    mock.stop();
    fs.rmSync(root, { recursive: true, force: true });
  }
});
