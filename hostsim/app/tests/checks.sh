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
# The texts of the array `written` (one a message sent, in order) against the model's requests
# ($chat_work/mock.jsonl) and chats.db ($chats_db), through sent_texts.py: two checks a text, named
# "LABEL N", and one that every text was sent.
check_sent_texts() {
  local label=$1 n request kept asked stored
  printf '%s\0' "${written[@]}" >"$chat_work/written"
  python3 hostsim/app/tests/sent_texts.py "$chat_work/written" "$chat_work/mock.jsonl" \
    "$chats_db" >"$chat_work/found"
  while IFS=$'\t' read -r n request kept asked stored; do
    check "$label $n (${written[$n]@Q}): the model's request holds it byte for byte" eval \
      '[[ $request == 1 ]] || { printf "  request: %s\n" "$asked"; false; }'
    check "$label $n: chats.db holds it byte for byte" eval \
      '[[ $kept == 1 ]] || { printf "  stored: %s\n" "$stored"; false; }'
  done <"$chat_work/found"
  check "every $label was sent" eval '[[ $(wc -l <"$chat_work/found") == "${#written[@]}" ]]'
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
# The body of the mock's Nth request (from 1) to the model's route ($chat_work/mock.jsonl), and
# how many it was sent.
model_request() {
  python3 -c 'import json, sys
bodies = [r["body"] for r in map(json.loads, open(sys.argv[1])) if r.get("path") == "/v1/responses"]
print(bodies[int(sys.argv[2]) - 1] if len(bodies) >= int(sys.argv[2]) else "")' \
    "$chat_work/mock.jsonl" "$1"
}
model_requests() {
  python3 -c 'import json, sys
print(sum(1 for r in map(json.loads, open(sys.argv[1])) if r.get("path") == "/v1/responses"))' \
    "$chat_work/mock.jsonl"
}
# After a failed check: the end of each run's output.
show_runs() {
  local n
  for n in $(seq "$runs"); do
    echo "--- run $n"
    tail -15 "$chat_work/run-$n.out"
  done
}

# The store scripts' profiles and their chats.db (after `chat_peers_start` and `runs=0`).
# A profile of its own, $chat_work/NAME ($profile, its chats folder $chats), signed in, and a
# first run that makes its chats.db.
new_profile() {
  profile=$chat_work/$1
  chat_peers_sign_in "$profile"
  chats=$profile/AppData/Local/Corvella/chats
  run_hostsim_on "$profile" --chat-history
}
# Saved chats of an earlier run in $chats/chats.db: COUNT ("Saved chat 1" to COUNT; 20 unless
# given), each with a turn, its agent's session and its search text, the seventh alone speaking
# of saffron; with DECK_PATH, DECK_NAME and DECK_TAG, the chats of that deck.
seed_chats() {
  local count=${1:-20} deck_path=${2:-} deck_name=${3:-} deck_tag=${4:-}
  local q="'"
  local text="CASE i WHEN 7 THEN 'a palette of saffron and slate' ELSE 'notes on slide ' || i END"
  local each="WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $count)"
  sqlite3 -batch "$chats/chats.db" \
    "$each INSERT INTO chats SELECT printf('0000000000e%04x', i), 'Saved chat ' || i,
       '${deck_path//$q/$q$q}', '${deck_name//$q/$q$q}', '${deck_tag//$q/$q$q}',
       1700000000000 + i, 1700000000000 + i FROM n;
     $each INSERT INTO turns SELECT printf('0000000000e%04x', i), 0,
       json_object('message', $text, 'answer', json_array()) FROM n;
     $each INSERT INTO sessions SELECT printf('0000000000e%04x', i), 'corvella.gantry-agent',
       hex(randomblob(100)) FROM n;
     $each INSERT INTO search (id, text) SELECT printf('0000000000e%04x', i), $text FROM n;"
}
# The rows of saved chats a history's list ($1) shows.
saved_rows() { grep -c "| Saved chat [0-9]* |" <<<"$1" || true; }
# Overwrites the root page of TABLE in the closed chats.db at FILE (its log folded in first).
damage_root() {
  python3 - "$1" "$2" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
root = db.execute("SELECT rootpage FROM sqlite_schema WHERE name = ?", (sys.argv[2],)).fetchone()[0]
page = db.execute("PRAGMA page_size").fetchone()[0]
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
with open(sys.argv[1], "r+b") as f:
    f.seek((root - 1) * page)
    f.write(b"\x55" * page)
PY
}
# Another program holding the chats.db at FILE as KIND says: "whole" locks the whole file (no
# other program reads or writes it), "write" takes its write lock (others still read it), and
# "write-after-turn" takes the write lock once the file holds a turn and its session (within a
# minute). It lets go once SECONDS have passed since it took the lock, the file RELEASE exists or
# the file WATCH holds TEXT (RELEASE and WATCH may be empty). Once it holds the lock it makes the
# file $chat_work/held-KIND; the holder's process id is $holder. Returns once the lock is held,
# but for "write-after-turn", which returns at once (a run waits for the file).
hold_chats() {
  local kind=$1 file=$2 seconds=$3 release=${4:-} watch=${5:-} text=${6:-}
  rm -f "$chat_work/held-$kind"
  [[ -z $release ]] || rm -f "$release"
  python3 - "$kind" "$file" "$chat_work/held-$kind" "$seconds" "$release" "$watch" "$text" <<'PY' &
import os, sqlite3, sys, time
kind, path, mark, seconds, release, watch, text = sys.argv[1:8]
if kind == "write-after-turn":
    end = time.monotonic() + 60
    while time.monotonic() < end:
        try:
            look = sqlite3.connect(path, isolation_level=None, timeout=0.05)
            turns, sessions = look.execute(
                "SELECT (SELECT count(*) FROM turns), (SELECT count(*) FROM sessions)").fetchall()[0]
            look.close()
            if turns >= 1 and sessions >= 1:
                break
        except sqlite3.OperationalError:
            pass
        time.sleep(0.05)
db = sqlite3.connect(path, isolation_level=None, timeout=5)
if kind == "whole":
    db.execute("PRAGMA locking_mode = EXCLUSIVE")
    db.execute("BEGIN EXCLUSIVE")
else:
    db.execute("BEGIN IMMEDIATE")
open(mark, "w").close()
end = time.monotonic() + float(seconds)
def watched():
    try:
        with open(watch, errors="replace") as told:
            return text in told.read()
    except FileNotFoundError:
        return False
while time.monotonic() < end and not (release and os.path.exists(release)) and not (
        watch and watched()):
    time.sleep(0.05)
db.execute("COMMIT")
db.close()
PY
  holder=$!
  [[ $kind != write-after-turn ]] || return 0
  for _ in $(seq 200); do [[ -e $chat_work/held-$kind ]] && return 0; sleep 0.05; done
  echo "the lock on $file was not taken within 10 s"
  return 1
}
# What a start on PROFILE finds of the chat titled TITLE: the history's list ($listed), the
# chat's id ($chat_id), its turns' messages in order ($stored) and its agent's sessions
# ($sessions) in chats.db; with WORD, what a search for it lists ($found).
restart_finds() {
  local profile=$1 title=$2 word=${3:-}
  local db=$profile/AppData/Local/Corvella/chats/chats.db q="'"
  run_hostsim_on "$profile" --chat-history
  listed=$(answer_after "hostsim: ChatHistory -> 0x00000000")
  chat_id=$(sqlite3 -batch -noheader "$db" "SELECT id FROM chats WHERE title = '${title//$q/$q$q}'")
  stored=$(sqlite3 -batch -noheader "$db" \
    "SELECT json_extract(turn, '$.message') FROM turns WHERE id = '$chat_id' ORDER BY n")
  sessions=$(sqlite3 -batch -noheader "$db" "SELECT count(*) FROM sessions WHERE id = '$chat_id'")
  found=
  if [[ -n $word ]]; then
    run_hostsim_on "$profile" --chat-history "$word"
    found=$(answer_after "hostsim: ChatHistory -> 0x00000000")
  fi
}
