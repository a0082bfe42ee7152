#!/bin/sh
# A chat on the pinned OpenCode, then OpenCode rolled back to 1.2.27, whose database the pinned
# release migrated past what it knows: the next chat fails with "OpenCode stopped unexpectedly."
# and the program's own last words on why, not the stopped text alone.
name=opencode_real_rolled_back
. hostsim/app/tests/real/common.sh
real_program opencode
opencode_chats_set_up 2
run_chat opencode "What is on slide 1?"
echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer on the pinned release"
# The rollback: 1.2.27 in the pinned one's place, on its database.
REAL_RELEASE=1.2.27
real_program opencode
run_chat opencode "And slide 2?"
echo "$out" | grep -v '^hostsim:' | grep -qF 'OpenCode stopped unexpectedly.' ||
  fail "the rolled-back OpenCode's chat does not say it stopped"
# The failure's next line is the first the program wrote on its standard error (as the add-in's
# log relays each), not the connection's end.
log="$work/profile/AppData/Local/Corvella/addin.log"
wrote=$(sed -n '/starting OpenCode 1\.2\.27/,$p' "$log" | grep -m1 ' chat: OpenCode: ' | sed 's/^.* chat: OpenCode: //')
words=$(sed -n '/chat failed: OpenCode stopped unexpectedly\.$/{n;p;q}' "$log")
[ -n "$wrote" ] || fail "OpenCode 1.2.27 wrote nothing on its standard error"
[ "$words" = "$wrote" ] || fail "the failure's cause is not OpenCode's own words: '$words' (it wrote '$wrote')"
echo "$name: OpenCode said: $words"
no_program_left
echo "$name: ok"
