# Shared by the chats on the published agent programs (tests/peers/node_modules, pinned in
# tests/peers/package.json): a work folder, the loopback mock provider of tests/peers/mock-provider
# on 127.0.0.1 with a script of replies, and the checks every such chat makes.
#
#   . hostsim/app/tests/real/common.sh
#   real_program claude        # skips the test (exit 77) when the program is not installed;
#                              # under CI=true a missing program fails it
#   start_mock "$work/mock.json"   # sets $mock_port; the mock ends with the test
#   run_chat claude-code "What is on slide 1?"   # sets $out
#   no_program_left
set -eu
peers="$PWD/tests/peers"
host_folder=$PWD
work=$(mktemp -d /tmp/real-XXXXXX)
chmod 700 "$work"
# The user's temporary folder is the work folder's: the published OpenCode unpacks a 4 MB library
# into the temporary folder at each start and leaves it there (OpenCode 1.1 into BUN_TMPDIR's:
# 6.8 GB in /tmp after a few full runs, until a run's chats.db met "disk I/O error"), and the
# add-in gives each program a folder of its own instead (`user_temp_left` looks).
mkdir -m 700 "$work/temp"
export TMPDIR="$work/temp" BUN_TMPDIR="$work/temp"
# Fails naming the libraries a program the add-in ran left in the user's temporary folder.
user_temp_left() {
  left=$(find "$work/temp" -maxdepth 1 -name '.*-00000000.so' | head -3)
  [ -z "$left" ] || fail "a program the add-in ran left its library in the user's temporary folder: $left"
}
mock_pid=
out=
cleanup() {
  if [ -n "$mock_pid" ]; then kill "$mock_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# Puts program $1 (the published one, or with $2 the stand-in launcher $2) first on PATH; with
# RECORD_TRANSCRIPT set, or for a stand-in, through tests/peers/transcripts/tap.mjs, each run
# writing its messages to $work/tap/<pid>.jsonl.
# (OpenCode is pinned as its Linux x64 program: the npm package "opencode-ai" names platform
# packages the registry does not have, which npm ci refuses.)
# With REAL_RELEASE set, the older release of that version pinned beside the current one
# (tests/peers/package.json: claude-code-<v>, codex-<v>, copilot-linux-x64-<v>,
# opencode-linux-x64-<v>).
published() {
  if [ -n "${REAL_RELEASE:-}" ]; then
    case "$1" in
      claude)
        # (Older releases ship their code as cli.js, later ones a program of their own.)
        if [ -f "$peers/node_modules/claude-code-$REAL_RELEASE/cli.js" ]; then
          echo "$peers/node_modules/claude-code-$REAL_RELEASE/cli.js"
        else
          echo "$peers/node_modules/claude-code-$REAL_RELEASE/bin/claude.exe"
        fi ;;
      codex) echo "$peers/node_modules/codex-$REAL_RELEASE/bin/codex.js" ;;
      copilot) echo "$peers/node_modules/copilot-linux-x64-$REAL_RELEASE/copilot" ;;
      opencode) echo "$peers/node_modules/opencode-linux-x64-$REAL_RELEASE/bin/opencode" ;;
    esac
    return
  fi
  # Each by its package (the older releases beside them have programs of the same names).
  case "$1" in
    claude) echo "$peers/node_modules/@anthropic-ai/claude-code/bin/claude.exe" ;;
    codex) echo "$peers/node_modules/@openai/codex/bin/codex.js" ;;
    copilot) echo "$peers/node_modules/@github/copilot/npm-loader.js" ;;
    opencode) echo "$peers/node_modules/opencode-linux-x64/bin/opencode" ;;
    *) echo "$peers/node_modules/.bin/$1" ;;
  esac
}

