#!/usr/bin/env bash
# A chat turn that loses what it runs on, through hostsim_app with the add-in, its pane, the built
# agent, the loopback mock provider and the service stand-in:
#   1. the agent's process killed (SIGKILL) while the add-in runs its python call: the turn ends
#      with the failure's text, the python line on slide 1 ends failed under its own title, nothing is left
#      running, and chats.db holds the chat with the turn, its message and its failure, which the
#      reopened chat shows;
#   2. the presentation closed inside the slide tool's read of slide 1 (--close-presentation-at
#      Shapes): the tool answers the agent that the object is gone, the agent's answer ends the
#      turn, the program ends well, and chats.db holds the turn;
#   3. the presentation closed while the python call runs, before its slide is put in: the agent
#      is told "the presentation the code ran on was closed, so its slide wasn't put in", its
#      answer ends the turn, and chats.db holds the turn;
#   4. the model's stream stalled after its first words (the gateway's idle time-out at 1 s): the
#      turn ends after one time-out with "The model stopped answering." and Retry, the call not
#      tried again, and the turn stored.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/chat-stops-mock.json
profile=$chat_work/p
chat_peers_sign_in "$profile"
chats_db=$profile/AppData/Local/Corvella/chats/chats.db

runs=0
# The processes below PID, one a line as "pid args".
descendants() {
  ps -eo pid=,ppid=,args= | awk -v root="$1" '
    { pid[NR] = $1; parent[NR] = $2; $1 = ""; $2 = ""; args[NR] = $0 }
    END {
      below[root] = 1
      for (changed = 1; changed;) {
        changed = 0
        for (i = 1; i <= NR; i++) if (below[parent[i]] && !below[pid[i]]) { below[pid[i]] = 1; changed = 1 }
      }
      for (i = 1; i <= NR; i++) if (below[pid[i]]) print pid[i] args[i]
    }'
}

# 1. The agent killed during the python call: the message is typed and sent in the pane and the
# run waits until the chat is idle; meanwhile, once the sandbox's python runs, the agent is
# killed.
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$profile" --pane-type "Run the slow script." --pane-key Return --pane-wait-idle 40 \
  --chat-log >"$run_out" 2>&1 &
runner=$!
killed=
for _ in $(seq 1500); do
  kill -0 "$runner" 2>/dev/null || break
  below=$(descendants "$runner")
  # The sandbox's python, running the slide code.
  if grep -q 'python3[^ ]* -I .*slide_code\.py' <<<"$below"; then
    agent=$(awk '/corvella_gantry/ { print $1; exit }' <<<"$below")
    if [[ -n $agent ]]; then
      kill -KILL "$agent" && killed=$agent
      break
    fi
  fi
  sleep 0.02
done
run_status=0
wait "$runner" || run_status=$?
check "the agent was killed while its python call ran" test -n "$killed"
check "the run with the agent killed ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the turn ends idle with the failure's text" eval '[[ $log == idle* ]] &&
  holds "$log" "> Run the slow script." &&
  holds "$log" "[notice] [Retry] Corvella'"'"'s agent stopped unexpectedly." ||
  { printf "  got:\n%s\n" "$log"; false; }'
check "the python line on slide 1 ends failed under its own title" eval '
  holds "$log" "[tool] Failed to edit slide 1" && lacks "$log" "[tool] Editing"'
chat_id=$(sql "SELECT id FROM chats")
stored=$(sql "SELECT turn FROM turns WHERE id = '$chat_id'")
check "chats.db holds the chat's turn: its message, the failed python line and the failure" eval '
  [[ $(sql "SELECT count(*) FROM turns WHERE id = '"'"'$chat_id'"'"'") == 1 ]] &&
  holds "$stored" "\"message\":\"Run the slow script.\"" &&
  holds "$stored" "\"state\":\"Failed\",\"title\":\"Failed to edit slide 1\"" &&
  holds "$stored" "{\"error\":\"Corvella'"'"'s agent stopped unexpectedly.\"}"'

runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
run_status=0
CORVELLA_SERVICE_URL=$service_url "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$profile" --open-chat "$chat_id" >"$run_out" 2>&1 || run_status=$?
reopened=$(answer_after "hostsim: OpenChat -> 0x00000000")
check "the reopened chat shows the message, the failed line and the failure" eval '
  [[ $run_status == 0 && $reopened == *"> Run the slow script."*"[tool] Failed to edit slide 1"*"Corvella'"'"'s agent stopped unexpectedly."* ]] ||
  { printf "  got:\n%s\n" "$reopened"; false; }'

# 2. The presentation closed inside the slide tool's read.
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
run_status=0
CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$profile" --close-presentation-at Shapes --chat "Read slide 1 while I close it." \
  >"$run_out" 2>&1 || run_status=$?
check "the run with the presentation closed mid-turn ends well" test "$run_status" = 0
check "the presentation was closed inside the slide tool's call" \
  grep -q '^hostsim: in Shapes: closed Sample.pptx (0x00000000)$' "$run_out"
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the turn ends idle with the agent's answer" eval '[[ $log == idle* ]] &&
  holds "$log" "> Read slide 1 while I close it." &&
  holds "$log" "The presentation was closed, so I couldn'"'"'t read slide 1." ||
  { printf "  got:\n%s\n" "$log"; false; }'
check "the agent was told the slide is gone" eval '
  holds "$(grep "\"path\":\"/v1/responses\"" "$chat_work/mock.jsonl" | tail -1)" "Object does not exist"'
closed_turn=$(sql "SELECT t.turn FROM turns t JOIN chats c ON c.id = t.id
  WHERE c.title = 'Read slide 1 while I close it.'")
check "chats.db holds the chat's turn with the answer" eval '
  holds "$closed_turn" "\"message\":\"Read slide 1 while I close it.\"" &&
  holds "$closed_turn" "so I couldn'"'"'t read slide 1."'
# 3. The presentation closed while the python call runs, before its slide is put in (inside the
# first Presentations, which the slide's placement reads to find its deck).
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
run_status=0
CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$profile" --close-presentation-at Presentations \
  --chat "Retitle slide 1 while I close the deck." >"$run_out" 2>&1 || run_status=$?
check "the run with the presentation closed during python ends well" test "$run_status" = 0
check "the presentation was closed before the python slide was put in" \
  grep -q '^hostsim: in Presentations: closed Sample.pptx (0x00000000)$' "$run_out"
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the python line fails and the agent's answer ends the turn" eval '[[ $log == idle* ]] &&
  holds "$log" "[tool] Failed to edit slide 1" &&
  holds "$log" "The deck was closed before the new slide could be put in." ||
  { printf "  got:\n%s\n" "$log"; false; }'
check "the agent was told the presentation was closed" eval '
  holds "$(grep "\"path\":\"/v1/responses\"" "$chat_work/mock.jsonl" | tail -1)" \
    "the presentation the code ran on was closed, so its slide wasn'"'"'t put in"'
python_turn=$(sql "SELECT t.turn FROM turns t JOIN chats c ON c.id = t.id
  WHERE c.title = 'Retitle slide 1 while I close the deck.'")
check "chats.db holds the turn with the failed line's reason and the answer" eval '
  holds "$python_turn" "the presentation the code ran on was closed" &&
  holds "$python_turn" "before the new slide could be put in."'

# 4. The model's stream stalls after its first words, with the gateway's idle time-out at 1 s:
# the turn ends after that one time-out, and the call is not tried again (a second try would
# get the whole answer).
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
run_status=0
CORVELLA_GATEWAY_IDLE_SECONDS=1 CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" \
  hostsim/app/decks/sample.json --pane --profile "$profile" --chat "Count slowly, then stop." \
  >"$run_out" 2>&1 || run_status=$?
check "the run with a stalled stream ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
# The failed call's words are taken back: the model's conversation keeps none of them either.
check "the stalled turn ends with \"The model stopped answering.\" and Retry" eval '
  [[ $log == idle*"> Count slowly, then stop."*"[notice] [Retry] The model stopped answering." ]] &&
  lacks "$log" "One, " && lacks "$log" "three." || { printf "  got:\n%s\n" "$log"; false; }'
check "the stalled call was sent once" test "$(grep -c 'Count slowly, then stop.' "$chat_work/mock.jsonl")" = 1
stalled_turn=$(sql "SELECT t.turn FROM turns t JOIN chats c ON c.id = t.id
  WHERE c.title = 'Count slowly, then stop.'")
check "chats.db holds the stalled turn with the failure and without the words taken back" eval '
  lacks "$stalled_turn" "One," && holds "$stalled_turn" "{\"error\":\"The model stopped answering."'

# 5. The presentation program itself killed (SIGKILL) during the answer, while the add-in runs
# its python call: the reopened chat shows the message sent, marked unanswered, and chats.db
# holds it so (it held nothing of it, though the agent's next request still had it).
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
killed_profile=$chat_work/killed
chat_peers_sign_in "$killed_profile"
killed_db=$killed_profile/AppData/Local/Corvella/chats/chats.db
CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$killed_profile" --pane-type "Run the slow script, then answer." --pane-key Return \
  --pane-wait-idle 40 --chat-log >"$run_out" 2>&1 &
runner=$!
killed=
below=
for _ in $(seq 1500); do
  kill -0 "$runner" 2>/dev/null || break
  below=$(descendants "$runner")
  if grep -q 'python3[^ ]* -I .*slide_code\.py' <<<"$below"; then
    kill -KILL "$runner" && killed=$runner
    break
  fi
  sleep 0.02
done
wait "$runner" 2>/dev/null || true
# What the killed program had started goes too.
for pid in $(awk '{ print $1 }' <<<"$below"); do
  [[ $pid != "$runner" ]] && kill -KILL "$pid" 2>/dev/null || true
done
check "the presentation program was killed during the answer" test -n "$killed"
killed_chat=$(sqlite3 -batch -noheader "$killed_db" "SELECT id FROM chats")
runs=$((runs + 1))
run_out=$chat_work/run-$runs.out
run_status=0
CORVELLA_SERVICE_URL=$service_url "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$killed_profile" --open-chat "$killed_chat" >"$run_out" 2>&1 || run_status=$?
reopened=$(answer_after "hostsim: OpenChat -> 0x00000000")
check "the reopened chat shows the message sent, marked unanswered" eval '
  [[ $run_status == 0 && $reopened == *"> Run the slow script, then answer."*"This message wasn'"'"'t answered: the program ended before its answer came."* ]] ||
  { printf "  got:\n%s\n" "$reopened"; false; }'
killed_turn=$(sqlite3 -batch -noheader "$killed_db" "SELECT turn FROM turns WHERE id = '$killed_chat'")
check "chats.db holds the message with the mark" eval '
  [[ $(sqlite3 -batch -noheader "$killed_db" "SELECT count(*) FROM turns WHERE id = '"'"'$killed_chat'"'"'") == 1 ]] &&
  holds "$killed_turn" "\"message\":\"Run the slow script, then answer.\"" &&
  holds "$killed_turn" "{\"error\":\"This message wasn'"'"'t answered: the program ended before its answer came.\"}"'

if [[ $failed != 0 ]]; then
  for n in $(seq "$runs"); do
    echo "--- run $n"
    tail -25 "$chat_work/run-$n.out"
  done
  echo "--- addin.log"
  grep -v hooks "$profile/AppData/Local/Corvella/addin.log" | tail -30
fi
exit "$failed"
