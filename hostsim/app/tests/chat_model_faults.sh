#!/usr/bin/env bash
# What the model and its wire can do to a chat turn, through hostsim_app with the add-in, its
# pane, the built agent, the loopback mock provider and the service stand-in:
#   1. the model names a member of a tool call's arguments twice (edit_shapes' "delete", then
#      get_slide's "slide"): the call is refused to the model with "duplicate field", no line
#      shows it, and the saved deck keeps its title;
#   2. the model's stream cut inside an event, and one ended by an error event, each then
#      answered whole: the pane and chats.db hold only the whole answer, as the model's next
#      request would;
#      keep-alive comments after the first words don't keep a stalled stream alive, and a web page
#      answered in its place is told as what came back;
#   3. the program closed while a python call runs: the stored line is failed under its failed
#      title, and the reopened chat shows that title before "Stopped.".
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/chat-faults-mock.json
profile=$chat_work/p
chat_peers_sign_in "$profile"
chats_db=$profile/AppData/Local/Corvella/chats/chats.db

runs=0
run_hostsim() {
  runs=$((runs + 1))
  run_out=$chat_work/run-$runs.out
  run_status=0
  CORVELLA_SERVICE_URL=$service_url stdbuf -oL "$hostsim_app" hostsim/app/decks/sample.json --pane \
    --profile "$profile" "$@" >"$run_out" 2>&1 || run_status=$?
}
# The model's requests whose body holds TEXT, the last one.
last_request() { grep -F "$1" "$chat_work/mock.jsonl" | grep '"path":"/v1/responses"' | tail -1; }
requests() { grep -F "$1" "$chat_work/mock.jsonl" | grep -c '"path":"/v1/responses"' || true; }
turn_of() { sql "SELECT t.turn FROM turns t JOIN chats c ON c.id = t.id WHERE c.title = '$1'"; }

# 1. A member named twice.
run_hostsim --chat "Delete the title, or not." --save "$chat_work/after-delete.pptx"
check "the run with a repeated member ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the repeated \"delete\" is refused and no shape is deleted" eval '
  holds "$log" "The call was refused; the title stays." && lacks "$log" "[tool] Deleted" &&
  holds "$(last_request "Delete the title, or not.")" "duplicate field \`delete\`"'
check "the saved deck keeps its title" eval '
  holds "$(unzip -p "$chat_work/after-delete.pptx" ppt/slides/slide1.xml)" "Quarterly review"'
run_hostsim --chat "Read slide 1 or 999."
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the repeated \"slide\" is refused" eval '
  holds "$log" "The call was refused." &&
  holds "$(last_request "Read slide 1 or 999.")" "duplicate field \`slide\`"'

# 2. A retried model call.
for drop in "a cut" "an error event"; do
  message="Answer after $drop."
  run_hostsim --chat "$message"
  log=$(answer_after "hostsim: ChatLog -> 0x00000000")
  whole="WHOLE ANSWER after the drop."
  [[ $drop == "an error event" ]] && whole="WHOLE ANSWER after the error."
  check "after $drop the call is tried again" test "$(requests "$message")" = 2
  check "after $drop the pane shows the whole answer alone" eval '
    holds "$log" "$whole" && lacks "$log" "PART-ONE"'
  stored=$(turn_of "$message")
  check "after $drop chats.db holds the whole answer alone" eval '
    holds "$stored" "$whole" && lacks "$stored" "PART-ONE"'
done

# ... and keep-alive comments alone after the first words, with the gateway's idle time-out at
# 1 s: the turn ends after that time-out, though the comments go on for 6 s.
CORVELLA_GATEWAY_IDLE_SECONDS=1 run_hostsim --chat "Keep the line alive."
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "keep-alive comments don't keep a stalled stream alive" eval '
  [[ $log == idle*"[notice] [Retry] The model stopped answering." ]] && lacks "$log" "One," && lacks "$log" "never." ||
  { printf "  got:\n%s\n" "$log"; false; }'
# ... and a web page with status 200 where the model's stream should be: told as what came back.
run_hostsim --chat "Answer with a page."
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "a web page in place of the stream is told as such" eval '
  holds "$log" "answered with a page (text/html) instead of the model'"'"'s reply" &&
  lacks "$log" "couldn'"'"'t be reached"'

# 3. The program closed while the python call runs.
run_hostsim --chat "Run the slow script." --chat-until "[tool] Editing"
check "the run closed during the python call ends well" test "$run_status" = 0
stored=$(turn_of "Run the slow script.")
check "the stopped python line is stored failed under its failed title" eval '
  holds "$stored" "\"state\":\"Failed\",\"title\":\"Failed to edit slide 1\"" &&
  lacks "$stored" "Editing slide 1"'
chat_id=$(sql "SELECT id FROM chats WHERE title = 'Run the slow script.'")
run_hostsim --open-chat "$chat_id"
reopened=$(answer_after "hostsim: OpenChat -> 0x00000000")
check "the reopened chat shows the failed title before \"Stopped.\"" eval '
  [[ $reopened == *"[tool] Failed to edit slide 1"*"Stopped."* ]] && lacks "$reopened" "Editing" ||
  { printf "  got:\n%s\n" "$reopened"; false; }'

if [[ $failed != 0 ]]; then
  for n in $(seq "$runs"); do
    echo "--- run $n"
    tail -25 "$chat_work/run-$n.out"
  done
  echo "--- addin.log"
  grep -v hooks "$profile/AppData/Local/Corvella/addin.log" | tail -30
fi
exit "$failed"
