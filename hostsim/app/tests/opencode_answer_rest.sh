#!/bin/sh
# Chats on the OpenCode stand-in whose answers' last chunks come a second after the prompt's
# result (as OpenCode 1.1.53 to 1.3.x write them; CASE "named": naming their messages, as 1.14
# does), on each road that may cut them off: CASE "stop" and "named" send the next message as
# soon as the chat is idle and stop it before its prompt is written, then send a third; "close"
# ends the host as soon as the chat is idle ("streaming": while the rest still comes, a chunk
# every 50 ms for 4 s, as OpenCode 1.14 writes it); "all_late" names its messages and writes all
# of each answer after the prompt's result, as OpenCode 1.14 does when its stream lags a turn
# behind, the next messages sent at idle ("fallback": the same while the stored text can't be
# read back, as on a machine too loaded for the read to answer in time); "long" is a chat whose stored session is longer than
# a pipe takes at once (64 KiB); "stop_send" sends the third right after the stop, before the
# stopped message's end is taken. "leave" lets each chat go as soon as it is idle, by New chat
# and then by opening the first from the drawer ("leave_streaming": a second after, its rest
# still coming, as OpenCode 1.14 writes it). "fallback_later" and "fallback_leave" can't read the
# stored text back either, and the first answer's last chunk, named, comes only after the next
# answers (one that showed nothing, then one written whole after its result) have ended;
# "fallback_leave" presses New chat as soon as the second is idle, so that the chunk comes while
# the first chat is no longer shown, and then opens the first from the drawer. "held_<road>_<timing>"
# sends the next message as soon as the chat is idle (held behind the rest) and then, at once,
# presses New chat ("leave"), ends the host ("close") or opens another chat from the drawer
# ("open"), the rest written as 1.1.53 and 1.2.27 write it ("unnamed": a second after the result),
# as 1.14.34 does ("named": its message named, in chunks for 2.5 s) or whole before the result as
# 1.19.5 does ("whole": the next message's prompt written, its answer running until the road).
# "back_<timing>" presses New chat at idle, its rest still coming, then at once opens that chat
# from the drawer: the chat shown is the chat stored. "new_after_pick" opens a chat from the
# drawer and presses New chat at once, while the drawer still slides out, then sends a message:
# it goes into a new chat, not the one picked. Every answer is whole under its own message,
# in the pane and once the chat is opened again from chats.db, each message stored once, and the
# log drops nothing.
set -eu
case_name=$1
name="opencode_answer_rest $case_name"
. hostsim/app/tests/opencode_stand_in.sh
step() { echo "$name: $1"; }
# A long answer's words: "w<n> " for n of $2 to $3.
words() { seq "$1" "$2" | sed 's/^/w/' | tr '\n' ' '; }
named=false
[ "$case_name" = named ] && named=true
case "$case_name" in
  stop|named|close|stop_send|leave)
    cat > "$work/script.json" <<JSON
{"message_ids":$named,
 "turns":[[{"words":"Slide 1 "},{"late":"says Sales.","after_ms":1000}],
          [{"words":"Slide 3."}]]}
JSON
    ;;
  all_late|fallback)
    node -e '
const turn = (n) => [{ late: "Answer " + n + " ", after_ms: 400 }, ...Array.from({ length: 30 }, (_, k) => ({ late: "w" + (k + 1) + " ", after_ms: 20 })), { late: "ends T" + n + ".", after_ms: 20 }];
require("node:fs").writeFileSync(process.argv[1], JSON.stringify({ message_ids: true, export_fails: process.argv[2] === "fallback", turns: [turn(1), turn(2), turn(3)] }));
' "$work/script.json" "$case_name"
    ;;
  fallback_later|fallback_leave)
    # The stand-in writes its updates in order, as OpenCode does: the first answer's tail (7 s
    # after its last chunk, 5 s on the leave road) holds the third's chunks behind it.
    node -e '
const tail = process.argv[2] === "fallback_leave" ? 5000 : 7000;
const first = [{ words: "Answer 1 " }, ...[1, 2, 3].map((k) => ({ late: "w" + k + " ", after_ms: k === 1 ? 300 : 20 })), { late: "ends T1.", after_ms: tail }];
const third = [{ late: "Answer 3 ", after_ms: 400 }, ...[1, 2, 3].map((k) => ({ late: "w" + k + " ", after_ms: 20 })), { late: "ends T3.", after_ms: 20 }];
require("node:fs").writeFileSync(process.argv[1], JSON.stringify({ message_ids: true, export_fails: true, turns: [first, [], third] }));
' "$work/script.json" "$case_name"
    ;;
  streaming|leave_streaming|leave_streaming_unnamed)
    # "leave_streaming_unnamed": the same rest in chunks that name no message (1.1.53 to 1.3.x).
    named=true
    [ "$case_name" = leave_streaming_unnamed ] && named=false
    node -e '
