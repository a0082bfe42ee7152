#!/bin/sh
# A chat on harness $1 (claude-code, codex or opencode) whose program answers "--version" slowly
# (3 s) or never: a stop pressed while the chat waits for the program's check shows "Stopped."
# at once, and once the host has gone no program of the check and no corvella-check-* folder is
# left; neither is one after a host that exits while the check hangs, nor after a host that is
# killed while it hangs.
set -eu
harness=$1
case "$harness" in
  claude-code) program=claude version=2.1.358 ;;
  codex) program=codex version="codex-cli 0.177.3" ;;
  opencode) program=opencode version=1.19.5 ;;
  *) echo "check_stops: unknown harness $harness" >&2; exit 2 ;;
esac
work=$(mktemp -d /tmp/check-stops-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
name="check_stops ($harness)"
out=

# The program: "--version" after $CHECK_DELAY seconds ("hang": never); anything else hangs too.
cat > "$work/bin/$program" <<EOF
#!/bin/sh
if [ "\$1" = --version ]; then
  if [ "\$CHECK_DELAY" = hang ]; then exec sleep 600; fi
  sleep "\$CHECK_DELAY"
  echo "$version"
  exit 0
fi
exec sleep 600
EOF
chmod +x "$work/bin/$program"

fail() { echo "$out"; echo "$name: $1" >&2; exit 1; }

# The processes that run in a folder of the test (the check's own folder is under $work/tmp).
left_in_work() {
  for proc in /proc/[0-9]*; do
    case "$(readlink "$proc/cwd" 2>/dev/null || true)" in
      "$work"/*) tr '\0' ' ' <"$proc/cmdline" 2>/dev/null && echo ;;
    esac
  done
}
check_folders() { find "$work/tmp" -maxdepth 1 -name 'corvella-check-*'; }
nothing_left() {
  for _ in $(seq 20); do
    if [ -z "$(left_in_work)" ] && [ -z "$(check_folders)" ]; then return 0; fi
    sleep 0.05
  done
  fail "$1: left $(left_in_work) $(check_folders)"
}

run_host() {
  out=$(CHECK_DELAY=$1 TMPDIR="$work/tmp" PATH="$work/bin:$PATH" \
    "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/profile-$1-$2" \
    --harness "$harness" --chat "What is on slide 1?" $3 2>&1) || true
}

for delay in 3 hang; do
  name="check_stops ($harness, --version $delay)"
  # The stop as soon as the message is shown, while the check runs.
  run_host "$delay" stop "--chat-until What --stop-chat --chat-wait 20"
  last=$(echo "$out" | sed -n '/ChatLog ->/,$p' | grep -v '^hostsim:' | grep -v '^$' | tail -1)
  [ "$last" = "Stopped." ] || fail "the stopped chat ends \"$last\""
  shown=$(echo "$out" | sed -n 's/^hostsim: "Stopped\." shown \([0-9]*\) ms after the stop$/\1/p')
  [ -n "$shown" ] || fail "no \"Stopped.\" after the stop"
  [ "$shown" -le 1000 ] || fail "\"Stopped.\" came $shown ms after the stop (at most 1000)"
  echo "$name: \"Stopped.\" shown $shown ms after the stop"
  nothing_left "after the stop and the host's exit"
  # The host exits while the check still runs.
  run_host "$delay" exit "--chat-wait 1"
  nothing_left "after the host exited during the check"
done
# The host killed while the check hangs: its programs and its folder go with it.
name="check_stops ($harness, host killed)"
CHECK_DELAY=hang TMPDIR="$work/tmp" PATH="$work/bin:$PATH" \
  "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/profile-killed" \
  --harness "$harness" --chat "What is on slide 1?" --chat-wait 30 >/dev/null 2>&1 &
host=$!
for _ in $(seq 100); do
  [ -n "$(left_in_work)" ] && break
  sleep 0.05
done
[ -n "$(left_in_work)" ] || fail "the check never ran"
[ -n "$(check_folders)" ] || fail "the check ran in no corvella-check-* folder"
kill -KILL "$host"
wait "$host" 2>/dev/null || true
nothing_left "after the host was killed during the check"
echo "check_stops ($harness): ok"