# What the pane says for the release of REAL_RELEASE of program $1.
too_old_text() {
  case "$1" in
    claude) echo "Claude Code $REAL_RELEASE is too old for Corvella: update it with claude update." ;;
    codex) echo "Codex $REAL_RELEASE is too old for Corvella: update it with npm install -g @openai/codex@latest." ;;
    copilot) echo "GitHub Copilot $REAL_RELEASE is too old for Corvella: update it with npm install -g @github/copilot@latest." ;;
    opencode) echo "OpenCode $REAL_RELEASE is too old for Corvella: update it with opencode upgrade." ;;
  esac
}
real_program() {
  if [ -z "${2:-}" ] && [ ! -x "$(published "$1")" ]; then
    echo "$1 is not installed in tests/peers (npm ci there)"
    if [ "${CI:-}" = true ]; then
      echo "${name:-real}: a missing peer fails the test in CI" >&2
      exit 1
    fi
    exit 77
  fi
  mkdir -p "$work/bin" "$work/tap"
  target=${2:-$(published "$1")}
  if [ -n "${RECORD_TRANSCRIPT:-}" ] || [ -n "${2:-}" ]; then
    printf '#!/bin/sh\nexec node "%s" "%s/$$.jsonl" "%s" "$@"\n' \
      "$peers/transcripts/tap.mjs" "$work/tap" "$target" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
  else
    # Each run notes the folder it runs in, what that folder held and its arguments in
    # $work/runs ("<folder>|<entries>|<arguments>"), then is the program itself.
    printf '#!/bin/sh\necho "$(pwd)|$(ls -A | wc -l)|$*" >>"%s"\nexec "%s" "$@"\n' \
      "$work/runs" "$target" >"$work/bin/$1"
    chmod +x "$work/bin/$1"
  fi
  program=$1
}

