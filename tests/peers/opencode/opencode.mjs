// A stand-in for the OpenCode program, for the add-in's tests: "--version", "models",
// "debug config", "export <session>" and "acp", the last on the ACP SDK's agent side over its
// standard streams.
//
// Environment:
//   CORVELLA_PEER_SCRIPT  a JSON file that steers it (below); without one it answers plainly
//   CORVELLA_PEER_LOG     a file to which it appends its argv and every request it gets
//
// Script members (all optional):
//   version      the text printed for "--version" (default "1.19.5", as the published 1.19.5 prints)
//   models       the lines printed for "models"
//   config       the value printed for "debug config" (default the user's servers "notes" and
//                "search" in the one object the published 1.x prints)
//   hang         "--version", "models" or "debug config": that run never ends
//   hold         {"at": point, "file": path}: the first run to reach the point writes the file (its
//                process id) and goes no further until it is ended; a later one (the file there)
//                goes on plainly. The points: "--version", "models" or "debug config"; "acp",
//                started but reading nothing of its input (a program still starting, which never
//                sees its input end); an ACP request, "initialize" or "session/new", never answered
//   turns        one list of steps per prompt (the last list is reused):
//     {"words": text}                     an agent message chunk
//     {"tool": name, "arguments": {...}}  calls corvella_<name> through the session's MCP server
//     {"late": text, "after_ms": n}       an agent message chunk written n ms (default 30) after
//                                         the prompt's result, as OpenCode 1.1.53 to 1.3.x write
//                                         their answer's last chunks: as theirs, the session's
//                                         updates are written in order, so a later prompt's come
//                                         after it
//     {"pause_ms": n}                     n ms without a word
//     {"until_cancel": true}              waits for the session's cancel; the prompt's result is
//                                         then "cancelled" (its "late" steps still written after it)
//   export_fails true: "export <session>" fails as a release that can't read its session does
//   message_ids  true: every chunk of a prompt's answer names its message ("messageId": "msg_<n>"
//                for the n-th prompt), as agents that name their messages do
//
// Each prompt's messages are stored, as the published 1.x stores them before the prompt's result:
// the user's, then the answer's with one text part for the words between two tool calls, late
// ones included, the white space at each part's end trimmed. "export <session>", run in the
// folder of "acp", prints them as the published 1.x does ({"info", "messages": [{"info":
// {"id", "role"}, "parts": [{"type", "text"}]}]}, an answer's id the one its chunks name); as
// theirs, what it prints into a pipe ends after
// 65,536 bytes (a file gets the whole).
//
// In "acp" it reads ".opencode/opencode.json" from its folder as the published 1.x does: the
// version 2 form ("agents", "permissions") is refused at start, and a prompt of a session whose
// mode is not "corvella", the agent ("agent.corvella" with a "permission" map) that file must
// define, is refused.
import fs from 'node:fs';
import path from 'node:path';
import { Readable, Writable } from 'node:stream';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const peersDir = process.env.CORVELLA_PEERS_DIR ?? path.resolve(here, '..');
const load = (file) => import(pathToFileURL(path.join(peersDir, 'node_modules', file)).href);

const script = process.env.CORVELLA_PEER_SCRIPT
  ? JSON.parse(fs.readFileSync(process.env.CORVELLA_PEER_SCRIPT, 'utf8'))
  : {};
