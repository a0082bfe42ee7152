// `corvella_gantry -m vendor/model acp`: every session the router starts runs on the model named
// (the opening's `currentValue`, and the model of its requests), in either form the listed models
// take; a model the catalog does not list is refused at the start, by its name.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clientCapabilities, sdkEditor, stopGantry, textReply, until, world } from './harness.mjs';

function chatReply(id, text) {
  const chunk = (delta, finish = null) => ({ id, object: 'chat.completion.chunk', choices: [{ index: 0, delta, finish_reason: finish }] });
  return { route: '/v1/chat/completions', events: [chunk({ role: 'assistant', content: text }), chunk({}, 'stop'), 'data: [DONE]\n\n'] };
}

const openrouter = {
  env: (mock) => ({
    CORVELLA_PROVIDER: 'openrouter',
    GANTRY_SECRET_OPENROUTER_KEY: 'ork',
    CORVELLA_OPENROUTER_URL: mock.url.replace(/\/v1\/$/, ''),
    CORVELLA_MODELS: JSON.stringify([
      { id: 'anthropic/claude-sonnet-4.5', name: 'Claude Sonnet 4.5', window: 200000, images: true },
      { id: 'openai/gpt-5', name: 'GPT-5' },
    ]),
  }),
  reply: (id) => chatReply(id, 'Hi.'),
};
const gateway = {
  env: () => ({ CORVELLA_MODELS: JSON.stringify([{ id: 'm1', name: 'First' }, { id: 'm2', name: 'Second' }]) }),
  reply: (id) => textReply(id, ['Hi.']),
};

// service, options, the opening's currentValue, the model the requests name.
const rows = [
  ['OpenRouter, no option', openrouter, [], 'openrouter/anthropic/claude-sonnet-4.5', 'anthropic/claude-sonnet-4.5'],
  ['OpenRouter, -m vendor/model', openrouter, ['-m', 'openai/gpt-5'], 'openrouter/openai/gpt-5', 'openai/gpt-5'],
  ['OpenRouter, -m openrouter/vendor/model', openrouter, ['-m', 'openrouter/openai/gpt-5'], 'openrouter/openai/gpt-5', 'openai/gpt-5'],
  ['OpenRouter, --model=vendor/model', openrouter, ['--model=openai/gpt-5'], 'openrouter/openai/gpt-5', 'openai/gpt-5'],
  ['the gateway, -m corvella/m2', gateway, ['-m', 'corvella/m2'], 'corvella/m2', 'm2'],
];

for (const [name, service, args, current, requested] of rows) {
  test(`${name}: every session starts on ${current}`, { timeout: 60_000 }, async () => {
    const w = await world([service.reply('r1'), service.reply('r2')], { env: service.env, args });
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      // Two sessions, each its own process: both on the model, and so are their requests.
      for (const reply of ['r1', 'r2']) {
        const opened = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
        const model = opened.configOptions?.find((option) => option.id === 'model');
        assert.equal(model?.currentValue, current, `${reply}: the opening's model`);
        const answer = await editor.request('session/prompt', { sessionId: opened.sessionId, prompt: [{ type: 'text', text: `Hello ${reply}` }] });
        assert.deepEqual(answer, { stopReason: 'end_turn' });
      }
      const models = w.mock.requests().map((request) => JSON.parse(request.body).model);
      assert.deepEqual(models, [requested, requested]);
    } finally {
      await w.close();
    }
  });
}

test('a model the catalog does not list is refused at each session\'s start, by its name, before or after acp', { timeout: 60_000 }, async () => {
  for (const [service, placed, said] of [
    [openrouter, { args: ['-m', 'openai/gpt-9'] }, /--model: the catalog lists no model `openai\/gpt-9`/],
    [gateway, { args: ['-m', 'corvella/m9'] }, /--model: the catalog lists no model `corvella\/m9`/],
    [gateway, { after: ['--model', 'corvella/m9'] }, /--model: the catalog lists no model `corvella\/m9`/],
  ]) {
    const w = await world([], { env: service.env, ...placed });
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      for (let k = 0; k < 2; k++) {
        const refused = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] })
          .then((opened) => assert.fail(`opened ${JSON.stringify(opened)}`), (error) => error);
        assert.match(String(refused.message), said);
      }
      assert.equal(w.mock.requests().length, 0);
    } finally {
      await w.close();
    }
  }
});

