// The session's log through its failures as the editor sees them: a turn whose log could not be
// written is written later, at the session's close, when the program's input ends or it is
// terminated, or when the router quits with another session open; loaded again, the session replays it and its model
// has it.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  alive, childrenOf, clientCapabilities, filesBelow, fill, gantryProgram, immutable, immutableOrSkip, inCi, joined, sdkEditor, startGantry, startMock, stopGantry,
  tempFolder, textReply, until, world,
} from './harness.mjs';

const text = (t) => [{ type: 'text', text: t }];

// The folder of the session's logs below the program's home.
function sessionFolder(home, id) {
  const found = [];
  const walk = (folder) => {
    for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
      if (!entry.isDirectory()) continue;
      const inner = path.join(folder, entry.name);
      if (entry.name === 'logs') found.push(folder);
      else walk(inner);
    }
  };
  walk(home);
  assert.equal(found.length >= 1, true, `no logs folder below ${home} for ${id}`);
  return found.find((f) => f.includes(id)) ?? found[0];
}

const bodies = (mock) => mock.requests().filter((r) => r.path === '/v1/responses').map((r) => r.body);

// A session of "Say one", then "Say two" with the session's folder immutable, its failure told
// in that turn. The folder stays marked; `marks` holds it until the caller clears it.
async function secondTurnUnwritable(w, marks, { sessions = false } = {}) {
  const editor = sdkEditor(w.child);
  await editor.initialize(clientCapabilities({ session: { notices: {} } }));
  const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
  assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
  const folder = sessionFolder(w.home, id);
  marks.push(folder);
  immutable(folder, true);
  // The folder of the sessions too (not its other sessions' folders).
  if (sessions) {
    marks.push(path.dirname(folder));
    execFileSync('chattr', ['+i', path.dirname(folder)]);
  }
  assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say two') }), { stopReason: 'end_turn' });
  const told = editor.of(id, 'notice').map((u) => u.update.title);
  assert.equal(told.length, 1, JSON.stringify(told));
  assert.match(told[0], /^The session is no longer saved: .*Operation not permitted/);
  return { editor, id, folder };
}

// Clears the marks `secondTurnUnwritable` left.
function unmark(marks) {
  while (marks.length > 0) immutable(marks.pop(), false);
}

const lostTurns = /^While resuming the session: the turns after \d{4}-\d\d-\d\d \d\d:\d\d:\d\d UTC could not be saved\.$/;

// Session `id`, whose program ended with turns its log could not write, loaded at two starts in a
// row, a turn answered after each load: the first load tells the loss once (`loss`, its notice),
// the second nothing. `restart` starts the program again.
async function toldOnceAtTheNextLoads(w, id, { loss = lostTurns, restart = () => w.restart() } = {}) {
  for (const [said, told] of [['Say three', true], ['Say four', false]]) {
    w.child = restart();
    const editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
    await until(() => editor.of(id, 'available_commands_update').length > 0, 'the commands after the answer');
    const notices = editor.of(id, 'notice').map((u) => u.update.title);
    if (told) {
      assert.equal(notices.length, 1, JSON.stringify(notices));
      assert.match(notices[0], loss);
    } else {
      assert.deepEqual(notices, []);
    }
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text(said) }), { stopReason: 'end_turn' });
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  }
}

