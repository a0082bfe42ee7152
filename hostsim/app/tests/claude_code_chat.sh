#!/bin/sh
# One chat turn on Claude Code through hostsim_app --harness claude-code, with the claude peer of
# tests/peers/claude-code on PATH: the peer reads slide 1 through the add-in's tool server and
# answers; the chat log shows the tool line and the answer, and the settings hold the choice.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/log"
cat > "$work/script.json" <<'JSON'
[[{"words":"Let me look. "},{"tool":"get_slide","arguments":{"slide":1}},{"words":"Slide 1 says Quarterly review."}]]
JSON
out=$(PATH="$PWD/tests/peers/claude-code/bin:$PATH" CORVELLA_PEERS_DIR="$PWD/tests/peers" \
  CORVELLA_PEER_LOG="$work/log" CORVELLA_PEER_SCRIPT="$work/script.json" \
  "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/profile" \
  --harness claude-code --chat "What is on slide 1?" 2>&1)
fail() { echo "$out"; echo "claude_code_chat: $1" >&2; exit 1; }
echo "$out" | grep -q '^\[tool\] Read slide 1$' || fail "no tool line"
echo "$out" | grep -q '^Slide 1 says Quarterly review\.$' || fail "no answer"
grep -q 'Quarterly review' "$work/log/claude-tool-results.jsonl" || fail "the tool did not read the deck"
grep -q '"developer": true' "$work/profile/AppData/Roaming/Corvella/settings.json" || fail "no developer setting"
[ "$(stat -c %a "$work/profile/AppData/Roaming/Corvella/settings.json")" = 600 ] || fail "settings not private"
echo "claude_code_chat: ok"
