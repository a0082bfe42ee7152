#!/usr/bin/env bash
# What an end kept beside chats.db (chats-held.db) comes back once, in its place, in the chat the
# pane shows, through hostsim_app with the add-in, its pane, the built agent, the loopback mock
# provider and the service stand-in, another program (python) holding chats.db's lock:
#   1. the whole file held from before the start; one message (held in memory), the add-in
#      connected again (its end keeps the turn beside chats.db, which lets the lock go), a second
#      message: the next start lists one chat with both turns once, in order, and the model's
#      second request holds the first turn, and the pane tells of no end of the program;
#   2. the write lock taken once the first turn is stored, the second message answered inside
#      it, the add-in connected again (its end keeps the second turn), the lock gone, a third
#      message: one chat, three turns in order, the model's third request holds the first two,
#      and the pane tells of no end of the program;
#   3. the empty chats-held-moving.db a full disk and a start leave, before the chats a later
#      end kept: the next start sets the empty file aside and says so once, and lists the later
#      chat with both turns;
#   4. the write lock taken once the first turn is stored, the second message answered inside it
#      and kept by the end, the program started again inside the lock (its move-in waits), the
#      lock gone, the chat reopened and continued: one chat, three turns in order, and the model's
#      request for the third holds the first two.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/chat-kept-mock.json
runs=0
chats_in() { sqlite3 -batch -noheader "$chats/chats.db" "SELECT count(*) FROM chats"; }
last_request_holds() {
  local request
  request=$(model_request "$(model_requests)")
  local text
  for text in "$@"; do holds "$request" "$text" || return 1; done
}

# The pane's chat log of the last run says nothing of the program's last end.
no_program_end_told() {
  local told
  told=$(answer_after "hostsim: ChatLog -> 0x00000000")
  if grep -q "When the program last ended" <<<"$told"; then
    printf "  told:\n%s\n" "$told"
    return 1
  fi
}

# 1. The whole file held from before the start until the add-in's end kept the held turn.
new_profile reconnect-lock
hold_chats whole "$chats/chats.db" 60 "" "$profile/AppData/Local/Corvella/addin.log" \
  "chats: chats.db couldn't be opened before the end"
run_hostsim_on "$profile" --wait-log "chats: the chats database couldn't be set up: database is locked" \
  --pane-type "Kept once, first." --pane-key Return --pane-wait-idle 30 --reconnect \
  --pane-type "Kept once, second." --pane-key Return --pane-wait-idle 30 --wait 1000 --chat-log
wait "$holder"
check "a reconnect in a lock: the run ends well" test "$run_status" = 0
check "a reconnect in a lock: both messages are answered" eval \
  'holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Kept one answered." &&
   holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Kept two answered."'
check "a reconnect in a lock: the pane tells of no end of the program, which went on" \
  no_program_end_told
check "a reconnect in a lock: the agent goes on with the chat it had" \
  last_request_holds "Kept once, first." "Kept one answered." "Kept once, second."
restart_finds "$profile" "Kept once, first."
check "a reconnect in a lock: the next start lists one chat" same_text "$(chats_in)" 1
check "a reconnect in a lock: chats.db holds both turns once, in order" same_text "$stored" \
  "Kept once, first.
Kept once, second."
check "a reconnect in a lock: the chat keeps its agent's session" same_text "$sessions" 1
check "a reconnect in a lock: nothing is left beside chats.db" eval \
  '[[ ! -e $chats/chats-held.db && ! -e $chats/chats-held-moving.db ]]'

# 2. The write lock from the first turn until the end kept the second, then a reconnect.
new_profile reconnect
hold_chats write-after-turn "$chats/chats.db" 60 "" "$profile/AppData/Local/Corvella/addin.log" \
  "chats: chats.db didn't take everything before the end"
run_hostsim_on "$profile" --pane-type "Reconnected, first." --pane-key Return --pane-wait-idle 30 \
  --wait-file "$chat_work/held-write-after-turn" --pane-type "Reconnected, second." \
  --pane-key Return --pane-wait-idle 30 --wait 1000 --reconnect \
  --pane-type "Reconnected, third." --pane-key Return --pane-wait-idle 30 --wait 1000 --chat-log
wait "$holder"
check "a reconnect after a kept end: the run ends well" test "$run_status" = 0
check "a reconnect after a kept end: the third message is answered" \
  holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Reconnected three answered."
check "a reconnect after a kept end: the pane tells of no end of the program, which went on" \
  no_program_end_told
check "a reconnect after a kept end: the agent goes on with the chat the pane shows" \
  last_request_holds "Reconnected, first." "Reconnected, second." "Reconnected, third."
restart_finds "$profile" "Reconnected, first."
check "a reconnect after a kept end: the next start lists one chat" same_text "$(chats_in)" 1
check "a reconnect after a kept end: chats.db holds the three turns once, in order" same_text \
  "$stored" "Reconnected, first.
