// A stand-in for the claude program, speaking the stream-json protocol the add-in drives:
//
//   claude --version                 prints its version
//   claude auth status               prints {"loggedIn","email","subscriptionType"}
//   claude --output-format stream-json ... [--resume=<id>]
//
// In stream-json mode it refuses any flag it does not know, answers `initialize`, reports a
// session ("init": a new id, or the one of --resume=; a resumed id it never saw is "No
// conversation found" on standard error and exit 1), and for each user line runs the steps of the
// script file named by CORVELLA_PEER_SCRIPT, in turn order (one array of steps a turn; the last
// one repeats):
//
//   {"words": "text"}           text deltas, one per word
//   {"thinking": "text"}        a thinking delta
//   {"tool": "get_slide", "arguments": {...}}
//                               asks can_use_tool for mcp__corvella__<tool> unless --allowedTools
//                               names it, then calls the tool
//                               with the MCP SDK's Client over the control channel
//   {"web_search": "query"}     a WebSearch tool_use and its tool_result
//   {"slow": ms}                waits; an interrupt ends the wait (the turn ends as stopped)
//   {"ignore_interrupt": true}  from then on interrupts are answered but change nothing
//   {"start_ms": ms}            the turn's start: for that long an interrupt is answered and
//                               dropped, as releases 2.1.225 and newer drop one that comes before
//                               their turn has started
//   {"first_event_ms": ms}      the model's first byte that much later: the turn has started
//                               (its "system" lines "init" and "status" written), no stream event
//                               comes for that long, and an interrupt ends the wait
//   {"stderr": ["line", ...], "exit": 3}   writes the lines to standard error and exits
//   {"max_turns": true}         ends the turn with error_max_turns
//   {"rate_limit": true}        ends the turn with a 429 error result
//
// As the published program, it writes the session's "system" lines "init" and "status" at each
// turn's start (after the user line), not at `initialize`.
// CORVELLA_PEER_INIT_DELAY_MS delays its answer to `initialize` (a program slow to start).
// Without a script a turn answers "Hello from the peer.". Its argv goes to
// $CORVELLA_PEER_LOG/claude-argv.jsonl, its process id to claude-pids.jsonl and every line it
// reads to claude-lines.jsonl.
import crypto from 'node:crypto';
import fs from 'node:fs';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const peersDir = process.env.CORVELLA_PEERS_DIR ?? path.resolve(here, '..');
const load = (file) => import(pathToFileURL(path.join(peersDir, 'node_modules', file)).href);

const args = process.argv.slice(2);
const logDir = process.env.CORVELLA_PEER_LOG ?? '';
const log = (file, value) => {
  if (logDir) fs.appendFileSync(path.join(logDir, file), `${JSON.stringify(value)}\n`);
};

if (args[0] === '--version') {
  process.stdout.write('2.1.358 (Claude Code)\n');
  process.exit(0);
}
if (args[0] === 'auth' && args[1] === 'status') {
  process.stdout.write(JSON.stringify({ loggedIn: true, email: 'ada@example.com',
                                        subscriptionType: 'pro' }) + '\n');
  process.exit(0);
}

log('claude-argv.jsonl', args);
log('claude-pids.jsonl', process.pid);
const valued = new Set(['--output-format', '--input-format', '--thinking-display', '--tools',
                        '--system-prompt-file', '--mcp-config', '--allowedTools', '--max-turns',
                        '--model', '--effort', '--autocompact']);
const bare = new Set(['--verbose', '--include-partial-messages', '--strict-mcp-config',
                      '--setting-sources=']);
const flags = {};
for (let i = 0; i < args.length; ++i) {
  const arg = args[i];
  if (valued.has(arg) && i + 1 < args.length) flags[arg] = args[++i];
  else if (bare.has(arg)) flags[arg] = true;
  else if (arg.startsWith('--resume=')) flags.resume = arg.slice('--resume='.length);
  else {
    process.stderr.write(`error: unknown option '${arg}'\n`);
    process.exit(1);
  }
}
if (flags['--output-format'] !== 'stream-json' || flags['--input-format'] !== 'stream-json') {
  process.stderr.write('error: stream-json only\n');
  process.exit(1);
}

