#!/bin/sh
# A chat on the OpenCode stand-in while the program closes the pane control and activates it
# again (its pane window destroyed and built anew): after the answer ended, and while it streams
# (once, and 20 times in a row): the new window shows the chat as chats.db holds it, the running
# answer as one message under the user's, and the next message goes on in that chat.
set -eu
name=pane_reactivate
. hostsim/app/tests/opencode_stand_in.sh
host_ends_well() {
  host "$@"
  [ "$host_status" = 0 ] || fail "the host failed at: $(echo "$out" | grep '^hostsim: pane' | tail -1)"
}
cat > "$work/script.json" <<'JSON'
{"turns":[[{"words":"Slide 1 "},{"words":"holds the "},{"pause_ms":400},{"words":"review; "},
           {"pause_ms":400},{"words":"slide 2 the costs."}]]}
JSON
one=$(printf '> Turn1\nSlide 1 holds the review; slide 2 the costs.')
two=$(printf '%s\n> Turn2\nSlide 1 holds the review; slide 2 the costs.' "$one")
for times in 1 20; do
  name="pane_reactivate (while the answer streams, $times times)"
  rm -rf "$work/p"
  host_ends_well --pane-type Turn1 --pane-key Return --pane-wait-chat "holds the" \
    --pane-reactivate "$times" --pane-wait-idle 60 --chat-log
  [ "$(last_log)" = "$one" ] || fail "the new pane shows another chat: $(last_log)"
  host_ends_well --open-chat "" --chat-log
  [ "$(last_log)" = "$one" ] || fail "the chat reopened from chats.db differs: $(last_log)"
done
name="pane_reactivate (after the answer ended)"
rm -rf "$work/p"
host_ends_well --pane-type Turn1 --pane-key Return --pane-wait-idle 60 --pane-reactivate 1 \
  --pane-type Turn2 --pane-key Return --pane-wait-idle 60 --chat-log
[ "$(last_log)" = "$two" ] || fail "the new pane doesn't go on in the chat: $(last_log)"
host_ends_well --open-chat "" --chat-log
[ "$(last_log)" = "$two" ] || fail "the chat reopened from chats.db differs: $(last_log)"
echo "pane_reactivate: ok"
