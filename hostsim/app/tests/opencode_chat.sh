#!/bin/sh
# One chat turn on OpenCode through hostsim_app --harness opencode, with the OpenCode stand-in of
# tests/peers/opencode on PATH: the stand-in calls corvella_get_slide through the relay, the add-in
# reads the deck and answers it, and the chat log shows the tool line and the answer. The chat's
# folder holds the project configuration with the user's other server switched off.
set -eu
name=opencode_chat
. hostsim/app/tests/opencode_stand_in.sh
cat > "$work/script.json" <<'JSON'
{"turns":[[{"words":"Let me look. "},{"tool":"get_slide","arguments":{"slide":1}},{"words":"Slide 1 says Quarterly review."}]]}
JSON
host --chat "What is on slide 1?"
[ "$host_status" = 0 ] || fail "the host ended with $host_status"
echo "$out" | grep -q '^\[tool\] Read slide 1$' || fail "no tool line"
echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer"
grep -q '^tool reply .*Quarterly review' "$work/log" || fail "the tool did not read the deck"
grep -q '^argv \["acp"\]$' "$work/log" || fail "not started as acp"
grep -q 'set_config_option.*"value":"corvella".*"configId":"mode"' "$work/log" || fail "no corvella mode"
grep -q '^settings .*"mcp":{"notes":{"enabled":false},"search":{"enabled":false}}' "$work/log" \
  || fail "the user's servers are not switched off"
if pgrep -f "$work/[l]og" >/dev/null; then fail "an agent is left"; fi
echo "opencode_chat: ok"
