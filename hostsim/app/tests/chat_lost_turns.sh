#!/usr/bin/env bash
# A chat whose agent lost turns, as the pane shows it, over four runs of hostsim_app on one profile
# with the built corvella_gantry, the loopback mock provider and the service stand-in:
#   1. "Turn one", then "Turn two", the agent's session folder made immutable once the model has
#      its request (the request is in the log, the answer never gets there), then "Turn three";
#      the program closed, the folder writable again;
#   2. the chat reopened: the pane says at once that the model lost what was said after its
#      session stopped being saved, before any message is sent (the model asked nothing more);
#      then "Turn four": the agent's own word on which answer it lost is shown, the reopening's
#      word not again, and no notice of the agent is dropped after its turn had ended (the
#      first run's "no longer saved", which came after its turn's answer, is shown too); the
#      reopening's word kept in the chat above "Turn four";
#   3. reopened again: that word shown once, still above "Turn four".
# With CHAT_LOST_FOLDER=data the whole data folder takes no new file (no chat's mark, no session
# log) from the model's request of "Turn two" until the first run ended.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app; marking a folder immutable takes root (under CI it must work).
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

# How often TEXT stands in the chat log LOG.
count_of() { python3 -c 'import sys; print(sys.argv[1].count(sys.argv[2]))' "$1" "$2"; }
# Whether the chat log LOG holds the texts after it in this order, each after the one before.
in_order() {
  python3 - "$@" <<'PY' || { printf '  not in this order: %s\n  in:\n%.2000s\n' "${*:2}" "$1"; return 1; }
import sys
log, at = sys.argv[1], 0
for text in sys.argv[2:]:
    at = log.find(text, at)
    if at < 0:
        sys.exit(1)
    at += len(text)
PY
}

mock_script=$(mktemp /tmp/chat-lost-mock-XXXXXX.json)
python3 - "$mock_script" <<'EOF'
import json, sys
def reply(n, text, when, delay=0):
    events = [
        {"type": "response.created", "response": {"id": f"r{n}", "status": "in_progress", "output": []}},
        {"type": "response.output_item.added", "output_index": 0, "item": {"id": "m", "type": "message", "role": "assistant", "content": []}},
        {"type": "response.content_part.added", "item_id": "m", "output_index": 0, "content_index": 0, "part": {"type": "output_text", "text": "", "annotations": []}},
        {"type": "response.output_text.delta", "item_id": "m", "output_index": 0, "content_index": 0, "delta": text},
        {"type": "response.output_item.done", "output_index": 0, "item": {"id": "m", "type": "message", "role": "assistant", "status": "completed", "content": [{"type": "output_text", "text": text, "annotations": []}]}},
        {"type": "response.completed", "response": {"id": f"r{n}", "status": "completed", "usage": {"input_tokens": 10, "output_tokens": 3}}},
    ]
    out = {"route": "/v1/responses", "when": when, "events": events}
    if delay:
        out["delay_ms"] = delay
    return out
json.dump([reply(1, "Answer one.", "Turn one"), reply(2, "Answer two.", "Turn two", 1500),
           reply(3, "Answer three.", "Turn three"), reply(4, "Answer four.", "Turn four")],
          open(sys.argv[1], "w"))
EOF
chat_peers_start "$mock_script"
rm -f "$mock_script"
profile=$chat_work/p
chat_peers_sign_in "$profile"
addin_log=$profile/AppData/Local/Corvella/addin.log
sessions=$profile/AppData/Local/Corvella/gantry/sessions
runs=0

# The probe of the immutable mark: where it cannot be set the test cannot run.
probe=$chat_work/probe
mkdir "$probe"
if ! chattr +i "$probe" 2>/dev/null; then
  rmdir "$probe"
  if [[ ${CI:-} == true ]]; then
    echo "FAIL: this user or file system cannot mark a folder immutable"
    exit 1
  fi
  echo "skipped: marking a folder immutable takes root"
  exit 0
fi
chattr -i "$probe"
rmdir "$probe"