const late = Array.from({ length: 80 }, (_, k) => ({ late: "w" + (k + 1) + " ", after_ms: k === 0 ? 300 : 50 }));
require("node:fs").writeFileSync(process.argv[1], JSON.stringify({ message_ids: process.argv[2] === "true", turns: [[{ words: "Slide 1 " }, ...late]] }));
' "$work/script.json" "$named"
    ;;
  long)
    # Each answer about 40 KB, its last words late: the second's stored session is past 64 KiB.
    node -e '
const words = (from, to) => Array.from({ length: to - from + 1 }, (_, k) => "w" + (from + k) + " ").join("");
const turn = (n) => [{ words: "Answer " + n + " " + words(1, 6000) }, { late: "ends T" + n + ".", after_ms: 800 }];
require("node:fs").writeFileSync(process.argv[1], JSON.stringify({ turns: [turn(1), turn(2), turn(3), turn(4)] }));
' "$work/script.json"
    ;;
  held_*|back_*)
    timing=${case_name##*_}
    node -e '
const timing = process.argv[2];
const rest = timing === "named"
  ? [{ words: "Slide 1 " }, ...Array.from({ length: 50 }, (_, k) => ({ late: "w" + (k + 1) + " ", after_ms: k === 0 ? 300 : 45 }))]
  : timing === "unnamed" ? [{ words: "Slide 1 " }, { late: "says Sales.", after_ms: 1000 }]
  : [{ words: "Slide 1 says Sales." }];
const second = [{ words: "Answer 2 so far " }, { until_cancel: true }];
require("node:fs").writeFileSync(process.argv[1], JSON.stringify({ message_ids: timing === "named", turns: [rest, second] }));
' "$work/script.json" "$timing"
    ;;
  new_after_pick)
    echo '{"turns":[[{"words":"Slide 1 says Sales."}]]}' >"$work/script.json"
    ;;
  *) echo "opencode_answer_rest: no case $case_name" >&2; exit 2 ;;
esac

