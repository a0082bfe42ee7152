#!/usr/bin/env bash
# The chat's store recovering from what the file can do, through hostsim_app with the add-in,
# its pane, the built agent, the loopback mock provider and the service stand-in:
#   1. chats.db whose header is whole but whose later pages are damaged: the message is
#      answered, the pane says the damaged file was set aside, the file is beside the new one
#      under a dated name, and the history lists the chat, which the new chats.db holds;
#   2. chats.db held by another writer for 40 s, longer than a chat's row is tried, while two
#      messages are sent: the first row fails, told and then taken back, and the chat is then
#      stored whole, under its first message's title with both turns in order;
#   3. chats.db of 20 chats held locked by another program for 6 s, longer than the first
#      opening waits, while the add-in first opens it and a message is sent, its answer slow:
#      once the lock is gone the history lists the 20 chats, and the new chat is in chats.db;
#   4. chats.db whose full-text index alone is damaged: a search finds the chat by a word of its
#      text, then the history lists every chat, nothing set aside.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/chat-faults-mock.json
runs=0

# 1. A chats.db damaged past its header: its first page kept, every later one overwritten.
new_profile d
damaged=$profile
check "the first run makes chats.db of more than one page" \
  eval '[[ $(stat -c %s "$chats/chats.db") -gt 4096 ]]'
python3 - "$chats/chats.db" <<'PY'
import os, sys
size = os.path.getsize(sys.argv[1])
with open(sys.argv[1], "r+b") as f:
    f.seek(4096)
    f.write(b"\x55" * (size - 4096))
PY
run_hostsim_on "$damaged" --chat "Damaged past its header." --chat-history
check "the run with chats.db damaged past its header ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
aside=$(cd "$chats" && ls chats-damaged-*.db 2>/dev/null | head -1) || true
check "the damaged file is set aside under a dated name" \
  eval '[[ $aside =~ ^chats-damaged-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{6}\.db$ ]]'
check "the pane says so and answers" eval 'holds "$log" "Saved chats couldn'"'"'t be read: chats.db was damaged. It was set aside as $aside and a new one was made." &&
  holds "$log" "Answered on a new file." && [[ $log != *"malformed"* ]]'
check "the history lists the chat" \
  holds "$(answer_after "hostsim: ChatHistory -> 0x00000000")" "| Damaged past its header. |"
check "the new chats.db holds the chat and its turn" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT title, (SELECT count(*) FROM turns t WHERE t.id = c.id) FROM chats c")" \
  "Damaged past its header.|1"

# 2. chats.db locked for 40 s while two messages are sent in the pane.
new_profile l
locked=$profile
hold_chats write "$chats/chats.db" 40
run_hostsim_on "$locked" --pane-type "First of two." --pane-key Return --pane-wait-idle 30 \
  --pane-type "Second of two." --pane-key Return --pane-wait-idle 90 --chat-log
wait "$holder"
check "the run with chats.db locked for 40 s ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "both messages are answered" eval 'holds "$log" "One answered." && holds "$log" "Two answered."'
told=$(cat "$locked/AppData/Local/Corvella/addin.log")
check "the first row's failure is told, then taken back once the chat is saved" eval \
  'holds "$told" "chat: This chat can'"'"'t be saved: database is locked" &&
   holds "$told" "chat: saved after all, so no longer: This chat can'"'"'t be saved: database is locked" &&
   lacks "$log" "This chat can'"'"'t be saved"'
check "chats.db holds the chat whole: its first title, both turns in order" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT c.title, t.n, json_extract(t.turn, '$.message') FROM chats c JOIN turns t ON t.id = c.id ORDER BY t.n")" \
  "First of two.|0|First of two.
First of two.|1|Second of two."

# 3. chats.db of 20 chats locked for 6 s, exclusively, while the add-in first opens it.
new_profile f
first=$profile
seed_chats
hold_chats whole "$chats/chats.db" 6
run_hostsim_on "$first" --chat "After the lock." --chat-history
wait "$holder"
check "the run with chats.db locked at the first open ends well" test "$run_status" = 0
addin_log=$(cat "$first/AppData/Local/Corvella/addin.log")
check "the first open met the lock, and a later use opened chats.db" eval \
  'holds "$addin_log" "chats: the chats database couldn'"'"'t be set up: database is locked" &&
   holds "$addin_log" "chats: chats.db is open now, with the chats kept meanwhile"'
check "the message is answered" holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" \
  "Answered after the lock."
history=$(answer_after "hostsim: ChatHistory -> 0x00000000")
check "the history lists the 20 saved chats and the new one" eval \
  '[[ $(saved_rows "$history") == 20 ]] && holds "$history" "| After the lock. |"'
check "chats.db holds the new chat and its turn beside the 20" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT count(*) FROM chats WHERE title LIKE 'Saved chat %';
     SELECT title, (SELECT count(*) FROM turns t WHERE t.id = c.id) FROM chats c
     WHERE title NOT LIKE 'Saved chat %'")" \
  "20
After the lock.|1"

# 4. chats.db whose full-text index alone is damaged, then a search, then the whole list.
new_profile i
index=$profile
seed_chats
sqlite3 -batch "$chats/chats.db" "UPDATE search_data SET block = randomblob(64) WHERE id > 10"
check "the file passes SQLite's check and its index fails its own" eval \
  '[[ $(sqlite3 -batch -noheader "$chats/chats.db" "PRAGMA integrity_check") == ok ]] &&
   ! sqlite3 -batch "$chats/chats.db" "INSERT INTO search (search) VALUES ('"'"'integrity-check'"'"')" 2>/dev/null'
run_hostsim_on "$index" --chat-history saffron
check "the search over the damaged index ends well" test "$run_status" = 0
found=$(answer_after "hostsim: ChatHistory -> 0x00000000")
check "the search finds the chat by a word of its text" eval \
  '[[ $(saved_rows "$found") == 1 ]] && holds "$found" "| Saved chat 7 |"'
run_hostsim_on "$index" --chat-history
check "the history then lists every chat" eval \
  '[[ $(saved_rows "$(answer_after "hostsim: ChatHistory -> 0x00000000")") == 20 ]]'
check "chats.db is not set aside" eval '[[ -z $(cd "$chats" && ls chats-damaged-* 2>/dev/null) ]]'

if [[ $failed != 0 ]]; then show_runs; fi
exit "$failed"
