#!/bin/sh
# Chats of long answers on the published OpenCode (REAL_RELEASE: an older release pinned beside the
# current one), each in a host of its own: every answer shows whole under its own message, none
# cut and none with the tail of the one before, in the pane and once the chat is opened again
# from chats.db, and the log drops nothing. OpenCode 1.1.53 to 1.3.x write the prompt's result
# before the answer's last chunks, naming no message; 1.14 names its messages but writes their
# rest seconds after the result: each next message is sent as soon as the chat is idle, while the
# answer before may still be coming. REAL_ROAD picks the chats:
#   (none)  REAL_SESSIONS chats (5 unless set) of three turns
#   twenty  one chat of twenty turns (its stored session past what a pipe takes at once)
#   stop    REAL_RUNS chats (10 unless set): a long answer, the next message sent at idle and
#           stopped as soon as it shows, then a third
#   stop_send  the same as stop, the third sent right after the stop (REAL_RUNS chats, 3 unless
#           set, the time between the stop and the send 0, 50 and 250 ms in turn, as a person's)
#   close   a long answer, the host closed as soon as the chat is idle
#   leave   a long answer, New chat as soon as the chat is idle, a second long answer in the new
#           chat: both chats reopened whole
#   held    three chats of a long answer, the next message sent as soon as the chat is idle (held
#           behind the answer's rest) and at once New chat, the host closed, or another chat
#           opened from the drawer: the long answer whole, the held message once under its own
#           turn ("Stopped.", with at most the first words of its own answer where its prompt was
#           written)
#   sequences  REAL_SEQUENCES (20 unless set) generated sequences of the pane's inputs (send, stop,
#           New chat, a chat from the drawer, a model picked in settings, another program chosen
#           there and OpenCode again, the close, each after a person's 0-3 s, at times once the
#           answer has ended;
#           opencode_sequences.py, the seed printed, CORVELLA_SEED repeats it; REAL_INPUTS=scaled
#           draws as the road drew before, no settings and the gaps scaled to a tenth, for the
#           seeds kept from then; REAL_FROM=<n> runs from the n-th on), each in a host of
#           its own: no input holds the pane's thread 100 ms or longer (as the host times each
#           message it handles), and every chat reopened holds each of its messages once, each
#           answer whole as the model sent it or, stopped, what came of it before
#   windows  two chats, then two copies of the host on one profile, each on its own deck, both
#           with the second chat open and a message each: the second window is refused while the
#           first's OpenCode holds the chat, and the chat reopened holds each message once
#   starts  twenty chats of a short answer each, one after another (New chat at idle): no file is
#           left in the host's temporary folder (TMPDIR) nor a folder of the programs' under the
#           runtime folder
# Each step prints itself; the test's time limit bounds only a hang.
name=opencode_real_turns${REAL_RELEASE:+_$REAL_RELEASE}${REAL_ROAD:+_$REAL_ROAD}
. hostsim/app/tests/real/common.sh
real_program opencode
road=${REAL_ROAD:-}
# How many chats, and how many answers each chat's own requests take.
case "$road" in
  '') chats=${REAL_SESSIONS:-5}; turns=3 ;;
  twenty) chats=1; turns=20 ;;
  stop) chats=${REAL_RUNS:-10}; turns=3 ;;
  stop_send) chats=${REAL_RUNS:-3}; turns=3 ;;
  close) chats=1; turns=1 ;;
  leave) chats=1; turns=2 ;;
  held) chats=3; turns=2 ;;
  sequences) chats=0; turns=0 ;;
  starts) chats=1; turns=20 ;;
  windows) chats=0; turns=0 ;;
  *) echo "opencode_turns: no road $road" >&2; exit 2 ;;
