// A session's life as the editor drives it: a prompt cancelled while the model streams, the
// refusals while it runs, configuration options, listing, closing, and loading the session
// again in a new router with its history replayed before the answer.
import assert from 'node:assert/strict';
import { test } from 'node:test';

import {
  alive, childrenOf, clientCapabilities, joined, rawEditor, sdkEditor, stopGantry, textReply, until, world,
} from './harness.mjs';

const text = (t) => [{ type: 'text', text: t }];

async function refusal(promise) {
  try {
    await promise;
  } catch (error) {
    return { code: error.code, message: error.message };
  }
  assert.fail('the request was not refused');
}

test('cancel of a streaming prompt, refusals while it runs, options after it', { timeout: 60_000 }, async () => {
  // The first stream stops after one piece and holds its connection open.
  const slow = textReply('resp_slow', ['Wait', 'ing forever'], { stall_after: 4, log_close: true });
  const w = await world([slow]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });

    const from = editor.updates.length;
    const running = editor.request('session/prompt', { sessionId: id, prompt: text('Tell me a long story.') });
    await until(() => joined(editor.of(id, undefined, from), 'agent_message_chunk') === 'Wait', 'the first piece');

    assert.deepEqual(await refusal(editor.request('session/prompt', { sessionId: id, prompt: text('And another.') })),
      { code: -32600, message: 'the session is busy: one prompt runs at a time' });
    assert.deepEqual(await refusal(editor.request('session/set_config_option', { sessionId: id, configId: 'model', value: 'm1' })),
      { code: -32602, message: 'a turn is running: change it once the turn ended' });

    await editor.agent.notify('session/cancel', { sessionId: id });
    assert.deepEqual(await running, { stopReason: 'cancelled' });
    await until(() => w.mock.log().some((entry) => entry.closed), 'the provider saw its stream closed');
    assert.equal(w.mock.requests().length, 1, 'the second prompt never reached the model');

    const set = await editor.request('session/set_config_option', { sessionId: id, configId: 'model', value: 'corvella/m1' });
    assert.equal(set.configOptions.find((o) => o.id === 'model')?.currentValue, 'corvella/m1');
    for (const [params, message] of [
      [{ configId: 'colour', value: 'blue' }, 'no option `colour`'],
      [{ configId: 'model', value: true, type: 'boolean' }, 'not a choice of a list: Boolean { value: true }'],
    ]) {
      assert.deepEqual(await refusal(editor.request('session/set_config_option', { sessionId: id, ...params })),
        { code: -32602, message });
    }
    assert.equal(editor.rawUpdates.length, editor.updates.length, 'every update passed the SDK\'s schema check');
  } finally {
    await w.close();
  }
});

// An editor on the SDK cancels a prompt through the request's own cancel ("$/cancel_request"),
// and another cancels with "session/cancel" and sends its next prompt at once: the first ends
// "cancelled"; the next prompt waits for the cancelled one's answer and then runs.
test('a prompt cancelled by its request ends; a prompt sent right after a cancel runs after it', { timeout: 60_000 }, async () => {
  const w = await world([
    textReply('resp_one', ['Once', ' upon'], { stall_after: 4, when: 'story one' }),
    textReply('resp_two', ['Long', ' ago'], { stall_after: 4, when: 'story two' }),
    textReply('resp_next', ['Done'], { when: 'next one' }),
  ]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });

    let from = editor.updates.length;
    const stop = new AbortController();
    const first = editor.agent.request('session/prompt', { sessionId: id, prompt: text('Tell story one.') },
      { cancellationSignal: stop.signal });
    await until(() => joined(editor.of(id, undefined, from), 'agent_message_chunk') === 'Once', 'the first piece of story one');
    stop.abort();
    assert.deepEqual(await first, { stopReason: 'cancelled' });

    from = editor.updates.length;
    const second = editor.request('session/prompt', { sessionId: id, prompt: text('Tell story two.') });
    await until(() => joined(editor.of(id, undefined, from), 'agent_message_chunk') === 'Long', 'the first piece of story two');
    await editor.agent.notify('session/cancel', { sessionId: id });
    const next = editor.request('session/prompt', { sessionId: id, prompt: text('The next one.') });
    assert.deepEqual(await second, { stopReason: 'cancelled' });
    assert.deepEqual(await next, { stopReason: 'end_turn' });
    assert.ok(joined(editor.of(id, undefined, from), 'agent_message_chunk').endsWith('Done'),
      joined(editor.of(id, undefined, from), 'agent_message_chunk'));
    assert.equal(w.mock.requests().length, 3);
  } finally {
    await w.close();
  }
});

