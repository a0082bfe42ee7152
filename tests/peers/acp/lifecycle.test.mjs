// Generated lifecycles of one editor's session over several starts of the program, on one home:
// each start draws the models CORVELLA_MODELS lists (the list changes between starts), may name
// one of them with -m in any spelling, before or after `acp`, opens the session (new at the first
// start, then loaded or resumed) and sends one to three prompts; now and then the session's
// folder is made immutable while the model answers a prompt, and writable again later in that
// run or only once the program has ended. Judged against the test's own record of the session
// (the model it runs on, whether its log lost turns): every opening shows a listed model (the one
// -m names, else the session's own while it is listed, else the first listed) and a notice names
// a model the list dropped; every request names the model shown; a loss of the log is told at
// the next opening, before the next prompt is sent, and only then. The seed is printed
// (CORVELLA_SEED repeats it, CORVELLA_GENERATED_CASES sets the count); a failing seed becomes a
// fixed row below.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import {
  clientCapabilities, generatedCases, immutable, immutableOrSkip, runSeed, sdkEditor, seededRandom, startGantry, stopGantry, textReply, until, world,
} from './harness.mjs';

const pool = ['m1', 'm2', 'm3'];
const spellings = [
  (model) => ['-m', model],
  (model) => [`-m${model}`],
  (model) => ['--model', model],
  (model) => [`--model=${model}`],
];

// One lifecycle drawn from `random`: its starts, each with the models listed, the -m option and
// where it stands, how the session is opened, its prompts and the fault of its folder.
function drawLifecycle(random) {
  const pick = (list) => list[Math.floor(random() * list.length)];
  const starts = [];
  const count = 2 + Math.floor(random() * 3);
  for (let k = 0; k < count; k++) {
    const listed = pool.filter(() => random() < 0.6);
    if (listed.length === 0) listed.push(pick(pool));
    const named = random() < 0.3 ? pick(listed) : null;
    const prompts = 1 + Math.floor(random() * 3);
    // The prompt whose answer the folder's mark meets, and when the mark goes: before the next
    // prompt of the run, or once the program has ended.
    const fault = random() < 0.4 ? { at: Math.floor(random() * prompts), back: pick(['in the run', 'after the run']) } : null;
    starts.push({
      listed, named, spelling: Math.floor(random() * spellings.length), after: random() < 0.5,
      opening: k === 0 ? 'session/new' : pick(['session/load', 'session/resume']), prompts, fault,
    });
  }
  return starts;
}

const describe = (starts) => starts.map((s, k) => `start ${k}: ${JSON.stringify(s)}`).join('\n');

const promptsOf = (starts) => starts.reduce((sum, start) => sum + start.prompts, 0);