// Sessions live in a folder of the peer's own, so that --resume works across runs.
const sessionsDir = process.env.CORVELLA_PEER_SESSIONS ?? path.join(logDir || '.', 'sessions');
fs.mkdirSync(sessionsDir, { recursive: true });
let sessionId = flags.resume;
if (sessionId !== undefined && !fs.existsSync(path.join(sessionsDir, sessionId))) {
  process.stderr.write(`No conversation found with session ID: ${sessionId}\n`);
  process.exit(1);
}
if (sessionId === undefined) {
  sessionId = crypto.randomUUID();
  fs.writeFileSync(path.join(sessionsDir, sessionId), '');
}

const script = process.env.CORVELLA_PEER_SCRIPT
  ? JSON.parse(fs.readFileSync(process.env.CORVELLA_PEER_SCRIPT, 'utf8'))
  : [[{ words: 'Hello from the peer.' }]];

const send = (value) => process.stdout.write(`${JSON.stringify(value)}\n`);
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// Control requests of ours, waiting for their responses by request id.
let nextRequest = 0;
const waiting = new Map();
function controlRequest(request) {
  const id = `peer-${++nextRequest}`;
  send({ type: 'control_request', request_id: id, request });
  return new Promise((resolve) => waiting.set(id, resolve));
}

// The MCP client's transport: every message is a control request `mcp_message`.
class ControlChannelTransport {
  async start() {}
  async close() {}
  async send(message) {
    const response = await controlRequest({ subtype: 'mcp_message', server_name: 'corvella',
                                            message });
    const answer = response?.response?.mcp_response;
    if (answer && 'id' in message && message.method !== undefined) this.onmessage?.(answer);
  }
}

let client;
async function mcpClient() {
  if (client) return client;
  const { Client } = await load('@modelcontextprotocol/sdk/dist/esm/client/index.js');
  client = new Client({ name: 'claude-peer', version: '1.0.0' });
  await client.connect(new ControlChannelTransport());
  return client;
}

let interrupted = false;
let interrupts = 0; // every interrupt read
let ignoreInterrupt = false;
let turnIndex = 0;
let initialized = false;