esac
step() { echo "$name: $1 ($(cut -d' ' -f1 /proc/loadavg) load)"; }
# The mock's script for one chat whose answers are numbered from $1: the chat's own requests
# (whose system prompt names the corvella_ tools) get the answers in order, each in a chunk a word
# (the stopped road's by the message they hold: the second stalls after its first chunk, the
# third is short); the chat's title gets words of its own. Each chat has a mock of its own, so that an answer a
# stopped message never asked for is no later chat's.
chat_mock() {
  if [ -n "$mock_pid" ]; then
    exec 9>&-
    wait "$mock_pid" 2>/dev/null || true
    mock_pid=
    rm -f "$work/mock.in" "$work/mock.port"
  fi
  node -e '
const fs = require("node:fs");
const [file, first, turns, road] = process.argv.slice(1);
const chunk = (n, delta, end) => ({ id: "c" + n, object: "chat.completion.chunk", created: 1, model: "mock-model",
  choices: [{ index: 0, delta, ...(end ? { finish_reason: "stop" } : {}) }],
  ...(end ? { usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 } } : {}) });
const reply = (n, text, when = "corvella_") => ({ route: "/v1/chat/completions", when, events: [
  chunk(n, { role: "assistant", content: "" }),
  ...text.split(/(?<= )/).map((word) => chunk(n, { content: word })),
  chunk(n, {}, true), "data: [DONE]\n\n"] });
const long = (n, words) => `Answer ${n} says the quarterly review is on slide ${n}, ${"and so on, ".repeat(words)}whole to its last word ${n}.`;
const title = { route: "/v1/chat/completions", events: [chunk(0, { role: "assistant", content: "Slide one" }, true), "data: [DONE]\n\n"] };
const replies = [];
if (road === "held") {
  // The held message, where its prompt is written (the rest came first), gets an answer that
  // never comes past its first chunk (by its own request, which names the tools: the OpenCode
  // summary of the message holds its words too, and may ask first on a loaded machine); the
  // message of the other chat a short one (twice: the request for its title holds it too).
  replies.push({ ...reply(Number(first) + 1, "Answer two never comes.", ["Turn2", "corvella_"]), stall_after: 1 });
  replies.push(reply(Number(first) + 1, "Answer three is short.", "Turn3"));
  replies.push(reply(Number(first) + 1, "Answer three is short.", "TurnA"));
  replies.push(reply(Number(first) + 1, "Answer three is short.", "TurnA"));
  replies.push(reply(Number(first), long(Number(first), 500)));
} else if (road === "stop" || road === "stop_send") {
  // The stopped message, when its prompt was written, gets an answer that never comes past its
  // first chunk, so that the stop lands in it however late a loaded machine presses it (a short
  // answer came whole before the press, and the wait for the third answer took it). Each reply
  // goes by the message its request holds: the third message first (OpenCode 1.14 at times asks
  // twice for it), then the second, then the first answer.
  replies.push(reply(Number(first) + 2, "Answer three is short.", "Turn3"));
  replies.push(reply(Number(first) + 2, "Answer three is short.", "Turn3"));
  replies.push({ ...reply(Number(first) + 1, "Answer two never comes.", ["Turn2", "corvella_"]), stall_after: 1 });
  replies.push(reply(Number(first), long(Number(first), 500)));
} else {
  for (let turn = 1; turn <= Number(turns); turn++) {
    const n = Number(first) + turn - 1;
    replies.push(reply(n, long(n, road === "starts" ? 5 : road === "close" || road === "leave" ? 500 : 300)));
  }
}
for (let k = 0; k < 4 * Number(turns); k++) replies.push(title);
fs.writeFileSync(file, JSON.stringify(replies));
' "$work/mock.json" "$1" "$turns" "$road"
  start_mock "$work/mock.json"
  opencode_user_config ""
}
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run" OPENCODE_DISABLE_AUTOUPDATE=1 OPENCODE_DISABLE_MODELS_FETCH=1 \
  OPENCODE_DISABLE_DEFAULT_PLUGINS=1 OPENCODE_DISABLE_LSP_DOWNLOAD=1 OPENCODE_PURE=1

