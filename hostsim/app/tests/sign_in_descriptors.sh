#!/usr/bin/env bash
# What the programs' children get of a sign-in's browser connection, through hostsim_app with the
# add-in, its pane, the built agent, the loopback mock provider and the service stand-in: a
# Microsoft 365 sign-in is started from the composer's "@" menu and a browser connects to its
# listener and sends nothing; then a chat asks the own agent, which runs a python call whose code
# counts the sockets it holds, and answers in slow pieces (9 s of them, so that a child holding
# the connection would keep it past 6 s). The browser's connection ends within 6 s (the add-in
# answers it once its read time is up, and no child holds its end), the python code holds no
# socket, and while the answer streams, with the sign-in waiting and chats.db and
# the session log open, every descriptor above 2 of hostsim_app, of the agent's processes and of
# the relay is close-on-exec. Prints one line per check and exits 1 when any failed. Run from the
# project root with HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

script=$(mktemp /tmp/descriptors-mock-XXXXXX.json)
python3 - >"$script" <<'PY'
import json, sys
sys.path.insert(0, "tests/peers/mock-provider")
import responses
code = ("import os\n"
        "held = []\n"
        "for name in os.listdir('/proc/self/fd'):\n"
        "    try:\n"
        "        held.append(os.readlink('/proc/self/fd/' + name))\n"
        "    except OSError:\n"
        "        pass\n"
        "print('sockets held: %d' % sum(t.startswith('socket:') for t in held))\n")
arguments = json.dumps({"slide": "1", "code": code})
ask = "What does python hold?"
pieces = ["Piece %d. " % n for n in range(1, 31)]
print(json.dumps([responses.call("f1", ask, "corvella__python", arguments),
                  responses.words("f2", ask, pieces, delay_ms=300)]))
PY
chat_peers_start "$script"
trap '[[ -n "${CHAT_TURN_KEEP:-}" ]] || rm -rf "$chat_work"; rm -f "$script"' EXIT
profile=$chat_work/p
chat_peers_sign_in "$profile"
run_out=$chat_work/run.out

# The descriptors above 2 of process PID without close-on-exec (fdinfo's flags, octal, hold
# O_CLOEXEC 02000000), one a line as "PROGRAM PID: FD -> TARGET".
inheritable() {
  local pid=$1 info fd flags program
  program=$(basename "$(readlink "/proc/$pid/exe" 2>/dev/null)" 2>/dev/null) || return 0
  for info in /proc/"$pid"/fdinfo/*; do
    fd=${info##*/}
    ((fd > 2)) || continue
    flags=$(sed -n 's/^flags:[[:space:]]*//p' "$info" 2>/dev/null) || continue
    [[ -n $flags ]] || continue
    if (((8#$flags & 8#2000000) == 0)); then
      echo "$program $pid: $fd -> $(readlink "/proc/$pid/fd/$fd" 2>/dev/null)"
    fi
  done
}
# PID and the processes below it.
tree_of() {
  local pid=$1 child
  echo "$pid"
  for child in $(cat /proc/"$pid"/task/*/children 2>/dev/null); do tree_of "$child"; done
}

# hostsim_app starts with no descriptor but its three streams (this script's own, such as the
# peers' inputs, are not the program's), so what it holds above 2 it made itself.
CORVELLA_SERVICE_URL=$service_url CORVELLA_MS_AUTHORITY=http://127.0.0.1:9/common/oauth2/v2.0 \
  CORVELLA_GRAPH_URL=http://127.0.0.1:9 stdbuf -oL python3 -c \
  'import os, sys; os.closerange(3, os.sysconf("SC_OPEN_MAX")); os.execv(sys.argv[1], sys.argv[1:])' \
  "$hostsim_app" hostsim/app/decks/sample.json --pane --pane-size 400x800 --profile "$profile" \
  --pane-click 200,770 --pane-type @ --pane-press "Sign in to Microsoft 365" \
  --pane-browse silent --pane-key Escape --chat "What does python hold?" --chat-wait 60 \
  >"$run_out" 2>&1 &
host=$!

# The moment of many connections: the answer streams (the mock took its second request, whose
# answer takes 9 s).
for _ in $(seq 600); do
  (($(grep -c '"path":"/v1/responses"' "$chat_work/mock.jsonl" 2>/dev/null || true) >= 2)) && break
  kill -0 "$host" 2>/dev/null || break
  sleep 0.05
done
looked_at=$(grep -c '"path":"/v1/responses"' "$chat_work/mock.jsonl" 2>/dev/null || true)
programs=""
held=""
for pid in $(tree_of "$host"); do
  exe=$(readlink "/proc/$pid/exe" 2>/dev/null) || continue
  [[ $exe == /usr/* || $exe == /bin/* ]] && continue  # the system's: shells, python, bwrap
  programs+="$(basename "$exe") "
  found=$(inheritable "$pid")
  [[ -n $found ]] && held+="$found"$'\n'
done
run_status=0
wait "$host" || run_status=$?

check "the run ends well" test "$run_status" = 0
check "the programs were looked at while the answer streamed" eval '((looked_at >= 2))'
check "the programs looked at are the host, the agent's and the relay" eval \
  'holds "$programs" hostsim_app && holds "$programs" corvella_gantry && holds "$programs" corvella_mcp_relay'
check "every descriptor of theirs above 2 is close-on-exec" eval \
  '[[ -z $held ]] || { printf "  inheritable:\n%s\n" "$held"; false; }'
ended=$(grep -a "^hostsim: browser's silent connection ended after" "$run_out" || true)
seconds=$(sed -n 's/.*ended after \([0-9]*\)\..*/\1/p' <<<"$ended")
check "the browser's silent connection ends within 6 s" eval \
  '[[ -n $seconds ]] && below "$seconds" 6 || { printf "  got: %s\n" "${ended:-no end}"; false; }'
[[ -z $ended ]] || echo "  (${ended#hostsim: })"
answered=$(grep '"path":"/v1/responses"' "$chat_work/mock.jsonl" | tail -1)
check "the python code holds no socket" holds "$answered" 'sockets held: 0'
check "the answer is whole" holds "$(grep -a 'Piece 1\.' "$run_out" || true)" \
  "$(printf 'Piece %d. ' $(seq 30))"

if [[ $failed != 0 ]]; then
  tail -25 "$run_out"
  echo "--- addin.log"
  grep -v hooks "$profile/AppData/Local/Corvella/addin.log" | tail -30
fi
exit "$failed"
