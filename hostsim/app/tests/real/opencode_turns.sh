#!/bin/sh
# Chats of three turns on the published OpenCode (REAL_RELEASE: an older release pinned beside the
# current one), REAL_SESSIONS of them (5 unless set), each in a host of its own: every answer shows
# whole under its own message, none cut and none with the tail of the one before, in the pane
# and once the chat is opened again from chats.db. OpenCode 1.1.53 to 1.3.x write the prompt's
# result before the answer's last chunks, naming no message: each next message is sent as soon as
# the chat is idle, while the answer before may still be coming.
name=opencode_real_turns${REAL_RELEASE:+_$REAL_RELEASE}
. hostsim/app/tests/real/common.sh
real_program opencode
sessions=${REAL_SESSIONS:-5}
# The chat's own requests (whose system prompt names the corvella_ tools) get the answers in
# order, each in a chunk a word; the chat's title gets words of its own.
node -e '
const fs = require("node:fs");
const [file, count] = process.argv.slice(1);
const chunk = (n, delta, end) => ({ id: "c" + n, object: "chat.completion.chunk", created: 1, model: "mock-model",
  choices: [{ index: 0, delta, ...(end ? { finish_reason: "stop" } : {}) }],
  ...(end ? { usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 } } : {}) });
const answer = (n) => ({ route: "/v1/chat/completions", when: "corvella_", events: [
  chunk(n, { role: "assistant", content: "" }),
  ...`Answer ${n} says the quarterly review is on slide ${n}, ${"and so on, ".repeat(300)}whole to its last word ${n}.`
    .split(/(?<= )/).map((word) => chunk(n, { content: word })),
  chunk(n, {}, true), "data: [DONE]\n\n"] });
const title = { route: "/v1/chat/completions", events: [chunk(0, { role: "assistant", content: "Slide one" }, true), "data: [DONE]\n\n"] };
const replies = [];
for (let n = 1; n <= Number(count) * 3; n++) replies.push(answer(n));
for (let n = 0; n < 4 * Number(count); n++) replies.push(title);
fs.writeFileSync(file, JSON.stringify(replies));
' "$work/mock.json" "$sessions"
start_mock "$work/mock.json"
opencode_user_config ""
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" OPENCODE_DISABLE_AUTOUPDATE=1 OPENCODE_DISABLE_MODELS_FETCH=1 \
  OPENCODE_DISABLE_DEFAULT_PLUGINS=1 OPENCODE_DISABLE_LSP_DOWNLOAD=1 OPENCODE_PURE=1

# The log's lines from the last "ChatLog ->" on, without the host's own lines.
last_log() {
  echo "$out" | awk '/ChatLog ->/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
    | grep -v '^hostsim:' | grep -v '^$' | grep -v '^idle$'
}
# (Long answers: a release that names no message writes the rest of a longer one later still,
# about a second after the prompt's result.)
answer() {
  printf 'Answer %s says the quarterly review is on slide %s, ' "$1" "$1"
  for _ in $(seq 300); do printf 'and so on, '; done
  printf 'whole to its last word %s.\n' "$1"
}

first=1
for session in $(seq "$sessions"); do
  name="opencode_real_turns${REAL_RELEASE:+_$REAL_RELEASE} (chat $session of $sessions)"
  # Each message is sent once the chat is idle (the prompt's result), and the log is read once
  # the third answer is whole on the screen.
  run_host --harness opencode \
    --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
    --pane-type Turn2 --pane-key Return --pane-wait-idle 60 \
    --pane-type Turn3 --pane-key Return --pane-wait-idle 60 --pane-wait-chat "$(answer $((first + 2)))" \
    --chat-log
  waited=$(echo "$out" | grep -E '^hostsim: pane chat (still busy|never showed)' | head -1)
  [ -z "$waited" ] || fail "a step gave up: $waited"
  want=$(printf '> Turn1\n%s\n> Turn2\n%s\n> Turn3\n%s\n' "$(answer $first)" \
    "$(answer $((first + 1)))" "$(answer $((first + 2)))")
  [ "$(last_log)" = "$want" ] || fail "the pane's log is not the three whole answers: $(last_log)"
  # The chat opened again from chats.db holds the same.
  run_host --open-chat "" --chat-log
  [ "$(last_log)" = "$want" ] || fail "the reopened chat is not the three whole answers: $(last_log)"
  first=$((first + 3))
done
no_program_left
echo "$name: ok"
