// A stand-in for the Codex program, for the add-in's tests: "--version" and the app server's
// JSON-RPC over standard input and output, one compact JSON object per line, without "jsonrpc".
//
// Environment:
//   CORVELLA_PEER_SCRIPT  a JSON file that steers it (below); without one it answers plainly
//   CORVELLA_PEER_LOG     a file to which it appends its argv and every line it reads
//   CODEX_HOME            its threads are kept in "$CODEX_HOME/peer-threads", one file a thread,
//                         so that "thread/resume" works across runs
//
// Script members (all optional):
//   version        the text printed for "--version" (default "codex-cli 0.98.0")
//   versionHangs   "--version" never ends
//   account        the `account` of "account/read" (default a ChatGPT account); null allowed
//   models         the `data` of "model/list"
//   hang           a method name the app server never answers
//   fail           {method: {code, message, data}}: that request answers with this error
//   stderr         lines written to standard error at the start
//   turns          one list of steps per "turn/start" (the last list is reused):
//     {"words": text}            item/agentMessage/delta
//     {"reasoning": text}        item/reasoning/summaryPartAdded and summaryTextDelta
//     {"tool": name, "arguments": {...}}   an item/tool/call request; waits for its reply
//     {"approval": true}         an approval request; the reply must be an error
//     {"webSearch": query}       item/started and item/completed of a web search
//     {"error": message, "willRetry": bool}  an "error" notification
//     {"sleep": ms}              waits, unless interrupted
//     {"ignoreInterrupt": true}  "turn/interrupt" is answered but the turn goes on
//   startDelay     milliseconds between the answer to "turn/start" and "turn/started"; like the
//                  published app server, it refuses "turn/interrupt" before "turn/started"
//                  ("no active turn to interrupt")
//     {"exit": code, "stderr": [lines]}   writes the lines and exits
//     {"status": "failed", "message": text}  the turn completes with this status and error
//     {"compacted": true}        a thread/compacted notification
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import crypto from 'node:crypto';

const script = process.env.CORVELLA_PEER_SCRIPT
  ? JSON.parse(fs.readFileSync(process.env.CORVELLA_PEER_SCRIPT, 'utf8'))
  : {};
const log = (line) => {
  if (process.env.CORVELLA_PEER_LOG) fs.appendFileSync(process.env.CORVELLA_PEER_LOG, line + '\n');
};
const args = process.argv.slice(2);
log('argv ' + JSON.stringify(args));

if (args[0] === '--version') {
  if (script.versionHangs) setInterval(() => {}, 1000);
  else process.stdout.write((script.version ?? 'codex-cli 0.98.0') + '\n');
} else if (args[0] === 'app-server') {
  appServer();
} else {
  process.stderr.write(`codex peer: unknown arguments ${JSON.stringify(args)}\n`);
  process.exit(2);
}

