// OpenRouter's own web work on the main road: a reply that cites a page and counts one search is
// shown to the editor as a finished `web_search` call with its sources, and the search is kept in
// the chat folder's `.corvella/searches.jsonl`.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { test } from 'node:test';

import { sdkEditor, until, world } from './harness.mjs';

function chunk(value) {
  return `data: ${JSON.stringify(value)}\n\n`;
}

test('a reply citing the web becomes a shown search and a kept one', { timeout: 60_000 }, async () => {
  const reply = {
    route: '/v1/chat/completions',
    events: [
      chunk({ id: 'gen-1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { role: 'assistant', content: 'See ' } }] }),
      chunk({ id: 'gen-1', object: 'chat.completion.chunk', choices: [{ index: 0, delta: { content: 'the page.', annotations: [
        { type: 'url_citation', url_citation: { url: 'https://a.example/', title: 'A page', content: 'quoted' } }] }, finish_reason: 'stop' }] }),
      chunk({ id: 'gen-1', object: 'chat.completion.chunk', choices: [], usage: { prompt_tokens: 5, completion_tokens: 3, server_tool_use_details: { web_search_requests: 1 } } }),
      'data: [DONE]\n\n',
    ],
  };
  const w = await world([reply], {
    env: (mock) => ({ CORVELLA_PROVIDER: 'openrouter', GANTRY_SECRET_OPENROUTER_KEY: 'ork', CORVELLA_OPENROUTER_URL: mock.url.replace(/\/v1\/$/, '') }),
  });
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const answer = await editor.request('session/prompt', { sessionId: id, prompt: [{ type: 'text', text: 'Look it up.' }] });
    assert.deepEqual(answer, { stopReason: 'end_turn' });
    const updates = editor.of(id).map((u) => u.update);
    const call = await until(() => updates.find((u) => u.sessionUpdate === 'tool_call' && u.toolCallId === 'search-gen-1'),
      `the search call in ${JSON.stringify(updates)}`);
    assert.equal(call.title, 'web_search');
    assert.equal(call.kind, 'fetch');
    assert.deepEqual(call.rawInput, { searches: 1 });
    const done = updates.find((u) => u.sessionUpdate === 'tool_call_update' && u.toolCallId === 'search-gen-1');
    assert.equal(done.status, 'completed');
    assert.equal(done.rawOutput, '{"sources":[{"title":"A page","url":"https://a.example/"}]}');
    assert.ok(updates.indexOf(call) < updates.indexOf(done));
    const kept = fs.readFileSync(path.join(w.cwd, '.corvella', 'searches.jsonl'), 'utf8');
    assert.equal(kept, '{"key":"text:See the page.","reply":"gen-1","results":[{"id":"https://a.example/",'
      + '"url":"https://a.example/","title":"A page","text":"quoted"}]}\n');
  } finally {
    await w.close();
  }
});