for (const ending of ['close', 'input ends', 'the program is terminated', 'another session and quit']) {
  test(`a turn held by a failed log is written when ${ending}, and the next load replays it`, { timeout: 90_000 }, async (t) => {
    const replies = [textReply('r1', ['One']), textReply('r2', ['Two']), textReply('r3', ['Other']), textReply('r4', ['Three'])];
    const w = await world(replies);
    const marks = [];
    try {
      if (!immutableOrSkip(t, w.root)) return;
      let { editor, id } = await secondTurnUnwritable(w, marks);
      unmark(marks);

      if (ending === 'close') {
        assert.deepEqual(await editor.request('session/close', { sessionId: id }), {});
      } else if (ending === 'another session and quit') {
        const { sessionId: other } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
        assert.deepEqual(await editor.request('session/prompt', { sessionId: other, prompt: text('Say other') }), { stopReason: 'end_turn' });
      }
      if (ending === 'the program is terminated') {
        w.child.kill('SIGTERM');
        const ended = await w.child.exited;
        assert.notEqual(ended.signal, 'SIGKILL');
      } else {
        assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
      }

      w.restart();
      editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities({ session: { notices: {} } }));
      await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
      const replay = editor.of(id).filter((u) => u.update.sessionUpdate.endsWith('message_chunk'));
      assert.deepEqual(replay.map((u) => [u.update.sessionUpdate, u.update.content.text]),
        [['user_message_chunk', 'Say one'], ['agent_message_chunk', 'One'],
          ['user_message_chunk', 'Say two'], ['agent_message_chunk', 'Two']]);
      const before = bodies(w.mock).length;
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say three') }), { stopReason: 'end_turn' });
      const asked = await until(() => bodies(w.mock)[before], 'the third turn\'s request');
      for (const said of ['Say one', 'One', 'Say two', 'Two', 'Say three'])
        assert.ok(asked.includes(said), `${said} in ${asked}`);
      assert.deepEqual(editor.of(id, 'notice').map((u) => u.update.title), []);
    } finally {
      unmark(marks);
      await w.close();
    }
  });
}

test('turns the log could not write before the program ended are told at the next load, once', { timeout: 90_000 }, async (t) => {
  const w = await world([textReply('r1', ['One']), textReply('r2', ['Two']), textReply('r3', ['Three']), textReply('r4', ['Four'])]);
  const marks = [];
  try {
    if (!immutableOrSkip(t, w.root)) return;
    const { id } = await secondTurnUnwritable(w, marks);
    // The program ends while the folder still takes no writes.
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
    unmark(marks);
    await toldOnceAtTheNextLoads(w, id);
  } finally {
    unmark(marks);
    await w.close();
  }
});

// The session's process killed (nothing of it runs at its end) while its log cannot write: the
// mark it left when it told the failure tells the loss at the next load, once.
for (const readOnlySessions of [false, true]) {
test(`turns held by a log that failed are told at the next load, once, after the session process is killed${readOnlySessions ? ' (sessions/ read-only too)' : ''}`, { timeout: 90_000 }, async (t) => {
  const w = await world([textReply('r1', ['One']), textReply('r2', ['Two']), textReply('r3', ['Three']), textReply('r4', ['Four'])]);
  const marks = [];
  try {
    if (!immutableOrSkip(t, w.root)) return;
    const { id } = await secondTurnUnwritable(w, marks, { sessions: readOnlySessions });
    const sessions = childrenOf(w.child.pid);
    assert.equal(sessions.length, 1, JSON.stringify(sessions));
    process.kill(sessions[0].pid, 'SIGKILL');
    await until(() => !alive(sessions[0].pid), 'the killed session process ended');
    unmark(marks);
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

    await toldOnceAtTheNextLoads(w, id);
  } finally {
    unmark(marks);
    await w.close();
  }
});
}

