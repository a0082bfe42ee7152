# Sourced (sh, after `set -eu`, from the project root) by the chats on the OpenCode stand-in of
# tests/peers/opencode: a short private work folder $work (removed at exit) holding the runtime
# folder the tools' pipe lives under (a socket's path is short), and the host on it.
#   name=...        what the script's lines of failure begin with
#   host ARGS...    one run of hostsim_app ($HOSTSIM_APP) on the sample deck with the pane and
#                   --harness opencode, the stand-in first on PATH, its log in $work/log and its
#                   script $work/script.json, the profile $work/p: the output in $out, the exit
#                   status in $host_status
#   last_log        the output's lines after its last "ChatLog ->", but the host's own lines
#   gave_up         the first line of the output that says a pane step gave up, or nothing
#   fail WHAT       the output and the stand-in's log, then "$name: WHAT", and the script ends
work=$(mktemp -d /tmp/oc-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -m 700 "$work/run"
export XDG_RUNTIME_DIR="$work/run"
out=
host_status=0
host() {
  host_status=0
  out=$(PATH="$PWD/tests/peers/opencode/bin:$PATH" \
    CORVELLA_PEER_LOG="$work/log" CORVELLA_PEER_SCRIPT="$work/script.json" \
    "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/p" \
    --harness opencode "$@" 2>&1) || host_status=$?
}
last_log() {
  echo "$out" | awk '/ChatLog ->/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
    | grep -v '^hostsim:' | grep -v '^$' | grep -v '^idle$'
}
gave_up() { echo "$out" | grep -E '^hostsim: pane chat (still busy|never showed)' | head -1; }
fail() {
  echo "$out"
  cut -c1-2000 "$work/log" 2>/dev/null || true
  echo "$name: $1" >&2
  exit 1
}
