// What the editor is told of the models: `/model` without an argument answers with the current
// model and the choices; a gateway address the program refuses, or a model list it cannot read,
// reaches the editor as its own reason, not only as "no model can be reached".
import assert from 'node:assert/strict';
import { test } from 'node:test';

import { clientCapabilities, sdkEditor, textReply, world } from './harness.mjs';

const twoModels = JSON.stringify([{ id: 'm1', name: 'Gateway model' }, ['m2', 'Second', null]]);

test('/model without an argument answers with the model and the choices', { timeout: 60_000 }, async () => {
  const w = await world([], { env: { CORVELLA_MODELS: twoModels } });
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: '/model' }] }),
      { stopReason: 'end_turn' });
    const [answer] = editor.of(id, 'notice').map((u) => u.update);
    assert.deepEqual(answer, {
      sessionUpdate: 'notice',
      severity: 'info',
      title: 'The model is Gateway model (corvella/m1). The choices: corvella/m1 (Gateway model), '
        + 'corvella/m2 (Second). Set one with /model <vendor/model>.',
    });
    assert.equal(w.mock.requests().length, 0, 'no model was called');
  } finally {
    await w.close();
  }
});

for (const [what, env, reason] of [
  ['a gateway address that would send the key in the clear', { CORVELLA_GATEWAY_URL: 'http://gateway.example/v1/' },
    'no model can be reached: CORVELLA_GATEWAY_URL `http://gateway.example/v1/`: the gateway address uses `http`, '
    + 'which would send the key unencrypted; the gateway is not connected'],
  ['a model list that is not JSON', { CORVELLA_MODELS: '[{"id":"m1"' },
    /^no model can be reached: CORVELLA_MODELS is not JSON \(.+\), so no model is listed$/],
  ['a model list with something that is no model', { CORVELLA_MODELS: '[{"id":"m1"},{"name":"x"}]' },
    /^no model can be reached: CORVELLA_MODELS holds something that is no model at 2 \(.+\), so no model is listed$/],
  // The key is there: the list is what is missing, not the key.
  ['a key with no model listed', { CORVELLA_MODELS: '[]' }, 'no model can be reached: CORVELLA_MODELS lists no model'],
  ['a key with a line break inside it', { GANTRY_SECRET_GATEWAY_KEY: 'k1\nk2' },
    'no model can be reached: GANTRY_SECRET_GATEWAY_KEY holds a line break or another control character inside the key: '
    + 'give the key alone, on one line'],
  ['an OpenRouter key with a tab inside it', { CORVELLA_PROVIDER: 'openrouter', GANTRY_SECRET_OPENROUTER_KEY: 'or\tk' },
    'no model can be reached: GANTRY_SECRET_OPENROUTER_KEY holds a line break or another control character inside the key: '
    + 'give the key alone, on one line'],
  ['OpenRouter with its key and no model listed', { CORVELLA_PROVIDER: 'openrouter', GANTRY_SECRET_OPENROUTER_KEY: 'ork', CORVELLA_MODELS: '[]' },
    'no model can be reached: CORVELLA_MODELS lists no model'],
  // An empty key is no key, not "Bearer" alone.
  ['an empty key', { GANTRY_SECRET_GATEWAY_KEY: '' }, /^no model can be reached: the agent has no provider key\./],
  ['a key of blanks', { GANTRY_SECRET_GATEWAY_KEY: ' \t\n' }, /^no model can be reached: the agent has no provider key\./],
]) {
  test(`${what} reaches the editor as its own reason`, { timeout: 60_000 }, async () => {
    const w = await world([], { env });
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
      const error = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Hi.' }] })
        .then(() => assert.fail('the prompt ran'), (refused) => refused);
      assert.equal(error.code, -32000);
      if (typeof reason === 'string') assert.equal(error.message, reason);
      else assert.match(error.message, reason);
    } finally {
      await w.close();
    }
  });
}

// A key read from a file ends in a line break, which is no part of it: the model is asked with
// the key alone, whichever line end the file has; so do the other blanks at its ends (a pasted
// key's tab) and an editor's byte order mark before it.
for (const [service, env, header] of [
  ['the gateway', { GANTRY_SECRET_GATEWAY_KEY: 'gk\n' }, 'Bearer gk'],
  ['the gateway, a Windows line end', { GANTRY_SECRET_GATEWAY_KEY: 'gk\r\n' }, 'Bearer gk'],
  ['the gateway, a trailing tab', { GANTRY_SECRET_GATEWAY_KEY: 'gk\t' }, 'Bearer gk'],
  ['the gateway, a byte order mark', { GANTRY_SECRET_GATEWAY_KEY: '\ufeffgk\n' }, 'Bearer gk'],
]) {
  test(`a key ending in a line break is sent without it on ${service}`, { timeout: 60_000 }, async () => {
    const w = await world([textReply('r1', ['Hi.'])], { env });
    try {
      const editor = sdkEditor(w.child);
      await editor.initialize();
      const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
      assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Hi.' }] }), { stopReason: 'end_turn' });
      const [asked] = w.mock.requests();
      assert.equal(asked.headers?.authorization, header);
    } finally {
      await w.close();
    }
  });
}
