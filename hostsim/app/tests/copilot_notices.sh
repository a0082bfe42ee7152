#!/bin/sh
# What the pane says for a GitHub Copilot it cannot chat with, through hostsim_app --harness
# copilot: none on PATH, one too old for its protocol, one of a protocol it does not know. Each
# notice names the case and what to do, at once.
set -eu
work=$(mktemp -d /tmp/cpn-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/empty"
chat() {
  out=$(PATH="$1:/usr/bin:/bin" COPILOT_HOME="$work/home" CORVELLA_PEER_SCRIPT="$work/script.json" \
    "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/p-$2" \
    --harness copilot --chat "What is on slide 1?" --chat-wait 20 2>&1)
}
fail() { echo "$out"; echo "copilot_notices: $1" >&2; exit 1; }
echo '{}' >"$work/script.json"
chat "$work/empty" missing
echo "$out" | grep -q "^\[notice\].*GitHub Copilot isn't installed on this computer\. Install the Copilot CLI" \
  || fail "no notice for a missing program"
echo '{"protocolVersion":2}' >"$work/script.json"
chat "$PWD/tests/peers/copilot/bin" old
echo "$out" | grep -q "^\[notice\].*GitHub Copilot 1\.2\.3 is too old for Corvella: it doesn't speak protocol version 3\. Update the Copilot CLI" \
  || fail "no notice for a program too old"
echo '{"protocolVersion":4}' >"$work/script.json"
chat "$PWD/tests/peers/copilot/bin" new
echo "$out" | grep -q "^\[notice\].*GitHub Copilot 1\.2\.3 speaks protocol version 4, which this Corvella doesn't know" \
  || fail "no notice for an unknown protocol"
echo "copilot_notices: ok"
