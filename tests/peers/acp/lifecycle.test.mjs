// Generated lifecycles of one editor's session over several starts of the program, on one home,
// as editors and faults make them: each start draws the models CORVELLA_MODELS lists, in any
// order and now and then none (the list changes between starts); may name one of them with -m
// in any spelling (-m X, -mX, -m=X, --model X, --model=X), before or after `acp`, or a model the
// list does not hold (the opening is refused), or carry a stray word (the start is refused);
// opens the session (new at the first start, then loaded or resumed) from an editor that shows
// notices or a plain one, which may open it and send no prompt; sends up to three prompts; now
// and then the home is on a disk of its own too small for a copy of the program; now and then
// the session's folder, or every folder of the program's data folder, is made immutable, or the
// small home's disk is filled, while the model answers a prompt, and given back later in that
// run or only once the program has ended; now and then the session's process is killed -9 while the model answers
// (a crash), and the next prompt of that run is refused with what happened. Judged by the ACP
// SDK's client against the test's own record of the session (the model it runs on, whether its
// log lost turns not yet shown): every opening that answers shows a listed model (the one -m
// names, else the session's own while it is listed, else the first listed) and a notice names a
// model the list dropped; every request names the model shown; a loss of the log is shown before
// the next answer (a notice of the opening, or, to a plain editor, the first words of its next
// prompt's answer), once, and only then. The seed is printed (CORVELLA_SEED repeats it,
// CORVELLA_GENERATED_CASES sets the count); a failing seed becomes a fixed row below.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  alive, childrenOf, clientCapabilities, filesBelow, fill, generatedCases, immutable, immutableOrSkip, inCi, runSeed, sdkEditor, seededRandom, startGantry, stopGantry, textReply, until, world,
} from './harness.mjs';

const pool = ['m1', 'm2', 'm3'];
const spellings = [
  (model) => ['-m', model],
  (model) => [`-m${model}`],
  (model) => [`-m=${model}`],
  (model) => ['--model', model],
  (model) => [`--model=${model}`],
];

// One lifecycle drawn from `random`: its starts, each with the models listed, the -m option and
// where it stands (or a stray word), the editor and how it opens the session, its prompts and
// the fault of its folder or its process. Now and then the first start lists no model: the
// session is made, its prompts are refused, and a later start opens it. Now and then the home is
// on a disk of its own, too small for a copy of the program (`home: 'small'` on the first
// start), where the fault of a folder fills that disk instead.
function drawLifecycle(random) {
  const starts = drawSecondLifecycle(random);
  if (random() < 0.15) starts[0] = { ...starts[0], listed: [], named: null, fault: null };
  if (random() < 0.3) {
    starts[0] = { ...starts[0], home: 'small' };
    for (const [k, start] of starts.entries()) {
      if (start.fault?.folder) starts[k] = { ...start, fault: { ...start.fault, folder: 'full' } };
    }
  }
  return starts;
}

// The second generator's draw (the first start always lists a model), kept for the rows it found.
function drawSecondLifecycle(random) {
  const pick = (list) => list[Math.floor(random() * list.length)];
  const starts = [];
  const count = 2 + Math.floor(random() * 3);
  for (let k = 0; k < count; k++) {
    let listed = k > 0 && random() < 0.12 ? [] : pool.filter(() => random() < 0.6);
    if (k === 0 && listed.length === 0) listed.push(pick(pool));
    listed = listed.map((id) => [random(), id]).sort((a, b) => a[0] - b[0]).map(([, id]) => id);
    const roll = random();
    let named = null;
    let stray = null;
    if (listed.length > 0 && roll < 0.3) named = pick(listed);
    else if (k > 0 && roll < 0.38) named = 'nope';
    else if (k > 0 && roll < 0.45) stray = pick(['foo', 'serve']);
    const plain = k > 0 && random() < 0.25;
    const prompts = plain && random() < 0.5 ? 0 : 1 + Math.floor(random() * 3);
    const faultRoll = random();
    let fault = null;
    if (prompts > 0 && listed.length > 0 && faultRoll < 0.4) {
      // The prompt whose answer the folder's mark meets, and when the mark goes: before the next
      // prompt of the run, or once the program has ended.
      fault = {
        at: Math.floor(random() * prompts), back: pick(['in the run', 'after the run']), folder: pick(['session', 'data']),
      };
    } else if (prompts > 0 && listed.length > 0 && faultRoll < 0.55) {
      fault = { at: Math.floor(random() * prompts), kill: true };
    }
    starts.push({
      listed, named, stray, spelling: Math.floor(random() * spellings.length), after: random() < 0.5,
      opening: k === 0 ? 'session/new' : pick(['session/load', 'session/resume']), plain, prompts, fault,
    });
  }
  return starts;
}

