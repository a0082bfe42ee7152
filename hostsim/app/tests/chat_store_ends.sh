#!/usr/bin/env bash
# Every turn a run showed is in chats.db after the next start, through hostsim_app with the
# add-in, its pane, the built agent, the loopback mock provider and the service stand-in:
#   1. chats.db's write lock taken by another program (BEGIN IMMEDIATE) once the first turn is
#      stored and held 25 s, the second message answered inside the lock, the program closed 2 s
#      later: the end keeps the second turn beside chats.db and says so, and the next start
#      lists the chat with both turns in order under its first title; the same after a lock at
#      the first open that was freed before the first message;
#   2. chats.db of 300 chats with one leaf page of old chats' rows damaged while the program is
#      closed, a first message, the history's list meeting the damage (the file set aside, told
#      once), a second message: the next start lists the chat with both turns, its session row
#      and its search text, and the file set aside passes SQLite's check of `turns`;
#   3. the chats drawer opened while another program holds chats.db at the first open, and left
#      open: it says the saved chats can't be read, and once the lock is gone (the log says
#      chats.db opened) it lists them with no input;
#   4. the root page of `turns` damaged with the program closed, one message (the file set aside,
#      the chat carried into the new one), a restart, the chat reopened and continued: the
#      agent resumes its session, so the model's request holds the first turn with the next.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/chat-faults-mock.json
runs=0

# 1. The write lock taken once the first turn is stored, held 25 s past the close.
new_profile lock
hold_chats write-after-turn "$chats/chats.db" 25
run_hostsim_on "$profile" --pane-type "First of two." --pane-key Return --pane-wait-idle 30 \
  --wait-file "$chat_work/held-write-after-turn" --pane-type "Second of two." --pane-key Return \
  --pane-wait-idle 30 --wait 2000 --chat-log
wait "$holder"
check "locked past the close: the run ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "locked past the close: both messages are answered" eval \
  'holds "$log" "One answered." && holds "$log" "Two answered."'
told=$(cat "$profile/AppData/Local/Corvella/addin.log")
check "locked past the close: the end keeps what chats.db didn't take beside it, and says so once" eval \
  '[[ $(grep -c "chats: chats.db didn'"'"'t take everything before the end: database is locked; what it didn'"'"'t take of this run'"'"'s chats is kept in .*chats-held.db" <<<"$told") == 1 ]] ||
   { printf "  log:\n%s\n" "$told"; false; }'
check "locked past the close: chats-held.db is the user's alone" eval \
  '[[ $(stat -c %a "$chats/chats-held.db") == 600 ]]'
# The end's notice may have gone with the pane: the next start's pane says the chats came in.
run_hostsim_on "$profile" --wait-log "They are saved in chats.db now." --chat-log
check "locked past the close: the next start's pane says once that the kept chats are in chats.db" eval \
  '[[ $(grep -c "They are saved in chats.db now." <<<"$(answer_after "hostsim: ChatLog -> 0x00000000")") == 1 ]]'
restart_finds "$profile" "First of two." "answered"
check "locked past the close: the next start lists the chat under its first title" \
  holds "$listed" "| First of two. |"
check "locked past the close: chats.db holds both turns in order" same_text "$stored" \
  "First of two.
Second of two."
check "locked past the close: the chat keeps its agent's session" same_text "$sessions" 1
check "locked past the close: a search finds it" holds "$found" "| First of two. |"
check "locked past the close: chats-held.db was moved in" eval '[[ ! -e $chats/chats-held.db ]]'

# 1b. The whole file held at the first open until the add-in met it, then the write lock taken
#     once the first turn is stored and held 25 s past the close.
new_profile relock
hold_chats whole "$chats/chats.db" 60 "" "$profile/AppData/Local/Corvella/addin.log" \
  "chats: the chats database couldn't be set up: database is locked"
whole_holder=$holder
hold_chats write-after-turn "$chats/chats.db" 25
run_hostsim_on "$profile" --wait-log "chats: the chats database couldn't be set up: database is locked" \
  --pane-type "Locked at first, first." --pane-key Return --pane-wait-idle 30 \
  --wait-file "$chat_work/held-write-after-turn" --pane-type "Locked at first, second." \
  --pane-key Return --pane-wait-idle 30 --wait 2000 --chat-log
wait "$whole_holder" "$holder"
check "a lock at the open, then again: both messages are answered" eval \
  'test "$run_status" = 0 && holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "First after the open answered." &&
   holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Second in the lock answered."'
