#!/usr/bin/env bash
# The chat's road end to end, over three runs of hostsim_app on one profile with the add-in and
# its pane, the built corvella_gantry and relay, the loopback mock provider and the service
# stand-in:
#   1. "What is on slide 1?": the mock asks for corvella__get_slide and then answers; the log, the
#      history under "Today", the model's second request holding the slide's JSON, and chats.db
#      (read with SQLite) holding the chat's row with the deck's tag, one turn and the agent's
#      session id;
#   2. after a restart, OpenChat of the newest chat shows the same log, and the next message
#      resumes the agent's session: the model's request carries the first turn and the stored
#      session id stays the one the agent gave;
#   3. StopChat while the mock answers slowly ends the log in "Stopped." and the mock sees the
#      stream closed before its end.
# After every run no process of the agent's process group is left. Prints one line per check and
# exits 1 when any failed. Run from the project root with HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

# The mock's script: the one-turn run's replies in order, then this test's, taken by their marker.
mock_script=$(mktemp /tmp/chat-road-mock-XXXXXX.json)
python3 -c 'import json, sys; print(json.dumps(sum((json.load(open(f)) for f in sys.argv[1:]), [])))' \
  hostsim/app/scripts/chat-turn-mock.json hostsim/app/tests/chat-road-mock.json >"$mock_script"
chat_peers_start "$mock_script"
rm -f "$mock_script"
profile=$chat_work/p
chat_peers_sign_in "$profile"
chats_db=$profile/AppData/Local/Corvella/chats/chats.db
addin_log=$profile/AppData/Local/Corvella/addin.log

# Runs hostsim_app on the sample deck with the pane and the given arguments, its output in
# $chat_work/run-N.out, and notes the process group of the agent it started ($agent_group).
runs=0
run_hostsim() {
  runs=$((runs + 1))
  run_out=$chat_work/run-$runs.out
  CORVELLA_SERVICE_URL=$service_url "$hostsim_app" hostsim/app/decks/sample.json --pane \
    --profile "$profile" "$@" >"$run_out" 2>&1 &
  local pid=$! agent
  agent_group=
  while kill -0 "$pid" 2>/dev/null; do
    if [[ -z $agent_group ]] && agent=$(pgrep -P "$pid" -f corvella_gantry | head -1) &&
      [[ -n $agent ]]; then
      # The agent is started in a group of its own, so its group is its pid; ps only confirms
      # it, and finds nothing when the agent has already ended (a short turn on a busy machine).
      agent_group=$(ps -o pgid= -p "$agent" | tr -d ' ') || agent_group=
      [[ -n $agent_group ]] || agent_group=$agent
    fi
    sleep 0.02
  done
  run_status=0
  wait "$pid" || run_status=$?
}

# The processes that hold the run's profile in their environment: the agent and its sessions
# inherit it from hostsim_app, which sets it.
profile_processes() {
  { grep -lzxF "USERPROFILE=$profile" /proc/[0-9]*/environ 2>/dev/null || true; } | cut -d/ -f3
}

# No process of the last run's agent is left once the killed ones are reaped (2 s at most): none
# of its process group, when it was seen, and none holding the run's profile (a short run on a
# busy machine may end its agent between two looks for it, so it is not always seen).
agent_group_gone() {
  for _ in $(seq 100); do
    if ! { [[ -n $agent_group ]] && pgrep -g "$agent_group" >/dev/null; } &&
      [[ -z $(profile_processes) ]]; then
      return 0
    fi
    sleep 0.02
  done
  [[ -z $agent_group ]] || ps -o pid,pgid,args -g "$agent_group" | sed 's/^/  left: /'
  for left in $(profile_processes); do
    ps -o pid,pgid,args -p "$left" | tail -n +2 | sed 's/^/  left: /'
  done
  return 1
}

# The command succeeds within 2 s (the mock logs a closed stream as it notices it).
eventually() {
  for _ in $(seq 100); do
    "$@" && return 0
    sleep 0.02
  done
  return 1
}