// The first generator's draw (four spellings, the session's folder the only one marked, every
// editor showing notices), kept for the rows it found: its lifecycle in the terms of the draw
// above.
function drawFirstLifecycle(random) {
  const pick = (list) => list[Math.floor(random() * list.length)];
  const starts = [];
  const count = 2 + Math.floor(random() * 3);
  for (let k = 0; k < count; k++) {
    const listed = pool.filter(() => random() < 0.6);
    if (listed.length === 0) listed.push(pick(pool));
    const named = random() < 0.3 ? pick(listed) : null;
    const prompts = 1 + Math.floor(random() * 3);
    const fault = random() < 0.4 ? { at: Math.floor(random() * prompts), back: pick(['in the run', 'after the run']), folder: 'session' } : null;
    starts.push({
      listed, named, stray: null, spelling: [0, 1, 3, 4][Math.floor(random() * 4)], after: random() < 0.5,
      opening: k === 0 ? 'session/new' : pick(['session/load', 'session/resume']), plain: false, prompts, fault,
    });
  }
  return starts;
}

const describe = (starts) => starts.map((s, k) => `start ${k}: ${JSON.stringify(s)}`).join('\n');

const promptsOf = (starts) => starts.reduce((sum, start) => sum + start.prompts, 0);

const lossText = 'While resuming the session:';

// How many answers the session's log holds (each the mock's "Answer <n> ..."), by its files on
// disk: none where the folder is not there yet, null where it can't be read.
function answersIn(folder) {
  try {
    return filesBelow(folder).reduce(
      (count, file) => count + fs.readFileSync(file, 'latin1').split('Answer ').length - 1, 0);
  } catch (error) {
    return error.code === 'ENOENT' && !fs.existsSync(folder) ? 0 : null;
  }
}

// Takes away what a fault takes: makes the session's folder immutable, or every folder of the
// home (no new file anywhere, as another user's read-only folders) with the session's folder
// whole, or fills the home's own disk to its last byte; what gives it back.
function markFault(fault, home, folder) {
  if (fault.folder === 'full') {
    const filler = fill(home);
    return () => fs.rmSync(filler);
  }
  immutable(folder, true);
  if (fault.folder === 'data') execFileSync('sh', ['-c', 'find "$0" -type d -exec chattr +i {} +', home]);
  const marked = fault.folder === 'data' ? home : folder;
  return () => immutable(marked, false);
}

// The size of a small home's disk: far less than a copy of the program.
const smallHomeMiB = 16;

// Kills the session process of the program `child` and waits until it is gone.
async function killSession(child, what) {
  const sessions = childrenOf(child.pid);
  if (sessions.length !== 1) throw new Error(`${what}: ${sessions.length} session processes`);
  process.kill(sessions[0].pid, 'SIGKILL');
  await until(() => !alive(sessions[0].pid), `${what}: the killed session process ended`);
}

