#!/usr/bin/env bash
# What the user types, pastes and drops is what is sent, whatever line ends and modifier keys
# Windows gives it in, through hostsim_app with the add-in, its pane, the built agent, the
# loopback mock provider and the service stand-in, one chat: texts copied on Windows (CR LF
# line ends; CR alone) pasted and dropped, then typed into, edited with Backspace and the
# arrows, and a paste undone with Ctrl+Z; characters typed with AltGr (left Ctrl and right Alt
# held around the WM_CHAR, as Windows reports AltGr: "@", "€", Polish letters), Ctrl shortcuts
# (Ctrl+Z, Ctrl+A) between typed text still doing their work; U+2028, U+2029 and U+FDD0 pasted,
# a U+FEFF typed first and dropped, a line break typed with Shift+Return, line breaks, spaces
# and no-break spaces at a message's ends. Each row's text is sent with Return; the model's
# request and chats.db hold what a plain editor would hold after the same keys, byte for byte.
# Prints one line per check and exits 1 when any failed. Run from the project root with
# HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

chat_peers_start hostsim/app/tests/composer-text-mock.json
runs=0

steps=()
written=()
row() {
  written+=("$1")
  shift
  steps+=("$@" --pane-key Return --pane-wait-idle 30)
}
row $'Make slide 2:\nshorter title\nbigger chart please' \
  --pane-paste $'Make slide 2:\r\nshorter title\r\nbigger chart' --pane-type " please"
row $'first\nsecond\nthiX' \
  --pane-paste $'first\r\nsecond\r\nthird' --pane-key Backspace --pane-key Backspace \
  --pane-type X
row 'keep it' --pane-type 'keep ' --pane-paste $'gone\r\ngone' --pane-key Ctrl+Z --pane-type it
row $'one\ntwo\nthree!' --pane-drop-text $'one\r\ntwo\rthree' --pane-type '!'
row $'abZ\ncd' --pane-paste $'ab\r\ncd' --pane-key Left --pane-key Left --pane-key Left \
  --pane-type Z
row 'max@firma.de costs 5€ łódź' --pane-type max --pane-altgr @ --pane-type 'firma.de costs 5' \
  --pane-altgr € --pane-type ' ' --pane-altgr łó --pane-type d --pane-altgr ź
row 'final' --pane-type draft --pane-key Ctrl+Z --pane-type final
row '€5 ż' --pane-type 'old text' --pane-key Ctrl+A --pane-altgr € --pane-type '5 ' \
  --pane-altgr ż
# Characters a text edit's document reads as its own breaks, and a U+FEFF typed first.
row $'a\u2028b\u2029c\uFDD0d' --pane-paste $'a\u2028b\u2029c\uFDD0d'
row $'\uFEFFfirst' --pane-type $'\uFEFFfirst'
row $'dropped\u2028\uFEFF' --pane-drop-text $'dropped\u2028\uFEFF'
row $'x\ny' --pane-type x --pane-key Shift+Return --pane-type y
# White space at a message's ends, after the chat's first message: line breaks typed first and
# last, a paste that begins with a line break and a no-break space and ends in spaces.
row $'\n\ntwo breaks first, one last \n' --pane-key Shift+Return --pane-key Shift+Return \
  --pane-type 'two breaks first, one last ' --pane-key Shift+Return
row $'\n\u00A0pasted  ' --pane-paste $'\r\n\u00A0pasted  '

new_profile user
chats_db=$chats/chats.db
run_hostsim_on "$profile" --pane-size 400x800 "${steps[@]}" --chat-log
check "the run ends well" test "$run_status" = 0 || show_runs

check_sent_texts "row"
[[ $failed == 0 ]] || show_runs
exit "$failed"
