// `corvella_gantry` started as editors write its command line: the options before `acp` or after
// it (an editor's "args": ["acp", "-m", "…"]), in each spelling of the model option, reach every
// session the router starts (the opening's `currentValue`, and the model of its requests); a word
// the command does not take and an option the program does not know are refused at the start, by
// name, in one line, and nothing is served.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { test } from 'node:test';

import { sdkEditor, startGantry, stopGantry, tempFolder, textReply, world } from './harness.mjs';

const listed = { CORVELLA_MODELS: JSON.stringify([{ id: 'm1', name: 'First' }, { id: 'm2', name: 'Second' }]) };

// Each spelling of the model option, as its arguments.
const spellings = [
  ['-m corvella/m2', ['-m', 'corvella/m2']],
  ['-mcorvella/m2', ['-mcorvella/m2']],
  ['--model corvella/m2', ['--model', 'corvella/m2']],
  ['--model=corvella/m2', ['--model=corvella/m2']],
];

// Two sessions, each its own process, each opened on `current` and answering a prompt: the
// model of each request.
async function twoSessions(w, current) {
  const editor = sdkEditor(w.child);
  await editor.initialize();
  for (const said of ['one', 'two']) {
    const opened = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const model = opened.configOptions?.find((option) => option.id === 'model');
    assert.equal(model?.currentValue, current, `session ${said}: the opening's model`);
    const answer = await editor.request('session/prompt', { sessionId: opened.sessionId, prompt: [{ type: 'text', text: `Hello ${said}` }] });
    assert.deepEqual(answer, { stopReason: 'end_turn' });
  }
  return w.mock.requests().map((request) => JSON.parse(request.body).model);
}

for (const [spelling, option] of spellings) {
  for (const where of ['before', 'after']) {
    test(`${spelling} ${where} acp: every session runs on corvella/m2`, { timeout: 60_000 }, async () => {
      const placed = where === 'before' ? { args: option } : { after: option };
      const w = await world([textReply('r1', ['Hi.']), textReply('r2', ['Hi.'])], { env: listed, ...placed });
      try {
        assert.deepEqual(await twoSessions(w, 'corvella/m2'), ['m2', 'm2']);
        assert.doesNotMatch(w.child.stderrText, /unknown option|starting as usual/);
      } finally {
        await w.close();
      }
    });
  }
}

// OpenRouter's models, named by their own ids as its users write them.
const openrouter = (mock) => ({
  CORVELLA_PROVIDER: 'openrouter',
  GANTRY_SECRET_OPENROUTER_KEY: 'ork',
  CORVELLA_OPENROUTER_URL: mock.url.replace(/\/v1\/$/, ''),
  CORVELLA_MODELS: JSON.stringify([
    { id: 'anthropic/claude-sonnet-4.5', name: 'Claude Sonnet 4.5' },
    { id: 'openai/gpt-5', name: 'GPT-5' },
  ]),
});
const chatReply = (id) => ({
  route: '/v1/chat/completions',
  events: [
    { id, object: 'chat.completion.chunk', choices: [{ index: 0, delta: { role: 'assistant', content: 'Hi.' }, finish_reason: null }] },
    { id, object: 'chat.completion.chunk', choices: [{ index: 0, delta: {}, finish_reason: 'stop' }] },
    'data: [DONE]\n\n',
  ],
});

for (const [args, after] of [[[], ['-m', 'openai/gpt-5']], [['-mopenai/gpt-5'], []]]) {
  test(`OpenRouter, ${[...args, 'acp', ...after].join(' ')}: every session runs on openai/gpt-5`, { timeout: 60_000 }, async () => {
    const w = await world([chatReply('r1'), chatReply('r2')], { env: openrouter, args, after });
    try {
      assert.deepEqual(await twoSessions(w, 'openrouter/openai/gpt-5'), ['openai/gpt-5', 'openai/gpt-5']);
    } finally {
      await w.close();
    }
  });
}

// arguments before the command, after it, the one line on standard error.
const refusals = [
  [[], ['foo'], 'corvella_gantry: the command `acp` takes no arguments, not `foo`.'],
  [['-m', 'corvella/m2'], ['foo', 'bar'], 'corvella_gantry: the command `acp` takes no arguments, not `foo`.'],
  [[], ['--', '-m', 'corvella/m2'], 'corvella_gantry: the command `acp` takes no arguments, not `-m`.'],
  [['-x'], [], 'corvella_gantry: unknown option `-x`.'],
  [[], ['-x'], 'corvella_gantry: unknown option `-x`.'],
  [[], ['-m'], 'corvella_gantry: --model needs a vendor/model.'],
  [[], ['--resume', '17'], 'corvella_gantry: `--resume` is the launcher\'s.'],
  [[], ['--bogus'], 'corvella_gantry: unknown option `--bogus`: no plugin of this build takes options.'],
];

for (const [before, after, said] of refusals) {
  test(`${[...before, 'acp', ...after].join(' ')}: refused at the start with one line naming it`, { timeout: 30_000 }, async () => {
    const root = tempFolder();
    try {
      const child = startGantry({ home: root, cwd: root, env: listed, args: before, after });
      // Its standard streams read to their end: the exit may come before their last bytes.
      const closed = new Promise((resolve) => child.once('close', resolve));
      let stdout = '';
      child.stdout.setEncoding('utf8');
      child.stdout.on('data', (text) => { stdout += text; });
      // An editor's first line, which nothing answers.
      child.stdin.write(`${JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'initialize', params: { protocolVersion: 1 } })}\n`);
      const ended = await child.exited;
      await closed;
      await stopGantry(child);
      assert.deepEqual(ended, { code: 2, signal: null }, child.stderrText);
      assert.equal(child.stderrText, `${said}\n`);
      assert.equal(stdout, '');
    } finally {
      fs.rmSync(root, { recursive: true, force: true });
    }
  });
}
