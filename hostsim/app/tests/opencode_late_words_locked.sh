#!/bin/sh
# An OpenCode answer whose last words come a second after the prompt's result, while another
# program (python) holds chats.db's write lock from the moment the turn is stored; the program
# closed 2 s after the whole answer shows. The close keeps what chats.db didn't take beside it, the
# lock goes, and the next start stores the whole answer: the chat opened again shows it whole, and
# chats.db holds it whole.
set -eu
name=opencode_late_words_locked
. hostsim/app/tests/opencode_stand_in.sh
cat > "$work/script.json" <<JSON
{"message_ids":false,
 "turns":[[{"words":"Answer 1 says "},{"late":"the review is on slide 1.","after_ms":1000}]]}
JSON
local_data=$work/p/AppData/Local/Corvella
# A first start makes the profile's chats.db.
host --chat-history
[ "$host_status" = 0 ] || fail "the first start failed"
# The write lock, taken once the turn is stored and held until the close says what it kept.
python3 - "$local_data/chats/chats.db" "$local_data/addin.log" "$work/held" <<'PY' &
import sqlite3, sys, time
path, log, mark = sys.argv[1:4]
end = time.monotonic() + 60
while time.monotonic() < end:
    try:
        look = sqlite3.connect(f"file:{path}?mode=rw", uri=True, isolation_level=None, timeout=0.05)
        turns = look.execute("SELECT count(*) FROM turns").fetchone()[0]
        look.close()
        if turns >= 1:
            break
    except sqlite3.OperationalError:
        pass
    time.sleep(0.02)
db = sqlite3.connect(f"file:{path}?mode=rw", uri=True, isolation_level=None, timeout=5)
db.execute("BEGIN IMMEDIATE")
open(mark, "w").close()
def told():
    try:
        with open(log, errors="replace") as text:
            return "didn't take everything before the end" in text.read()
    except FileNotFoundError:
        return False
while time.monotonic() < end + 60 and not told():
    time.sleep(0.05)
db.execute("COMMIT")
db.close()
PY
holder=$!
host --pane-type Turn1 --pane-key Return --pane-wait-idle 60 \
  --pane-wait-chat "the review is on slide 1." --pane-linger 2000
wait "$holder"
[ "$host_status" = 0 ] || fail "the run in the lock failed"
[ -e "$work/held" ] || fail "the lock was never taken"
grep -q '^late ' "$work/log" || fail "the stand-in wrote no late chunk"
grep -q "didn't take everything before the end" "$local_data/addin.log" ||
  fail "the close found nothing left to keep: the late words were stored before the lock"
want=$(printf '> Turn1\nAnswer 1 says the review is on slide 1.')
host --open-chat "" --chat-log
[ "$(last_log)" = "$want" ] || fail "the reopened answer is not whole: $(last_log)"
stored=$(sqlite3 -batch -noheader "$local_data/chats/chats.db" \
  "SELECT group_concat(json_extract(turn, '$.answer'), '|') FROM turns")
case "$stored" in
  *"Answer 1 says the review is on slide 1."*) ;;
  *) fail "chats.db holds the answer cut short: $stored" ;;
esac
[ ! -e "$local_data/chats/chats-held.db" ] || fail "a kept file is left beside chats.db"
echo "opencode_late_words_locked: ok"
