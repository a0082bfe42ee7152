#!/bin/sh
# One chat turn on GitHub Copilot through hostsim_app --harness copilot, with the Copilot stand-in
# of tests/peers/copilot on PATH: the stand-in calls get_slide as a client tool, the add-in reads
# the deck and answers it, and the chat log shows the tool line and the answer.
set -eu
work=$(mktemp -d /tmp/cp-XXXXXX)
trap 'rm -rf "$work"' EXIT
cat > "$work/script.json" <<'JSON'
{"turns":[[{"words":"Let me look. "},{"tool":"get_slide","arguments":{"slide":1}},{"words":"Slide 1 says Quarterly review."}]]}
JSON
out=$(PATH="$PWD/tests/peers/copilot/bin:$PATH" COPILOT_HOME="$work/home" \
  CORVELLA_PEER_LOG="$work/log" CORVELLA_PEER_SCRIPT="$work/script.json" \
  "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/p" \
  --harness copilot --chat "What is on slide 1?" 2>&1)
fail() { echo "$out"; cat "$work/log" 2>/dev/null; echo "copilot_chat: $1" >&2; exit 1; }
echo "$out" | grep -q '^\[tool\] Read slide 1$' || fail "no tool line"
echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer"
grep -q '^tool reply .*Quarterly review' "$work/log" || fail "the tool did not read the deck"
grep -q '"method":"session.create"' "$work/log" || fail "no session"
if pgrep -f "$work/[l]og" >/dev/null; then fail "a Copilot program is left"; fi
echo "copilot_chat: ok"
