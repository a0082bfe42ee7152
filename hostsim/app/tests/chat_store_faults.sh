#!/usr/bin/env bash
# The chat's store under faults, through hostsim_app with the add-in, its pane, the built agent,
# the loopback mock provider and the service stand-in:
#   1. chats.db with its header overwritten: the message is answered, the pane says the damaged
#      file was set aside, the file is beside the new one under a dated name, and the new chats.db
#      lists the chat with its turn;
#   3. (below) the program closed while the agent answers: the user's message and the answer so
#      far are stored, marked stopped, and the reopened chat shows them;
#   2. chats.db held by another writer for 9 s while a message is sent: the pane's loop is never
#      held up by it (the answer shows at once), and once the lock is gone the chat's row and its
#      turn are stored, the row listed by the history.
#   4. a runtime folder too long for the tools' socket: the pane says what failed on this
#      computer, not that the model's provider returned an error.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

mock_script=$(mktemp /tmp/chat-store-mock-XXXXXX.json)
# The road's answer to "And what is on slide 2?", once for each run that sends it.
# and the slow count, which the third part leaves running when the program closes.
python3 -c 'import json, sys; r = json.load(open(sys.argv[1])); print(json.dumps(r[:1] * 3 + r[1:2]))' \
  hostsim/app/tests/chat-road-mock.json >"$mock_script"
chat_peers_start "$mock_script"
rm -f "$mock_script"

runs=0
run_hostsim() {
  local profile=$1
  shift
  runs=$((runs + 1))
  run_out=$chat_work/run-$runs.out
  CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
    --profile "$profile" "$@" >"$run_out" 2>&1 || run_status=$?
}

# 1. A damaged chats.db.
damaged=$chat_work/d
chat_peers_sign_in "$damaged"
chats=$damaged/AppData/Local/Corvella/chats
mkdir -p -m 700 "$chats"
head -c 8192 /dev/zero | tr '\0' 'x' >"$chats/chats.db"
run_status=0
run_hostsim "$damaged" --chat "And what is on slide 2?" --chat-history
check "the run with a damaged chats.db ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
aside=$(cd "$chats" && ls chats-damaged-*.db 2>/dev/null | head -1) || true
check "the damaged file is set aside under a dated name" \
  eval '[[ $aside =~ ^chats-damaged-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.db$ ]]'
check "the pane says so and answers" eval 'holds "$log" "Saved chats couldn'"'"'t be read: chats.db was damaged. It was set aside as $aside and a new one was made." &&
  holds "$log" "Slide 2 holds the outlook."'
check "the history lists the chat" \
  holds "$(answer_after "hostsim: ChatHistory -> 0x00000000")" "| And what is on slide 2? |"
check "the new chats.db holds the chat and its turn" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT title, (SELECT count(*) FROM turns t WHERE t.id = c.id) FROM chats c")" \
  "And what is on slide 2?|1"

# 2. A chats.db that another program holds locked while the message is sent.
locked=$chat_work/l
chat_peers_sign_in "$locked"
chats=$locked/AppData/Local/Corvella/chats
run_status=0
run_hostsim "$locked" --chat-history
check "the first run makes chats.db" test -s "$chats/chats.db"
python3 - "$chats/chats.db" "$chat_work/held" <<'PY' &
import sqlite3, sys, time
db = sqlite3.connect(sys.argv[1], isolation_level=None)
db.execute("BEGIN IMMEDIATE")
open(sys.argv[2], "w").close()
time.sleep(9)
db.execute("COMMIT")
PY
holder=$!
for _ in $(seq 100); do [[ -e $chat_work/held ]] && break; sleep 0.05; done
# The time from the Chat member's answer to the ChatLog's after the answer: the pane's loop and
# the model's turn, which a lock held on the UI thread would lengthen by the 5 s of its wait.
run_status=0
run_hostsim "$locked" --chat "And what is on slide 2?" &
runner=$!
sent= answered=
while kill -0 "$runner" 2>/dev/null; do
  [[ -z $sent ]] && grep -q '^hostsim: Chat -> ' "$chat_work/run-$((runs + 1)).out" 2>/dev/null &&
    sent=$(date +%s%N)
  [[ -z $answered ]] && grep -q '^hostsim: ChatLog -> ' "$chat_work/run-$((runs + 1)).out" 2>/dev/null &&
    answered=$(date +%s%N)
  sleep 0.02
done
wait "$runner" || run_status=$?
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
answered_ms=$(((${answered:-0} - ${sent:-0}) / 1000000))
check "the run with chats.db locked ends well" test "$run_status" = 0
check "the answer shows while chats.db is locked" \
  holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Slide 2 holds the outlook."
check "the lock held nothing up for 5 s ($answered_ms ms)" \
  eval '[[ -n $sent && -n $answered && $answered_ms -lt 4000 ]]'
wait "$holder"
run_status=0
run_hostsim "$locked" --chat-history
check "the history lists the chat after the lock" \
  holds "$(answer_after "hostsim: ChatHistory -> 0x00000000")" "| And what is on slide 2? |"
check "chats.db holds the chat's row and then its turn" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT title, (SELECT count(*) FROM turns t WHERE t.id = c.id) FROM chats c")" \
  "And what is on slide 2?|1"
check "no turn is stored under a chat the history lacks" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT count(*) FROM turns WHERE id NOT IN (SELECT id FROM chats)")" 0

# A message typed in the pane and sent with Return, waited for until the chat is idle.
run_status=0
run_hostsim "$locked" --pane-type "And what is on slide 2?" --pane-key Return \
  --pane-wait-idle 30 --chat-log
check "a typed message is answered before the wait for idle ends" eval '
  grep -q "^hostsim: pane chat idle$" "$run_out" &&
  holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Slide 2 holds the outlook."'

# 3. The program closes while the answer streams.
run_status=0
run_hostsim "$locked" --open-chat "" --chat "Count to fifty slowly." --chat-until "One,"
check "the run closed mid-answer ends well" test "$run_status" = 0
stored=$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT turn FROM turns WHERE n = 1")
check "the interrupted turn is stored with its message, the answer so far and its stop" \
  eval 'holds "$stored" "\"message\":\"Count to fifty slowly.\"" && holds "$stored" "One," &&
    holds "$stored" "\"stopped\""'
run_status=0
run_hostsim "$locked" --open-chat ""
reopened=$(answer_after "hostsim: OpenChat -> 0x00000000")
check "the reopened chat shows the message, the answer so far and \"Stopped.\"" \
  eval '[[ $reopened == *"> Count to fifty slowly."*One,*"Stopped." ]] ||
    { printf "  got:\n%s\n" "$reopened"; false; }'

# 4. The tools' pipe can't be made under a runtime folder of over 100 characters.
long_runtime=$chat_work/$(printf 'r%.0s' $(seq 110))
mkdir -m 700 "$long_runtime"
run_status=0
XDG_RUNTIME_DIR=$long_runtime run_hostsim "$locked" --chat "And what is on slide 2?"
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "a pipe that can't be made is told as such" eval '
  holds "$log" "The slide tools couldn'"'"'t be offered to the agent." &&
  [[ $log != *"provider returned an error"* ]]'

if [[ $failed != 0 ]]; then show_runs; fi
exit "$failed"