# The log's lines from the last "ChatLog ->" on, without the host's own lines.
last_log() {
  echo "$out" | awk '/ChatLog ->/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
    | grep -v '^hostsim:' | grep -v '^$' | grep -v '^idle$'
}
answer() {
  printf 'Answer %s says the quarterly review is on slide %s, ' "$1" "$1"
  for _ in $(seq "$2"); do printf 'and so on, '; done
  printf 'whole to its last word %s.\n' "$1"
}
# Nothing of an answer dropped, nor read back cut, in the add-in's log (a stopped answer's words
# after the stop are not shown, by the stop's rule).
no_drop() {
  dropped=$(grep -hE 'no answered turn to take them|after a later answer had ended|could not be read back' \
    "$work"/profile/AppData/Local/Corvella/addin.log 2>/dev/null | head -3)
  [ -z "$dropped" ] || fail "the log dropped words: $dropped"
}
gave_up() {
  waited=$(echo "$out" | grep -E '^hostsim: (pane chat (still busy|never showed)|--pane-pick: )' | head -1)
  [ -z "$waited" ] || fail "a step gave up: $waited"
}

# The stopped road's chat $1 (as $2 shows it): the first answer whole, the second message stopped
# (whatever it showed before), the third answered under its own message (OpenCode 1.14 at times
# asks the model twice for it, and stores both answers, which the chat then shows whole).
check_stopped() {
  [ "$(echo "$1" | sed -n '1,/^> Turn2$/p')" = "$(printf '> Turn1\n%s\n> Turn2' "$(answer "$first" 500)")" ] \
    || fail "$2: the first answer is not whole above the second message: $(echo "$1" | cut -c1-300)"
  echo "$1" | sed -n '/^> Turn3$/,$p' | sed 1d | grep -qxE '(Answer three is short\.)+' \
    || fail "$2: the third answer is not its own: $(echo "$1" | sed -n '/^> Turn3$/,$p' | cut -c1-300)"
  [ "$(echo "$1" | sed -n '/^> Turn3$/,$p' | grep -c .)" = 2 ] \
    || fail "$2: the third answer is not its own: $(echo "$1" | sed -n '/^> Turn3$/,$p' | cut -c1-300)"
  [ "$(echo "$1" | sed -n '/^> Turn2$/,/^> Turn3$/p' | grep -v '^> Turn' | tail -1)" = Stopped. ] \
    || fail "$2: the second message is not stopped: $(echo "$1" | cut -c1-300)"
}

# The held road's chat as $1 shows it: the first answer whole, then the held message once, stopped,
# with at most the first words of its own answer.
check_held() {
  [ "$(echo "$1" | sed -n '1,/^> Turn2$/p')" = "$(printf '> Turn1\n%s\n> Turn2' "$(answer "$first" 500)")" ] \
    || fail "the first answer is not whole above the held message: $(echo "$1" | cut -c1-300)"
  [ "$(echo "$1" | grep -c '^> Turn')" = 2 ] || fail "a message is not stored once: $(echo "$1" | grep '^> Turn')"
  [ "$(echo "$1" | tail -1)" = Stopped. ] || fail "the held message is not stopped: $(echo "$1" | tail -3)"
  echo "$1" | sed -n '/^> Turn2$/,$p' | sed '1d;$d' | while IFS= read -r line; do
    case "Answer two never comes." in
      "$line"*) ;;
      *) fail "the held message shows another answer's words: $line" ;;
    esac
  done || exit 1
}

if [ "$road" = windows ]; then
  node -e '
const fs = require("node:fs");
const chunk = (n, delta, end) => ({ id: "c" + n, object: "chat.completion.chunk", created: 1, model: "mock-model",
  choices: [{ index: 0, delta, ...(end ? { finish_reason: "stop" } : {}) }],
  ...(end ? { usage: { prompt_tokens: 10, completion_tokens: 5, total_tokens: 15 } } : {}) });
const reply = (n, text, when) => ({ route: "/v1/chat/completions", when, events: [
  chunk(n, { role: "assistant", content: "" }), chunk(n, { content: text }), chunk(n, {}, true), "data: [DONE]\n\n"] });
const title = { route: "/v1/chat/completions", events: [chunk(0, { role: "assistant", content: "Slide one" }, true), "data: [DONE]\n\n"] };
// Each message by its own request (a later request holds the earlier messages too).
const replies = [reply(4, "Answer to the second window.", ["WinTwo", "corvella_"]),
  reply(3, "Answer to the first window.", ["WinOne", "corvella_"]),
  reply(2, "Answer to chat B.", ["TurnB", "corvella_"]), reply(1, "Answer to chat A.", ["TurnA", "corvella_"])];
