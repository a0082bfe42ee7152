#!/bin/sh
# One chat turn on the published Codex through hostsim_app --harness codex, with a model provider
# of the user's own (config.toml's model_providers, its key in an environment variable) on the
# loopback mock, offline (no update check, no analytics): the app server calls get_slide as a
# dynamic tool, the add-in reads the deck, and the chat log shows the tool line and the answer;
# no Codex process is left.
name=codex_real_chat
. hostsim/app/tests/real/common.sh
real_program codex
cat > "$work/mock.json" <<'JSON'
[{"route":"/v1/responses","when":"Quarterly review","events":[
  {"type":"response.created","response":{"id":"r2","status":"in_progress","output":[]}},
  {"type":"response.output_item.added","output_index":0,"item":{"id":"m2","type":"message","role":"assistant","content":[]}},
  {"type":"response.content_part.added","item_id":"m2","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}},
  {"type":"response.output_text.delta","item_id":"m2","output_index":0,"content_index":0,"delta":"Slide 1 says Quarterly review."},
  {"type":"response.output_item.done","output_index":0,"item":{"id":"m2","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Slide 1 says Quarterly review.","annotations":[]}]}},
  {"type":"response.completed","response":{"id":"r2","status":"completed","output":[],"usage":{"input_tokens":40,"input_tokens_details":{"cached_tokens":0},"output_tokens":8,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":48}}}]},
 {"route":"/v1/responses","events":[
  {"type":"response.created","response":{"id":"r1","status":"in_progress","output":[]}},
  {"type":"response.output_item.added","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","content":[]}},
  {"type":"response.content_part.added","item_id":"m1","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}},
  {"type":"response.output_text.delta","item_id":"m1","output_index":0,"content_index":0,"delta":"Let me look. "},
  {"type":"response.output_item.done","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Let me look. ","annotations":[]}]}},
  {"type":"response.output_item.added","output_index":1,"item":{"id":"fc1","type":"function_call","call_id":"call_1","name":"get_slide","arguments":"","status":"in_progress"}},
  {"type":"response.function_call_arguments.delta","item_id":"fc1","output_index":1,"delta":"{\"slide\":1}"},
  {"type":"response.output_item.done","output_index":1,"item":{"id":"fc1","type":"function_call","call_id":"call_1","name":"get_slide","arguments":"{\"slide\":1}","status":"completed"}},
  {"type":"response.completed","response":{"id":"r1","status":"completed","output":[],"usage":{"input_tokens":30,"input_tokens_details":{"cached_tokens":0},"output_tokens":5,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":35}}}]}]
JSON
start_mock "$work/mock.json"
mkdir -p "$work/codex-home"
cat > "$work/codex-home/config.toml" <<TOML
model = "mock-model"
model_provider = "mock"
check_for_update_on_startup = false

[analytics]
enabled = false

[model_providers.mock]
name = "Mock"
base_url = "http://127.0.0.1:$mock_port/v1"
env_key = "MOCK_API_KEY"
wire_api = "responses"
TOML
export CODEX_HOME="$work/codex-home" MOCK_API_KEY=mock-key
run_chat codex "What is on slide 1?"
check_chat
no_program_left
keep_transcript
echo "$name: ok"