// Runs one lifecycle; the failures found, each naming its start and step.
async function runLifecycle(starts, label) {
  const replies = [];
  // Longer than a page: a full disk has no room for an answer's line.
  const padding = ` ${'.'.repeat(6000)}`;
  for (let n = 0; n < 2 * promptsOf(starts); n++) replies.push(textReply(`r${n}`, [`Answer ${n}`, padding], { delay_ms: 60 }));
  const first = starts[0];
  // The marks a run leaves where its data folder takes none go to a runtime folder of the test's.
  const runtime = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'gantry-life-run-'));
  const env = (start) => ({
    CORVELLA_MODELS: JSON.stringify(start.listed.map((id) => ({ id, name: id.toUpperCase() }))), XDG_RUNTIME_DIR: runtime,
  });
  const w = await world(replies, { env: env(first) });
  const failures = [];
  const fail = (text) => failures.push(`${label}: ${text}`);
  let marked = null;
  const unmark = () => { if (marked) { marked(); marked = null; } };
  let mounted = false;
  try {
    let id = null;
    let had = null; // the model the session runs on, by the test's record
    let lost = false; // the log lost turns not yet shown
    let turn = 0;
    for (const [k, start] of starts.entries()) {
      let option = start.named ? spellings[start.spelling](`corvella/${start.named}`) : [];
      if (start.stray) option = [start.stray, ...option];
      // The world's own start (k = 0) runs on the first list too; each start here is a new one.
      // A start refused for a stray word has ended already, with its own code.
      const ended = await stopGantry(w.child);
      if (!starts[k - 1]?.stray) assert.deepEqual(ended, { code: 0, signal: null });
      unmark();
      if (k === 0 && start.home === 'small') {
        execFileSync('mount', ['-t', 'tmpfs', '-o', `size=${smallHomeMiB}m,mode=0700`, 'tmpfs', w.home]);
        mounted = true;
      }
      const placed = start.stray || start.after ? { after: option } : { args: option };
      w.child = startGantry({ home: w.home, cwd: w.cwd, url: w.mock.url, env: env(start), ...placed });
      if (start.stray) {
        // Refused at the start, by name, and nothing is served.
        const ended = await w.child.exited;
        if (ended.code !== 2 || !/takes no arguments/.test(w.child.stderrText)) fail(`start ${k}: a stray word ended ${JSON.stringify(ended)}: ${w.child.stderrText}`);
        continue;
      }
      const editor = sdkEditor(w.child);
      const refusedStart = await editor.initialize(start.plain ? clientCapabilities() : clientCapabilities({ session: { notices: {} } }))
        .then(() => null, (error) => String(error.message ?? error));
      if (refusedStart) {
        // What follows needs the program running.
        fail(`start ${k}: refused at the start: ${refusedStart} ${w.child.stderrText.trim()}`);
        break;
      }
      const params = { cwd: w.cwd, mcpServers: [] };
      if (id) params.sessionId = id;
      const opened = await editor.request(start.opening, params).then((a) => a, (error) => ({ refused: String(error.message ?? error) }));
      if (start.named === 'nope') {
        if (!opened.refused?.startsWith('--model: the catalog lists no model `corvella/nope`')) fail(`start ${k}: an unlisted -m opened ${JSON.stringify(opened)}`);
        continue;
      }
      if (opened.refused) {
        fail(`start ${k}: the opening was refused: ${opened.refused}`);
        continue;
      }
      id ??= opened.sessionId;
      await until(() => editor.of(id, 'available_commands_update').length > 0, `${label} start ${k}: the commands after the opening`);
      const shown = opened.configOptions?.find((o) => o.id === 'model')?.currentValue;
      // The first listed is the catalog's first, whatever order the list is written in.
      const firstListed = [...start.listed].sort()[0];
      const expected = start.listed.length === 0 ? undefined
        : `corvella/${start.named ?? (had && start.listed.includes(had) ? had : firstListed)}`;
      if (shown !== expected) fail(`start ${k}: the opening shows ${shown}, not ${expected}`);
      const notices = editor.of(id, 'notice').map((u) => u.update.title);
      if (start.plain && notices.length > 0) fail(`start ${k}: notices to a plain editor ${JSON.stringify(notices)}`);
      const gone = !start.plain && start.opening !== 'session/new' && !start.named && had && start.listed.length > 0 && !start.listed.includes(had);
      const goneTold = notices.filter((t) => t.includes('is not listed now'));
      if (goneTold.length !== (gone ? 1 : 0)) fail(`start ${k}: told ${JSON.stringify(goneTold)} of the model corvella/${had}`);
      if (!start.plain) {
        const lossTold = notices.filter((t) => t.startsWith(lossText));
        if (lossTold.length !== (lost ? 1 : 0)) fail(`start ${k}: the loss told ${lossTold.length} times, ${lost ? 'not once' : 'though none'} (${JSON.stringify(notices)})`);
        lost = false;
      }
      const refused = notices.filter((t) => t.startsWith('Cannot use') || t.startsWith('Not picked'));
      // With no model listed the session's own cannot be used, which may be said.
      if (refused.length > 0 && start.listed.length > 0) fail(`start ${k}: told ${JSON.stringify(refused)}`);
      if (shown) had = shown.replace(/^corvella\//, '');
      const folder = path.join(w.home, 'sessions', id);
      let killed = false;
      for (let p = 0; p < start.prompts; p++) {
        if (marked && start.fault?.back === 'in the run') unmark();
        turn += 1;
        const before = w.mock.requests().length;
        const written = start.fault?.at === p && !start.fault.kill ? answersIn(folder) : 0;
        const from = editor.updates.length;
        let settled = false;
        const answer = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: `Turn ${turn}` }] })
          .then((a) => a, (error) => ({ error: String(error.message ?? error) }))
          .finally(() => { settled = true; });
        if (killed) {
          const got = await answer;
          if (!/^This session stopped running: .*Load the session again to go on/.test(got.error ?? '')) fail(`start ${k} turn ${turn}: after the kill answered ${JSON.stringify(got)}`);
          break;
        }
        if (start.fault?.at === p) {
          // The fault meets the answer: the request is in the log, its answer not yet.
          await until(() => settled || w.mock.requests().length > before, `${label} start ${k}: turn ${turn} reached the model`);
          if (!settled && start.fault.kill) {
            await killSession(w.child, `${label} start ${k}`);
            killed = true;
            await answer;
            // What the log holds of the turn is the request; the answer the crash took is no
            // loss of the log's.
            continue;
          }
          if (!settled) {
            marked = markFault(start.fault, w.home, folder);
            // Beside a busy machine the answer can be in the log before the folders are read-only
            // (or the disk full): the fault missed it, and the program rightly tells no loss.
            const after = answersIn(folder);
            if (written !== null && after !== null && after > written) unmark();
          }
        }
        const got = await answer;
        if (start.listed.length === 0) {
          if (!/no model can be reached|^Cannot use/.test(got.error ?? '')) fail(`start ${k} turn ${turn}: with no model listed answered ${JSON.stringify(got)}`);
          continue;
        }
        if (got.stopReason !== 'end_turn') fail(`start ${k} turn ${turn}: answered ${JSON.stringify(got)}`);
        if (start.plain && p === 0) {
          const words = editor.of(id, 'agent_message_chunk', from).map((u) => u.update.content.text).join('');
          const at = words.indexOf(lossText);
          const told = words.split(lossText).length - 1;
          if (told !== (lost ? 1 : 0) || (at >= 0 && at > words.indexOf('Answer'))) fail(`start ${k} turn ${turn}: the loss ${lost ? 'not shown before the answer' : 'shown though none'}: ${JSON.stringify(words)}`);
          lost = false;
        }
        const asked = w.mock.requests().slice(before).filter((r) => r.body.includes(`Turn ${turn}"`));
        if (asked.length !== 1) fail(`start ${k} turn ${turn}: ${asked.length} requests`);
        else if (JSON.parse(asked[0].body).model !== had) fail(`start ${k} turn ${turn}: asked ${JSON.parse(asked[0].body).model}, the session shows corvella/${had}`);
      }
      // The mark kept to the program's end loses what its log held.
      if (marked && start.fault?.back === 'after the run') lost = true;
      if (marked && start.fault?.back === 'in the run') unmark();
    }
  } finally {
    unmark();
    await stopGantry(w.child);
    if (mounted) execFileSync('umount', ['-l', w.home]);
    await w.close();
    fs.rmSync(runtime, { recursive: true, force: true });
  }
  return failures;
}