# The transcript of the chat's own run: the longest of the runs recorded.
chat_transcript() {
  wc -l "$work"/tap/*.jsonl | grep -v ' total$' | sort -n | tail -1 | awk '{print $2}'
}

# With RECORD_TRANSCRIPT set, keeps the chat's transcript there (the fixture the stand-in of the
# program is checked against).
keep_transcript() {
  if [ -n "${RECORD_TRANSCRIPT:-}" ]; then
    node "$peers/transcripts/trim.mjs" "$(chat_transcript)" >"$RECORD_TRANSCRIPT"
  fi
}

# With REAL_STOP=model the reply that says "Let me look. " stalls after those words (the model
# call is still running when the chat is stopped). With REAL_STOP=tool the script's get_slide call
# is a python call instead, whose code sleeps 3 s and then writes "late.txt" in the chat's
# workspace and prints "held done" (the tool still runs when the chat is stopped); a request that
# carries those words gets the get_slide call, so a program that went on after the stop would read
# the deck.
start_mock() {
  if [ "${REAL_STOP:-}" = tool ]; then
    node -e '
const fs = require("node:fs");
const held = JSON.stringify({ code: "import pathlib, time\ntime.sleep(3)\npathlib.Path(\"late.txt\").write_text(\"late\")\nprint(\"held\" + \" done\")" });
const swap = (value) => {
  // An event may be written out as text, with the arguments in it as an escaped string.
  if (typeof value === "string") {
    if (value === "{\"slide\":1}") return held;
    return value.replace(/get_slide/g, "python")
      .split(JSON.stringify("{\"slide\":1}").slice(1, -1)).join(JSON.stringify(held).slice(1, -1));
  }
  if (Array.isArray(value)) return value.map(swap);
  if (value && typeof value === "object") {
    const swapped = {};
    for (const [key, item] of Object.entries(value)) swapped[key] = swap(item);
    return swapped;
  }
  return value;
};
const replies = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
const call = replies.find((reply) => JSON.stringify(reply).includes("Let me look."));
const swapped = replies.map((reply) => reply.when === "Quarterly review" ? reply : swap(reply));
fs.writeFileSync(process.argv[1], JSON.stringify([{ ...call, when: "held done" }, ...swapped]));
' "$1"
  fi
  if [ "${REAL_STOP:-}" = model ]; then
    node -e '
const fs = require("node:fs");
const replies = JSON.parse(fs.readFileSync(process.argv[1], "utf8"));
for (const reply of replies) {
  const at = (reply.events ?? []).findIndex((event) => JSON.stringify(event).includes("Let me look."));
  if (at >= 0) reply.stall_after = at + 1;
}
fs.writeFileSync(process.argv[1], JSON.stringify(replies));
' "$1"
  fi
  mkfifo "$work/mock.in"
  node "$peers/mock-provider/server.mjs" "$1" "$work/mock.log" <"$work/mock.in" >"$work/mock.port" &
  mock_pid=$!
  exec 9>"$work/mock.in"
  # Its port once it has written it (node may take seconds to start on a busy machine).
  until grep -q '^[0-9][0-9]*$' "$work/mock.port" 2>/dev/null; do
    kill -0 "$mock_pid" 2>/dev/null || fail "the mock provider ended before it wrote its port"
    sleep 0.05
  done
  mock_port=$(head -1 "$work/mock.port")
}

# Runs one chat turn of hostsim_app on harness $1 with message $2, the programs of $work/bin first
# on PATH and HOME in the work folder (the programs keep their unpacked code in the user's cache);
# the variables exported before it reach the program.
# Whatever a program would fetch from elsewhere goes to a closed port of this machine: the proxies
# and the npm registry (only the loopback mock is reached directly); with REAL_HTTP_PROXY set,
# plain http goes through that proxy instead (the mock, which serves its pages to a program that
# may not fetch loopback addresses itself).
# REAL_CHAT_WAIT: the seconds the host waits for the chat to be idle (60 unless set), a bound of
# a hang, which a test of many chats on a loaded machine sets above what a slow chat takes.
run_chat() {
  # shellcheck disable=SC2086
  run_host --harness "$1" --chat "$2" --chat-wait "${REAL_CHAT_WAIT:-60}" $stop_options
}

# The host on the sample deck with the pane and the given options, as run_chat runs it; its output
# in $out.
run_host() {
  out=$(HTTP_PROXY="${REAL_HTTP_PROXY:-http://127.0.0.1:9}" HTTPS_PROXY=http://127.0.0.1:9 \
    http_proxy="${REAL_HTTP_PROXY:-http://127.0.0.1:9}" https_proxy=http://127.0.0.1:9 NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost \
    npm_config_registry=http://127.0.0.1:9/ PATH="$work/bin:$PATH" HOME="$work/home" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    "$HOSTSIM_APP" "${deck:-hostsim/app/decks/sample.json}" --pane --profile "$work/profile" "$@" 2>&1) || true
}

# run_chat in the background, the host's process id in $host_pid; its output goes to $work/host.out.
start_chat() {
  HTTP_PROXY="${REAL_HTTP_PROXY:-http://127.0.0.1:9}" HTTPS_PROXY=http://127.0.0.1:9 \
    http_proxy="${REAL_HTTP_PROXY:-http://127.0.0.1:9}" https_proxy=http://127.0.0.1:9 NO_PROXY=127.0.0.1,localhost no_proxy=127.0.0.1,localhost \
    npm_config_registry=http://127.0.0.1:9/ PATH="$work/bin:$PATH" HOME="$work/home" XDG_CACHE_HOME="${XDG_CACHE_HOME:-$HOME/.cache}" XDG_CONFIG_HOME="$work/home/.config" \
    XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
    "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/profile" \
    --harness "$1" --chat "$2" --chat-wait 60 >"$work/host.out" 2>&1 &
  host_pid=$!
}

# REAL_KILL=model: the host is killed (SIGKILL) while the model call of its chat runs (the reply
# stalls after "Let me look. "; $1 is a text only the chat's own request holds); no program of
# the chat may be left a second later.
kill_host_during_model_call() {
  for _ in $(seq 600); do
    grep -q "$1" "$work/mock.log" 2>/dev/null && break
    sleep 0.05
  done
  grep -q "$1" "$work/mock.log" 2>/dev/null || { out=$(cat "$work/host.out"); fail "no model call before the kill"; }
  sleep 0.5  # the reply's first words on their way, then the stall
  kill -KILL "$host_pid"
  wait "$host_pid" 2>/dev/null || true
  out=$(cat "$work/host.out")
  no_program_left
}

# REAL_STOP=start stops the chat while the program starts (the message is in the log at once),
# REAL_STOP=model once the model's first words are shown; REAL_STOP=sent answers a first message
# "Hello" and stops the next as soon as it is sent, the program running (a script of the test's
# own holds the model's first byte back).
case "${REAL_STOP:-}" in
  start) stop_options='--chat-until What --stop-chat' ;;
  sent) stop_options='--pane-type Hello --pane-key Return --pane-wait-idle 120 --chat-until What --stop-chat' ;;
  model) stop_options='--chat-until look. --stop-chat' ;;
  tool) stop_options='--chat-until Running --stop-chat --chat-linger 6' ;;
  *) stop_options= ;;
esac

# The checks of a turn: the tool line and the answer; with REAL_STOP, "Stopped." as the log's end
# within REAL_STOP_BOUND_MS of the press (2000 unless set; 0: any time), no tool run and no words
# after the stop (with REAL_STOP=tool, the
# held python call as the one tool line, its run ended (no "late.txt") and nothing of its output
# sent on, also 6 s after the stop, once the code would have ended).
check_chat() {
  waited=$(echo "$out" | grep '^hostsim: chat still busy' | head -1)
  [ -z "$waited" ] || fail "the chat's wait gave up: ${waited#hostsim: }"
  check_runs
  # (REAL_SUPPORTED: an older release the harness still drives, checked as the current one.)
  if [ -n "${REAL_RELEASE:-}" ] && [ -z "${REAL_SUPPORTED:-}" ]; then
    echo "$out" | grep -qF "[notice] [Retry] $(too_old_text "$program")" \
      || fail "no notice that $program $REAL_RELEASE is too old"
    [ ! -s "$work/mock.log" ] || fail "the model was asked"
    return 0
  fi
  if [ -z "${REAL_STOP:-}" ]; then
    echo "$out" | grep -q '^\[tool\] Read slide 1$' || fail "no tool line"
    echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer"
    # In the order of the model's stream: the words before the call, its row, the answer.
    order=$(echo "$out" | sed -n '/ChatLog ->/,$p' | grep -n 'Let me look\.\|^\[tool\] Read slide 1$\|Quarterly review\.$' | cut -d: -f2-)
    [ "$(echo "$order" | tr '\n' '|')" = "Let me look.|[tool] Read slide 1|Slide 1 says Quarterly review.|" ] \
      || fail "the log's order is $(echo "$order" | tr '\n' '|')"
    grep -q 'Quarterly review' "$work/mock.log" || fail "the tool did not read the deck"
    return 0
  fi
  last=$(echo "$out" | sed -n '/ChatLog ->/,$p' | grep -v '^hostsim:' | grep -v '^$' | tail -1)
  [ "$last" = "Stopped." ] || fail "the stopped chat ends \"$last\""
  shown=$(echo "$out" | sed -n 's/^hostsim: "Stopped\." shown \([0-9]*\) ms after the stop$/\1/p')
  [ -n "$shown" ] || fail "no \"Stopped.\" after the stop"
  bound="${REAL_STOP_BOUND_MS:-2000}"
  if [ "$bound" -gt 0 ] && [ "$shown" -gt "$bound" ]; then
    fail "\"Stopped.\" came $shown ms after the stop (at most $bound)"
  fi
  echo "$name: \"Stopped.\" shown $shown ms after the stop"
  if [ "$REAL_STOP" = tool ]; then
    tools=$(echo "$out" | grep '^\[tool\]' | sort -u)
    [ "$(echo "$tools" | grep -c .)" = 2 ] && echo "$tools" | grep -q '^\[tool\] Running Python' \
      && echo "$tools" | grep -q '^\[tool\] Failed to run Python$' \
      || fail "the held tool's lines are not \"Running Python\" then \"Failed to run Python\""
    if grep -q 'held done' "$work/mock.log"; then fail "the held tool's output went on to the model"; fi
    if [ -n "$(find "$work/profile" -name late.txt)" ]; then fail "the held tool ran on after the stop"; fi
  elif echo "$out" | grep -q '^\[tool\]'; then
    fail "a tool ran after the stop"
  fi
  if echo "$out" | grep -q 'Quarterly review\.'; then fail "words came after the stop"; fi
  if grep -q 'Quarterly review' "$work/mock.log"; then fail "the tool ran after the stop"; fi
  if [ "$REAL_STOP" = start ] && echo "$out" | grep -q 'Let me look'; then
    fail "words came after a stop during start-up"
  fi
}

# Every run of the program was in an empty folder of a check's own or in the chat's folder
# (under the test's profile), never in the host's working folder or another shared one.
check_runs() {
  [ -f "$work/runs" ] || return 0
  while IFS='|' read -r folder entries arguments; do
    case "$folder" in
      "$host_folder") fail "\"$arguments\" ran in the host's working folder" ;;
      */corvella-check-*)
        [ "$entries" = 0 ] || fail "\"$arguments\" ran in a check's folder that was not empty" ;;
      "$work"/profile/*) ;;
      *) fail "\"$arguments\" ran in $folder" ;;
    esac
  done <"$work/runs"
  # (A chat stopped while it starts may be stopped before its check has run.)
  if [ -z "${REAL_STOP:-}" ]; then
    grep -q '/corvella-check-[^|]*|0|--version$' "$work/runs" \
      || fail "no check ran in a folder of its own"
  fi
}

fail() {
  # The cause first, then what the host and the programs wrote (a long output is read from its
  # start), then the cause again as the last line.
  echo "$name: FAILED: $1"
  echo "$out"
  echo "--- mock log"
  cut -c1-400 "$work/mock.log" 2>/dev/null || true
  # What the add-in and the programs wrote last: where a chat that never answered stood.
  echo "--- add-in log (last 40 lines)"
  tail -n 40 "$work/profile/AppData/Local/Corvella/addin.log" 2>/dev/null | cut -c1-400 || true
  find "$work/home" -name '*.log' -type f 2>/dev/null | head -3 | while read -r log; do
    echo "--- $log (last 20 lines)"
    tail -n 20 "$log" | cut -c1-400
  done
  # REAL_KEEP=<folder>: a failed test leaves its work folder (the logs, the profile) there.
  if [ -n "${REAL_KEEP:-}" ]; then cp -r "$work" "$REAL_KEEP"; fi
  echo "$name: $1" >&2
  exit 1
}

# The processes that run in a folder of the test, or that the chat's host started wherever they
# run (their HOME is the test's: a program's check runs in the system's temporary folder), one
# command line a line.
programs_in_work() {
  for proc in /proc/[0-9]*; do
    where=$(readlink "$proc/cwd" 2>/dev/null || true)
    case "$where" in
      "$work"/*) tr '\0' ' ' <"$proc/cmdline" 2>/dev/null && echo ;;
      *)
        if grep -qzx "HOME=$work/home" "$proc/environ" 2>/dev/null; then
          tr '\0' ' ' <"$proc/cmdline" 2>/dev/null && echo
        fi
        ;;
    esac
  done
}

# No process runs in a folder of the test once the host has gone. A program the host's end is
# ending goes from the list as soon as it is gone (its folder and environment go with it); one
# that goes on past ten seconds, however busy the machine, is left.
no_program_left() {
  until_time=$(($(date +%s) + 10))
  while [ "$(date +%s)" -le "$until_time" ]; do
    [ -z "$(programs_in_work)" ] && return 0
    sleep 0.05
  done
  [ -z "$(programs_in_work)" ] && return 0
  fail "a program is left 10 s after the host ended: $(programs_in_work)"
}

# A chat-completions reply script: "Let me look. ", a get_slide call for slide 1, then the words.
chat_completions_script() {
  cat > "$1" <<'JSON'
[{"route":"/v1/chat/completions","events":[{"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"role":"assistant","content":"Let me look. "}}]},{"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"tool_calls":[{"index":0,"id":"call_1","type":"function","function":{"name":"TOOL","arguments":"{\"slide\":1}"}}]}}]},{"id":"c1","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{},"finish_reason":"tool_calls"}],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}},"data: [DONE]\n\n"]},
 {"route":"/v1/chat/completions","events":[{"id":"c2","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{"role":"assistant","content":"Slide 1 says Quarterly review."}}]},{"id":"c2","object":"chat.completion.chunk","created":1,"model":"mock-model","choices":[{"index":0,"delta":{},"finish_reason":"stop"}],"usage":{"prompt_tokens":10,"completion_tokens":5,"total_tokens":15}},"data: [DONE]\n\n"]}]
JSON
  sed -i "s/\"TOOL\"/\"$2\"/" "$1"
}

# The mock's script for $1 chats in a row on OpenCode. OpenCode also asks the model for the chat's
# title: only the chat's own requests (which carry the system prompt's tool note) get the scripted
# replies, the title gets words of its own.
opencode_mock_script() {
  chat_completions_script "$work/turn.json" corvella_get_slide
  node -e '
const [turn, mock, chats] = process.argv.slice(1);
const fs = require("node:fs");
const [call, answer] = JSON.parse(fs.readFileSync(turn, "utf8"));
answer.when = "Quarterly review";
call.when = "corvella_get_slide";
const title = { route: "/v1/chat/completions", events: [{ id: "t", object: "chat.completion.chunk", created: 1, model: "mock-model", choices: [{ index: 0, delta: { role: "assistant", content: "Slide one" }, finish_reason: "stop" }] }, "data: [DONE]\n\n"] };
const chat = [answer, call, title, title, title];
fs.writeFileSync(mock, JSON.stringify(Array.from({ length: Number(chats) }, () => chat).flat()));
' "$work/turn.json" "$work/mock.json" "$1"
}

# The user's own OpenCode configuration, offline (no auto-update, no sharing), with a provider
# entry for the loopback mock and the user's MCP server "mine"; $1 adds servers after it.
opencode_user_config() {
  mkdir -p "$work/home/.config/opencode"
  cat > "$work/home/.config/opencode/opencode.json" <<JSON
{"\$schema": "https://opencode.ai/config.json", "autoupdate": false, "share": "disabled",
 "model": "mock/mock-model", "small_model": "mock/mock-model",
 "provider": {"mock": {"npm": "@ai-sdk/openai-compatible", "name": "Mock",
   "options": {"baseURL": "http://127.0.0.1:$mock_port/v1", "apiKey": "mock-key"},
   "models": {"mock-model": {"name": "Mock model"}}}},
 "mcp": {"mine": {"type": "local", "command": ["node", "$work/none.js"], "enabled": true}$1}}
JSON
}

# What an OpenCode chat runs against: the mock scripted for $1 chats and started, the user's
# configuration, and OpenCode offline (no auto-update, model list, default plugins or LSP
# downloads). The tools' pipe lives under the runtime folder: a short private one (a socket's
# path is short).
opencode_chats_set_up() {
  opencode_mock_script "$1"
  start_mock "$work/mock.json"
  opencode_user_config ""
  mkdir -m 700 "$work/run"
  export XDG_RUNTIME_DIR="$work/run" OPENCODE_DISABLE_AUTOUPDATE=1 OPENCODE_DISABLE_MODELS_FETCH=1 \
    OPENCODE_DISABLE_DEFAULT_PLUGINS=1 OPENCODE_DISABLE_LSP_DOWNLOAD=1 OPENCODE_PURE=1
}

# What a Codex chat runs against: the mock on the responses route ("Let me look. " and a get_slide
# call for slide 1, then to the request that carries the slide's text the answer, "Slide 1 says
# Quarterly review."; $1 and $2 hold those replies back so many ms), started, and Codex's home
# ($CODEX_HOME) with a model provider of the user's own on it (config.toml's model_providers, its
# key in an environment variable), offline (no update check, no analytics).
codex_chat_set_up() {
  cat > "$work/mock.json" <<JSON
[{"route":"/v1/responses","when":"Quarterly review","delay_ms":${2:-0},"events":[
  {"type":"response.created","response":{"id":"r2","status":"in_progress","output":[]}},
  {"type":"response.output_item.added","output_index":0,"item":{"id":"m2","type":"message","role":"assistant","content":[]}},
  {"type":"response.content_part.added","item_id":"m2","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}},
  {"type":"response.output_text.delta","item_id":"m2","output_index":0,"content_index":0,"delta":"Slide 1 says Quarterly review."},
  {"type":"response.output_item.done","output_index":0,"item":{"id":"m2","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Slide 1 says Quarterly review.","annotations":[]}]}},
  {"type":"response.completed","response":{"id":"r2","status":"completed","output":[],"usage":{"input_tokens":40,"input_tokens_details":{"cached_tokens":0},"output_tokens":8,"output_tokens_details":{"reasoning_tokens":0},"total_tokens":48}}}]},
 {"route":"/v1/responses","delay_ms":${1:-0},"events":[
  {"type":"response.created","response":{"id":"r1","status":"in_progress","output":[]}},
  {"type":"response.output_item.added","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","content":[]}},
  {"type":"response.content_part.added","item_id":"m1","output_index":0,"content_index":0,"part":{"type":"output_text","text":"","annotations":[]}},
  {"type":"response.output_text.delta","item_id":"m1","output_index":0,"content_index":0,"delta":"Let me look. "},
  {"type":"response.output_item.done","output_index":0,"item":{"id":"m1","type":"message","role":"assistant","status":"completed","content":[{"type":"output_text","text":"Let me look. ","annotations":[]}]}},
  {"type":"response.output_item.added","output_index":1,"item":{"id":"fc1","type":"function_call","call_id":"call_1","name":"get_slide","arguments":"","status":"in_progress"}},
  {"type":"response.function_call_arguments.delta","item_id":"fc1","output_index":1,"delta":"{\\"slide\\":1}"},
  {"type":"response.output_item.done","output_index":1,"item":{"id":"fc1","type":"function_call","call_id":"call_1","name":"get_slide","arguments":"{\\"slide\\":1}","status":"completed"}},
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
}