test('list, close, and load after a restart replays the history before the answer', { timeout: 90_000 }, async () => {
  const w = await world([textReply('resp_1', ['Hel', 'lo'])]);
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say hello.') }), { stopReason: 'end_turn' });

    const listed = await editor.request('session/list', {});
    assert.equal(listed.nextCursor, undefined);
    const entry = listed.sessions.find((s) => s.sessionId === id);
    assert.equal(entry?.cwd, w.cwd);
    assert.match(entry.updatedAt, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ$/);
    assert.deepEqual((await editor.request('session/list', { cwd: '/nowhere' })).sessions, []);

    assert.deepEqual(await editor.request('session/close', { sessionId: id }), {});
    assert.deepEqual(await refusal(editor.request('session/prompt', { sessionId: id, prompt: text('Still there?') })),
      { code: -32002, message: 'Resource not found' });
    assert.deepEqual(await editor.request('session/close', { sessionId: '1-1' }), {});
    assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });

    // A new router: the saved session opens again with its conversation replayed.
    w.restart();
    editor = sdkEditor(w.child);
    // With notices, whatever the restore had to say reaches the editor right after the answer.
    await editor.initialize(clientCapabilities({ session: { notices: {} } }));
    const loaded = await editor.request('session/load', { sessionId: id, cwd: w.cwd, mcpServers: [] });
    const replay = editor.of(id).filter((u) => u.update.sessionUpdate.endsWith('message_chunk'));
    assert.deepEqual(replay.map((u) => [u.update.sessionUpdate, u.update.content.text]),
      [['user_message_chunk', 'Say hello.'], ['agent_message_chunk', 'Hello']]);
    for (const u of replay) assert.match(u.update.messageId ?? '', /^m\d+$/);
    // As written: the replay, the answer, then the opened session's own updates.
    await until(() => editor.of(id, 'available_commands_update').length > 0, 'the commands after the answer');
    const answers = editor.raw.flatMap((m, at) => (m.id !== undefined && !m.method ? [at] : []));
    const kindAt = (kind) => editor.raw.findIndex((m) => m.params?.update?.sessionUpdate === kind);
    assert.ok(kindAt('agent_message_chunk') < answers[1] && answers[1] < kindAt('available_commands_update'),
      JSON.stringify({ answers, chunk: kindAt('agent_message_chunk'), commands: kindAt('available_commands_update') }));
    assert.ok(loaded.configOptions?.some((o) => o.id === 'model'));
    // The session's saved values (its usage among them) come back without a word.
    assert.deepEqual(editor.of(id, 'notice').map((u) => u.update.title), []);

    const refusals = [
      [{ method: 'session/resume', sessionId: id, cwd: w.cwd }, { code: -32602, message: `session ${id} is already open` }],
      [{ method: 'session/load', sessionId: '17-3', cwd: w.cwd, additionalDirectories: [w.cwd] },
        { code: -32602, message: 'gantry works in one directory: additionalDirectories is not supported' }],
      [{ method: 'session/load', sessionId: id, cwd: 'project' }, { code: -32602, message: 'project is not an existing absolute directory' }],
      [{ method: 'session/resume', sessionId: 'abc', cwd: w.cwd }, { code: -32602, message: '`abc` is not a session id: it must be digits and dashes' }],
      [{ method: 'session/load', sessionId: '-17', cwd: w.cwd }, { code: -32602, message: '`-17` is not a session id: it must be digits and dashes' }],
      [{ method: 'session/load', sessionId: '17-3', cwd: w.cwd }, { code: -32002, message: 'Resource not found', data: { sessionId: '17-3' } }],
    ];
    for (const [{ method, ...params }, want] of refusals) {
      let got;
      try {
        await editor.request(method, { mcpServers: [], ...params });
      } catch (error) {
        got = { code: error.code, message: error.message, ...(error.data === undefined ? {} : { data: error.data }) };
      }
      assert.deepEqual(got, want, `${method} ${JSON.stringify(params)}`);
    }
    assert.equal(editor.rawUpdates.length, editor.updates.length, 'every update passed the SDK\'s schema check');
  } finally {
    await w.close();
  }
});