// A session saved on a model, reopened while the list holds only another: the opening shows the
// listed model, a notice names the one the session had, and the prompt is answered on the model
// shown; reopened again with only the first back, the same on that one. Each row loads, and
// resumes, the session saved by the row before it.
test('a session reopened after its model left the list runs on the model its opening shows, and says so', { timeout: 90_000 }, async () => {
  const only = (id) => ({ CORVELLA_MODELS: JSON.stringify([{ id, name: id.toUpperCase() }]) });
  const replies = [1, 2, 3, 4, 5].map((k) => textReply(`r${k}`, [`Answer ${k}`]));
  const w = await world(replies, { env: only('m1') });
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Turn 1' }] }), { stopReason: 'end_turn' });
    // listed, how it is reopened, the model shown and asked, the notice.
    const rows = [
      ['m2', 'session/load', 'm2', 'This session\'s model `corvella/m1` is not listed now, so it runs on `corvella/m2`.'],
      ['m1', 'session/resume', 'm1', 'This session\'s model `corvella/m2` is not listed now, so it runs on `corvella/m1`.'],
      ['m1', 'session/load', 'm1', null],
    ];
    let turn = 1;
    for (const [list, method, model, notice] of rows) {
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
      w.restart(only(list));
      editor = sdkEditor(w.child);
      await editor.initialize(clientCapabilities({ session: { notices: {} } }));
      const opened = await editor.request(method, { sessionId: id, cwd: w.cwd, mcpServers: [] });
      const shown = opened.configOptions?.find((option) => option.id === 'model');
      assert.equal(shown?.currentValue, `corvella/${model}`, `${method} with ${list} listed`);
      await until(() => editor.of(id, 'available_commands_update').length > 0, 'the commands after the answer');
      assert.deepEqual(editor.of(id, 'notice').map((u) => u.update.title), notice ? [notice] : []);
      turn += 1;
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: `Turn ${turn}` }] }),
        { stopReason: 'end_turn' }, `the prompt after ${method} with ${list} listed`);
      assert.equal(JSON.parse(w.mock.requests().at(-1).body).model, model);
    }
    assert.deepEqual(w.mock.requests().map((r) => JSON.parse(r.body).model), ['m1', 'm2', 'm1', 'm1']);
  } finally {
    await w.close();
  }
});

// A session made while no model was listed: its prompt is refused for want of one, and the
// session stays, listed, for the next start, whose list has a model, to load or resume it and
// answer on the model its opening shows.
for (const method of ['session/load', 'session/resume']) {
  test(`a session made while no model was listed is kept, and ${method} opens it once one is`, { timeout: 60_000 }, async () => {
    const w = await world([textReply('r1', ['Answer'])], { env: { CORVELLA_MODELS: '[]' } });
    try {
      let editor = sdkEditor(w.child);
      await editor.initialize();
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
      const refused = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Turn 1' }] })
        .then((answer) => assert.fail(`answered ${JSON.stringify(answer)}`), (error) => error);
      assert.equal(refused.message, 'no model can be reached: CORVELLA_MODELS lists no model');
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

      w.restart({ CORVELLA_MODELS: JSON.stringify([{ id: 'm1', name: 'M1' }]) });
      editor = sdkEditor(w.child);
      await editor.initialize();
      assert.deepEqual((await editor.request('session/list', {})).sessions.map((s) => s.sessionId), [id]);
      const opened = await editor.request(method, { sessionId: id, cwd: w.cwd, mcpServers: [] });
      assert.equal(opened.configOptions?.find((option) => option.id === 'model')?.currentValue, 'corvella/m1');
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Turn 2' }] }), { stopReason: 'end_turn' });
      assert.equal(JSON.parse(w.mock.requests().at(-1).body).model, 'm1');
    } finally {
      await w.close();
    }
  });
}
