#!/bin/sh
# One chat turn on the published Claude Code through hostsim_app --harness claude-code, with an
# API key setting and the loopback mock as its API (ANTHROPIC_BASE_URL), offline (telemetry,
# error reports, the auto-updater and other non-essential traffic off through its own settings):
# Claude Code calls get_slide through the add-in's tool server, and the chat log shows the tool
# line and the answer; no Claude Code process is left. With REAL_KILL=model (and REAL_STOP=model, the
# stalled reply) the host is killed during the model call and Claude Code goes with it.
name=claude_code_real_chat
. hostsim/app/tests/real/common.sh
real_program claude
# The chat's own requests carry the slide tools; Claude Code's other requests (a title, a quota
# check) get words of their own.
node -e '
const fs = require("node:fs");
const sse = (event, data) => `event: ${event}\ndata: ${JSON.stringify({ type: event, ...data })}\n\n`;
const message = (id, blocks, stop) => {
  const events = [sse("message_start", { message: { id, type: "message", role: "assistant", model: "mock-model", content: [], stop_reason: null, stop_sequence: null, usage: { input_tokens: 20, output_tokens: 1 } } })];
  blocks.forEach((block, index) => {
    if (block.text !== undefined) {
      events.push(sse("content_block_start", { index, content_block: { type: "text", text: "" } }));
      events.push(sse("content_block_delta", { index, delta: { type: "text_delta", text: block.text } }));
    } else {
      events.push(sse("content_block_start", { index, content_block: { type: "tool_use", id: block.id, name: block.name, input: {} } }));
      events.push(sse("content_block_delta", { index, delta: { type: "input_json_delta", partial_json: JSON.stringify(block.input) } }));
    }
    events.push(sse("content_block_stop", { index }));
  });
  events.push(sse("message_delta", { delta: { stop_reason: stop, stop_sequence: null }, usage: { output_tokens: 9 } }));
  events.push(sse("message_stop", {}));
  return { route: "/v1/messages", events };
};
const answer = { ...message("m2", [{ text: "Slide 1 says Quarterly review." }], "end_turn"), when: "Quarterly review" };
const call = { ...message("m1", [{ text: "Let me look. " }, { id: "toolu_1", name: "mcp__corvella__get_slide", input: { slide: 1 } }], "tool_use"), when: "mcp__corvella__get_slide" };
const other = message("m0", [{ text: "Slide one" }], "end_turn");
fs.writeFileSync(process.argv[1], JSON.stringify([answer, call, other, other, other, other]));
' "$work/mock.json"
if [ "${REAL_STOP:-}" = sent ]; then
  # Every request answers "Slide one"; those of the stopped message wait 3 s for each event, so
  # that the stop comes before the model's first byte.
  node -e '
const fs = require("node:fs");
const [turn, other] = JSON.parse(fs.readFileSync(process.argv[1], "utf8")).slice(1, 3);
const held = { ...other, when: "What is on slide", delay_ms: 3000 };
const runs = Number(process.argv[2]);
fs.writeFileSync(process.argv[1], JSON.stringify([...Array(4 * runs).fill(held), ...Array(8 * runs).fill(other)]));
' "$work/mock.json" "${REAL_REPEAT:-1}"
fi
start_mock "$work/mock.json"
export ANTHROPIC_BASE_URL="http://127.0.0.1:$mock_port" ANTHROPIC_API_KEY=mock-key \
  DISABLE_TELEMETRY=1 DISABLE_ERROR_REPORTING=1 DISABLE_AUTOUPDATER=1 \
  CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC=1 CLAUDE_CONFIG_DIR="$work/claude-config"
if [ "${REAL_KILL:-}" = model ]; then
  start_chat claude-code "What is on slide 1?"
  kill_host_during_model_call mcp__corvella__get_slide
  echo "$name (host killed): ok"
  exit 0
fi
# REAL_REPEAT (with REAL_STOP=start, which asks the model nothing, or sent): that many chats in a
# row.
for run in $(seq "${REAL_REPEAT:-1}"); do
  rm -rf "$work/profile"
  run_chat claude-code "What is on slide 1?"
  check_chat
done
no_program_left
keep_transcript
echo "$name: ok"
