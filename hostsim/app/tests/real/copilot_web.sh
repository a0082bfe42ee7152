#!/bin/sh
# A chat turn on the published GitHub Copilot CLI with the web on (and Copilot online, so that
# its own web_fetch is offered): the model calls web_fetch for a page of the loopback mock,
# Copilot asks the add-in's permission for the address, the add-in grants it (the web is on),
# Copilot reads the page and its text reaches the model, which answers from it.
#
# Copilot fetches no loopback or private address, so the page has a name of the test's own
# (notes.corvella.test) with a public documentation address, and the mock is the plain-http
# proxy that serves it. All of it runs in a network namespace of its own that has only the
# loopback interface: nothing can reach that address, or anything else, but through the mock.
#
# With REAL_RELEASE=0.0.423, Copilot's floor, which tunnels the fetch through the proxy (CONNECT)
# and takes the older form of the permission answer.
#
# With REAL_WEB=off the same chat with the web switch off: Copilot is not offered web_fetch, the
# model's call of it is refused and the page is never read.
name=copilot_real_web${REAL_WEB:+_$REAL_WEB}
if [ -z "${REAL_OWN_NETWORK:-}" ]; then
  hosts=$(mktemp /tmp/real-hosts-XXXXXX)
  printf '127.0.0.1 localhost\n203.0.113.7 notes.corvella.test\n' >"$hosts"
  REAL_OWN_NETWORK=1 unshare --net --mount sh -c \
    'ip link set lo up && mount --bind "$0" /etc/hosts && exec sh "$1"' "$hosts" "$0"
  result=$?
  rm -f "$hosts"
  exit $result
fi
. hostsim/app/tests/real/common.sh
real_program copilot
cat > "$work/mock.json" <<'JSON'
[{"route":"/v1/chat/completions","events":[{"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"role":"assistant","content":"Let me read it. "}}]},{"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"web_fetch","arguments":"{\"url\":\"http://notes.corvella.test/pages/note.html\"}"}}]}}]},{"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}},"data: [DONE]\n\n"]},
 {"route":"/v1/chat/completions","when":"Plum seventeen","events":[{"id":"c2","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"role":"assistant","content":"The page says plum seventeen."}}]},{"id":"c2","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}},"data: [DONE]\n\n"]},
 {"route":"/v1/chat/completions","events":[{"id":"c3","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"role":"assistant","content":"I could not read the page."}}]},{"id":"c3","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}},"data: [DONE]\n\n"]},
 {"route":"/pages/note.html","body":"<html><body><p>The code word is Plum seventeen.</p></body></html>"}]
JSON
start_mock "$work/mock.json"
export REAL_HTTP_PROXY="http://127.0.0.1:$mock_port"
# The web switch on, as the composer's "Web search" leaves it in the settings.
mkdir -p "$work/profile/AppData/Roaming/Corvella"
if [ "${REAL_WEB:-}" = off ]; then web=false; else web=true; fi
echo "{\"web\": $web}" >"$work/profile/AppData/Roaming/Corvella/settings.json"
export COPILOT_AUTO_UPDATE=false COPILOT_HOME="$work/copilot-home" \
  COPILOT_PROVIDER_BASE_URL="http://127.0.0.1:$mock_port/v1" COPILOT_PROVIDER_API_KEY=mock-key \
  COPILOT_MODEL=mock-model
run_chat copilot "What does the note say?"
check_runs
# (The log holds each request's body as a JSON text.)
offers_get_slide='\"name\":\"get_slide\"'
offers_web_fetch='\"name\":\"web_fetch\"'
if [ "$web" = false ]; then
  # The model's first request offers no web_fetch; the call it makes anyway reads nothing.
  head -1 "$work/mock.log" | grep -qF "$offers_get_slide" || fail "the first request is not the chat's"
  if head -1 "$work/mock.log" | grep -qF "$offers_web_fetch"; then fail "web_fetch was offered"; fi
  if grep -q '"path":"/pages/note.html"' "$work/mock.log"; then fail "the page was read"; fi
  echo "$out" | grep -q 'I could not read the page\.$' || fail "no answer after the refusal"
  if echo "$out" | grep -qi 'plum seventeen'; then fail "the page's words reached the chat"; fi
  no_program_left
  echo "$name: ok"
  exit 0
fi
head -1 "$work/mock.log" | grep -qF "$offers_web_fetch" || fail "web_fetch was not offered"
echo "$out" | grep -q 'The page says plum seventeen\.$' || fail "no answer from the page"
grep -q '"path":"/pages/note.html"' "$work/mock.log" || fail "Copilot did not read the page"
if echo "$out" | grep -q '^\[tool\] Failed'; then fail "the fetch failed"; fi
echo "$out" | grep -q '^\[tool\]' || fail "no tool line for the fetch"
no_program_left
echo "$out" | sed -n "/ChatLog ->/,\$p" | grep -v "^hostsim:"
echo "$name: ok"