told=$(cat "$profile/AppData/Local/Corvella/addin.log")
check "a lock at the open, then again: the held chat moved in, the end kept the rest beside it" eval \
  'holds "$told" "chats: chats.db is open now, with the chats kept meanwhile" &&
   [[ $(grep -c "chats: chats.db didn'"'"'t take everything before the end: database is locked" <<<"$told") == 1 ]]'
restart_finds "$profile" "Locked at first, first." "answered"
check "a lock at the open, then again: the next start lists the chat with both turns" eval \
  'holds "$listed" "| Locked at first, first. |" && [[ $stored == "Locked at first, first."$'"'"'\n'"'"'"Locked at first, second." ]]'

# 2. 300 saved chats, one leaf page of their rows damaged with the program closed.
new_profile leaf
seed_chats 300
python3 - "$chats/chats.db" <<'PY'
import sqlite3, struct, sys
db = sqlite3.connect(sys.argv[1])
root = db.execute("SELECT rootpage FROM sqlite_schema WHERE name = 'chats'").fetchone()[0]
size = db.execute("PRAGMA page_size").fetchone()[0]
db.execute("PRAGMA wal_checkpoint(TRUNCATE)")
db.close()
with open(sys.argv[1], "r+b") as f:
    f.seek((root - 1) * size)
    page = f.read(size)
    assert page[0] == 0x05, "the chats table's root is an interior page"
    first_cell = struct.unpack(">H", page[12:14])[0]
    leaf = struct.unpack(">I", page[first_cell:first_cell + 4])[0]
    # The leaf of the oldest chats' rows.
    f.seek((leaf - 1) * size)
    f.write(b"\x55" * size)
PY
# The drawer opened by a click between the two messages (a member such as --chat-history runs
# after every pane step), left once it listed the chats, closed by a second click.
run_hostsim_on "$profile" --pane-type "Leaf page, first." --pane-key Return --pane-wait-idle 30 \
  --pane-click 380,56 --advance 400 --wait-log "chat: Saved chats couldn't be read: chats.db was damaged." \
  --pane-click 380,56 --advance 400 \
  --pane-type "Leaf page, second." --pane-key Return --pane-wait-idle 30 --wait 1000 --chat-log
check "a leaf page damaged: the run ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "a leaf page damaged: both messages are answered" eval \
  'holds "$log" "Leaf one answered." && holds "$log" "Leaf two answered."'
check "a leaf page damaged: the file set aside is told once" eval \
  '[[ $(grep -c "chat: Saved chats couldn'"'"'t be read: chats.db was damaged." "$profile/AppData/Local/Corvella/addin.log") == 1 ]]'
check "a leaf page damaged: the drawer met the damage between the two messages" eval \
  'awk '"'"'/chat: Saved chats couldn.t be read: chats.db was damaged./ { aside = NR }
     /pane chat: / { n++; if (n == 2) second = NR } END { exit !(aside && second && aside < second) }'"'"' \
     "$profile/AppData/Local/Corvella/addin.log"'
aside=$(cd "$chats" && ls chats-damaged-*.db 2>/dev/null | head -1) || true
check "a leaf page damaged: the file set aside keeps its turns sound" eval \
  '[[ -n $aside && $(sqlite3 -batch -noheader "$chats/$aside" "PRAGMA integrity_check(turns)") == ok ]]'
restart_finds "$profile" "Leaf page, first." "Leaf"
check "a leaf page damaged: the next start lists the chat under its first title" \
  holds "$listed" "| Leaf page, first. |"
check "a leaf page damaged: chats.db holds both turns in order" same_text "$stored" \
  "Leaf page, first.
Leaf page, second."
check "a leaf page damaged: the chat keeps its agent's session" same_text "$sessions" 1
check "a leaf page damaged: a search finds it" holds "$found" "| Leaf page, first. |"

# 3. The drawer opened in a lock at the first open, left open until chats.db opens. The saved
#    chats are of the deck shown (its path and its tag "sample"), which the drawer lists.
new_profile drawer
seed_chats 5 'C:\Users\Corvella\Documents\Sample.pptx' Sample.pptx sample
# Held until the open drawer says it can't read the chats (the next run's output has it).
hold_chats whole "$chats/chats.db" 60 "" "$chat_work/run-$((runs + 1)).out" \
  "hostsim: pane chat history unavailable: "
run_hostsim_on "$profile" --pane-click 380,56 --advance 400 \
  --wait-log "chats: chats.db is open now" --advance 400 --pane-dump history
wait "$holder"
check "the drawer in a lock: the run ends well" test "$run_status" = 0
check "the drawer in a lock: it first says the saved chats can't be read" \
  grep -q "^hostsim: pane chat history unavailable: Reading them failed: .*database is locked" "$run_out"
check "the drawer in a lock: once chats.db opens it lists the saved chats with no input" eval \
  'grep -q "^hostsim: pane chat history lists 5" "$run_out" &&
   [[ $(grep -c "^| Saved chat [0-9] |" "$run_out") == 5 ]] && ! grep -q "^unavailable" "$run_out"'

# 4. `turns` damaged at its root, one message, a restart, the chat reopened and continued.
new_profile carried
seed_chats 40
damage_root "$chats/chats.db" turns
run_hostsim_on "$profile" --chat "Carried over, first."
check "turns damaged: the first message is answered on the new file" eval \
  'test "$run_status" = 0 && holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Carried one answered."'
chat_id=$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT id FROM chats WHERE title = 'Carried over, first.'")
check "turns damaged: the new chats.db holds the chat's agent session" same_text \
  "$(sqlite3 -batch -noheader "$chats/chats.db" "SELECT count(*) FROM sessions WHERE id = '$chat_id'")" 1
before=$(model_requests)
run_hostsim_on "$profile" --open-chat "$chat_id" --chat "Carried over, second."
check "turns damaged: the reopened chat is continued" \
  holds "$(answer_after "hostsim: ChatLog -> 0x00000000")" "Carried two answered."
resumed=$(model_request $((before + 1)))
check "turns damaged: the model's next request holds the whole chat" eval \
  'holds "$resumed" "Carried over, first." && holds "$resumed" "Carried one answered." &&
   holds "$resumed" "Carried over, second."'

if [[ $failed != 0 ]]; then show_runs; fi
exit "$failed"
