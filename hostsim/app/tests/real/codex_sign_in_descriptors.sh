#!/bin/sh
# A sign-in's browser connection and the published Codex: a Microsoft 365 sign-in is started from
# the composer's "@" menu and a browser connects to its listener and sends nothing; then a chat
# turn on Codex (hostsim_app --harness codex, its app server started while the listener holds the
# connection, the model answering slowly, so that the run outlasts 6 s). The browser's connection
# ends within 6 s: the add-in answers it once its read time is up, and no program it started holds
# its end. Offline, on the loopback mock, as codex_chat.sh.
name=codex_sign_in_descriptors
. hostsim/app/tests/real/common.sh
real_program codex
# The model answering slowly: the call 400 ms after the request, the answer 700 ms.
codex_chat_set_up 400 700
export CORVELLA_MS_AUTHORITY=http://127.0.0.1:9/common/oauth2/v2.0 CORVELLA_GRAPH_URL=http://127.0.0.1:9
run_host --harness codex --pane-click 200,770 --pane-type @ \
  --pane-press "Sign in to Microsoft 365" --pane-browse silent --pane-key Escape \
  --chat "What is on slide 1?" --chat-wait 60
check_chat
ended=$(echo "$out" | grep "^hostsim: browser's silent connection ended after" || true)
seconds=$(echo "$ended" | sed -n 's/.*ended after \([0-9]*\)\..*/\1/p')
[ -n "$seconds" ] || fail "the browser's silent connection did not end"
[ "$seconds" -lt 6 ] || fail "the browser's silent connection ended only ${ended#*ended }"
no_program_left
echo "$name: ok (${ended#hostsim: })"
