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
# A missing peer (node, or an npm package the stand-in loads) fails the script at once, naming it.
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
# The stand-in runs on node with the peers' npm packages: where one is missing the test says which
# (scripts/setup installs them) before any run could fail for it.
peers=${CORVELLA_PEERS_DIR:-$PWD/tests/peers}
command -v node >/dev/null 2>&1 ||
  fail "the OpenCode stand-in can't run: node isn't installed (scripts/setup installs it)"
for package in @agentclientprotocol/sdk @modelcontextprotocol/sdk; do
  [ -e "$peers/node_modules/$package/package.json" ] ||
    fail "the OpenCode stand-in can't run: the npm package $package is missing from $peers/node_modules (scripts/setup installs it)"
done
