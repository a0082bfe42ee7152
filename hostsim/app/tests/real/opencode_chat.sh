#!/bin/sh
# One chat turn on the published OpenCode through hostsim_app --harness opencode, with a provider
# entry for the loopback mock in the user's own configuration, offline (no auto-update, no model
# list fetch, no plugins, no sharing): OpenCode runs in the "corvella" mode the chat folder's
# configuration defines, calls corvella_get_slide through the relay, and the chat log shows the
# tool line and the answer; no OpenCode process is left.
name=opencode_real_chat
. hostsim/app/tests/real/common.sh
real_program opencode
# OpenCode also asks the model for the chat's title: only the chat's own requests (which carry
# the system prompt's tool note) get the scripted replies, the title gets words of its own.
chat_completions_script "$work/turn.json" corvella_get_slide
node -e '
const [turn, mock] = process.argv.slice(1);
const fs = require("node:fs");
const [call, answer] = JSON.parse(fs.readFileSync(turn, "utf8"));
answer.when = "Quarterly review";
call.when = "corvella_get_slide";
const title = { route: "/v1/chat/completions", events: [{ id: "t", object: "chat.completion.chunk", created: 1, model: "mock-model", choices: [{ index: 0, delta: { role: "assistant", content: "Slide one" }, finish_reason: "stop" }] }, "data: [DONE]\n\n"] };
fs.writeFileSync(mock, JSON.stringify([answer, call, title, title, title]));
' "$work/turn.json" "$work/mock.json"
start_mock "$work/mock.json"
mkdir -p "$work/home/.config/opencode"
cat > "$work/home/.config/opencode/opencode.json" <<JSON
{"\$schema": "https://opencode.ai/config.json", "autoupdate": false, "share": "disabled",
 "model": "mock/mock-model", "small_model": "mock/mock-model",
 "provider": {"mock": {"npm": "@ai-sdk/openai-compatible", "name": "Mock",
   "options": {"baseURL": "http://127.0.0.1:$mock_port/v1", "apiKey": "mock-key"},
   "models": {"mock-model": {"name": "Mock model"}}}},
 "mcp": {"mine": {"type": "local", "command": ["node", "$work/none.js"], "enabled": true}}}
JSON
# The tools' pipe lives under the runtime folder: a short private one (a socket's path is short).
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" OPENCODE_DISABLE_AUTOUPDATE=1 OPENCODE_DISABLE_MODELS_FETCH=1 \
  OPENCODE_DISABLE_DEFAULT_PLUGINS=1 OPENCODE_DISABLE_LSP_DOWNLOAD=1 OPENCODE_PURE=1
run_chat opencode "What is on slide 1?"
check_chat
find "$work/profile" -path '*/.opencode/opencode.json' -exec grep -q '"mine": {' {} \; \
  || fail "the user's server is not switched off"
no_program_left
keep_transcript
echo "$name: ok"
