#!/usr/bin/env bash
# Chats a user was told would be kept are kept, through hostsim_app with the add-in, its pane, the
# built agent, the loopback mock provider and the service stand-in:
#   1. chats.db held locked by another program for 6 s while the add-in first opens it, one
#      message sent in the lock, its answer in the lock or after it, the program closed 2 s after
#      the lock ends without another use of the store: the next start lists the chat, which
#      reopens with its turn;
#   2. the lock still held when the program closes: the end says once that the chat is kept
#      beside chats.db, and the next start moves it in;
#   3. the root page of `turns` or `sessions` overwritten with the program closed, one message:
#      the file is set aside, the pane shows it with the answer, and the next start lists the
#      chat with its turn;
#   4. the root page of one of the search table's own tables overwritten: nothing is set aside,
#      and a search finds the chats saved before and the new one.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/chat-faults-mock.json
runs=0

# restart_finds, and the chat titled TITLE opened again on PROFILE ($reopened, its log).
restart_reopens() {
  restart_finds "$1" "$2"
  reopened=""
  if [[ -n $chat_id ]]; then
    run_hostsim_on "$1" --open-chat "$chat_id"
    reopened=$(answer_after "hostsim: OpenChat -> 0x00000000")
  fi
}

# 1. The lock at the first open, one message in it, the lock gone, the close 2 s later.
# The close comes about 2 s after the lock's end: the first answer comes at once, the second
# about 7 s after it is sent.
for answer in "Sent in the lock.|Answered in the lock.|7500" \
  "Answered once the lock is gone.|Answered late.|2500"; do
  IFS='|' read -r message words close_after <<<"$answer"
  new_profile "l$runs"
  hold_chats whole "$chats/chats.db" 6
  run_hostsim_on "$profile" --pane-type "$message" --pane-key Return --pane-wait-idle 30 \
    --wait "$close_after" --chat-log
  wait "$holder"
  check "$message: the run ends well" test "$run_status" = 0
  told=$(cat "$profile/AppData/Local/Corvella/addin.log")
  check "$message: the first open met the lock" \
    holds "$told" "chats: the chats database couldn't be set up: database is locked"
  check "$message: it is answered" holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "$words"
  check "$message: the end moved it into chats.db" \
    holds "$told" "chats: chats.db is open now, with the chats kept meanwhile"
  restart_reopens "$profile" "$message"
  check "$message: the next start lists the chat" holds "$listed" "| $message |"
  check "$message: chats.db holds its turn" same_text "$stored" "$message"
  check "$message: it reopens with its turn" eval \
    'holds "$reopened" "> $message" && holds "$reopened" "$words"'
done

# 2. The lock still held at the close: told once, kept beside chats.db, moved in at the next start.
new_profile h
hold_chats whole "$chats/chats.db" 60 "$chat_work/release"
run_hostsim_on "$profile" --pane-type "Held past the end." --pane-key Return --pane-wait-idle 30 \
  --chat-log
touch "$chat_work/release"
wait "$holder"
check "the run with the lock held past its end ends well" test "$run_status" = 0
told=$(cat "$profile/AppData/Local/Corvella/addin.log")
check "the end says once that the chats are kept beside chats.db" eval \
  '[[ $(grep -c "chats: chats.db couldn'"'"'t be opened before the end: .*; the chats of this run are kept in .*chats-held.db" <<<"$told") == 1 ]] ||
   { printf "  log:\n%s\n" "$told"; false; }'
check "chats-held.db is beside chats.db, the user's alone" eval \
  '[[ $(stat -c %a "$chats/chats-held.db") == 600 ]]'
# The end's notice may have gone with the pane: the next start's pane says it, once.
run_hostsim_on "$profile" --chat-history --wait 1000 --chat-log
check "the next start's pane says once that the kept chats are in chats.db" eval \
  '[[ $(grep -c "They are saved in chats.db now." <<<"$(answer_after "hostsim: ChatLog -> 0x00000000")") == 1 ]]'
restart_reopens "$profile" "Held past the end."
check "the next start moves the kept chat in and lists it" eval \
  'holds "$listed" "| Held past the end. |" && [[ ! -e $chats/chats-held.db ]]'
check "chats.db holds its turn" same_text "$stored" "Held past the end."
check "the start says so in the log" holds "$(cat "$profile/AppData/Local/Corvella/addin.log")" \
  "chats: the chats kept in chats-held.db when the program last ended are in chats.db now"

# 3. A table of the chats damaged at its root, found by the turn's own statements.
for table in turns sessions; do
  new_profile "d-$table"
  seed_chats
  damage_root "$chats/chats.db" "$table"
  message="Found by its own turn ($table)."
  run_hostsim_on "$profile" --pane-type "$message" --pane-key Return \
    --pane-wait-idle 30 --wait 1000 --chat-log
  check "$table damaged: the run ends well" test "$run_status" = 0
  log=$(answer_after "hostsim: ChatLog -> 0x00000000")
  check "$table damaged: the pane shows the file set aside within a second of the answer" eval \
    'holds "$log" "Answered on a damaged file." &&
     holds "$log" "Saved chats couldn'"'"'t be read: chats.db was damaged. It was set aside as chats-damaged-"'
  check "$table damaged: the log has it" holds "$(cat "$profile/AppData/Local/Corvella/addin.log")" \
    "chat: Saved chats couldn't be read: chats.db was damaged."
  restart_reopens "$profile" "$message"
  check "$table damaged: the next start lists the chat" holds "$listed" "| $message |"
  check "$table damaged: chats.db holds its turn" same_text "$stored" "$message"
done

# 4. One of the tables fts5 keeps the search table in damaged at its root, the chats' own tables
#    sound: the search is made anew, nothing set aside, and a search finds old and new chats.
for table in search_idx search_data search_docsize search_content search_config; do
  new_profile "s-$table"
  seed_chats
  damage_root "$chats/chats.db" "$table"
  message="Found by its own turn ($table)."
  run_hostsim_on "$profile" --pane-type "$message" --pane-key Return --pane-wait-idle 30 --chat-log
  check "$table damaged: the run ends well and answers" eval \
    'test "$run_status" = 0 && holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Answered on a damaged file."'
  check "$table damaged: nothing is set aside, the log says the search was made anew" eval \
    '[[ -z $(cd "$chats" && ls chats-damaged-* 2>/dev/null) ]] &&
     holds "$(cat "$profile/AppData/Local/Corvella/addin.log")" "chat: the search index of chats.db was damaged ("'
  run_hostsim_on "$profile" --chat-history saffron
  found=$(answer_after "hostsim: ChatHistory -> 0x00000000")
  check "$table damaged: a search finds the saved chat by a word of its text" eval \
    '[[ $(saved_rows "$found") == 1 ]] && holds "$found" "| Saved chat 7 |"'
  run_hostsim_on "$profile" --chat-history "$table"
  check "$table damaged: a search finds the new chat" \
    holds "$(answer_after "hostsim: ChatHistory -> 0x00000000")" "| $message |"
  run_hostsim_on "$profile" --chat-history
  check "$table damaged: the history lists every chat" eval \
    '[[ $(saved_rows "$(answer_after "hostsim: ChatHistory -> 0x00000000")") == 20 ]]'
done

if [[ $failed != 0 ]]; then show_runs; fi
exit "$failed"