// The folder made unwritable while "Say two" is answered (its request reached the log, its answer
// did not), a third turn meanwhile, the program ended: at the next load the agent is told of it, the
// editor hears which request's answer and what came after it the agent lost, and the next request
// to the model holds "Say two" as asked, not as a request cut off.
test('a folder unwritable within a turn: the next load names the request whose answer was lost, and the model is not told it was cut off', { timeout: 90_000 }, async (t) => {
  const w = await world([textReply('r1', ['One']), textReply('r2', ['Two'], { delay_ms: 300 }), textReply('r3', ['Three']), textReply('r4', ['Four'])]);
  const marks = [];
  try {
    if (!immutableOrSkip(t, w.root)) return;
    const editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
    const folder = sessionFolder(w.home, id);
    const second = editor.request('session/prompt', { sessionId: id, prompt: text('Say two') });
    await until(() => bodies(w.mock).some((b) => b.includes('Say two')), 'the second request reached the model');
    marks.push(folder);
    immutable(folder, true);
    assert.deepEqual(await second, { stopReason: 'end_turn' });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say three') }), { stopReason: 'end_turn' });
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
    unmark(marks);

    w.restart();
    const again = sdkEditor(w.child);
    await again.initialize(clientCapabilities({ session: { notices: {} } }));
    await again.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
    await until(() => again.of(id, 'available_commands_update').length > 0, 'the commands after the answer');
    const notices = again.of(id, 'notice').map((u) => u.update.title);
    // One loss, one notice: the request whose answer was lost names it.
    assert.equal(notices.length, 1, JSON.stringify(notices));
    assert.equal(notices[0], 'While resuming the session: the answer to \u201cSay two\u201d and anything said after it could not be saved, '
      + 'so the agent no longer remembers them.');
    assert.deepEqual(await again.request('session/prompt', { sessionId: id, prompt: text('Say four') }), { stopReason: 'end_turn' });
    const last = bodies(w.mock).at(-1);
    assert.match(last, /Say two/);
    assert.match(last, /Say four/);
    assert.doesNotMatch(last, /cut off/);
    assert.doesNotMatch(last, /Say three/);
  } finally {
    unmark(marks);
    await w.close();
  }
});

// A session whose logs cannot be opened (made by another version here; a disk too full to set a
// cut line aside is refused the same way) answers the editor's load with why, by its id, and the
// logs are left as they were.
test('a load the session\'s logs refuse is answered with the refusal\'s own text', { timeout: 60_000 }, async () => {
  const w = await world([textReply('r1', ['One'])]);
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
    const logs = path.join(sessionFolder(w.home, id), 'logs');
    const before = {};
    for (const name of fs.readdirSync(logs).filter((n) => n.endsWith('.jsonl'))) {
      const file = path.join(logs, name);
      fs.writeFileSync(file, fs.readFileSync(file, 'utf8').replace(/"gantry-session\/\d+"/, '"gantry-session/99"'));
      before[name] = fs.readFileSync(file, 'utf8');
    }

    w.restart();
    editor = sdkEditor(w.child);
    await editor.initialize();
    const refused = await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] })
      .then(() => assert.fail('the load was answered'), (error) => error);
    assert.equal(refused.code, -32603, JSON.stringify(refused));
    assert.match(refused.message, /^the session cannot be opened, so nothing of it was changed: this session was made by another version of gantry; start a new session \(the log `.+` is in format gantry-session\/99, not gantry-session\/\d+\)$/);
    for (const [name, bytes] of Object.entries(before))
      assert.equal(fs.readFileSync(path.join(logs, name), 'utf8'), bytes, name);
    // The program goes on: another session opens and answers.
    const { sessionId: other } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.ok(other);
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
  } finally {
    await w.close();
  }
});

// The log of the session's agent (the longest log but the session's own).
function agentLog(folder) {
  const logs = fs.readdirSync(path.join(folder, 'logs')).filter((n) => n.endsWith('.jsonl') && n !== 'session.jsonl');
  assert.equal(logs.length, 1, JSON.stringify(logs));
  return path.join(folder, 'logs', logs[0]);
}

