#!/bin/sh
# Chats on the OpenCode stand-in whose answers' last chunks come 200 ms, 400 ms and 1 s after the
# prompt's result (as OpenCode 1.1.53 to 1.3.x write them), the next message sent as soon as the
# chat is idle (its chunks naming their messages or, as those releases write them, naming none)
# or once the late words are shown: each answer is whole under its own message, in the pane and
# in the chat opened again from chats.db.
set -eu
name=opencode_late_words
. hostsim/app/tests/opencode_stand_in.sh
# One run of the host that must end well.
host_ends_well() {
  host "$@"
  [ "$host_status" = 0 ] || fail "the host failed at: $(echo "$out" | grep '^hostsim: pane chat' | tail -1)"
}
want=$(printf '> Turn1\nAnswer 1 says the review is on slide 1.\n> Turn2\nAnswer 2 says the costs are on slide 2.')
for late in 200 400 1000; do
  for next in at-once-named at-once after-the-late-words; do
    name="opencode_late_words ($late ms late, next message $next)"
    rm -rf "$work/p" "$work/log"
    ids=false
    wait_first=
    case "$next" in
      at-once-named) ids=true ;;
      after-the-late-words) wait_first=yes ;;
    esac
    cat > "$work/script.json" <<JSON
{"message_ids":$ids,
 "turns":[[{"words":"Answer 1 says "},{"late":"the review is on slide 1.","after_ms":$late}],
          [{"pause_ms":1200},{"words":"Answer 2 says "},{"late":"the costs are on slide 2.","after_ms":$late}]]}
JSON
    # shellcheck disable=SC2086
    host_ends_well --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
      ${wait_first:+--pane-wait-chat} ${wait_first:+"the review is on slide 1."} \
      --pane-type Turn2 --pane-key Return --pane-wait-idle 60 \
      --pane-wait-chat "the costs are on slide 2." --chat-log
    # (Chunks that name their message may come after the answer is shown whole from the stored
    # text: the second one's then need not be written before the host ends.)
    written=$(grep -c '^late ' "$work/log" || true)
    if [ "$ids" = true ]; then
      [ "$written" -ge 1 ] || fail "the stand-in wrote no late chunk"
    else
      [ "$written" = 2 ] || fail "the stand-in did not write both late chunks"
    fi
    [ "$(last_log)" = "$want" ] || fail "the pane's answers are not whole in their turns: $(last_log)"
    host_ends_well --open-chat "" --chat-log
    [ "$(last_log)" = "$want" ] || fail "the reopened answers are not whole in their turns: $(last_log)"
  done
done
echo "opencode_late_words: ok"
