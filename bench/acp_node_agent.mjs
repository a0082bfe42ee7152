// A minimal ACP agent on the ACP SDK, the yardstick of acp_bench: it answers `initialize` and
// `session/new`, ends every prompt at once and exits when its standard input ends.
//
//   CORVELLA_PEERS_DIR=tests/peers node bench/acp_node_agent.mjs
import { randomUUID } from 'node:crypto';
import path from 'node:path';
import { Readable, Writable } from 'node:stream';
import { fileURLToPath, pathToFileURL } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const peers = process.env.CORVELLA_PEERS_DIR ?? path.resolve(here, '../tests/peers');
const acp = await import(
  pathToFileURL(path.join(peers, 'node_modules/@agentclientprotocol/sdk/dist/v1/stable/acp.js')).href);

const connection = acp.agent({ name: 'bench-agent' })
  .onRequest(acp.methods.agent.initialize, () => ({
    protocolVersion: 1,
    agentCapabilities: { loadSession: false },
    authMethods: [],
    agentInfo: { name: 'bench-agent', version: '1.0.0' },
  }))
  .onRequest(acp.methods.agent.session.new, () => ({ sessionId: randomUUID() }))
  .onRequest(acp.methods.agent.session.prompt, () => ({ stopReason: 'end_turn' }))
  .onNotification(acp.methods.agent.session.cancel, () => {})
  .connect(acp.ndJsonStream(Writable.toWeb(process.stdout), Readable.toWeb(process.stdin)));

await connection.closed;
process.exit(0);