// Lifecycles that failed once, kept as fixed rows: the seed and the lifecycle's number in its run.
// 2941578265 #3: -m after acp names m1 at a load of a session saved on m2, which the list has
// dropped: the restore's "Cannot use corvella/m2" was told though the session ran on m1.
// 2 #4: killed -9 while the model answered, then -m after acp names m1 at a resume of the session
// saved on m3, which the list has dropped: -m waited for the restored turn, so the opening put
// the first listed in place and told "is not listed now" though -m named the model.
// 3 #1: killed -9 while the model answered on m3, then loaded when only m2 is listed: the opening
// showed corvella/m2, but its switch was dropped while the restored turn ran, and the next prompt
// was refused "Cannot use corvella/m3".
// 8 #2: a loss of the data folder read-only, told to an opening refused for -m=corvella/nope and
// to a plain editor's load that sent no prompt: the next opening never showed it.
// 3159022705 #2: -m names m3 at a plain editor's load, which sends no prompt, of a session saved
// on m1: the opening showed corvella/m3, yet the next load without -m showed corvella/m1.
// 12 #0: the first start listed no model, so the session's prompts were refused, and the load at
// the next start, which listed two, was refused "Resource not found": the session was not kept.
// 48 #1: the home on a small disk of its own, filled while the model answered the first turn and
// freed only once the program had ended: the next load told the one loss in two notices (the
// line the full disk cut short, and the request whose answer was lost).
// 1975538740 #7: the first start listed no model (the session kept with no turn), then two plain
// editors' loads with -m m3 and -m m1, which send no prompt: the resume after them, m1 no longer
// listed, told nothing of it, since neither choice had been kept (its log held nothing on disk).
// (Rows of an earlier generator's draw name it by their third field.)
const fixedLifecycles = [[2941578265, 3, 'first'], [2, 4, 'second'], [3, 1, 'second'], [8, 2, 'second'],
  [3159022705, 2, 'second'], [12, 0], [48, 1], [1975538740, 7]];
