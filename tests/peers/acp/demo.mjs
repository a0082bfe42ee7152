// One turn of `corvella_gantry acp` as an editor on the ACP SDK sees it, against the loopback
// mock provider: opens a session, sends one prompt and prints every session update and the
// answer.
//
//   node tests/peers/acp/demo.mjs [path/to/corvella_gantry] ["prompt text"]
//
// The program defaults to CORVELLA_GANTRY, else build/dev/src/main/corvella_gantry.
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const [programArg, promptArg] = process.argv.slice(2);
process.env.CORVELLA_GANTRY = path.resolve(programArg ?? process.env.CORVELLA_GANTRY
  ?? path.resolve(here, '../../../build/dev/src/main/corvella_gantry'));
if (!fs.existsSync(process.env.CORVELLA_GANTRY)) {
  console.error(`no program at ${process.env.CORVELLA_GANTRY}: build corvella_gantry or name it`);
  process.exit(2);
}
const { sdkEditor, stopGantry, textReply, world } = await import('./harness.mjs');

const w = await world([textReply('resp_demo', ['Hello', ' from', ' the', ' mock', ' provider.'], {
  reasoning: ['The user ', 'greets me.'],
  delay_ms: 30,
})]);
try {
  const editor = sdkEditor(w.child);
  let shown = 0;
  const show = () => {
    for (; shown < editor.updates.length; shown += 1) {
      const { update } = editor.updates[shown];
      const { sessionUpdate, ...rest } = update;
      console.log(`session/update ${sessionUpdate} ${JSON.stringify(rest)}`);
    }
  };
  const timer = setInterval(show, 10);
  const init = await editor.initialize();
  console.log(`initialize -> ${init.agentInfo?.name} ${init.agentInfo?.version}, protocol ${init.protocolVersion}`);
  const opened = await editor.request('session/new', { cwd: w.cwd, mcpServers: [] });
  console.log(`session/new -> ${opened.sessionId}`);
  await new Promise((resolve) => setTimeout(resolve, 50));
  show();
  const prompt = promptArg ?? 'Say hello.';
  console.log(`session/prompt "${prompt}"`);
  const answer = await editor.request('session/prompt', { sessionId: opened.sessionId, prompt: [{ type: 'text', text: prompt }] });
  clearInterval(timer);
  show();
  console.log(`session/prompt -> ${JSON.stringify(answer)}`);
  const { code } = await stopGantry(w.child);
  console.log(`corvella_gantry acp exited with ${code}`);
} finally {
  await w.close();
}