test('a log cut inside its header opens, told, and takes turns after each of two loads', { timeout: 90_000 }, async () => {
  for (const where of ['nothing left', 'first byte', 'middle', 'before its line feed']) {
    const w = await world([textReply('r1', ['One']), textReply('r2', ['Two']), textReply('r3', ['Three'])]);
    try {
      let editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities({ session: { notices: {} } }));
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

      const log = agentLog(sessionFolder(w.home, id));
      const bytes = fs.readFileSync(log);
      const header = bytes.indexOf(0x0a);
      const at = { 'nothing left': 0, 'first byte': 1, middle: Math.floor(header / 2), 'before its line feed': header }[where];
      fs.writeFileSync(log, bytes.subarray(0, at));

      const replayed = [];
      for (const [said, answer] of [['Say two', 'Two'], ['Say three', 'Three']]) {
        w.restart();
        editor = sdkEditor(w.child);
        await editor.initialize(clientCapabilities({ session: { notices: {} } }));
        await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] })
          .catch((error) => assert.fail(`${where}: the load was refused: ${error.message}\n${w.child.stderrText}`));
        const replay = editor.of(id).filter((u) => u.update.sessionUpdate.endsWith('message_chunk'));
        assert.deepEqual(replay.map((u) => u.update.content.text), replayed, `${where}: the replay before "${said}"`);
        await until(() => editor.of(id, 'available_commands_update').length > 0, 'the commands after the answer');
        const notices = editor.of(id, 'notice').map((u) => u.update.title);
        if (replayed.length === 0) {
          assert.equal(notices.length, 1, `${where}: ${JSON.stringify(notices)}`);
          assert.match(notices[0], where === 'nothing left' ? /^While resuming the session: the log `.+` is empty: what it held is lost\.$/ : /cut short/, where);
        } else {
          assert.deepEqual(notices, [], where);
        }
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text(said) }), { stopReason: 'end_turn' });
        assert.equal(joined(editor.of(id), 'agent_message_chunk').endsWith(answer), true, where);
        replayed.push(said, answer);
        assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
      }
    } finally {
      await w.close();
    }
  }
});

test('a long reply is written once in its log line, and its next requests are the same after a load', { timeout: 90_000 }, async () => {
  // 1.31 MB with characters the log escapes.
  const unit = 'A line of the reply, "quoted" and \\ escaped.\n';
  const long = unit.repeat(Math.ceil(1_310_000 / unit.length));
  const replies = [textReply('r1', [long.slice(0, 500_000), long.slice(500_000)]), textReply('r2', ['Fine.']), textReply('r3', ['Fine again.'])];
  const w = await world(replies);
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Write a lot.') }), { stopReason: 'end_turn' });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Thanks.') }), { stopReason: 'end_turn' });
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

    const escaped = JSON.stringify(long).length - 2;
    const lines = fs.readFileSync(agentLog(sessionFolder(w.home, id)), 'utf8').split('\n');
    const line = lines.find((l) => l.includes('A line of the reply'));
    assert.ok(line, 'the reply\'s line');
    assert.ok(Buffer.byteLength(line) < 1.2 * escaped, `a line of ${Buffer.byteLength(line)} bytes for ${escaped} bytes of escaped text`);

    w.restart();
    editor = sdkEditor(w.child);
    await editor.initialize();
    await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Thanks.') }), { stopReason: 'end_turn' });
    const [, before, after] = bodies(w.mock).map((b) => JSON.parse(b).input);
    // The turn after the load asks with the history the turn before it asked with.
    assert.equal(JSON.stringify(after.slice(0, before.length)), JSON.stringify(before));
    assert.ok(JSON.stringify(before).includes(JSON.stringify(long).slice(1, -1)), 'the reply in the request');
  } finally {
    await w.close();
  }
});

test('a long reasoning summary is written once in its log line, and comes back whole after a load', { timeout: 90_000 }, async () => {
  // 1.31 MB with characters the log escapes.
  const unit = 'A line of the reasoning, "quoted" and \\ escaped.\n';
  const long = unit.repeat(Math.ceil(1_310_000 / unit.length));
  const replies = [textReply('r1', ['Thought it over.'], { reasoning: [long.slice(0, 500_000), long.slice(500_000)] }), textReply('r2', ['Fine.'])];
  const w = await world(replies);
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Think a lot.') }), { stopReason: 'end_turn' });
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

    const escaped = JSON.stringify(long).length - 2;
    const lines = fs.readFileSync(agentLog(sessionFolder(w.home, id)), 'utf8').split('\n');
    const line = lines.find((l) => l.includes('A line of the reasoning'));
    assert.ok(line, 'the reasoning\'s line');
    assert.ok(Buffer.byteLength(line) < 1.2 * escaped, `a line of ${Buffer.byteLength(line)} bytes for ${escaped} bytes of escaped text`);

    w.restart();
    editor = sdkEditor(w.child);
    await editor.initialize();
    await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
    assert.equal(joined(editor.of(id), 'agent_thought_chunk'), long);
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Thanks.') }), { stopReason: 'end_turn' });
    // The reasoning item goes back to the model whole.
    const input = JSON.parse(bodies(w.mock)[1]).input;
    const reasoning = input.find((item) => item.type === 'reasoning');
    assert.equal(reasoning?.summary?.[0]?.text, long, JSON.stringify(reasoning).slice(0, 300));
  } finally {
    await w.close();
  }
});

