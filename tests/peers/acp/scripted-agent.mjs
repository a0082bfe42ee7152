// A scripted ACP agent on the SDK's agent side, for the add-in's ACP client: it speaks over its
// standard streams and does what its arguments say, nothing more.
//
//   node scripted-agent.mjs [mode ...]
//
// Every prompt answers "Hel" and "lo" as two message chunks and ends with `end_turn`, unless a
// mode changes that:
//   tool          calls the first tool of the MCP server named in `mcpServers` (through its
//                 command, the relay, with the MCP SDK's stdio client), with the arguments in
//                 SCRIPTED_AGENT_TOOL_ARGS (JSON, default {}), and answers the tool's text
//   lose-session  fails the first prompt with -32002 "Resource not found" (once for the chat's
//                 folder: a mark file there remembers it across agent processes)
//   cost          reports its cost in US dollars: 0.10 while a session is opened, 0.15 in a turn
//   permission    asks a permission before answering, and answers the outcome's name
//   notice        sends a warning notice before answering
//   config        lists the options "mode", "model" and "reasoning" with each session
//   refuse-mode   refuses every value of the option "mode" (-32602 "unknown mode")
//   refuse-model  refuses every value of the option "model" (-32602 "unknown model")
//   earlier-options  has no "session/set_config_option" (-32601, as OpenCode 1.1 to 1.3 answer
//                 it) and sets the model by "session/set_model" and the mode by "session/set_mode"
//   resume        announces that it resumes sessions
//   limit         answers "Hel", then ends with `max_turn_requests`
//   hang          answers "Hel", then waits for `session/cancel` and ends `cancelled`
//   deaf          answers "Hel", then never answers the prompt, cancelled or not
//   exit          writes three lines to stderr in mid-turn, then exits with status 3
//   leak          writes the MCP server's token to stderr in mid-turn, then exits with status 3
//   silent        never answers `initialize`
//   exit-at-start writes two lines to stderr and exits with status 1 before reading a request (as
//                 a program does whose database a newer release of it migrated)
// Each request it gets is appended, as one JSON line {method, params}, to the file named by
// SCRIPTED_AGENT_JOURNAL when that is set.
import fs from 'node:fs';
import path from 'node:path';
import { Readable, Writable } from 'node:stream';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const peersDir = process.env.CORVELLA_PEERS_DIR ?? path.resolve(here, '..');
const load = (file) => import(pathToFileURL(path.join(peersDir, 'node_modules', file)).href);
const acp = await load('@agentclientprotocol/sdk/dist/v1/stable/acp.js');

const modes = new Set(process.argv.slice(2));
if (modes.has('exit-at-start')) {
  process.stderr.write('Error: the database was migrated by a newer release\nmigration 0042 is unknown\n');
  process.exit(1);
}
const journalFile = process.env.SCRIPTED_AGENT_JOURNAL ?? '';

function journal(method, params) {
  if (journalFile) fs.appendFileSync(journalFile, `${JSON.stringify({ method, params })}\n`);
}

const sessions = new Map();  // session id -> {cwd, mcpServers, cancelled}
let nextSession = 1;

function configOptions() {
  if (!modes.has('config')) return undefined;
  const select = (id, name, category, current, values) => ({
    id, name, category, type: 'select', currentValue: current,
    options: values.map((value) => ({ value, name: value })),
  });
  return [
    select('mode', 'Mode', 'mode', 'default', ['default', 'corvella']),
    select('model', 'Model', 'model', 'corvella/small', ['corvella/small', 'corvella/large']),
    select('reasoning', 'Reasoning', 'thought_level', 'medium', ['low', 'medium', 'high']),
  ];
}

async function update(client, sessionId, body) {
  await client.notify(acp.methods.client.session.update, { sessionId, update: body });
}

const text = (value) => ({ type: 'text', text: value });

async function reportCost(client, sessionId, amount) {
  await update(client, sessionId, {
    sessionUpdate: 'usage_update', used: 100, size: 200000, cost: { amount, currency: 'USD' },
  });
}

// Opens the session a load or resume names: replays one message of its conversation first.
async function reopen(client, params) {
  const { sessionId } = params;
  sessions.set(sessionId, { cwd: params.cwd, mcpServers: params.mcpServers ?? [], cancelled: false });
  await update(client, sessionId, { sessionUpdate: 'user_message_chunk', content: text('earlier') });
  await update(client, sessionId, { sessionUpdate: 'agent_message_chunk', content: text('replayed') });
  if (modes.has('cost')) await reportCost(client, sessionId, 0.1);
  return { configOptions: configOptions() };
}

// The first tool of the session's MCP server, called through the server's own command.
async function callFirstTool(session) {
  const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');
  const { StdioClientTransport } = await load('@modelcontextprotocol/sdk/dist/esm/client/stdio.js');
  const server = session.mcpServers.find((entry) => entry.command);
  if (!server) return 'no MCP server';
  const env = { ...process.env };
  for (const variable of server.env ?? []) env[variable.name] = variable.value;
  const transport = new StdioClientTransport({ command: server.command, args: server.args, env, stderr: 'inherit' });
  const mcp = new Client({ name: 'scripted-agent', version: '1.0.0' });
  await mcp.connect(transport);
  try {
    const { tools } = await mcp.listTools();
    if (tools.length === 0) return 'no tools';
    const args = JSON.parse(process.env.SCRIPTED_AGENT_TOOL_ARGS ?? '{}');
    const result = await mcp.callTool({ name: tools[0].name, arguments: args });
    const texts = (result.content ?? []).filter((item) => item.type === 'text').map((item) => item.text);
    return `${result.isError ? 'error: ' : ''}${texts.join('\n')}`;
  } finally {
    await mcp.close();
  }
}