# 1. The first turn.
run_hostsim --chat "What is on slide 1?" --chat-history
check "the first run ends well" test "$run_status" = 0
first_log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the log shows the question, the tool line and the answer" same_text "$first_log" \
  "$(printf 'idle\n\n> What is on slide 1?\n\n[tool] Read slide 1\n\nSlide 1 holds the title Quarterly review and three boxes: revenue, costs and margin.')"
history=$(answer_after "hostsim: ChatHistory -> 0x00000000")
chat_id=${history%% *}
check "the history lists the chat under Today" \
  grep -Eq '^[0-9a-f]{15} \| Today \| What is on slide 1\? \| Sample\.pptx' <<<"$history"
check "the model's second request holds the slide's JSON" \
  holds "$(model_request 2)" '\"name\":\"Revenue\",\"kind\":\"shape\"'
check "chats.db holds the chat's row with the deck's tag" same_text \
  "$(sql "SELECT id, title, deck_tag FROM chats")" "$chat_id|What is on slide 1?|sample"
check "chats.db holds one turn" same_text "$(sql "SELECT count(*) FROM turns WHERE id = '$chat_id'")" 1
agent_session=$(sed -n 's/^\[[0-9]*\] chat: Corvella session //p' "$addin_log" | head -1)
check "chats.db holds the agent's session id" same_text \
  "$(sql "SELECT harness, session FROM sessions WHERE id = '$chat_id'")" \
  "corvella.gantry-agent|${agent_session:-none logged}"
check "no process of the agent's group is left after the first run" agent_group_gone

# 2. A restart: the chat reopened and continued.
run_hostsim --open-chat "" --chat "And what is on slide 2?"
check "the second run ends well" test "$run_status" = 0
check "OpenChat after a restart shows the same log" same_text \
  "$(answer_after "hostsim: OpenChat -> 0x00000000")" "$first_log"
check "the next message is answered" same_text "$(answer_after "hostsim: ChatLog -> 0x00000000")" \
  "$(printf '%s\n\n> And what is on slide 2?\n\nSlide 2 holds the outlook.' "$first_log")"
resumed=$(model_request 3)
check "the resumed agent sends the first turn with the next message" \
  eval 'holds "$resumed" "What is on slide 1?" && holds "$resumed" "Slide 1 holds the title Quarterly review and three boxes: revenue, costs and margin." &&
    holds "$resumed" "And what is on slide 2?"'
check "the agent's session is the stored one" same_text \
  "$(sed -n 's/^\[[0-9]*\] chat: Corvella session //p' "$addin_log" | sed -n 2p)|$(sql "SELECT count(*) FROM sessions")" \
  "$agent_session|1"
check "chats.db holds two turns" same_text "$(sql "SELECT count(*) FROM turns WHERE id = '$chat_id'")" 2
check "no process of the agent's group is left after the second run" agent_group_gone

# 3. A slow answer stopped once its first words are shown.
run_hostsim --open-chat "" --chat "Count to fifty slowly." --chat-until "One," --stop-chat
check "the third run ends well" test "$run_status" = 0
stopped_log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "StopChat during a slow answer ends the log in \"Stopped.\"" \
  eval '[[ $stopped_log == idle* && $stopped_log == *"> Count to fifty slowly."*One,*"Stopped." ]] ||
    { printf "  got:\n%s\n" "$stopped_log"; false; }'
check "the mock's slow stream was closed before its end" \
  eventually grep -q '"closed":"/v1/responses"' "$chat_work/mock.jsonl"
check "the stopped turn is stored" same_text \
  "$(sql "SELECT count(*) FROM turns WHERE id = '$chat_id'")" 3
check "no process of the agent's group is left after the third run" agent_group_gone

if [[ $failed != 0 ]]; then
  for n in $(seq "$runs"); do
    echo "--- run $n"
    tail -15 "$chat_work/run-$n.out"
  done
  echo "--- addin.log"
  grep -v hooks "$addin_log" | tail -30
fi
exit "$failed"