async function runTurn(line, interruptsBefore) {
  const steps = script[Math.min(turnIndex, script.length - 1)] ?? [];
  ++turnIndex;
  interrupted = false;
  let started = false;
  // The turn's start, once what comes before it (start_ms) has passed.
  const start = () => {
    if (started) return;
    started = true;
    send({ type: 'system', subtype: 'init', session_id: sessionId,
           model: flags['--model'] ?? 'claude-peer' });
    send({ type: 'system', subtype: 'status', status: 'requesting', session_id: sessionId });
  };
  const end = (result) => {
    start();
    send({ type: 'result', session_id: sessionId, ...result });
  };
  const content = line.message?.content;
  if (typeof content === 'string' && content.startsWith('/compact')) {
    start();
    send({ type: 'system', subtype: 'compact_boundary',
           compact_metadata: { trigger: 'manual', pre_tokens: 1000, post_tokens: 100 } });
    return end({ subtype: 'success', is_error: false, result: '' });
  }
  for (const step of steps) {
    if (interrupted) break;
    if (step.start_ms === undefined) start();
    if (step.words !== undefined) {
      for (const word of step.words.split(/(?<= )/)) {
        send({ type: 'stream_event', parent_tool_use_id: null,
               event: { type: 'content_block_delta', delta: { type: 'text_delta', text: word } } });
      }
    } else if (step.thinking !== undefined) {
      send({ type: 'stream_event', event: { type: 'content_block_delta',
             delta: { type: 'thinking_delta', thinking: step.thinking } } });
    } else if (step.tool !== undefined) {
      const name = `mcp__corvella__${step.tool}`;
      // Like the published program, a tool named by --allowedTools runs without asking.
      const allowed = String(flags['--allowedTools'] ?? '').split(',').includes(name);
      const permission = allowed ? { response: { behavior: 'allow' } }
        : await controlRequest({ subtype: 'can_use_tool', tool_name: name, input: step.arguments ?? {} });
      if (permission?.response?.behavior !== 'allow') {
        send({ type: 'stream_event', event: { delta: { type: 'text_delta',
               text: `(${name} denied)` } } });
        continue;
      }
      const mcp = await mcpClient();
      const result = await mcp.callTool({ name: step.tool, arguments: step.arguments ?? {} });
      log('claude-tool-results.jsonl', result);
    } else if (step.web_search !== undefined) {
      const id = `ws-${turnIndex}`;
      send({ type: 'assistant', parent_tool_use_id: null, message: { content: [
        { type: 'tool_use', id, name: 'WebSearch', input: { query: step.web_search } }] } });
      send({ type: 'user', parent_tool_use_id: null, message: { content: [
        { type: 'tool_result', tool_use_id: id, content: 'two results' }] } });
    } else if (step.slow !== undefined || step.first_event_ms !== undefined) {
      const until = Date.now() + (step.slow ?? step.first_event_ms);
      while (Date.now() < until && !interrupted) await sleep(10);
    } else if (step.start_ms !== undefined) {
      await sleep(step.start_ms);
      if (interrupts > interruptsBefore) log('claude-dropped.jsonl', { interrupt: 'before the turn started' });
      interrupted = false;
    } else if (step.ignore_interrupt) {
      ignoreInterrupt = true;
    } else if (step.stderr !== undefined || step.exit !== undefined) {
      for (const text of step.stderr ?? []) process.stderr.write(`${text}\n`);
      process.exit(step.exit ?? 1);
    } else if (step.max_turns) {
      return end({ subtype: 'error_max_turns', is_error: true });
    } else if (step.rate_limit) {
      return end({ subtype: 'error_during_execution', is_error: true,
                   result: 'API Error: 429 rate_limit_error' });
    }
  }
  if (interrupted) return end({ subtype: 'error_during_execution', is_error: true });
  return end({ subtype: 'success', is_error: false, result: 'done' });
}

let turns = Promise.resolve();
const input = readline.createInterface({ input: process.stdin });
input.on('line', (text) => {
  if (logDir) fs.appendFileSync(path.join(logDir, 'claude-lines.jsonl'), `${text}\n`);
  let line;
  try { line = JSON.parse(text); } catch { return; }
  if (line.type === 'control_request' && line.request?.subtype === 'initialize') {
    // CORVELLA_PEER_INIT_DELAY_MS: a program slow to start answers initialize that much later.
    setTimeout(() => {
      initialized = true;
      send({ type: 'control_response', response: { subtype: 'success', request_id: 'initialize',
                                                    response: {} } });
    }, Number(process.env.CORVELLA_PEER_INIT_DELAY_MS ?? 0));
  } else if (line.type === 'control_request' && line.request?.subtype === 'interrupt') {
    ++interrupts;
    if (!ignoreInterrupt) interrupted = true;
    send({ type: 'control_response', response: { subtype: 'success',
                                                  request_id: line.request_id, response: {} } });
  } else if (line.type === 'control_response') {
    const resolve = waiting.get(line.response?.request_id);
    waiting.delete(line.response?.request_id);
    resolve?.(line.response);
  } else if (line.type === 'user') {
    if (!initialized) process.stderr.write('user line before initialize\n');
    const interruptsBefore = interrupts;
    turns = turns.then(() => runTurn(line, interruptsBefore));
  }
});
input.on('close', () => process.exit(0));