const draws = { first: drawFirstLifecycle, second: drawSecondLifecycle };

test('generated lifecycles: every reopened session answers on the model it shows, and every loss is told before the next prompt', { timeout: 140_000 }, async (t) => {
  const probe = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'gantry-life-'));
  try {
    if (!immutableOrSkip(t, probe)) return;
    // A small home is a tmpfs of its own.
    try {
      execFileSync('mount', ['-t', 'tmpfs', '-o', 'size=1m', 'tmpfs', probe], { stdio: 'pipe' });
      execFileSync('umount', [probe]);
    } catch (error) {
      if (inCi) assert.fail(`a tmpfs cannot be mounted: ${error.message}`);
      t.skip('mounting a tmpfs takes root');
      return;
    }
  } finally {
    fs.rmSync(probe, { recursive: true, force: true });
  }
  const lifecycles = [];
  for (const [seed, number, drawn] of fixedLifecycles) {
    const random = seededRandom(seed);
    let starts;
    const draw = draws[drawn] ?? drawLifecycle;
    for (let n = 0; n <= number; n++) starts = draw(random);
    lifecycles.push([`fixed: seed ${seed} #${number}`, starts]);
  }
  const random = runSeed('generated lifecycles');
  for (let n = 0; n < generatedCases(12); n++) lifecycles.push([`#${n}`, drawLifecycle(random)]);
  const failures = [];
  for (const [label, starts] of lifecycles) {
    const found = await runLifecycle(starts, label);
    if (found.length > 0) failures.push(...found, describe(starts));
  }
  assert.deepEqual(failures, []);
});
