#!/bin/sh
# One chat turn on Codex through hostsim_app --harness codex, with the Codex stand-in of
# tests/peers/codex on PATH: the stand-in asks for slide 1 as a dynamic tool call, the add-in reads
# the deck and answers it, and the chat log shows the tool line and the answer.
set -eu
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/script.json" <<'JSON'
{"turns":[[{"words":"Let me look. "},{"tool":"get_slide","arguments":{"slide":1}},{"words":"Slide 1 says Quarterly review."}]]}
JSON
out=$(PATH="$PWD/tests/peers/codex/bin:$PATH" CODEX_HOME="$work/codex-home" \
  CORVELLA_PEER_LOG="$work/log" CORVELLA_PEER_SCRIPT="$work/script.json" \
  "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/profile" \
  --harness codex --chat "What is on slide 1?" 2>&1)
fail() { echo "$out"; echo "codex_chat: $1" >&2; exit 1; }
echo "$out" | grep -q '^\[tool\] Read slide 1$' || fail "no tool line"
echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer"
grep -q '^tool reply .*Quarterly review' "$work/log" || fail "the tool did not read the deck"
grep -q '"method":"thread/start"' "$work/log" || fail "no thread"
if pgrep -f "$work/[l]og" >/dev/null; then fail "an app server is left"; fi
echo "codex_chat: ok"
