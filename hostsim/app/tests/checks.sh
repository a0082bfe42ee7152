# The checks of the chat road scripts: each prints "ok: WHAT" or "FAILED: WHAT" and the script
# ends with `exit "$failed"`. The text matchers print what they looked for and (cut) where.
# Sourced after `set -euo pipefail`: a step outside a check that fails ends the script, and says
# which it was (the script, its line and the command) rather than end it in silence.
set -o errtrace
trap 'echo "FAILED: the step at ${BASH_SOURCE[0]##*/} line $LINENO ended it: $BASH_COMMAND" >&2' ERR
failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=1
  fi
}
holds() { [[ $1 == *"$2"* ]] || { printf '  not found: %s\n  in:\n%.2000s\n' "$2" "$1"; return 1; }; }
lacks() { [[ $1 != *"$2"* ]] || { printf '  found: %s\n  in:\n%.2000s\n' "$2" "$1"; return 1; }; }
below() { (($1 < $2)) || { printf '  %s is not below %s\n' "$1" "$2"; return 1; }; }
same_text() {
  [[ $1 == "$2" ]] || { printf '  expected:\n%s\n  got:\n%s\n' "$2" "$1"; return 1; }
}
# The text the last run ($run_out) printed after the line LINE, up to the next "hostsim: " line.
answer_after() {
  awk -v line="$1" '$0 == line { text = ""; taking = 1; next }
    /^hostsim: / { taking = 0 } taking { text = text $0 "\n" } END { printf "%s", text }' "$run_out"
}
# One value of the profile's chats file ($chats_db) for the query SQL.
sql() { sqlite3 -batch -noheader "$chats_db" "$1"; }
# One run of hostsim_app ($hostsim_app) with the pane on the profile PROFILE and the further
# arguments, against the service stand-in ($service_url): its output is $run_out (run-N.out in
# $chat_work, N counting the runs in $runs, which the script sets to 0) and its exit status
# $run_status.
run_hostsim_on() {
  local profile=$1
  shift
  runs=$((runs + 1))
  run_out=$chat_work/run-$runs.out
  run_status=0
  CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
    --profile "$profile" "$@" >"$run_out" 2>&1 || run_status=$?
}
# After a failed check: the end of each run's output.
show_runs() {
  local n
  for n in $(seq "$runs"); do
    echo "--- run $n"
    tail -15 "$chat_work/run-$n.out"
  done
}