async function prompt(client, params) {
  const { sessionId } = params;
  const session = sessions.get(sessionId);
  if (!session) throw new acp.RequestError(-32002, 'Resource not found', { sessionId });
  session.cancelled = false;
  if (modes.has('lose-session')) {
    const mark = path.join(session.cwd, '.scripted-agent-lost');
    if (!fs.existsSync(mark)) {
      fs.writeFileSync(mark, '');
      throw new acp.RequestError(-32002, 'Resource not found', { sessionId });
    }
  }
  if (modes.has('notice')) {
    await update(client, sessionId, {
      sessionUpdate: 'notice', severity: 'warning', title: 'Slow model', description: 'answers take longer',
    });
  }
  if (modes.has('permission')) {
    const answer = await client.request(acp.methods.client.session.requestPermission, {
      sessionId,
      toolCall: { toolCallId: 'ask-1', title: 'Delete a file' },
      options: [{ optionId: 'yes', name: 'Yes', kind: 'allow_once' }],
    });
    await update(client, sessionId, { sessionUpdate: 'agent_message_chunk', content: text(`permission ${answer.outcome.outcome}`) });
    return { stopReason: 'end_turn' };
  }
  if (modes.has('tool')) {
    await update(client, sessionId, {
      sessionUpdate: 'tool_call', toolCallId: 'call-1', title: 'corvella tool', status: 'in_progress',
    });
    let answer;
    try {
      answer = await callFirstTool(session);
    } catch (error) {
      answer = `tool call failed: ${error.message}`;
    }
    await update(client, sessionId, { sessionUpdate: 'tool_call_update', toolCallId: 'call-1', status: 'completed' });
    await update(client, sessionId, { sessionUpdate: 'agent_message_chunk', content: text(answer) });
    return { stopReason: 'end_turn' };
  }
  await update(client, sessionId, { sessionUpdate: 'agent_message_chunk', content: text('Hel') });
  if (modes.has('leak')) {
    const token = session.mcpServers.flatMap((server) => server.env ?? []).map((variable) => variable.value);
    process.stderr.write(`token is ${token.join(',')}\n`);
    setTimeout(() => process.exit(3), 50);
    return new Promise(() => {});
  }
  if (modes.has('exit')) {
    for (const line of ['starting the model', 'the model went away', 'giving up']) process.stderr.write(`${line}\n`);
    setTimeout(() => process.exit(3), 50);
    return new Promise(() => {});
  }
  if (modes.has('limit')) return { stopReason: 'max_turn_requests' };
  if (modes.has('deaf')) return new Promise(() => {});
  if (modes.has('hang')) {
    for (;;) {
      if (session.cancelled) return { stopReason: 'cancelled' };
      await new Promise((resolve) => setTimeout(resolve, 10));
    }
  }
  await update(client, sessionId, { sessionUpdate: 'agent_message_chunk', content: text('lo') });
  if (modes.has('cost')) await reportCost(client, sessionId, 0.15);
  return { stopReason: 'end_turn' };
}

function handled(method, handler) {
  return async (context) => {
    journal(method, context.params);
    return handler(context);
  };
}

const app = acp.agent({ name: 'scripted-agent' })
  .onRequest(acp.methods.agent.initialize, handled('initialize', async () => {
    if (modes.has('silent')) return new Promise(() => {});
    return {
      protocolVersion: 1,
      agentCapabilities: {
        loadSession: true,
        sessionCapabilities: modes.has('resume') ? { resume: {} } : {},
      },
      authMethods: [],
      agentInfo: { name: 'scripted-agent', version: '1.0.0' },
    };
  }))
  .onRequest(acp.methods.agent.session.new, handled('session/new', async ({ params, client }) => {
    const sessionId = `scripted-${process.pid}-${nextSession++}`;
    sessions.set(sessionId, { cwd: params.cwd, mcpServers: params.mcpServers ?? [], cancelled: false });
    if (modes.has('cost')) await reportCost(client, sessionId, 0.1);
    return { sessionId, configOptions: configOptions() };
  }))
  .onRequest(acp.methods.agent.session.load, handled('session/load', ({ params, client }) => reopen(client, params)))
  .onRequest(acp.methods.agent.session.resume, handled('session/resume', ({ params, client }) => reopen(client, params)))
  .onRequest(acp.methods.agent.session.setConfigOption, handled('session/set_config_option', async ({ params }) => {
    if (modes.has('earlier-options')) throw new acp.RequestError(-32601, 'Method not found');
    if (params.configId === 'mode' && modes.has('refuse-mode')) throw new acp.RequestError(-32602, 'unknown mode');
    if (params.configId === 'model' && modes.has('refuse-model')) throw new acp.RequestError(-32602, 'unknown model');
    return { configOptions: configOptions() ?? [] };
  }))
  .onRequest('session/set_model', (params) => params, handled('session/set_model', async () => {
    if (!modes.has('earlier-options')) throw new acp.RequestError(-32601, 'Method not found');
    return {};
  }))
  .onRequest(acp.methods.agent.session.setMode, handled('session/set_mode', async () => {
    if (!modes.has('earlier-options')) throw new acp.RequestError(-32601, 'Method not found');
    return {};
  }))
  .onRequest(acp.methods.agent.session.prompt, handled('session/prompt', ({ params, client }) => prompt(client, params)))
  .onNotification(acp.methods.agent.session.cancel, async ({ params }) => {
    journal('session/cancel', params);
    const session = sessions.get(params.sessionId);
    if (session) session.cancelled = true;
  });

const connection = app.connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));
await connection.closed;
process.exit(0);