// Runs one lifecycle; the failures found, each naming its start and step.
async function runLifecycle(starts, label) {
  const replies = [];
  for (let n = 0; n < promptsOf(starts); n++) replies.push(textReply(`r${n}`, [`Answer ${n}`], { delay_ms: 60 }));
  const first = starts[0];
  const env = (start) => ({ CORVELLA_MODELS: JSON.stringify(start.listed.map((id) => ({ id, name: id.toUpperCase() }))) });
  const w = await world(replies, { env: env(first) });
  const failures = [];
  const fail = (text) => failures.push(`${label}: ${text}`);
  let marked = null;
  try {
    let id = null;
    let had = null; // the model the session runs on, by the test's record
    let lost = false; // the log lost turns the next opening must tell
    let turn = 0;
    for (const [k, start] of starts.entries()) {
      const option = start.named ? spellings[start.spelling](`corvella/${start.named}`) : [];
      // The world's own start (k = 0) runs on the first list too; each start here is a new one.
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
      if (marked) { immutable(marked, false); marked = null; }
      w.child = startGantry({
        home: w.home, cwd: w.cwd, url: w.mock.url, env: env(start), args: start.after ? [] : option, after: start.after ? option : [],
      });
      const editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities({ session: { notices: {} } }));
      const params = { cwd: w.cwd, mcpServers: [] };
      if (id) params.sessionId = id;
      const opened = await editor.request(start.opening, params);
      id ??= opened.sessionId;
      await until(() => editor.of(id, 'available_commands_update').length > 0, `${label} start ${k}: the commands after the opening`);
      const shown = opened.configOptions?.find((o) => o.id === 'model')?.currentValue;
      const expected = start.named ?? (had && start.listed.includes(had) ? had : start.listed[0]);
      if (shown !== `corvella/${expected}`) fail(`start ${k}: the opening shows ${shown}, not corvella/${expected}`);
      const notices = editor.of(id, 'notice').map((u) => u.update.title);
      const gone = start.opening !== 'session/new' && !start.named && had && !start.listed.includes(had);
      const goneTold = notices.filter((t) => t.includes('is not listed now'));
      if (goneTold.length !== (gone ? 1 : 0)) fail(`start ${k}: told ${JSON.stringify(goneTold)} of the model corvella/${had}`);
      const lossTold = notices.filter((t) => t.startsWith('While resuming the session:'));
      if ((lossTold.length > 0) !== lost) fail(`start ${k}: the loss ${lost ? 'not told' : 'told though none'} (${JSON.stringify(notices)})`);
      const refused = notices.filter((t) => t.startsWith('Cannot use') || t.startsWith('Not picked'));
      if (refused.length > 0) fail(`start ${k}: told ${JSON.stringify(refused)}`);
      lost = false;
      had = shown?.replace(/^corvella\//, '') ?? had;
      const folder = path.join(w.home, 'sessions', id);
      for (let p = 0; p < start.prompts; p++) {
        if (marked && start.fault?.back === 'in the run') { immutable(marked, false); marked = null; }
        turn += 1;
        const before = w.mock.requests().length;
        let settled = false;
        const answer = editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: `Turn ${turn}` }] })
          .then((a) => a, (error) => ({ error: String(error.message ?? error) }))
          .finally(() => { settled = true; });
        if (start.fault?.at === p) {
          // The mark meets the answer: the request is in the log, its answer not yet.
          await until(() => settled || w.mock.requests().length > before, `${label} start ${k}: turn ${turn} reached the model`);
          if (!settled) {
            immutable(folder, true);
            marked = folder;
          }
        }
        const got = await answer;
        if (got.stopReason !== 'end_turn') fail(`start ${k} turn ${turn}: answered ${JSON.stringify(got)}`);
        const asked = w.mock.requests().at(-1);
        const model = asked ? JSON.parse(asked.body).model : null;
        if (w.mock.requests().length !== before + 1) fail(`start ${k} turn ${turn}: ${w.mock.requests().length - before} requests`);
        else if (model !== had) fail(`start ${k} turn ${turn}: asked ${model}, the session shows corvella/${had}`);
      }
      // The mark kept to the program's end loses what its log held.
      if (marked && start.fault?.back === 'after the run') lost = true;
      if (marked && start.fault?.back === 'in the run') { immutable(marked, false); marked = null; }
    }
  } finally {
    if (marked) immutable(marked, false);
    await w.close();
  }
  return failures;
}

// Lifecycles that failed once, kept as fixed rows: the seed and the lifecycle's number in its run.
// 2941578265 #3: -m after acp names m1 at a load of a session saved on m2, which the list has
// dropped: the restore's "Cannot use corvella/m2" was told though the session ran on m1.
const fixedLifecycles = [[2941578265, 3]];

test('generated lifecycles: every reopened session answers on the model it shows, and every loss is told before the next prompt', { timeout: 140_000 }, async (t) => {
  const probe = fs.mkdtempSync(path.join(process.env.TMPDIR ?? '/tmp', 'gantry-life-'));
  try {
    if (!immutableOrSkip(t, probe)) return;
  } finally {
    fs.rmSync(probe, { recursive: true, force: true });
  }
  const lifecycles = [];
  for (const [seed, number] of fixedLifecycles) {
    const random = seededRandom(seed);
    let starts;
    for (let n = 0; n <= number; n++) starts = drawLifecycle(random);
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