for (let k = 0; k < 16; k++) replies.push(title);
fs.writeFileSync(process.argv[1], JSON.stringify(replies));
' "$work/mock.json"
  start_mock "$work/mock.json"
  opencode_user_config ""
  step "two chats, A and B"
  run_host --harness opencode --pane-type TurnA --pane-key Return --pane-wait-chat "Answer to chat A." \
    --pane-wait-idle 120 --pane-press new_chat_button --pane-type TurnB --pane-key Return \
    --pane-wait-chat "Answer to chat B." --pane-wait-idle 120 --chat-history
  gave_up
  id=$(echo "$out" | grep -F "| TurnB |" | grep -oE '[0-9a-f]{15}' | head -1)
  [ -n "$id" ] || fail "no saved chat of TurnB: $out"
  cp hostsim/app/decks/sample.json "$work/other.json"
  step "the first window on chat B, a message, held open until the second has tried"
  (
    run_host --harness opencode --pane-press history_button --pane-press TurnB \
      --pane-wait-chat "Answer to chat B." --pane-type WinOne --pane-key Return \
      --pane-wait-chat "Answer to the first window." --pane-wait-idle 120 \
      --wait-file "$work/second.tried" --chat-log
    printf '%s\n' "$out" >"$work/first.out"
  ) &
  host_pid=$!
  until_time=$(($(date +%s) + 120))
  until grep -q "WinOne" "$work/mock.log" 2>/dev/null || [ "$(date +%s)" -gt "$until_time" ]; do
    kill -0 "$host_pid" 2>/dev/null || break
    sleep 0.05
  done
  grep -q "WinOne" "$work/mock.log" 2>/dev/null ||
    { out=$(cat "$work/first.out"); fail "the first window's message never reached the model"; }
  step "the second window (another deck, the same profile) on chat B, a message"
  refusal="OpenCode has this chat open in another window: close it there, or try again."
  deck="$work/other.json"
  run_host --harness opencode --pane-press history_button --pane-press TurnB \
    --pane-wait-chat "Answer to chat B." --pane-type WinTwo --pane-key Return \
    --pane-wait-chat "$refusal" --pane-wait-idle 120 --chat-log
  deck=
  touch "$work/second.tried"
  echo "$out" | grep -qxF "hostsim: pane chat shows $refusal" || fail "the second window was not refused"
  if echo "$out" | grep -qF "Answer to the second window." || grep -q "WinTwo" "$work/mock.log"; then
    fail "the second window's message reached the model beside the first's"
  fi
  second=$out
  wait "$host_pid" 2>/dev/null || true
  out=$(cat "$work/first.out")
  gave_up
  echo "$out" | grep -qF "Answer to the first window." || fail "the first window's answer never showed"
  echo "$out" | grep -qF "$refusal" && fail "the first window was refused"
  step "chat B opened again from chats.db"
  run_host --open-chat "$id" --chat-log
  stored=$(last_log)
  for message in TurnB WinOne; do
    [ "$(echo "$stored" | grep -cx "> $message")" = 1 ] ||
      fail "chat B does not hold $message once: $(echo "$stored" | cut -c1-300)"
  done
  # The refused message is stored once, with the refusal shown beside it.
  [ "$(echo "$stored" | grep -cx "> WinTwo")" = 1 ] ||
    fail "chat B does not hold the refused message once: $(echo "$stored" | cut -c1-300)"
  [ "$(echo "$stored" | grep -cxF "Answer to the first window.")" = 1 ] ||
    fail "chat B does not hold the first window's answer once: $(echo "$stored" | cut -c1-300) (second window: $(echo "$second" | tail -5))"
  no_program_left
  echo "$name: ok"
  exit 0
fi

