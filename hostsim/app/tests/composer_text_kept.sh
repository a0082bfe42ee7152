#!/usr/bin/env bash
# Every character the user writes reaches the model and chats.db as written, through hostsim_app
# with the add-in, its pane, the built agent, the loopback mock provider and the service
# stand-in: each text of the table (characters beyond the first plane, joined emoji, a joiner
# between letters, variation selectors, direction marks, combining marks, flags, skin tones and
# tag sequences, no-break spaces before a message's first word and spaces after its last) is
# typed into the composer (one character a WM_CHAR, a pair of UTF-16 halves
# beyond the first plane) and sent with Return, then pasted from the clipboard (Ctrl+V) and
# sent, then dragged from another program as Unicode text and dropped on the pane (written at the
# composer's caret) and sent, all in one chat. The model's request holds each message's text,
# and chats.db its turn, byte for byte.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/composer-text-mock.json
runs=0

texts=(
  $'a\U0001F914b \u00E9 \U0001F469\u200D\U0001F469\u200D\U0001F467 c'
  $'a\u200Db'
  $'\u2764\uFE0F and \u263A\uFE0E, \u0030\uFE0F\u20E3'
  $'\u200F\u05E9\u05DC\u05D5\u05DD\u200E abc \u061C\u0645\u0631\u062D\u0628\u0627'
  $'e\u0301 o\u0308\u0323 \u0915\u094D\u0937'
  $'\U0001F1EB\U0001F1F7 \U0001F44B\U0001F3FD \U0001F3F4\U000E0067\U000E0062\U000E0073\U000E0063\U000E0074\U000E007F'
  $'\U00020000\U0001D400 \u200C\u200D'
  $'\u00A0\u00A0ends kept  '
)
steps=()
written=()
for text in "${texts[@]}"; do
  steps+=(--pane-type "$text" --pane-key Return --pane-wait-idle 30)
  written+=("$text")
done
for text in "${texts[@]}"; do
  steps+=(--pane-paste "pasted $text" --pane-key Return --pane-wait-idle 30)
  written+=("pasted $text")
done
for text in "${texts[@]}"; do
  steps+=(--pane-drop-text "dropped $text" --pane-key Return --pane-wait-idle 30)
  written+=("dropped $text")
done

new_profile user
chats_db=$chats/chats.db
run_hostsim_on "$profile" --pane-size 400x800 "${steps[@]}" --chat-log
check "the run ends well" test "$run_status" = 0 || show_runs

check_sent_texts "text"
[[ $failed == 0 ]] || show_runs
exit "$failed"