const log = (line) => {
  if (process.env.CORVELLA_PEER_LOG) fs.appendFileSync(process.env.CORVELLA_PEER_LOG, line + '\n');
};
const args = process.argv.slice(2);
log('argv ' + JSON.stringify(args));
const command = args.join(' ');
// (A hold is met once: the file it writes says it was.)
const holds = (point) => script.hold?.at === point && !fs.existsSync(script.hold.file);
const hold = () => {
  fs.writeFileSync(script.hold.file, `${process.pid}\n`);
  return new Promise(() => setInterval(() => {}, 1000));
};
if (holds(command)) await hold();
if (script.hang === command) setInterval(() => {}, 1000);
else if (command === '--version') process.stdout.write((script.version ?? '1.19.5') + '\n');
else if (command === 'models') {
  const lines = script.models ?? ['opencode/big-pickle', 'opencode/grok-code-free', 'openrouter/~anthropic/claude-sonnet', 'no provider'];
  process.stdout.write(lines.join('\n') + '\n');
} else if (command === 'debug config') {
  const config = script.config ?? {
    $schema: 'https://opencode.ai/config.json',
    mcp: {
      notes: { type: 'local', command: ['notes-server'], enabled: true },
      search: { type: 'remote', url: 'http://127.0.0.1:9', enabled: true },
    },
    agent: {}, mode: {}, plugin: [], command: {}, username: 'peer',
  };
  process.stdout.write(JSON.stringify(config, null, 2) + '\n');
} else if (args[0] === 'export' && args.length === 2 && script.export_fails) {
  process.stderr.write(`Error: Session not found: ${args[1]}\n`);
  process.exit(1);
} else if (args[0] === 'export' && args.length === 2) {
  const stored = path.join(process.cwd(), '.opencode-peer-sessions', path.basename(args[1]));
  if (!fs.existsSync(stored)) {
    process.stderr.write(`Error: Session not found: ${args[1]}\n`);
    process.exit(1);
  }
  const messages = fs.readFileSync(stored, 'utf8').split('\n').filter(Boolean).map((line) => JSON.parse(line));
  const printed = Buffer.from(JSON.stringify({ info: { id: args[1] }, messages }, null, 2) + '\n');
  fs.writeSync(1, fs.fstatSync(1).isFIFO() ? printed.subarray(0, 65536) : printed);
} else if (command === 'acp') await agent();
else {
  process.stderr.write(`opencode peer: unknown arguments ${JSON.stringify(args)}\n`);
  process.exit(2);
}