if [ "$road" = sequences ]; then
  generator=hostsim/app/tests/real/opencode_sequences.py
  seed=${CORVELLA_SEED:-$(od -An -N4 -tu4 /dev/urandom | tr -d ' ')}
  echo "$name: seed $seed (CORVELLA_SEED=$seed repeats it)"
  first=1
  count=${REAL_SEQUENCES:-20}
  for sequence in $(seq "$count"); do
    name="opencode_real_turns${REAL_RELEASE:+_$REAL_RELEASE}_sequences (sequence $sequence of $count, seed $seed)"
    /usr/bin/python3 "$generator" steps "$seed" "$sequence" "$first" "${REAL_INPUTS:-settings}" \
      >"$work/steps"
    chats_made=$(sed -n 2p "$work/steps" | sed 's/^chat: //')
    next=$(sed -n 3p "$work/steps" | sed 's/^next: //')
    # (REAL_FROM=<n>: the sequences before the n-th are drawn, not run.)
    if [ "$sequence" -lt "${REAL_FROM:-1}" ]; then
      first=$next
      continue
    fi
    if [ -n "$mock_pid" ]; then
      exec 9>&-
      wait "$mock_pid" 2>/dev/null || true
      mock_pid=
      rm -f "$work/mock.in" "$work/mock.port"
    fi
    /usr/bin/python3 "$generator" mock "$first" "$((next - 1))" >"$work/mock.json"
    start_mock "$work/mock.json"
    opencode_user_config ""
    rm -rf "$work/profile"
    # (The inputs cut to a line: the seed and the sequence's number repeat them whole.)
    step "$(sed -n 1p "$work/steps" | cut -c1-160)"
    set --
    sed -n '4,$p' "$work/steps" >"$work/args"
    while IFS= read -r arg; do set -- "$@" "$arg"; done <"$work/args"
    run_host --harness opencode "$@" --pane-holds --chat-log
    gave_up
    no_drop
    held=$(echo "$out" | /usr/bin/python3 "$generator" holds 100) || fail "$held"
    echo "$name: the longest hold of the pane's thread: $held"
    run_host --chat-history
    echo "$out" >"$work/history"
    mkdir -p "$work/chats"
    rm -f "$work"/chats/*.log
    for id in $(grep -F '| Turn' "$work/history" | grep -oE '[0-9a-f]{15}' | sort -u); do
      run_host --open-chat "$id" --chat-log
      last_log >"$work/chats/$id.log" || true
    done
    found=$(/usr/bin/python3 "$generator" check "$chats_made" "$work/history" "$work/chats") ||
      fail "$found"
    first=$next
  done
  no_program_left
  echo "$name: ok"
  exit 0
fi

first=1
for chat in $(seq "$chats"); do
  name="opencode_real_turns${REAL_RELEASE:+_$REAL_RELEASE}${road:+_$road} (chat $chat of $chats)"
  chat_mock "$first"
  case "$road" in
    ''|twenty)
      step "$turns messages, each sent once the chat is idle"
      set --
      want=
      for turn in $(seq "$turns"); do
        set -- "$@" --pane-type "Turn$turn" --pane-key Return --pane-wait-idle 120
        want="$want$(printf '> Turn%s\n%s' "$turn" "$(answer $((first + turn - 1)) 300)")
"
      done
      run_host --harness opencode "$@" --pane-wait-chat "whole to its last word $((first + turns - 1))." \
        --chat-log
      want=$(printf '%s' "$want")
      ;;
    stop)
      step "a long answer, the next message stopped as it shows, then a third"
      run_host --harness opencode --pane-type Turn1 --pane-key Return --pane-wait-idle 120 \
        --pane-type Turn2 --pane-key Return --pane-wait-chat "> Turn2" --pane-press composer_send_button \
        --pane-wait-idle 120 --pane-type Turn3 --pane-key Return --pane-wait-idle 120 \
        --pane-wait-chat "Answer three is short." --chat-log
      ;;
    leave)
      step "a long answer, New chat as soon as the chat is idle, then a second long answer"
      run_host --harness opencode --pane-type Turn1 --pane-key Return --pane-wait-idle 120 \
        --pane-press new_chat_button --pane-type Turn2 --pane-key Return --pane-wait-idle 120 \
        --chat-log
      gave_up
      no_drop
      run_host --chat-history
      saved=$out
      for turn in 1 2; do
        id=$(echo "$saved" | grep -F "| Turn$turn |" | grep -oE '[0-9a-f]{15}' | head -1)
        [ -n "$id" ] || fail "no saved chat of Turn$turn: $saved"
        step "the chat of Turn$turn opened again from chats.db"
        run_host --open-chat "$id" --chat-log
        [ "$(last_log)" = "$(printf '> Turn%s\n%s' "$turn" "$(answer $((first + turn - 1)) 500)")" ] ||
          fail "the chat of Turn$turn is not its answer whole: $(last_log | cut -c1-300)"
      done
      no_program_left
      echo "$name: ok"
      exit 0
      ;;
    held)
      held=$(echo "leave close open" | cut -d' ' -f$(((chat - 1) % 3 + 1)))
      set --
      if [ "$held" = open ]; then
        set -- --pane-type TurnA --pane-key Return --pane-wait-idle 120 --pane-press new_chat_button
      fi
      step "a long answer, the next message sent at idle, then at once the $held road"
      set -- "$@" --pane-type Turn1 --pane-key Return --pane-wait-idle 120 --pane-type Turn2 --pane-key Return
      case "$held" in
        leave) set -- "$@" --pane-press new_chat_button --pane-type Turn3 --pane-key Return \
                 --pane-wait-idle 120 ;;
        open) set -- "$@" --pane-press history_button --pane-press TurnA --pane-wait-chat "> TurnA" ;;
      esac
      run_host --harness opencode "$@" --chat-log
      gave_up
      no_drop
      run_host --chat-history
      id=$(echo "$out" | grep -F "| Turn1 |" | grep -oE '[0-9a-f]{15}' | head -1)
      [ -n "$id" ] || fail "no saved chat of Turn1: $out"
      step "the chat of Turn1 opened again from chats.db"
      run_host --open-chat "$id" --chat-log
      check_held "$(last_log)"
      first=$((first + turns))
      continue
      ;;
    starts)
      step "twenty chats, each left for a new one as soon as it is idle"
      mkdir -m 700 "$work/tmp"
      set --
      for turn in $(seq "$turns"); do
        set -- "$@" --pane-type "Turn$turn" --pane-key Return --pane-wait-idle 120 \
          --pane-press new_chat_button
      done
      export TMPDIR="$work/tmp"
      run_host --harness opencode "$@" --chat-history
      gave_up
      [ "$(echo "$out" | grep -c '| Turn[0-9]* |')" = "$turns" ] ||
        fail "not $turns chats saved: $(echo "$out" | grep '|' | head -3)"
      no_program_left
      left=$(find "$work/tmp" "$work/run" -mindepth 1 | head -5)
      [ -z "$left" ] || fail "the programs left $(find "$work/tmp" "$work/run" -mindepth 1 | wc -l) files: $left"
      echo "$name: ok"
      exit 0
      ;;
    stop_send)
      gap=$(echo "0 50 250" | cut -d' ' -f$(((chat - 1) % 3 + 1)))
      step "a long answer, the next message stopped as it shows, a third sent $gap ms after the stop"
      set --
      [ "$gap" = 0 ] || set -- --pane-linger "$gap"
      run_host --harness opencode --pane-type Turn1 --pane-key Return --pane-wait-idle 120 \
        --pane-type Turn2 --pane-key Return --pane-wait-chat "> Turn2" --pane-press composer_send_button \
        "$@" --pane-type Turn3 --pane-key Return --pane-wait-idle 120 \
        --pane-wait-chat "Answer three is short." --chat-log
      ;;
    close)
      step "a long answer, the host closed as soon as the chat is idle"
      run_host --harness opencode --pane-type Turn1 --pane-key Return --pane-wait-idle 120 --chat-log
      want=$(printf '> Turn1\n%s' "$(answer "$first" 500)")
      ;;
  esac
  gave_up
  no_drop
  if [ "$road" = stop ] || [ "$road" = stop_send ]; then
    check_stopped "$(last_log)" "the pane"
  elif [ "$road" != close ]; then
    [ "$(last_log)" = "$want" ] || fail "the pane's log is not the whole answers: $(last_log | cut -c1-300)"
  fi
  step "the chat opened again from chats.db"
  run_host --open-chat "" --chat-log
  if [ "$road" = stop ] || [ "$road" = stop_send ]; then
    check_stopped "$(last_log)" "the reopened chat"
  else
    [ "$(last_log)" = "$want" ] || fail "the reopened chat is not the whole answers: $(last_log | cut -c1-300)"
  fi
  first=$((first + turns))
done
no_program_left
echo "$name: ok"
