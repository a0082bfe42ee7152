// A stand-in for GitHub Copilot's command-line agent, for the add-in's tests: "--version", and
// with "--headless --stdio" the server our Copilot client speaks to (JSON-RPC 2.0 in
// "Content-Length: N\r\n\r\n" frames, both ways, on standard input and output, protocol
// version 3; shared/agent/harness/copilot/README.md). Its messages follow the transcript of the
// published program in tests/peers/copilot/transcript.jsonl (checked by copilot_transcript.mjs).
//
// Environment:
//   CORVELLA_PEER_SCRIPT  a JSON file that steers it (below); without one it answers plainly
//   CORVELLA_PEER_LOG     a file to which it appends its argv and every line it reads
//   COPILOT_HOME          its sessions are kept in "$COPILOT_HOME/peer-sessions", one file a
//                         session, so that "session.resume" works across runs
//
// Script members (all optional):
//   version        the first line printed for "--version" (default "GitHub Copilot CLI 1.2.3.")
//   versionHangs   "--version" never ends
//   auth           the answer to "auth.getStatus" (default signed in as "octocat")
//   protocolVersion  the "protocolVersion" of its "ping" answer (default 3); null: no "ping"
//   models         the "models" of "models.list"
//   hang           a method name that is never answered
//   deaf           the end of its input does not end it
//   compact        the answer to "session.history.compact" (default 3 messages removed)
//   resumeError    "session.resume" fails with -32603 and this message, as a release that can't
//                  read the session an older one kept
//   turns          one list of steps per "session.send" (the last list is reused):
//     {"words": text}                 an "assistant.message_delta"
//     {"reasoning": text}             an "assistant.reasoning_delta"
//     {"webFetch": url, "success": bool}   "tool.execution_start" and "_complete" of web_fetch
//     {"tool": name, "arguments": {...}}   an "external_tool.requested" event; waits for the
//                                     client's "session.tools.handlePendingToolCall"
//     {"permission": kind}            a "permission.requested" event; waits for the client's
//                                     "session.permissions.handlePendingPermissionRequest"
//                                     (only in a session opened with "requestPermission": true;
//                                     in another the request is refused without asking)
//     {"error": message}              a "session.error"
//     {"sleep": ms}                   waits, unless aborted
//     {"ignoreAbort": true}           "session.abort" is answered, but the session never idles
//     {"exit": code}                  exits
//   After its steps a turn ends with "session.idle"; an abort ends it with "abort" and
//   "session.idle".
import fs from 'node:fs';
import path from 'node:path';
import crypto from 'node:crypto';

const script = process.env.CORVELLA_PEER_SCRIPT && fs.existsSync(process.env.CORVELLA_PEER_SCRIPT)
  ? JSON.parse(fs.readFileSync(process.env.CORVELLA_PEER_SCRIPT, 'utf8'))
  : {};
const log = (line) => {
  if (process.env.CORVELLA_PEER_LOG) fs.appendFileSync(process.env.CORVELLA_PEER_LOG, line + '\n');
};
const args = process.argv.slice(2);
log('argv ' + JSON.stringify(args));

if (args[0] === '--version') {
  if (script.versionHangs) setInterval(() => {}, 1000);
  else process.stdout.write((script.version ?? 'GitHub Copilot CLI 1.2.3.') + '\nCommit: 0abc\n');
} else if (args.join(' ') === '--headless --stdio') {
  server();
} else {
  process.stderr.write(`copilot peer: unknown arguments ${JSON.stringify(args)}\n`);
  process.exit(2);
}