// The size of a test's own disk: 64 MiB besides the copy of the program that the router keeps in
// its home (on that disk), so that what the disk takes does not hang on the program's size.
const diskMiB = () => 64 + Math.ceil(fs.statSync(gantryProgram).size / 2 ** 20);

for (const when of ['before the prompt', 'while the model answers']) {
  test(`a disk that fills ${when} is told in that turn, and the next turn writes what it held`, { timeout: 90_000 }, async (t) => {
    const root = tempFolder('gantry-full-');
    const disk = path.join(root, 'disk');
    fs.mkdirSync(disk);
    let mounted = false;
    try {
      try {
        execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${diskMiB()}m,mode=0700`, 'tmpfs', disk], { stdio: 'pipe' });
        mounted = true;
      } catch (error) {
        if (inCi) assert.fail(`a tmpfs cannot be mounted: ${error.message}`);
        t.skip('mounting a tmpfs takes root');
        return;
      }
      const home = path.join(disk, 'home');
      const cwd = path.join(root, 'work');
      fs.mkdirSync(home);
      fs.mkdirSync(cwd);
      // Longer than a page: the full disk has no room for the answer's line.
      const padding = ` ${'.'.repeat(12_000)}`;
      const mock = await startMock([textReply('r1', ['One']), textReply('r2', ['Tw', `o${padding}`], { delay_ms: 100 }),
        textReply('r3', ['Three'])], root);
      let child = startGantry({ home, cwd, url: mock.url });
      let filler;
      try {
        let editor = sdkEditor(child);
        await editor.initialize(clientCapabilities({ session: { notices: {} } }));
        const { sessionId: id } = await editor.request('session/new', { cwd, mcpServers: [] });
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });

        const notices = (from) => editor.raw.slice(from).filter((m) => m.params?.update?.sessionUpdate === 'notice')
          .map((m) => m.params.update.title);
        const from = editor.raw.length;
        if (when === 'before the prompt') filler = fill(disk);
        const second = editor.request('session/prompt', { sessionId: id, prompt: text('Say two') });
        if (when === 'while the model answers') {
          await until(() => joined(editor.of(id), 'agent_message_chunk').endsWith('OneTw'), 'the first piece of turn 2');
          filler = fill(disk);
        }
        assert.deepEqual(await second, { stopReason: 'end_turn' });
        const told = notices(from);
        assert.equal(told.length, 1, JSON.stringify(editor.raw.slice(from).map((m) => m.params?.update?.sessionUpdate ?? m.result)));
        assert.match(told[0], /^The session is no longer saved: .*No space left on device/);

        fs.rmSync(filler);
        filler = undefined;
        const third = editor.raw.length;
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say three') }), { stopReason: 'end_turn' });
        assert.deepEqual(notices(third), ['The session is saved again: what it held meanwhile is written.']);
        assert.deepEqual(await stopGantry(child), { code: 0, signal: null });

        child = startGantry({ home, cwd, url: mock.url });
        editor = sdkEditor(child);
        await editor.initialize();
        await editor.request('session/load', { sessionId: id, cwd, mcpServers: [] });
        assert.deepEqual(editor.of(id).filter((u) => u.update.sessionUpdate.endsWith('message_chunk')).map((u) => u.update.content.text),
          ['Say one', 'One', 'Say two', `Two${padding}`, 'Say three', 'Three']);
      } finally {
        if (filler) fs.rmSync(filler, { force: true });
        await stopGantry(child);
        mock.stop();
      }
    } finally {
      if (mounted) execFileSync('umount', ['-l', disk]);
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}

// Runs `body(disk)` on a tmpfs of the test's own at `<root>/disk` (`mib` MiB), unmounted after;
// the test is skipped (failed under CI) where no tmpfs can be mounted.
async function onOwnDisk(t, root, body, mib = diskMiB()) {
  const disk = path.join(root, 'disk');
  fs.mkdirSync(disk);
  try {
    execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${mib}m,mode=0700`, 'tmpfs', disk], { stdio: 'pipe' });
  } catch (error) {
    if (inCi) assert.fail(`a tmpfs cannot be mounted: ${error.message}`);
    t.skip('mounting a tmpfs takes root');
    return;
  }
  try {
    await body(disk);
  } finally {
    execFileSync('umount', ['-l', disk]);
  }
}

// The disk fills while the model answers and the program ends before it has room again: the half
// line the full disk took is part of that one loss, so the next load tells it in one notice (the
// request whose answer was lost), once.
test('a disk still full when the program ends: the next load tells the one loss in one notice, once', { timeout: 90_000 }, async (t) => {
  const root = tempFolder('gantry-full-end-');
  try {
    await onOwnDisk(t, root, async (disk) => {
      const home = path.join(disk, 'home');
      const cwd = path.join(root, 'work');
      fs.mkdirSync(home);
      fs.mkdirSync(cwd);
      const padding = ` ${'.'.repeat(12_000)}`;
      const mock = await startMock([textReply('r1', ['One']), textReply('r2', ['Tw', `o${padding}`], { delay_ms: 100 }),
        textReply('r3', ['Three']), textReply('r4', ['Four'])], root);
      const w = { cwd, child: startGantry({ home, cwd, url: mock.url }) };
      let filler;
      try {
        const editor = sdkEditor(w.child);
        await editor.initialize(clientCapabilities({ session: { notices: {} } }));
        const { sessionId: id } = await editor.request('session/new', { cwd, mcpServers: [] });
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
        const second = editor.request('session/prompt', { sessionId: id, prompt: text('Say two') });
        await until(() => joined(editor.of(id), 'agent_message_chunk').endsWith('OneTw'), 'the first piece of turn 2');
        filler = fill(disk);
        assert.deepEqual(await second, { stopReason: 'end_turn' });
        assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
        fs.rmSync(filler);
        filler = undefined;
        await toldOnceAtTheNextLoads(w, id, {
          loss: /^While resuming the session: the answer to \u201cSay two\u201d and anything said after it could not be saved/,
          restart: () => startGantry({ home, cwd, url: mock.url }),
        });
      } finally {
        if (filler) fs.rmSync(filler, { force: true });
        await stopGantry(w.child);
        mock.stop();
      }
    });
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// A home on a disk with 4 MiB, too little room for a copy of the program (the program is on
// another file system, so no link to it can be made there either): the program starts, its
// session answers, is saved and loads at the next start.
test('a home disk without room for a copy of the program starts, and its sessions answer and load', { timeout: 60_000 }, async (t) => {
  const root = tempFolder('gantry-small-home-');
  try {
    await onOwnDisk(t, root, async (disk) => {
      assert.ok(fs.statSync(gantryProgram).size > 4 * 2 ** 20, 'a program larger than the disk');
      const home = path.join(disk, 'home');
      const cwd = path.join(root, 'work');
      fs.mkdirSync(home);
      fs.mkdirSync(cwd);
      const mock = await startMock([textReply('r1', ['One']), textReply('r2', ['Two'])], root);
      let child = startGantry({ home, cwd, url: mock.url });
      try {
        let editor = sdkEditor(child);
        await editor.initialize().catch((error) => assert.fail(`${error.message}: ${child.stderrText}`));
        const { sessionId: id } = await editor.request('session/new', { cwd, mcpServers: [] });
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
        assert.deepEqual(await stopGantry(child), { code: 0, signal: null });

        child = startGantry({ home, cwd, url: mock.url });
        editor = sdkEditor(child);
        await editor.initialize();
        await editor.request('session/load', { sessionId: id, cwd, mcpServers: [] });
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say two') }), { stopReason: 'end_turn' });
        assert.match(mock.requests().at(-1).body, /Say one.*One.*Say two/s);
      } finally {
        await stopGantry(child);
        mock.stop();
      }
    }, 4);
  } finally {
    fs.rmSync(root, { recursive: true, force: true });
  }
});

// The logs' bytes below the program's home.
function logBytes(home) {
  return filesBelow(home)
    .filter((file) => file.endsWith('.jsonl') && path.basename(path.dirname(file)) === 'logs')
    .reduce((total, file) => total + fs.statSync(file).size, 0);
}

for (const held of [1, 2]) {
  test(`after a disk full for ${held} turn(s) and 2 MiB freed, the next turn is saved, the logs stay the conversation's size and load`, { timeout: 120_000 }, async (t) => {
    const root = tempFolder('gantry-refill-');
    const disk = path.join(root, 'disk');
    fs.mkdirSync(disk);
    let mounted = false;
    try {
      try {
        execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${diskMiB()}m,mode=0700`, 'tmpfs', disk], { stdio: 'pipe' });
        mounted = true;
      } catch (error) {
        if (inCi) assert.fail(`a tmpfs cannot be mounted: ${error.message}`);
        t.skip('mounting a tmpfs takes root');
        return;
      }
      const home = path.join(disk, 'home');
      const cwd = path.join(root, 'work');
      fs.mkdirSync(home);
      fs.mkdirSync(cwd);
      // A 10 MB conversation, then turns of about 12 KB each.
      const long = 'x'.repeat(1_000_000);
      const padding = ` ${'.'.repeat(12_000)}`;
      const replies = [textReply('r1', Array(10).fill(long))];
      // The disk fills while the model answers the first held turn: its prompt is held, and so is
      // the reply that comes after.
      for (let k = 2; k <= held + 2; k += 1) {
        replies.push(textReply(`r${k}`, [`Answer ${k}`, padding], k === 2 ? { delay_ms: 100 } : {}));
      }
      const mock = await startMock(replies, root);
      let child = startGantry({ home, cwd, url: mock.url });
      let filler;
      try {
        let editor = sdkEditor(child);
        await editor.initialize(clientCapabilities({ session: { notices: {} } }));
        const { sessionId: id } = await editor.request('session/new', { cwd, mcpServers: [] });
        const notices = (from) => editor.raw.slice(from).filter((m) => m.params?.update?.sessionUpdate === 'notice')
          .map((m) => m.params.update.title);
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say it long') }), { stopReason: 'end_turn' });
        const conversation = logBytes(home);
        assert.ok(conversation > 10_000_000, `${conversation}`);

        const from = editor.raw.length;
        for (let k = 2; k < held + 2; k += 1) {
          const turn = editor.request('session/prompt', { sessionId: id, prompt: text(`Say ${k}`) });
          if (k === 2) {
            await until(() => joined(editor.of(id), 'agent_message_chunk').endsWith('Answer 2'), 'the first piece of turn 2');
            filler = fill(disk);
          }
          assert.deepEqual(await turn, { stopReason: 'end_turn' });
        }
        assert.equal(notices(from).length, 1, JSON.stringify(notices(from)));
        assert.match(notices(from)[0], /^The session is no longer saved: .*No space left on device/);

        fs.truncateSync(filler, fs.statSync(filler).size - (2 << 20));
        const after = editor.raw.length;
        const last = held + 2;
        assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text(`Say ${last}`) }), { stopReason: 'end_turn' });
        assert.deepEqual(notices(after), ['The session is saved again: what it held meanwhile is written.']);
        assert.deepEqual(await stopGantry(child), { code: 0, signal: null });
        const logs = logBytes(home);
        assert.ok(logs <= 1.2 * conversation, `${logs} bytes of logs for a conversation of ${conversation}`);

        // Loaded with the 2 MiB still all that is free: every turn comes back.
        child = startGantry({ home, cwd, url: mock.url });
        editor = sdkEditor(child);
        await editor.initialize();
        await editor.request('session/load', { sessionId: id, cwd, mcpServers: [] });
        const expected = ['Say it long', long.repeat(10)];
        for (let k = 2; k <= last; k += 1) expected.push(`Say ${k}`, `Answer ${k}${padding}`);
        // A long reply replays in pieces: each message's pieces, joined, and the messages in order.
        const replayed = [];
        let kind;
        for (const u of editor.of(id).filter((m) => m.update.sessionUpdate.endsWith('message_chunk'))) {
          if (u.update.sessionUpdate === kind) replayed[replayed.length - 1] += u.update.content.text;
          else replayed.push(u.update.content.text);
          kind = u.update.sessionUpdate;
        }
        assert.equal(replayed.length, expected.length, JSON.stringify(replayed.map((r) => r.slice(0, 20))));
        assert.ok(replayed.every((r, i) => r === expected[i]), JSON.stringify(replayed.map((r) => r.slice(0, 20))));
      } finally {
        if (filler) fs.rmSync(filler, { force: true });
        await stopGantry(child);
        mock.stop();
      }
    } finally {
      if (mounted) execFileSync('umount', ['-l', disk]);
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}

test('a reply holding a lone surrogate escape ends its turn with U+FFFD in its place', { timeout: 60_000 }, async () => {
  // The stream's lines are written as they stand: the escape reaches the program as six bytes.
  const reply = textReply('r1', ['Half', 'way']);
  const at = reply.events.findIndex((e) => e.type === 'response.output_text.delta' && e.delta === 'way');
  reply.events[at] = `data: ${JSON.stringify(reply.events[at]).replace('"way"', '"w\\ud800ay"')}\n\n`;
  const done = reply.events.findIndex((e) => e.type === 'response.output_item.done');
  reply.events[done] = `data: ${JSON.stringify(reply.events[done]).replace('"Halfway"', '"Halfw\\ud800ay"')}\n\n`;
  const w = await world([reply, textReply('r2', ['Fine.'])]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say it.') }), { stopReason: 'end_turn' });
    assert.equal(joined(editor.of(id), 'agent_message_chunk'), 'Halfw\uFFFDay');
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Again.') }), { stopReason: 'end_turn' });
    assert.ok(bodies(w.mock)[1].includes('Halfw\uFFFDay'), bodies(w.mock)[1]);
  } finally {
    await w.close();
  }
});

// Told once means shown once: an opening that cannot show the loss (refused for a -m the list
// does not hold, or a load or resume of an editor that shows no notices and sends no prompt, as
// plain editors do) leaves it for the next opening, which tells it.
for (const opening of ['a refused -m', 'a plain editor\'s session/load', 'a plain editor\'s session/resume']) {
  test(`a loss is told at the opening after ${opening}`, { timeout: 90_000 }, async (t) => {
    const w = await world([textReply('r1', ['One']), textReply('r2', ['Two']), textReply('r3', ['Three']), textReply('r4', ['Four'])]);
    const marks = [];
    try {
      if (!immutableOrSkip(t, w.root)) return;
      const { id } = await secondTurnUnwritable(w, marks);
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
      unmark(marks);

      const refused = opening === 'a refused -m';
      w.child = startGantry({ home: w.home, cwd: w.cwd, url: w.mock.url, args: refused ? ['-m', 'corvella/nope'] : [] });
      const editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities());
      const method = opening.endsWith('session/resume') ? 'session/resume' : 'session/load';
      const answer = editor.request(method, { sessionId: id, cwd: w.cwd, mcpServers: [] });
      if (refused) {
        const error = await answer.then((a) => assert.fail(`opened: ${JSON.stringify(a)}`), (e) => e);
        assert.match(error.message, /^--model: the catalog lists no model `corvella\/nope`/);
      } else {
        await answer;
        await until(() => editor.of(id, 'available_commands_update').length > 0, 'the commands after the answer');
      }
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

      await toldOnceAtTheNextLoads(w, id);
    } finally {
      unmark(marks);
      await w.close();
    }
  });
}
