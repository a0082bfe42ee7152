// The agent's own web search on the main road: the model asks for `web_search`, the program runs
// it as one request to the (mock) gateway, and the editor sees the call end with the gateway's
// text, which the model is given in its next request.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { callReply, sdkEditor, textReply, until, world } from './harness.mjs';

test('a web search is answered by the gateway and shown to the editor as a finished call', { timeout: 60_000 }, async () => {
  const w = await world([
    callReply('resp_1', 'web_search', { query: '  corvella charts ' }, 'call_web'),
    textReply('resp_2', ['Found it.']),
    { route: '/mcp/tool/execute', body: { content: [{ type: 'text', text: 'Corvella ships fourteen chart kinds.' }] } },
  ]);
  try {
    // The chat's web switch is on.
    fs.mkdirSync(path.join(w.cwd, '.corvella'), { recursive: true });
    fs.writeFileSync(path.join(w.cwd, '.corvella', 'web'), '');
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const answer = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Search the web.' }] });
    assert.deepEqual(answer, { stopReason: 'end_turn' });

    const updates = editor.of(id).map((u) => u.update);
    const call = updates.find((u) => u.sessionUpdate === 'tool_call' && u.title === 'web_search');
    assert.ok(call, JSON.stringify(updates));
    const done = await until(() => updates.find((u) => u.sessionUpdate === 'tool_call_update' &&
      u.toolCallId === call.toolCallId && u.status === 'completed'), 'the finished web search');
    assert.ok(JSON.stringify(done).includes('Corvella ships fourteen chart kinds.'), JSON.stringify(done));

    const requests = w.mock.requests();
    const gateway = requests.filter((r) => r.path.endsWith('/mcp/tool/execute'));
    assert.equal(gateway.length, 1);
    assert.equal(gateway[0].query, 'format=chat');
    assert.equal(gateway[0].headers.authorization, 'Bearer k');
    assert.deepEqual(JSON.parse(gateway[0].body), {
      id: 'web', type: 'function',
      function: { name: 'exa-web_search_exa', arguments: '{"query":"corvella charts","objective":"corvella charts","numResults":5}' },
    });
    const models = requests.filter((r) => r.path === '/v1/responses');
    assert.equal(models.length, 2);
    assert.ok(models[1].body.includes('Corvella ships fourteen chart kinds.'), 'the model is given the gateway\'s text');
  } finally {
    await w.close();
  }
});
