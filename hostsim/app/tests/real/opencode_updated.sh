#!/bin/sh
# A chat begun on the published OpenCode 1.1.53 (which keeps its sessions in storage/ JSON) and
# continued after OpenCode is updated to the pinned release (which reads opencode.db and no longer
# finds the session): the pane says OpenCode no longer has the chat's conversation and to start a
# new chat, never "OpenCode returned an error." with a Retry that fails again, and the model is
# not asked.
name=opencode_real_updated
. hostsim/app/tests/real/common.sh
REAL_RELEASE=1.1.53
real_program opencode
opencode_chats_set_up 2
run_chat opencode "What is on slide 1?"
check_chat_on() {
  echo "$out" | grep -q 'Slide 1 says Quarterly review\.$' || fail "no answer on $1"
}
check_chat_on 1.1.53
# The update: the pinned release in its place.
REAL_RELEASE=
real_program opencode
asked=$(wc -l <"$work/mock.log")
out=$(HTTP_PROXY=http://127.0.0.1:9 HTTPS_PROXY=http://127.0.0.1:9 NO_PROXY=127.0.0.1,localhost \
  PATH="$work/bin:$PATH" HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" \
  XDG_DATA_HOME="$work/home/.local/share" XDG_STATE_HOME="$work/home/.local/state" \
  "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane --profile "$work/profile" \
  --open-chat "" --chat "And slide 2?" 2>&1) || true
gone="OpenCode no longer has this chat's conversation on this computer, so it can't go on. Start a new chat."
echo "$out" | grep -qF "[notice] [Retry] $gone" || echo "$out" | grep -qF "$gone" \
  || fail "the updated OpenCode's chat does not say its conversation is gone"
echo "$out" | sed -n "/ChatLog ->/,\$p" | grep -v "^hostsim:" | tail -3
if echo "$out" | grep -qF 'OpenCode returned an error.'; then fail "the pane says OpenCode returned an error"; fi
[ "$(wc -l <"$work/mock.log")" = "$asked" ] || fail "the model was asked"
no_program_left
user_temp_left
echo "$name: ok"