async function agent() {
  const acp = await load('@agentclientprotocol/sdk/dist/v1/stable/acp.js');
  const settingsFile = path.join(process.cwd(), '.opencode', 'opencode.json');
  if (fs.existsSync(settingsFile)) {
    const read = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
    for (const [name, agentEntry] of Object.entries(read.agents ?? {})) {
      if (agentEntry?.permissions !== undefined) {
        process.stderr.write(`Error: V2 permissions are not supported by OpenCode V1. Use V1 "permission" rules instead: agents.${name}.permissions\n`);
        process.exit(1);
      }
    }
  }
  const sessions = new Map(); // id -> {mcpServers, mode}
  const store = path.join(process.cwd(), '.opencode-peer-sessions');
  let prompts = 0;

  const configOptions = (mode) => [
    { id: 'mode', name: 'Mode', category: 'mode', type: 'select', currentValue: mode,
      options: [{ value: 'build', name: 'build' }, { value: 'corvella', name: 'corvella' }] },
    { id: 'model', name: 'Model', category: 'model', type: 'select', currentValue: 'opencode/big-pickle',
      options: [{ value: 'opencode/big-pickle', name: 'big-pickle' }] },
  ];
  // Every update is written after those before it, however late (a late chunk holds the next).
  let written = Promise.resolve();
  const update = (client, sessionId, body, afterMs = 0) => {
    written = written.then(async () => {
      if (afterMs > 0) await new Promise((resolve) => setTimeout(resolve, afterMs));
      await client.notify(acp.methods.client.session.update, { sessionId, update: body });
    });
    return written;
  };
  const store_messages = (sessionId, messages) => {
    const lines = messages.map((message) => JSON.stringify(message) + '\n').join('');
    fs.appendFileSync(path.join(store, path.basename(sessionId)), lines);
  };
  const text = (value) => ({ type: 'text', text: value });

  async function callTool(session, name, toolArgs) {
    const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');
    const { StdioClientTransport } = await load('@modelcontextprotocol/sdk/dist/esm/client/stdio.js');
    const server = session.mcpServers.find((entry) => entry.name === 'corvella' && entry.command);
    if (!server) return 'no corvella server';
    const env = { ...process.env };
    for (const variable of server.env ?? []) env[variable.name] = variable.value;
    const transport = new StdioClientTransport({ command: server.command, args: server.args, env, stderr: 'inherit' });
    const mcp = new Client({ name: 'opencode-peer', version: '1.0.0' });
    await mcp.connect(transport);
    try {
      const result = await mcp.callTool({ name, arguments: toolArgs });
      const texts = (result.content ?? []).filter((item) => item.type === 'text').map((item) => item.text);
      log('tool reply ' + JSON.stringify(texts));
      return texts.join('\n');
    } finally {
      await mcp.close();
    }
  }

  const handled = (method, handler) => async (context) => {
    log('request ' + JSON.stringify({ method, params: context.params }));
    if (holds(method)) await hold();
    return handler(context);
  };
  const open = (sessionId, params) => {
    sessions.set(sessionId, { mcpServers: params.mcpServers ?? [], mode: 'build' });
    return { sessionId, configOptions: configOptions('build') };
  };

  const app = acp.agent({ name: 'opencode' })
    .onRequest(acp.methods.agent.initialize, handled('initialize', async () => ({
      protocolVersion: 1,
      agentCapabilities: { loadSession: true, sessionCapabilities: {} },
      authMethods: [],
      agentInfo: { name: 'opencode', version: '1.19.5' },
    })))
    .onRequest(acp.methods.agent.session.new, handled('session/new', async ({ params }) => {
      fs.mkdirSync(store, { recursive: true, mode: 0o700 });
      const sessionId = `ses_${process.pid}_${Date.now()}`;
      fs.writeFileSync(path.join(store, sessionId), '');
      return open(sessionId, params);
    }))
    .onRequest(acp.methods.agent.session.load, handled('session/load', async ({ params }) => {
      if (!fs.existsSync(path.join(store, params.sessionId))) {
        throw new acp.RequestError(-32002, 'Resource not found', { sessionId: params.sessionId });
      }
      const { sessionId, configOptions: options } = open(params.sessionId, params);
      return { configOptions: options, sessionId };
    }))
    .onRequest(acp.methods.agent.session.setConfigOption, handled('session/set_config_option', async ({ params }) => {
      const session = sessions.get(params.sessionId);
      if (params.configId === 'mode' && session) session.mode = params.value;
      return { configOptions: configOptions(session?.mode ?? 'build') };
    }))
    .onRequest(acp.methods.agent.session.prompt, handled('session/prompt', async ({ params, client }) => {
      const session = sessions.get(params.sessionId);
      if (!session) throw new acp.RequestError(-32002, 'Resource not found');
      const settings = JSON.parse(fs.readFileSync(settingsFile, 'utf8'));
      log('settings ' + JSON.stringify(settings));
      if (session.mode !== 'corvella' || typeof settings.agent?.corvella?.permission !== 'object') {
        throw new acp.RequestError(-32603, `agent ${session.mode} is not the corvella agent`);
      }
      const turns = script.turns ?? [[{ words: 'Hello from OpenCode.' }]];
      const number = ++prompts;
      const steps = turns[Math.min(number - 1, turns.length - 1)];
      const chunk = (value) => ({ sessionUpdate: 'agent_message_chunk', content: text(value),
        ...(script.message_ids ? { messageId: `msg_${number}` } : {}) });
      let call = 0;
      let cancelled = false;
      const parts = [''];
      for (const step of steps) {
        if (step.until_cancel) {
          await new Promise((resolve) => { session.cancelled = resolve; });
          cancelled = true;
        } else if (cancelled && step.late === undefined) {
          continue;
        } else if (step.pause_ms !== undefined) {
          await new Promise((resolve) => setTimeout(resolve, step.pause_ms));
        } else if (step.late !== undefined) {
          parts[parts.length - 1] += step.late;
          update(client, params.sessionId, chunk(step.late), step.after_ms ?? 30)
            .then(() => log('late ' + JSON.stringify(step.late)));
        } else if (step.words !== undefined) {
          parts[parts.length - 1] += step.words;
          await update(client, params.sessionId, chunk(step.words));
        } else if (step.tool) {
          const toolCallId = `call_${++call}`;
          const name = `corvella_${step.tool}`;
          await update(client, params.sessionId, { sessionUpdate: 'tool_call', toolCallId, title: name, status: 'in_progress' });
          await callTool(session, step.tool, step.arguments ?? {});
          await update(client, params.sessionId, { sessionUpdate: 'tool_call_update', toolCallId, status: 'completed' });
          parts.push('');
        }
      }
      const said = params.prompt.filter((block) => block.type === 'text').map((block) => block.text).join('');
      // (Each message by its id; an answer's is the one its chunks name.)
      store_messages(params.sessionId, [
        { info: { id: `msg_user_${number}`, role: 'user' }, parts: [{ type: 'text', text: said }] },
        { info: { id: `msg_${number}`, role: 'assistant' }, parts: parts.filter((part) => part.trim() !== '').map((part) => ({ type: 'text', text: part.trimEnd() })) },
      ]);
      return { stopReason: cancelled ? 'cancelled' : 'end_turn' };
    }))
    .onNotification(acp.methods.agent.session.cancel, async ({ params }) => {
      log('cancel ' + JSON.stringify(params));
      sessions.get(params.sessionId)?.cancelled?.();
    });

  const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
  await connection.closed;
  process.exit(0);
}