test('close while a prompt runs: the prompt is answered cancelled, then the close, then the process ends', { timeout: 60_000 }, async () => {
  const w = await world([textReply('resp_slow', ['Wait', 'ing'], { stall_after: 4 })]);
  try {
    const editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    const running = editor.request('session/prompt', { sessionId: id, prompt: text('Go on.') });
    await until(() => joined(editor.of(id), 'agent_message_chunk') === 'Wait', 'the first piece');
    const [session] = childrenOf(w.child.pid);
    const closed = editor.request('session/close', { sessionId: id });
    assert.deepEqual(await running, { stopReason: 'cancelled' });
    assert.deepEqual(await closed, {});
    const answers = editor.raw.filter((m) => m.id !== undefined && !m.method).map((m) => m.result);
    assert.deepEqual(answers.slice(-2), [{ stopReason: 'cancelled' }, {}]);
    await until(() => !alive(session.pid), 'the session process ended');
  } finally {
    await w.close();
  }
});

// An option change and a prompt written right behind `session/load`, before its answer, as an
// editor that does not wait: each is answered once the load has ended, the prompt on the loaded
// conversation; a prompt for a session whose load fails is refused as not found, once.
test('a prompt sent right behind session/load is answered once the load ends', { timeout: 90_000 }, async () => {
  const w = await world([textReply('r1', ['One']), textReply('r2', ['Two']), textReply('r3', ['Three'])]);
  try {
    let editor = sdkEditor(w.child);
    await editor.initialize();
    const { sessionId: id } = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
    assert.deepEqual(await editor.request('session/prompt', { sessionId: id, prompt: text('Say one') }), { stopReason: 'end_turn' });
    for (const said of ['Say two', 'Say three']) {
      assert.deepEqual(await stopGantry(w.child), { code: 0, signal: null });
      w.restart();
      const raw = rawEditor(w.child);
      assert.equal((await raw.request('initialize', { protocolVersion: 1, clientCapabilities: clientCapabilities() })).result?.protocolVersion, 1);
      // The three lines in one write, as they leave an editor that does not wait.
      const answers = ['load', 'reasoning', 'prompt'].map((key) => raw.answerTo(key));
      raw.send([
        { jsonrpc: '2.0', id: 'load', method: 'session/load', params: { sessionId: id, cwd: w.cwd, mcpServers: [] } },
        { jsonrpc: '2.0', id: 'reasoning', method: 'session/set_config_option', params: { sessionId: id, configId: 'reasoning', value: 'default' } },
        { jsonrpc: '2.0', id: 'prompt', method: 'session/prompt', params: { sessionId: id, prompt: text(said) } },
      ].map((line) => JSON.stringify(line)).join('\n'));
      const [loaded, reasoning, prompted] = await Promise.all(answers);
      assert.ok(loaded.result?.configOptions, `the load: ${JSON.stringify(loaded)}`);
      assert.deepEqual(prompted.result, { stopReason: 'end_turn' }, `${said}: ${JSON.stringify(prompted)}`);
      assert.ok(reasoning.result?.configOptions, `the option change: ${JSON.stringify(reasoning)}`);
      raw.close();
      editor = sdkEditor(w.child);
      assert.match(w.mock.requests().at(-1).body, new RegExp(`Say one.*${said}`, 's'));
    }
    const gone = editor.request('session/load', { sessionId: '1-999', cwd: w.cwd, mcpServers: [] });
    const behind = await refusal(editor.request('session/prompt', { sessionId: '1-999', prompt: text('Anyone?') }));
    assert.equal((await refusal(gone)).message, 'Resource not found');
    assert.deepEqual(behind, { code: -32002, message: 'Resource not found' });
    assert.equal(w.mock.requests().length, 3);
  } finally {
    await w.close();
  }
});
