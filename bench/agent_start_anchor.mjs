// The yardstick of bench_agent_start: the same one-word turn driven by the ACP SDK's client
// straight against `corvella_gantry acp` (tests/peers/acp/harness.mjs), from the program's start
// to the reply's first `agent_message_chunk`. Prints one JSON line {"ms": [...]}.
//
//   CORVELLA_GANTRY=build/ci/src/main/corvella_gantry CORVELLA_PEERS_DIR=tests/peers \
//     node bench/agent_start_anchor.mjs 20
import fs from 'node:fs';
import path from 'node:path';
import { pathToFileURL } from 'node:url';

const peers = process.env.CORVELLA_PEERS_DIR;
const harness = await import(pathToFileURL(path.join(peers, 'acp/harness.mjs')).href);
const runs = Number(process.argv[2] ?? 20);

const root = harness.tempFolder('agent-start-anchor-');
const replies = [];
for (let i = 0; i < runs; i += 1) replies.push(harness.textReply(`r${i}`, ['Hello']));
const mock = await harness.startMock(replies, root);
const times = [];
try {
  for (let i = 0; i < runs; i += 1) {
    const home = path.join(root, `home-${i}`);
    const cwd = path.join(root, `work-${i}`);
    fs.mkdirSync(home);
    fs.mkdirSync(cwd);
    const started = performance.now();
    const child = harness.startGantry({ home, cwd, url: mock.url });
    const editor = harness.sdkEditor(child);
    await editor.initialize();
    const { sessionId } = await editor.request(harness.acp.methods.agent.session.new, { cwd, mcpServers: [] });
    const prompt = editor.request(harness.acp.methods.agent.session.prompt, {
      sessionId, prompt: [{ type: 'text', text: 'Say hello' }],
    });
    await harness.until(() => editor.of(sessionId, 'agent_message_chunk').length > 0, 'the first words', 30_000);
    times.push(performance.now() - started);
    await prompt;
    await harness.stopGantry(child);
  }
} finally {
  mock.stop();
  fs.rmSync(root, { recursive: true, force: true });
}
console.log(JSON.stringify({ ms: times }));
process.exit(0);
