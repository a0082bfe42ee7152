#!/bin/sh
# A stand-in of tests/peers follows the published program: one chat turn of hostsim_app on the
# stand-in (words, get_slide, words), recorded through tests/peers/transcripts/tap.mjs, is checked
# against the recorded turn of the published program (tests/peers/transcripts/NAME.jsonl, written
# by NAME_chat.sh with RECORD_TRANSCRIPT set) by shape-check.mjs.
#
#   standin_follows.sh copilot | codex | opencode | claude_code
name="standin_follows_$1"
. hostsim/app/tests/real/common.sh
steps='[{"words":"Let me look. "},{"tool":"get_slide","arguments":{"slide":1}},{"words":"Slide 1 says Quarterly review."}]'
mkdir -p "$work/log"
case "$1" in
  copilot)
    real_program copilot "$peers/copilot/bin/copilot"
    echo "{\"turns\":[$steps]}" >"$work/script.json"
    export COPILOT_HOME="$work/copilot-home" harness=copilot
    # What the recorded turn did not do: a stop's abort.
    unrecorded="--unrecorded abort" ;;
  codex)
    real_program codex "$peers/codex/bin/codex"
    echo "{\"turns\":[$steps]}" >"$work/script.json"
    export CODEX_HOME="$work/codex-home" harness=codex
    unrecorded= ;;
  opencode)
    real_program opencode "$peers/opencode/bin/opencode"
    echo "{\"turns\":[$steps]}" >"$work/script.json"
    mkdir -m 700 "$work/run"
    export XDG_RUNTIME_DIR="$work/run" harness=opencode
    unrecorded= ;;
  claude_code)
    real_program claude "$peers/claude-code/bin/claude"
    echo "[$steps]" >"$work/script.json"
    export CORVELLA_PEERS_DIR="$peers" harness=claude-code
    unrecorded= ;;
  *) echo "no stand-in named $1" >&2; exit 2 ;;
esac
export CORVELLA_PEER_LOG="$work/log" CORVELLA_PEER_SCRIPT="$work/script.json"
[ "$1" = claude_code ] || export CORVELLA_PEER_LOG="$work/log/peer.log"
run_chat "$harness" "What is on slide 1?"
echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer"
# shellcheck disable=SC2086
node "$peers/transcripts/shape-check.mjs" "$peers/transcripts/$1.jsonl" "$(chat_transcript)" \
  $unrecorded || fail "the stand-in speaks otherwise than the published program"
echo "$name: ok"