Reconnected, second.
Reconnected, third."
check "a reconnect after a kept end: the chat keeps its agent's session" same_text "$sessions" 1

# 3. An empty kept file left by a start, before the chats a later end kept.
new_profile empty-kept
hold_chats write-after-turn "$chats/chats.db" 60 "" "$profile/AppData/Local/Corvella/addin.log" \
  "chats: chats.db didn't take everything before the end"
run_hostsim_on "$profile" --pane-type "After an empty file, first." --pane-key Return \
  --pane-wait-idle 30 --wait-file "$chat_work/held-write-after-turn" \
  --pane-type "After an empty file, second." --pane-key Return --pane-wait-idle 30 --wait 1000
wait "$holder"
check "an empty kept file: the end kept the second turn" eval '[[ -s $chats/chats-held.db ]]'
: >"$chats/chats-held-moving.db"
run_hostsim_on "$profile" --wait-log "couldn't be read whole" --chat-log
told=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "an empty kept file: the next start's pane says once that it was set aside" eval \
  '[[ $(grep -c "chats-held.db, where they were kept, couldn'"'"'t be read whole. What could be read is saved in chats.db; the file was set aside as chats-held-damaged-" <<<"$told") == 1 ]] ||
   { printf "  told:\n%s\n" "$told"; false; }'
check "an empty kept file: the next start's pane says once that the later kept chats are in" eval \
  '[[ $(grep -c "When the program last ended, chats.db couldn'"'"'t take the chats of that run, so they were kept in chats-held.db. They are saved in chats.db now." <<<"$told") == 1 ]] ||
   { printf "  told:\n%s\n" "$told"; false; }'
check "an empty kept file: it is set aside under a dated name" eval \
  'ls "$chats"/chats-held-damaged-*.db >/dev/null 2>&1'
restart_finds "$profile" "After an empty file, first."
check "an empty kept file: the later chat has both turns in order" same_text "$stored" \
  "After an empty file, first.
After an empty file, second."
check "an empty kept file: nothing is left beside chats.db" eval \
  '[[ ! -e $chats/chats-held.db && ! -e $chats/chats-held-moving.db ]]'

# 4. The second turn kept by an end inside the write lock, the program started again inside it
#    (its move-in of the kept turn waits), the lock gone, the chat reopened and continued.
new_profile restart-lock
hold_chats write-after-turn "$chats/chats.db" 90 "" "$profile/AppData/Local/Corvella/addin.log" \
  "couldn't be moved into chats.db yet"
run_hostsim_on "$profile" --pane-type "Restarted, first." --pane-key Return --pane-wait-idle 30 \
  --wait-file "$chat_work/held-write-after-turn" --pane-type "Restarted, second." \
  --pane-key Return --pane-wait-idle 30
check "a restart in a lock: the end kept the second turn" eval '[[ -s $chats/chats-held.db ]]'
# (Read while the lock's holder may still be ending: its close of chats.db, the last connection,
# takes the file a moment to fold its log in, and a read then waits for it, at most 10 s.)
chat_id=$(sqlite3 -batch -noheader -cmd ".timeout 10000" "$chats/chats.db" \
  "SELECT id FROM chats WHERE title = 'Restarted, first.'")
before=$(model_requests)
run_hostsim_on "$profile" --wait-log "when the program last ended are in chats.db now" \
  --open-chat "$chat_id" --chat "Restarted, third."
wait "$holder"
check "a restart in a lock: the run ends well" test "$run_status" = 0
check "a restart in a lock: the move-in waited for the lock first" eval \
  'grep -q "couldn'"'"'t be moved into chats.db yet" "$profile/AppData/Local/Corvella/addin.log"'
check "a restart in a lock: the pane is told once that the kept chats are in" eval \
  '[[ $(grep -c "chat: When the program last ended, chats.db couldn'"'"'t take the chats of that run, so they were kept in chats-held.db. They are saved in chats.db now." "$profile/AppData/Local/Corvella/addin.log") == 1 ]]'
check "a restart in a lock: the reopened chat's third message is answered" \
  holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Restarted three answered."
check "a restart in a lock: the agent goes on with the whole chat" eval \
  'holds "$(model_request $((before + 1)))" "Restarted one answered." &&
   holds "$(model_request $((before + 1)))" "Restarted two answered." &&
   holds "$(model_request $((before + 1)))" "Restarted, third."'
restart_finds "$profile" "Restarted, first."
check "a restart in a lock: the next start lists one chat" same_text "$(chats_in)" 1
check "a restart in a lock: chats.db holds the three turns once, in order" same_text "$stored" \
  "Restarted, first.
Restarted, second.
Restarted, third."
check "a restart in a lock: nothing is left beside chats.db" eval \
  '[[ ! -e $chats/chats-held.db && ! -e $chats/chats-held-moving.db ]]'

if [[ $failed != 0 ]]; then show_runs; fi
exit "$failed"
