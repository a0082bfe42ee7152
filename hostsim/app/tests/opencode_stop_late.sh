#!/bin/sh
# A chat on the OpenCode stand-in whose answer is stopped, the stopped prompt's result followed by
# a last chunk of that answer (as OpenCode 1.1.53 to 1.3.x write them, here naming its message):
# the chunk never starts the next answer, in the pane and in the chat opened again from chats.db.
set -eu
name=opencode_stop_late
. hostsim/app/tests/opencode_stand_in.sh
cat > "$work/script.json" <<'JSON'
{"message_ids":true,
 "turns":[[{"words":"Slide 1 "},{"until_cancel":true},{"late":"says Sales.","after_ms":10}],
          [{"pause_ms":300},{"words":"Slide 2 says Costs."}]]}
JSON
# The first message's answer shows its first words and waits for the stop; it is stopped with the
# composer's button, and the second is sent once the first is idle (its answer a moment later: a
# chunk of the first that came late reaches the add-in during the second).
host --pane-type Turn1 --pane-key Return --pane-wait-chat "Slide 1" --pane-press composer_send_button \
  --pane-wait-idle 60 --pane-type Turn2 --pane-key Return --pane-wait-idle 60 --chat-log
[ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
grep -q '^cancel ' "$work/log" || fail "the first answer was not stopped"
grep -q '^late "says Sales."' "$work/log" || fail "the stand-in wrote no late chunk"
second=$(last_log | sed -n '/^> Turn2$/,$p')
[ "$second" = "$(printf '> Turn2\nSlide 2 says Costs.')" ] \
  || fail "the second answer is not its own: $(last_log)"
# The chat opened again from chats.db holds the same.
host --open-chat "" --chat-log
reopened=$(last_log | sed -n '/^> Turn2$/,$p')
[ "$reopened" = "$(printf '> Turn2\nSlide 2 says Costs.')" ] \
  || fail "the reopened second answer is not its own: $(last_log)"
last_log | grep -q '^> Turn1$' || fail "the reopened chat lost its first message: $(last_log)"
echo "opencode_stop_late: ok"