function server() {
  const home = process.env.COPILOT_HOME ?? path.join(process.cwd(), '.copilot-peer');
  const store = path.join(home, 'peer-sessions');
  fs.mkdirSync(store, { recursive: true, mode: 0o700 });
  const send = (message) => {
    const body = Buffer.from(JSON.stringify({ jsonrpc: '2.0', ...message }));
    process.stdout.write(`Content-Length: ${body.length}\r\n\r\n`);
    process.stdout.write(body);
  };
  const reply = (id, result) => send({ id, result });
  const fail = (id, code, message) => send({ id, error: { code, message } });
  // Each event in the program's envelope; every event names the one before it as its parent.
  let lastEvent = null;
  const event = (sessionId, type, data, ephemeral) => {
    const id = crypto.randomUUID();
    const envelope = { type, data, ...(ephemeral ? { ephemeral: true } : {}), id, timestamp: new Date().toISOString(), parentId: lastEvent };
    lastEvent = id;
    send({ method: 'session.event', params: { sessionId, event: envelope } });
  };
  // The client's answers to pending calls, by request id.
  const pending = new Map();
  const pendingCall = (requestId) => new Promise((resolve) => pending.set(requestId, resolve));
  let nextId = 1000;
  const waiting = new Map();
  const request = (method, params) => new Promise((resolve) => {
    const id = nextId++;
    waiting.set(id, resolve);
    send({ id, method, params });
  });
  // The sessions opened with "requestPermission": true.
  const asksPermission = new Set();
  let sends = 0;
  let current = null; // {sessionId, aborted, ignoreAbort, wake}
  let compaction = null; // the id of a compaction that waits for its abort

  const sleep = (ms) => new Promise((resolve) => {
    const timer = setTimeout(resolve, ms);
    if (current) current.wake = () => { clearTimeout(timer); resolve(); };
  });

  async function runTurn(turn, steps) {
    let call = 0;
    for (const step of steps) {
      if (turn.aborted) break;
      if (step.words !== undefined) event(turn.sessionId, 'assistant.message_delta', { messageId: turn.messageId, deltaContent: step.words }, true);
      else if (step.reasoning !== undefined) event(turn.sessionId, 'assistant.reasoning_delta', { reasoningId: turn.messageId, deltaContent: step.reasoning }, true);
      else if (step.webFetch !== undefined) {
        const toolCallId = `fetch_${++call}`;
        event(turn.sessionId, 'tool.execution_start', { toolCallId, toolName: 'web_fetch', arguments: { url: step.webFetch, raw: true } });
        event(turn.sessionId, 'tool.execution_complete', step.success === false
          ? { toolCallId, success: false, error: { message: 'blocked' } }
          : { toolCallId, success: true, result: { content: 'fetched' } });
      } else if (step.tool) {
        const toolCallId = `call_${++call}`;
        const args = step.arguments ?? {};
        event(turn.sessionId, 'tool.execution_start', { toolCallId, toolName: step.tool, arguments: args, turnId: '0' });
        const requestId = crypto.randomUUID();
        const answered = pendingCall(requestId);
        event(turn.sessionId, 'external_tool.requested', { requestId, sessionId: turn.sessionId, toolCallId, toolName: step.tool, arguments: args, workingDirectory: process.cwd() });
        const answer = await answered;
        log('tool reply ' + JSON.stringify(answer.result ?? { error: answer.error }));
        const text = typeof answer.result === 'string' ? answer.result : answer.result?.textResultForLlm ?? answer.error ?? '';
        event(turn.sessionId, 'tool.execution_complete', { toolCallId, turnId: '0', success: answer.error === undefined, result: { content: text, detailedContent: text } });
      } else if (step.permission) {
        // As the published program does: a session opened without "requestPermission" is never
        // asked, the request is refused there.
        if (!asksPermission.has(turn.sessionId)) {
          log(`permission ${step.permission} refused: Permission denied and could not request permission from user.`);
          continue;
        }
        const requestId = crypto.randomUUID();
        const answered = pendingCall(requestId);
        event(turn.sessionId, 'permission.requested', { requestId, permissionRequest: { kind: step.permission } });
        const answer = await answered;
        log(`permission ${step.permission} ${JSON.stringify(answer.result)}`);
      } else if (step.error !== undefined) event(turn.sessionId, 'session.error', { errorType: 'model', message: step.error });
      else if (step.sleep !== undefined) await sleep(step.sleep);
      else if (step.ignoreAbort) turn.ignoreAbort = true;
      else if (step.exit !== undefined) process.exit(step.exit);
    }
    if (turn.aborted) return; // the abort's own events end it
    event(turn.sessionId, 'assistant.usage', { model: 'mock-model', inputTokens: 10, outputTokens: 5 }, true);
    event(turn.sessionId, 'assistant.turn_end', { turnId: '0' });
    event(turn.sessionId, 'session.idle', { mode: 'interactive' }, true);
    if (current === turn) current = null;
  }

  function handle(message) {
    const { id, method, params } = message;
    if (!method) {
      const resolve = waiting.get(id);
      waiting.delete(id);
      if (resolve) resolve(message.error ? { error: message.error } : message.result);
      return;
    }
    if (script.hang === method) return;
    switch (method) {
      case 'ping':
        if (script.protocolVersion === null) return fail(id, -32601, `Method not found: ${method}`);
        return reply(id, { message: 'pong', timestamp: new Date().toISOString(), protocolVersion: script.protocolVersion ?? 3 });
      case 'session.tools.handlePendingToolCall':
      case 'session.permissions.handlePendingPermissionRequest': {
        const resolve = pending.get(params?.requestId);
        if (!resolve) return fail(id, -32602, `No pending request ${params?.requestId}`);
        pending.delete(params.requestId);
        // As the published program does: the call's completion, then the answer.
        if (method === 'session.tools.handlePendingToolCall') event(params.sessionId, 'external_tool.completed', { requestId: params.requestId });
        reply(id, { success: true });
        resolve(params);
        return;
      }
      case 'auth.getStatus':
        return reply(id, script.auth ?? { isAuthenticated: true, authType: 'user', login: 'octocat', host: 'https://github.com' });
      case 'models.list':
        return reply(id, { models: script.models ?? [
          { id: 'auto', name: 'Auto', capabilities: { limits: { max_context_window_tokens: 200000 } } },
          { id: 'gpt-5', name: 'GPT-5', vendor: 'OpenAI', supportedReasoningEfforts: ['low', 'high'], capabilities: { supports: { vision: true }, limits: { max_context_window_tokens: 400000 } } },
          { id: 'old', name: 'Old', policy: { state: 'disabled' } },
        ] });
      case 'session.create': {
        const sessionId = crypto.randomUUID();
        fs.writeFileSync(path.join(store, sessionId), JSON.stringify(params));
        if (params?.requestPermission === true) asksPermission.add(sessionId);
        reply(id, { sessionId, workspacePath: path.join(store, sessionId), capabilities: { ui: { elicitation: false } }, modelState: {} });
        event(sessionId, 'session.start', { sessionId, version: 1, producer: 'copilot-agent', context: { cwd: process.cwd() } });
        return;
      }
      case 'session.resume': {
        if (script.resumeError) return fail(id, -32603, script.resumeError);
        const file = path.join(store, String(params?.sessionId ?? ''));
        if (!params?.sessionId || !fs.existsSync(file)) return fail(id, -32002, `Session not found: ${params?.sessionId}`);
        if (params.requestPermission === true) asksPermission.add(params.sessionId);
        else asksPermission.delete(params.sessionId);
        return reply(id, { sessionId: params.sessionId });
      }
      case 'session.send': {
        const turns = script.turns ?? [[{ words: 'Hello from Copilot.' }]];
        const steps = turns[Math.min(sends++, turns.length - 1)];
        reply(id, { messageId: `msg_${sends}` });
        current = { sessionId: params.sessionId, aborted: false, ignoreAbort: false, wake: null, messageId: crypto.randomUUID() };
        runTurn(current, steps);
        return;
      }
      case 'session.abort': {
        reply(id, {});
        const turn = current;
        if (!turn) return;
        turn.aborted = true;
        if (turn.wake) turn.wake();
        if (turn.ignoreAbort) return;
        event(turn.sessionId, 'abort', { reason: 'user' });
        event(turn.sessionId, 'session.idle', { mode: 'interactive' }, true);
        current = null;
        return;
      }
      case 'session.history.compact':
        if (script.compactHangs) { compaction = id; return; }
        return reply(id, script.compact ?? { success: true, messagesRemoved: 3, tokensRemoved: 1200, summaryContent: 'earlier', contextWindow: {} });
      case 'session.history.abortManualCompaction':
        if (compaction !== null) { fail(compaction, -32000, 'compaction aborted'); compaction = null; }
        return reply(id, { aborted: true });
      case 'session.destroy':
        return reply(id, {});
      default:
        return fail(id, -32601, `Method not found: ${method}`);
    }
  }

  // Content-Length frames in; each body is logged as one "recv" line.
  let buffer = Buffer.alloc(0);
  process.stdin.on('data', (chunk) => {
    buffer = Buffer.concat([buffer, chunk]);
    for (;;) {
      const end = buffer.indexOf('\r\n\r\n');
      if (end < 0) return;
      const length = /content-length:\s*(\d+)/i.exec(buffer.subarray(0, end).toString('latin1'));
      if (!length) { process.stderr.write('copilot peer: a frame without Content-Length\n'); process.exit(3); }
      const size = Number(length[1]);
      if (buffer.length < end + 4 + size) return;
      const body = buffer.subarray(end + 4, end + 4 + size).toString('utf8');
      buffer = buffer.subarray(end + 4 + size);
      log('recv ' + body);
      let message;
      try { message = JSON.parse(body); } catch { continue; }
      handle(message);
    }
  });
  process.stdin.on('end', () => {
    if (script.deaf) setInterval(() => {}, 1000);
    else process.exit(0);
  });
}
