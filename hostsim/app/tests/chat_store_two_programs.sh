#!/usr/bin/env bash
# Two programs starting on one damaged chats.db, through two hostsim_app with the add-in and its
# pane on one profile at once, the built agent, the loopback mock provider and the service
# stand-in: a page of `chats` is overwritten with both closed, then both start together and each
# sends a message. Whichever finds the damage first sets the file aside; the other goes on on the
# new file. In each of RUNS runs (20 unless set; four at a time): one file is set aside, the
# new chats.db is sound and holds both chats with their turns, and neither program met a disk
# I/O error. Prints one line per check and exits 1 when any failed. Run from the project root
# with HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}
runs=${RUNS:-20}
# The runs take minutes on a busy machine: the stand-ins stay up for the test's whole time limit.
export CORVELLA_PEER_LIFETIME_MS=600000

source hostsim/app/tests/checks.sh

# One quick answer for each program of each run, each taken by its own message.
mock=$(mktemp /tmp/two-programs-XXXXXX.json)
python3 - "$mock" "$runs" <<'PY'
import json, sys
replies = []
for run in range(1, int(sys.argv[2]) + 1):
    for program in "AB":
        text = f"Answered {program}{run}."
        replies.append({"route": "/v1/responses", "when": f"Two at once, {program}{run}.", "events": [
            {"type": "response.created", "response": {"id": f"t{program}{run}", "status": "in_progress", "output": []}},
            {"type": "response.output_item.added", "output_index": 0,
             "item": {"id": "m", "type": "message", "role": "assistant", "content": []}},
            {"type": "response.content_part.added", "item_id": "m", "output_index": 0, "content_index": 0,
             "part": {"type": "output_text", "text": "", "annotations": []}},
            {"type": "response.output_text.delta", "item_id": "m", "output_index": 0, "content_index": 0,
             "delta": text},
            {"type": "response.output_item.done", "output_index": 0,
             "item": {"id": "m", "type": "message", "role": "assistant", "status": "completed",
                      "content": [{"type": "output_text", "text": text, "annotations": []}]}},
            {"type": "response.completed",
             "response": {"id": f"t{program}{run}", "status": "completed",
                          "usage": {"input_tokens": 40, "output_tokens": 8}}}]})
json.dump(replies, open(sys.argv[1], "w"))
PY
chat_peers_start "$mock"
# The stand-ins run as jobs of this script: the runs at a time are counted beside them.
stand_ins=$(jobs -rp | wc -l)
rm -f "$mock"  # read at the mock's start

program() {
  local profile=$1 out=$2
  shift 2
  CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
    --profile "$profile" "$@" >"$out" 2>&1
}

# Run N: prints its checks to $chat_work/run-N.checks.
one_run() {
  local n=$1
  local profile=$chat_work/p$n
  local chats=$profile/AppData/Local/Corvella/chats
  exec >"$chat_work/run-$n.checks" 2>&1
  chat_peers_sign_in "$profile"
  program "$profile" "$chat_work/run-$n.seed" --chat-history
  sqlite3 -batch "$chats/chats.db" \
    "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40)
     INSERT INTO chats SELECT printf('0000000000e%04x', i), 'Saved chat ' || i, '', '', '',
       1700000000000 + i, 1700000000000 + i FROM n;"
  python3 - "$chats/chats.db" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
root = db.execute("SELECT rootpage FROM sqlite_schema WHERE name = 'chats'").fetchone()[0]
page = db.execute("PRAGMA page_size").fetchone()[0]
db.close()
with open(sys.argv[1], "r+b") as f:
    f.seek((root - 1) * page)
    f.write(b"\x55" * page)
PY
  local a=0 b=0
  program "$profile" "$chat_work/run-$n.a" --pane-type "Two at once, A$n." --pane-key Return \
    --pane-wait-idle 30 --chat-log &
  local first=$!
  program "$profile" "$chat_work/run-$n.b" --pane-type "Two at once, B$n." --pane-key Return \
    --pane-wait-idle 30 --chat-log &
  local second=$!
  wait "$first" || a=$?
  wait "$second" || b=$?
  check "run $n: both programs end well" eval '[[ $a == 0 && $b == 0 ]]'
  check "run $n: both are answered" eval \
    'holds "$(cat "$chat_work/run-$n.a")" "Answered A$n." && holds "$(cat "$chat_work/run-$n.b")" "Answered B$n."'
  local aside
  aside=$(cd "$chats" && ls chats-damaged-*.db 2>/dev/null | wc -l)
  check "run $n: the damaged file alone is set aside" same_text "$aside" "1"
  check "run $n: the new chats.db is sound" same_text \
    "$(sqlite3 -batch -noheader "$chats/chats.db" "PRAGMA integrity_check")" "ok"
  check "run $n: it holds both chats with their turns" same_text \
    "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT c.title, count(t.n) FROM chats c
       LEFT JOIN turns t ON t.id = c.id GROUP BY c.id ORDER BY c.title")" \
    "Two at once, A$n.|1
Two at once, B$n.|1"
  check "run $n: neither met a disk I/O error" \
    lacks "$(cat "$profile/AppData/Local/Corvella/addin.log")" "disk I/O error"
}

# Only the runs are waited for: the stand-ins, children of this script too, end with it.
run_pids=()
for n in $(seq "$runs"); do
  one_run "$n" &
  run_pids+=("$!")
  while (($(jobs -rp | wc -l) >= 4 + stand_ins)); do wait -n || true; done
done
for pid in "${run_pids[@]}"; do wait "$pid" || true; done

for n in $(seq "$runs"); do
  cat "$chat_work/run-$n.checks"
  if grep -q "^FAILED" "$chat_work/run-$n.checks" ||
    [[ $(grep -c "^ok: " "$chat_work/run-$n.checks") != 6 ]]; then
    echo "FAILED: run $n: every check ran and passed"
    failed=1
    for side in a b; do
      echo "--- run $n, program $side"
      tail -15 "$chat_work/run-$n.$side"
    done
  fi
done
exit "$failed"