marked=
unmark() { [[ -z $marked ]] || chattr -R -i "$marked" || true; marked=; }
trap 'unmark; [[ -n "${CHAT_TURN_KEEP:-}" ]] || rm -rf "$chat_work"' EXIT

# Marks the session's folder immutable once the model has the request of "Turn two" (with
# CHAT_LOST_FOLDER=data every folder of the data folder too: the chats' and the agent's).
mark_at_turn_two() {
  for _ in $(seq 1500); do
    if grep -q 'Turn two' "$chat_work/mock.jsonl" 2>/dev/null; then
      local id folder
      id=$(sed -n 's/^\[[0-9]*\] chat: Corvella session //p' "$addin_log" | head -1)
      folder=$sessions/$id
      [[ -n $id && -d $folder ]] || return 1
      chattr -R +i "$folder"
      if [[ ${CHAT_LOST_FOLDER:-session} == data ]]; then
        # Its folders take no new file, as another user's read-only folders; the files the
        # programs hold open stay writable (SQLite's mapped index of chats.db among them).
        folder=$profile/AppData/Local/Corvella
        find "$folder" -type d -exec chattr +i {} +
      fi
      echo "$folder"
      return 0
    fi
    sleep 0.02
  done
  return 1
}

# 1. Three turns; the folder immutable from the model's second request on.
mark_at_turn_two >"$chat_work/marked" &
marker=$!
run_hostsim_on "$profile" --pane-type "Turn one" --pane-key Return --pane-wait-idle 60 \
  --pane-type "Turn two" --pane-key Return --pane-wait-idle 60 \
  --pane-type "Turn three" --pane-key Return --pane-wait-idle 60 --chat-log
wait "$marker" || true
marked=$(cat "$chat_work/marked")
check "the first run ends well" test "$run_status" = 0
check "the session's folder was made immutable within turn two" test -n "$marked"
first_log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the pane shows the three answers" holds "$first_log" "Answer three."
check "the pane tells that the session is no longer saved" holds "$first_log" \
  "[notice] The session is no longer saved"
check "the model was asked three times" same_text "$(model_requests)" 3
unmark

# 2. Reopened: the loss told at once, before any message; then the next message.
run_hostsim_on "$profile" --open-chat "" --chat-frame --chat-log
check "the reopening run ends well" test "$run_status" = 0
opened=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the reopened chat says what the model lost before a message is sent" \
  holds "$opened" "The model has lost what was said in this chat after its session stopped being saved"
check "the model was asked nothing more" same_text "$(model_requests)" 3

run_hostsim_on "$profile" --open-chat "" --chat "Turn four"
check "the next run ends well" test "$run_status" = 0
fourth=$(answer_after "hostsim: ChatLog -> 0x00000000")
lost_word='the answer to “Turn two” and anything said after it could not be saved'
lost_text='The model has lost what was said in this chat after its session stopped being saved'
check "the agent's own word names the answer it lost" holds "$fourth" "$lost_word"
check "the loss the reopening told is not told again" same_text "$(count_of "$fourth" "$lost_text")" 1
check "the chat keeps the loss above the next message" in_order "$fourth" "Answer one." \
  "$lost_text" "> Turn four" "Answer four."
check "no notice of the agent is dropped after its turn had ended" eval '! grep -E \
  "notice update after its turn had ended|after its turn had ended.*(the answer to|saved)" \
  "$addin_log"'
check "the model's request for turn four holds turn two as asked" \
  eval 'holds "$(model_request 4)" "Turn two" && holds "$(model_request 4)" "Turn four"'

# 3. Reopened again: the chat shows the loss where it was told, once, and the model is asked
# nothing more.
run_hostsim_on "$profile" --open-chat "" --chat-log
check "the second reopening run ends well" test "$run_status" = 0
again=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the second reopening shows the loss once" same_text "$(count_of "$again" "$lost_text")" 1
check "the second reopening shows the loss above the next message" in_order "$again" \
  "Answer one." "$lost_text" "> Turn four" "Answer four."
check "the model was asked four times" same_text "$(model_requests)" 4

if [[ $failed != 0 ]]; then
  show_runs
  echo "--- addin.log"
  grep -v hooks "$addin_log" | tail -30
fi
exit "$failed"
