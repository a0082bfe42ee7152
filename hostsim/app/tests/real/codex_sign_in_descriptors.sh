#!/bin/sh
# A sign-in's browser connection and the published Codex: a Microsoft 365 sign-in is started from
# the composer's "@" menu and a browser connects to its listener and sends nothing; then a chat
# turn on Codex (hostsim_app --harness codex, its app server started while the listener holds the
# connection, the model answering slowly, so that the run outlasts 6 s). The browser's connection
# ends within 6 s: the add-in answers it once its read time is up, and no program it started holds
# its end. Offline, on the loopback mock, as codex_chat.sh.
name=codex_sign_in_descriptors
. hostsim/app/tests/real/common.sh
real_program codex
cat > "$work/mock.json" <<'JSON'
[{"route":"/v1/responses","when":"Quarterly review","delay_ms":700,"events":[
  {"type":"response.created","response":{"id":"r2","status":"in_progress","output":[]}},
  {"type":"response.output_item.added","output_index":0,"item":{"id":"m2","type":"message","role":"assistant","content":[]}},
  {"type":"response.content_part.added","item_id":"m2","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}},
  {"type":"response.output_text.delta","item_id":"m2","output_index":0,"content_index":0,"delta":"Slide 1 says Quarterly review."},
  {"type":"response.output_item.done","output_index":0,"item":{"id":"m2","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Slide 1 says Quarterly review.","annotations":[]}]}},
  {"type":"response.completed","response":{"id":"r2","status":"completed","output":[],"usage":{"input_tokens":40,"input_tokens_details":{"cached_tokens":0},"output_tokens":8,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":48}}}]},
 {"route":"/v1/responses","delay_ms":400,"events":[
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
export CORVELLA_MS_AUTHORITY=http://127.0.0.1:9/common/oauth2/v2.0 CORVELLA_GRAPH_URL=http://127.0.0.1:9
run_host --harness codex --pane-click 200,770 --pane-type @ \
  --pane-press "Sign in to Microsoft 365" --pane-browse silent --pane-key Escape \
  --chat "What is on slide 1?" --chat-wait 60
check_chat
ended=$(echo "$out" | grep "^hostsim: browser's silent connection ended after" || true)
seconds=$(echo "$ended" | sed -n 's/.*ended after \([0-9]*\)\..*/\1/p')
[ -n "$seconds" ] || fail "the browser's silent connection did not end"
[ "$seconds" -lt 6 ] || fail "the browser's silent connection ended only ${ended#*ended }"
no_program_left
echo "$name: ok (${ended#hostsim: })"
