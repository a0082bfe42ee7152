#!/bin/sh
# One chat turn on the published OpenCode through hostsim_app --harness opencode, with a provider
# entry for the loopback mock in the user's own configuration, offline (no auto-update, no model
# list fetch, no plugins, no sharing): OpenCode runs in the "corvella" mode the chat folder's
# configuration defines, calls corvella_get_slide through the relay, and the chat log shows the
# words before the call, its tool line and the answer, in that order; no OpenCode process is
# left. With REAL_REPEAT=n, n chats in a row on one profile, each checked so and told as it passes.
name=opencode_real_chat
. hostsim/app/tests/real/common.sh
real_program opencode
repeat=${REAL_REPEAT:-1}
opencode_chats_set_up "$repeat"
for run in $(seq "$repeat"); do
  run_chat opencode "What is on slide 1?"
  name="opencode_real_chat (run $run of $repeat)"
  check_chat
  [ "$repeat" = 1 ] || echo "$name: ok"
done
find "$work/profile" -path '*/.opencode/opencode.json' -exec grep -q '"mine": {' {} \; \
  || fail "the user's server is not switched off"
no_program_left
keep_transcript
echo "$name: ok"
