#!/bin/sh
# New chat while OpenCode is still starting for the chat's first message, the OpenCode stand-in of
# tests/peers/opencode held at one point of its start (the case, below) until it is ended: the
# press never holds the pane's thread (as the host times each message it handles, at most 100 ms,
# the pane's next frame), nor does anything the pane takes while the harness let go ends its
# program, and the next message, in the new chat, is answered. Each point is met once: the second
# chat's start goes on plainly.
#   check     the program's check: "--version" never answers
#   prepare   the chat's preparation: "debug config" never answers
#   started   "acp" started but reading nothing of its input (it never sees its input end: it is
#             ended with its group once the grace for it has passed)
#   initialize  "acp" reading its input, its "initialize" never answered
#   session   its "session/new" never answered
#   program   held at "initialize" as above, the chat left by another program chosen in settings
#             (Claude Code), then OpenCode again, in place of New chat
set -eu
case="${1:?a case: check, prepare, started, initialize, session or program}"
name="opencode_held_start ($case)"
. hostsim/app/tests/opencode_stand_in.sh
case "$case" in
  check) at='--version' ;;
  prepare) at='debug config' ;;
  started) at=acp ;;
  initialize) at=initialize ;;
  session) at=session/new ;;
  program) at=initialize ;;
  *) echo "opencode_held_start: no case $case" >&2; exit 2 ;;
esac
cat > "$work/script.json" <<JSON
{"hold":{"at":"$at","file":"$work/held"},"turns":[[{"words":"Hello from OpenCode."}]]}
JSON
# The first message's program is held (the file it writes says so); New chat then (or another
# program), and the time for the program let go to be ended (its grace, 1 s, and more), then a
# message in the new chat, its answer awaited and then the turn's end (the words are shown before
# the prompt's result comes, and beside a busy machine the log could be read between the two).
if [ "$case" = program ]; then
  left='pane pick Claude Code/Default'
  set -- --pane-pick "Claude Code/Default" --pane-linger 1500 --pane-pick OpenCode/Default
else
  left='pane press new_chat_button'
  set -- --pane-press new_chat_button --pane-linger 1500
fi
host --pane-type Turn1 --pane-key Return --pane-wait-file "$work/held" "$@" \
  --pane-type Turn2 --pane-key Return --pane-wait-chat "Hello from OpenCode." --pane-wait-idle 60 \
  --pane-holds --chat-log
[ -z "$(gave_up)" ] || fail "a step gave up: $(gave_up)"
echo "$out" | grep -q '^hostsim: pane file never made' && fail "the stand-in was never held at $at"
# The press and the time after it, each message the pane was given and took.
holds=$(echo "$out" | grep -E "^hostsim: pane thread held .* by \"($left|pane linger 1500 ms)\"\$")
[ -n "$holds" ] || fail "no hold of the pane's thread was printed for \"$left\""
over=$(echo "$holds" | awk '{ if ($5 + 0 >= 100) print }' | head -1)
[ -z "$over" ] || fail "the chat left while OpenCode was held at $at held the pane: ${over#hostsim: }"
shown=$(last_log)
[ "$shown" = "$(printf '> Turn2\nHello from OpenCode.')" ] ||
  fail "the new chat does not show its message answered alone: $shown"
if pgrep -f "$work/[l]og" >/dev/null; then fail "an agent is left"; fi
echo "$name: ok ($(echo "$holds" | awk '{ if ($5 + 0 > m) m = $5 + 0 } END { print m }') ms at most)"
