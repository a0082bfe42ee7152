// What the agent's children get of its descriptors: the program is started holding a file as its
// descriptor 3 (as a program may be handed one by whatever starts it); an editor-named stdio MCP
// server that ends 1.5 s after it starts is started again while the model's answer streams; the
// restarted server reads whatever socket it was handed (tests/peers/acp/exiting_server.py), so a
// server that held the agent's connection to the model would take pieces of the answer. Each
// start of the server holds exactly its three standard streams, the editor's answer is whole, the
// session process holds nothing of the router's (the handed file neither), and every descriptor of
// the agent's processes above 2 is close-on-exec while the answer streams.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { childrenOf, clientCapabilities, joined, sdkEditor, tempFolder, textReply, until, world } from './harness.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const server = path.join(here, 'exiting_server.py');

// The descriptors above 2 of process `pid` without close-on-exec (fdinfo's flags, octal, hold
// O_CLOEXEC 02000000), each as "fd -> target".
function inheritable(pid) {
  const found = [];
  let names = [];
  try { names = fs.readdirSync(`/proc/${pid}/fdinfo`); } catch { return found; }
  for (const name of names) {
    if (Number(name) <= 2) continue;
    try {
      const flags = /^flags:\s*([0-7]+)/m.exec(fs.readFileSync(`/proc/${pid}/fdinfo/${name}`, 'utf8'));
      if (flags && (parseInt(flags[1], 8) & 0o2000000) === 0) {
        found.push(`${name} -> ${fs.readlinkSync(`/proc/${pid}/fd/${name}`)}`);
      }
    } catch { /* closed meanwhile */ }
  }
  return found;
}

// `pid` and every process below it but the MCP servers (python): the router, its session
// process (a copy of the program, run from its run folder).
function agentProcesses(pid) {
  const all = [];
  const queue = [pid];
  while (queue.length > 0) {
    const next = queue.pop();
    let exe = '';
    try { exe = fs.readlinkSync(`/proc/${next}/exe`); } catch { continue; }
    if (!path.basename(exe).startsWith('python')) all.push(next);
    for (const child of childrenOf(next)) queue.push(child.pid);
  }
  return all;
}

// What this test's own process would hand the program at its start (the descriptors it was itself
// started with, such as a build tool's): not the program's own.
const handedOn = new Set(inheritable(process.pid).map((line) => line.slice(line.indexOf(' -> '))));
const madeByItself = (pid) => inheritable(pid).filter((line) => !handedOn.has(line.slice(line.indexOf(' -> '))));

test('an MCP server restarted mid-answer holds only its streams, and the answer is whole', { timeout: 90_000 }, async () => {
  const pieces = Array.from({ length: 15 }, (_, n) => `piece ${n + 1} of the answer; `);
  const handedFolder = tempFolder('gantry-handed-');
  const handed = path.join(handedFolder, 'handed');
  fs.writeFileSync(handed, 'handed to the program at its start');
  const handedFd = fs.openSync(handed, 'r');
  const w = await world([textReply('resp_1', pieces, { delay_ms: 400 })], { extraStdio: [handedFd] });
  fs.closeSync(handedFd);
  const log = path.join(w.root, 'starts.jsonl');
  const marker = path.join(w.root, 'started-once');
  const starts = () => (fs.existsSync(log) ? fs.readFileSync(log, 'utf8').split('\n').filter(Boolean).map((l) => JSON.parse(l)) : []);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const { sessionId: id } = await editor.request('session/new', {
      cwd: w.cwd,
      mcpServers: [{ name: 'exiting', command: '/usr/bin/python3', args: ['-I', server, log, marker], env: [] }],
    });
    const from = editor.updates.length;
    const answering = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Tell me in pieces.' }] });
    let finished = false;
    answering.then(() => { finished = true; }, () => { finished = true; });

    // The restart, while the answer streams; then the agent's own descriptors at that moment.
    await until(() => starts().length >= 2, 'the server started again', 20_000);
    assert.equal(finished, false, 'the server was started again before the answer ended');
    const gantries = agentProcesses(w.child.pid);
    assert.ok(gantries.length >= 2, `the router and its session process: ${gantries}`);
    // The router was handed the file as its descriptor 3; no process it started holds it.
    const held = gantries.map((pid) => [pid, madeByItself(pid).filter((line) => pid !== w.child.pid || line !== `3 -> ${handed}`)]);
    const holds = (pid, target) => fs.readdirSync(`/proc/${pid}/fd`).some((fd) => {
      try { return fs.readlinkSync(`/proc/${pid}/fd/${fd}`) === target; } catch { return false; }
    });
    const holdingHanded = gantries.filter((pid) => pid !== w.child.pid && holds(pid, handed));

    assert.deepEqual(await answering, { stopReason: 'end_turn' });
    assert.equal(joined(editor.of(id, undefined, from), 'agent_message_chunk'), pieces.join(''));
    for (const [n, start] of starts().entries()) {
      assert.deepEqual(start.fds.map(([fd]) => fd), [0, 1, 2],
        `start ${n + 1} held ${JSON.stringify(start.fds)}`);
    }
    assert.deepEqual(holdingHanded, [], 'processes the router started hold the file it was handed');
    for (const [pid, inheritableOnes] of held) {
      assert.deepEqual(inheritableOnes, [], `process ${pid} held descriptors a child would inherit`);
    }
  } catch (error) {
    error.message += `\nthe agent's errors:\n${w.child.stderrText}\nstarts: ${JSON.stringify(starts())}`;
    throw error;
  } finally {
    await w.close();
    fs.rmSync(handedFolder, { recursive: true, force: true });
  }
});