case "$case_name" in
  new_after_pick)
    step "Turn1, New chat, Turn2, Turn1 from the drawer, New chat at once, Turn3"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 --pane-press new_chat_button \
      --pane-type Turn2 --pane-key Return --pane-wait-idle 60 \
      --pane-press history_button --pane-press Turn1 --pane-wait-chat "> Turn1" \
      --pane-press new_chat_button --pane-type Turn3 --pane-key Return --pane-wait-idle 60 --chat-log
    [ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
    [ "$(last_log)" = "$(printf '> Turn3\nSlide 1 says Sales.')" ] ||
      fail "the chat shown after New chat is not a new chat of Turn3: $(last_log | cut -c1-400)"
    host --chat-history
    saved=$out
    for turn in Turn1 Turn2 Turn3; do
      id=$(echo "$saved" | grep -F "| $turn |" | grep -oE '[0-9a-f]{15}' | head -1)
      [ -n "$id" ] || fail "no saved chat of $turn: $saved"
      host --open-chat "$id" --chat-log
      [ "$(last_log)" = "$(printf '> %s\nSlide 1 says Sales.' "$turn")" ] ||
        fail "the chat of $turn is not its message once: $(last_log | cut -c1-400)"
    done
    step ok
    exit 0
    ;;
  back_*)
    # New chat at idle while the rest still comes, then at once the chat back from the drawer:
    # the pane shows the chat as stored, its answer whole.
    if [ "$timing" = named ]; then
      answer=$(printf 'Slide 1 %s' "$(seq 50 | sed 's/^/w/' | tr '\n' ' ' | sed 's/ $//')")
    else
      answer='Slide 1 says Sales.'
    fi
    step "Turn1, New chat at idle, then at once Turn1 from the drawer"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 --pane-press new_chat_button \
      --pane-press history_button --pane-press Turn1 --pane-wait-chat "> Turn1" --chat-log
    [ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
    [ "$(last_log)" = "$(printf '> Turn1\n%s' "$answer")" ] ||
      fail "the chat shown is not the chat stored: $(last_log | cut -c1-400)"
    step ok
    exit 0
    ;;
  held_*)
    road=${case_name#held_}
    road=${road%_*}
    if [ "$timing" = named ]; then
      answer=$(printf 'Slide 1 %s' "$(seq 50 | sed 's/^/w/' | tr '\n' ' ' | sed 's/ $//')")
    else
      answer='Slide 1 says Sales.'
    fi
    # The next message held behind the rest; on 1.19.5's timing its prompt is written, and the
    # road comes once its first words show.
    shown=
    second=Stopped.
    if [ "$timing" = whole ]; then
      shown="--pane-wait-chat Answer"
      second=$(printf 'Answer 2 so far\nStopped.')
    fi
    set --
    if [ "$road" = open ]; then
      step "TurnA, New chat at idle, then Turn1 and Turn2 held behind its rest, TurnA from the drawer"
      set -- --pane-type TurnA --pane-key Return --pane-wait-idle 60 --pane-press new_chat_button
    else
      step "Turn1, Turn2 sent at idle held behind its rest, then the $road road"
    fi
    set -- "$@" --pane-type Turn1 --pane-key Return --pane-wait-idle 60 --pane-type Turn2 --pane-key Return
    # shellcheck disable=SC2086
    set -- "$@" $shown
    case "$road" in
      # The press comes back at once: the pane tells it finishes the last answer, and the new
      # chat's composer takes the next message meanwhile.
      leave)
        set -- "$@" --pane-press new_chat_button
        [ "$timing" = whole ] || set -- "$@" --pane-wait-chat "Finishing the last answer"
        set -- "$@" --pane-type Turn3 --pane-key Return --pane-wait-idle 60 ;;
      open) set -- "$@" --pane-press history_button --pane-press TurnA --pane-wait-chat "> TurnA" ;;
    esac
    host "$@" --chat-log
    [ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
    if grep -q 'request.*Turn2' "$work/log" && [ "$timing" != whole ]; then
      fail "the held message's prompt was written"
    fi
    host --chat-history
    saved=$out
    id=$(echo "$saved" | grep -F "| Turn1 |" | grep -oE '[0-9a-f]{15}' | head -1)
    [ -n "$id" ] || fail "no saved chat of Turn1: $saved"
    step "the chat of Turn1 opened again from chats.db"
    host --open-chat "$id" --chat-log
    want=$(printf '> Turn1\n%s\n> Turn2\n%s' "$answer" "$second")
    [ "$(last_log)" = "$want" ] ||
      fail "the chat of Turn1 is not its answer whole and Turn2 once: $(last_log | cut -c1-400)"
    if [ "$road" = leave ]; then
      id=$(echo "$saved" | grep -F "| Turn3 |" | grep -oE '[0-9a-f]{15}' | head -1)
      [ -n "$id" ] || fail "no saved chat of Turn3: $saved"
      host --open-chat "$id" --chat-log
      [ "$(last_log)" = "$(printf '> Turn3\n%s' "$answer")" ] ||
        fail "the chat of Turn3 is not its own answer: $(last_log | cut -c1-400)"
    fi
    if grep -qE 'dropped|could not be read back' "$work/p/AppData/Local/Corvella/addin.log"; then
      fail "the log dropped words"
    fi
    step ok
    exit 0
    ;;
  stop|named)
    step "Turn1 at idle, Turn2 stopped before its prompt, then Turn3"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn2 --pane-key Return --pane-wait-chat "> Turn2" --pane-press composer_send_button \
      --pane-wait-idle 60 --pane-type Turn3 --pane-key Return --pane-wait-idle 60 \
      --pane-wait-chat "Slide 3." --chat-log
    want=$(printf '> Turn1\nSlide 1 says Sales.\n> Turn2\nStopped.\n> Turn3\nSlide 3.')
    if grep -q 'Turn2' "$work/log"; then fail "the stopped message's prompt was written"; fi
    ;;
  stop_send)
    step "Turn1 at idle, Turn2 stopped as soon as it is sent, Turn3 sent right after the stop"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn2 --pane-key Return --pane-press composer_send_button \
      --pane-type Turn3 --pane-key Return --pane-wait-idle 60 --pane-wait-chat "Slide 3." --chat-log
    want=$(printf '> Turn1\nSlide 1 says Sales.\n> Turn2\nStopped.\n> Turn3\nSlide 3.')
    if grep -q 'Turn2' "$work/log"; then fail "the stopped message's prompt was written"; fi
    ;;
  leave|leave_streaming|leave_streaming_unnamed)
    # The rest is still coming at idle ("leave") or a second after it (its 20th late chunk shown).
    rest=
    [ "$case_name" != leave ] && rest=w20
    left() { if [ -n "$rest" ]; then echo --pane-wait-chat; echo "$rest"; fi; }
    step "Turn0, New chat at idle${rest:+ once $rest shows}; Turn1, Turn0 opened from the drawer"
    # shellcheck disable=SC2046
    host --pane-type Turn0 --pane-key Return --pane-wait-idle 60 $(left) \
      --pane-press new_chat_button --pane-type Turn1 --pane-key Return --pane-wait-idle 60 $(left) \
      --pane-press history_button --pane-press Turn0 --pane-wait-chat "> Turn0" --chat-log
    if [ -n "$rest" ]; then
      answer=$(printf 'Slide 1 %s' "$(seq 80 | sed 's/^/w/' | tr '\n' ' ' | sed 's/ $//')")
    else
      answer='Slide 1 says Sales.'
    fi
    [ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
    host --chat-history
    saved=$out
    for turn in Turn0 Turn1; do
      id=$(echo "$saved" | grep -F "| $turn |" | grep -oE '[0-9a-f]{15}' | head -1)
      [ -n "$id" ] || fail "no saved chat of $turn"
      step "the chat of $turn opened again from chats.db"
      host --open-chat "$id" --chat-log
      [ "$(last_log)" = "$(printf '> %s\n%s' "$turn" "$answer")" ] ||
        fail "the chat of $turn is not its answer whole: $(last_log | cut -c1-400)"
    done
    if grep -qE 'dropped|could not be read back' "$work/p/AppData/Local/Corvella/addin.log"; then
      fail "the log dropped words"
    fi
    step ok
    exit 0
    ;;
  fallback_later)
    step "Turn1, Turn2 and Turn3 at idle, Turn1's last chunk after Turn3's result"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn2 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn3 --pane-key Return --pane-wait-idle 60 --pane-wait-chat "ends T1." \
      --pane-wait-chat "ends T3." --chat-log
    want=$(printf '> Turn1\nAnswer 1 w1 w2 w3 ends T1.\n> Turn2\n> Turn3\nAnswer 3 w1 w2 w3 ends T3.')
    if ! grep -q 'ends T1.' "$work/log" || ! grep -q 'request.*Turn3' "$work/log"; then
      fail "the stand-in never wrote Turn1's last chunk or Turn3's prompt"
    fi
    ;;
  fallback_leave)
    step "Turn1 and Turn2 at idle, New chat at idle before Turn1's last chunk; Turn1 opened again"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn2 --pane-key Return --pane-wait-idle 60 --pane-press new_chat_button \
      --pane-press history_button --pane-press Turn1 --pane-wait-chat "> Turn1" --chat-log
    want=$(printf '> Turn1\nAnswer 1 w1 w2 w3 ends T1.\n> Turn2')
    ;;
  all_late|fallback)
    step "three answers written after their prompts' results, each next message sent at idle"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn2 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn3 --pane-key Return --pane-wait-idle 60 --pane-wait-chat "ends T3." --chat-log
    answer() { printf 'Answer %s %sends T%s.' "$1" "$(words 1 30)" "$1"; }
    want=$(printf '> Turn1\n%s\n> Turn2\n%s\n> Turn3\n%s' "$(answer 1)" "$(answer 2)" "$(answer 3)")
    ;;
  streaming)
    step "Turn1, the host closed as soon as the chat is idle, its rest still coming"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 --chat-log
    want=$(printf '> Turn1\nSlide 1 %s' "$(seq 80 | sed 's/^/w/' | tr '\n' ' ' | sed 's/ $//')")
    ;;
  close)
    step "Turn1, the host closed as soon as the chat is idle"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 --chat-log
    want=$(printf '> Turn1\nSlide 1 says Sales.')
    ;;
  long)
    step "four long answers, each next message sent at idle"
    host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn2 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn3 --pane-key Return --pane-wait-idle 60 \
      --pane-type Turn4 --pane-key Return --pane-wait-idle 60 --pane-wait-chat "ends T4." --chat-log
    answer() { printf 'Answer %s %sends T%s.' "$1" "$(words 1 6000)" "$1"; }
    want=$(printf '> Turn1\n%s\n> Turn2\n%s\n> Turn3\n%s\n> Turn4\n%s' "$(answer 1)" "$(answer 2)" \
      "$(answer 3)" "$(answer 4)")
    ;;
esac
[ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
if [ "$case_name" != close ] && [ "$case_name" != streaming ]; then
  [ "$(last_log)" = "$want" ] || fail "the pane's log is not every answer whole: $(last_log | cut -c1-400)"
fi
log_file=$work/p/AppData/Local/Corvella/addin.log
[ -f "$log_file" ] || fail "no add-in log"
dropped='dropped|could not be read back'
# The fall-back's stored text can't be read, by design: only a dropped word fails it.
case "$case_name" in fallback*) dropped='dropped' ;; esac
if grep -qE "$dropped" "$log_file"; then
  fail "the log dropped words: $(grep -E "$dropped" "$log_file" | head -3)"
fi
step "the chat opened again from chats.db"
host --open-chat "" --chat-log
[ "$(last_log)" = "$want" ] || fail "the reopened chat is not every answer whole: $(last_log | cut -c1-400)"
step ok