function appServer() {
  const rest = args.slice(1);
  for (let k = 0; k < rest.length; k += 2) {
    if (rest[k] !== '-c' || typeof rest[k + 1] !== 'string' || !rest[k + 1].includes('=')) {
      process.stderr.write(`codex peer: refused argument ${rest[k]}\n`);
      process.exit(2);
    }
  }
  for (const line of script.stderr ?? []) process.stderr.write(line + '\n');
  const home = process.env.CODEX_HOME ?? path.join(process.cwd(), '.codex-peer');
  const threads = path.join(home, 'peer-threads');
  fs.mkdirSync(threads, { recursive: true, mode: 0o700 });

  const send = (message) => process.stdout.write(JSON.stringify(message) + '\n');
  let nextId = 1000;
  const waiting = new Map();
  const request = (method, params) =>
    new Promise((resolve) => {
      const id = nextId++;
      waiting.set(id, resolve);
      send({ id, method, params });
    });
  let turnCount = 0;
  let current = null; // {threadId, turnId, interrupted, ignoreInterrupt, wake}

  const reply = (id, result) => send({ id, result });
  const fail = (id, code, message, data) =>
    send({ id, error: data === undefined ? { code, message } : { code, message, data } });
  const threadFile = (id) => path.join(threads, id.replace(/[^A-Za-z0-9-]/g, '_') + '.json');
  // A thread's writer: the process id of the app server that holds it, in "<thread>.writer"
  // while that process runs; false when another running one holds it.
  const held = [];
  const holdThread = (id) => {
    const writer = threadFile(id) + '.writer';
    try {
      const pid = Number(fs.readFileSync(writer, 'utf8'));
      if (pid && pid !== process.pid) {
        try { process.kill(pid, 0); return false; } catch { /* gone: the thread is free */ }
      }
    } catch { /* no writer yet */ }
    fs.writeFileSync(writer, String(process.pid), { mode: 0o600 });
    held.push(writer);
    return true;
  };
  process.on('exit', () => {
    for (const writer of held) {
      try { if (Number(fs.readFileSync(writer, 'utf8')) === process.pid) fs.unlinkSync(writer); } catch { /* gone */ }
    }
  });

  const sleep = (ms) =>
    new Promise((resolve) => {
      const timer = setTimeout(resolve, ms);
      current.wake = () => {
        clearTimeout(timer);
        resolve();
      };
    });

  async function runTurn(threadId, turnId, steps) {
    const turn = current;
    if (script.startDelay) await new Promise((resolve) => setTimeout(resolve, script.startDelay));
    turn.started = true;
    send({ method: 'turn/started', params: { threadId, turn: { id: turnId, status: 'inProgress' } } });
    let status = 'completed';
    let error = null;
    for (const step of steps) {
      if (current.interrupted && !current.ignoreInterrupt) break;
      const item = `item-${crypto.randomUUID()}`;
      if (step.words !== undefined) {
        send({ method: 'item/agentMessage/delta', params: { threadId, turnId, itemId: item, delta: step.words } });
      } else if (step.reasoning !== undefined) {
        send({ method: 'item/reasoning/summaryPartAdded', params: { threadId, turnId, itemId: item, summaryIndex: 0 } });
        send({ method: 'item/reasoning/summaryTextDelta', params: { threadId, turnId, itemId: item, summaryIndex: 0, delta: step.reasoning } });
      } else if (step.tool !== undefined) {
        const result = await request('item/tool/call', {
          threadId, turnId, callId: item, tool: step.tool, arguments: step.arguments ?? {},
        });
        log('tool reply ' + JSON.stringify(result));
      } else if (step.approval) {
        const answer = await request('item/commandExecution/requestApproval', {
          threadId, turnId, itemId: item, command: 'rm -rf /', reason: 'test',
        });
        log('approval reply ' + JSON.stringify(answer));
      } else if (step.webSearch !== undefined) {
        const started = { type: 'webSearch', id: item, query: '' };
        send({ method: 'item/started', params: { threadId, turnId, item: started } });
        const done = { type: 'webSearch', id: item, query: step.webSearch,
          action: { type: 'search', query: step.webSearch }, results: [{}, {}] };
        send({ method: 'item/completed', params: { threadId, turnId, item: done } });
      } else if (step.error !== undefined) {
        send({ method: 'error', params: { threadId, turnId, willRetry: !!step.willRetry, error: { message: step.error } } });
      } else if (step.sleep !== undefined) {
        await sleep(step.sleep);
      } else if (step.ignoreInterrupt) {
        current.ignoreInterrupt = true;
      } else if (step.compacted) {
        send({ method: 'thread/compacted', params: { threadId, turnId } });
      } else if (step.exit !== undefined) {
        for (const line of step.stderr ?? []) process.stderr.write(line + '\n');
        process.exit(step.exit);
      } else if (step.status !== undefined) {
        status = step.status;
        error = step.message === undefined ? null : { message: step.message };
      }
    }
    if (current.interrupted && !current.ignoreInterrupt) status = 'interrupted';
    current = null;
    send({ method: 'turn/completed', params: { threadId, turn: { id: turnId, status, error } } });
  }

  const handlers = {
    initialize: () => ({ userAgent: 'codex-peer/0.98.0' }),
    'account/read': () => ({
      account: script.account === undefined
        ? { type: 'chatgpt', email: 'ada@example.org', planType: 'plus' } : script.account,
      requiresOpenaiAuth: true,
    }),
    'model/list': () => ({
      data: script.models ?? [
        { id: 'gpt-peer', displayName: 'GPT Peer', isDefault: true, hidden: false,
          description: 'The peer model', inputModalities: ['text', 'image'],
          supportedReasoningEfforts: [{ reasoningEffort: 'low' }, { reasoningEffort: 'high' }] },
      ],
      nextCursor: null,
    }),
    'config/read': () => ({ config: {}, origins: {} }),
    'thread/start': (params) => {
      const id = crypto.randomUUID();
      fs.writeFileSync(threadFile(id), JSON.stringify({ id, params }), { mode: 0o600 });
      holdThread(id);
      return { thread: { id }, model: params?.model ?? 'gpt-peer' };
    },
    'thread/resume': (params) => {
      const id = String(params?.threadId ?? '');
      if (!id || !fs.existsSync(threadFile(id))) {
        throw { code: -32600, message: `no rollout found for thread id ${id}` };
      }
      // Like the published app server, a thread another running app server writes is refused.
      if (!holdThread(id)) throw { code: -32600, message: `thread ${id} already has an active writer` };
      return { thread: { id }, model: params?.model ?? 'gpt-peer' };
    },
    'turn/start': (params, id) => {
      const turns = script.turns ?? [[{ words: 'Hello from the Codex peer.' }]];
      const steps = turns[Math.min(turnCount, turns.length - 1)] ?? [];
      turnCount += 1;
      const turnId = `turn-${turnCount}`;
      current = { threadId: params?.threadId, turnId, interrupted: false, wake: null };
      reply(id, { turn: { id: turnId, status: 'inProgress', items: [] } });
      runTurn(params?.threadId, turnId, steps);
      return undefined;
    },
    'thread/compact/start': (params, id) => {
      reply(id, {});
      const turnId = `turn-${++turnCount}`;
      current = { threadId: params?.threadId, turnId, interrupted: false, wake: null };
      runTurn(params?.threadId, turnId, script.compaction ?? [{ compacted: true }]);
      return undefined;
    },
    'turn/interrupt': (params) => {
      if (!current || !current.started) {
        log('interrupt refused: no active turn');
        throw { code: -32600, message: 'no active turn to interrupt' };
      }
      if (current && current.turnId === params?.turnId) {
        current.interrupted = true;
        if (!current.ignoreInterrupt && current.wake) current.wake();
      }
      return {};
    },
  };

  const input = readline.createInterface({ input: process.stdin });
  input.on('line', (line) => {
    log('read ' + line);
    let message;
    try {
      message = JSON.parse(line);
    } catch {
      return;
    }
    if (message.method === undefined) {
      const resolve = waiting.get(message.id);
      if (resolve) {
        waiting.delete(message.id);
        resolve(message.error !== undefined ? { error: message.error } : { result: message.result });
      }
      return;
    }
    if (message.id === undefined) return; // a notification: "initialized"
    if (script.hang === message.method) return;
    const scripted = script.fail?.[message.method];
    if (scripted) return fail(message.id, scripted.code, scripted.message, scripted.data);
    const handler = handlers[message.method];
    if (!handler) return fail(message.id, -32601, `unknown method ${message.method}`);
    try {
      const result = handler(message.params, message.id);
      if (result !== undefined) reply(message.id, result);
    } catch (error) {
      fail(message.id, error.code ?? -32603, error.message ?? String(error));
    }
  });
  input.on('close', () => process.exit(0));
}
