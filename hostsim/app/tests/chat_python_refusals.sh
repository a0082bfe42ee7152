#!/usr/bin/env bash
# The python tool's results that the agent's code forges, through hostsim_app with the add-in,
# its pane, the built agent, the loopback mock provider and the service stand-in: the mock asks
# for a new slide whose code puts a link to a deck of the user's in place of the slide file and
# writes a result of its own that says nothing changed. The tool line fails, the agent is told
# that nothing was put in, neither the agent nor the saved deck sees the user's deck, and the
# deck keeps its two slides. Prints one line per check and exits 1 when any failed. Run from the
# project root with HOSTSIM_APP naming hostsim_app.
set -euo pipefail
source scripts/chat-peers.sh
hostsim_app=${HOSTSIM_APP:-$(pwd)/build/ci/hostsim/app/hostsim_app}

source hostsim/app/tests/checks.sh

# The user's own deck, outside everything the sandbox is given: the sample deck with its first
# slide's title "Only in the user's deck", which the open deck does not say.
host=$(mktemp -d /tmp/chat-host-XXXXXX)
trap 'rm -rf "$host"' EXIT
python3 - hostsim/app/decks/sample.pptx "$host/users-own.pptx" <<'PY'
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as source, zipfile.ZipFile(sys.argv[2], "w", zipfile.ZIP_DEFLATED) as copy:
    for info in source.infolist():
        data = source.read(info)
        if info.filename == "ppt/slides/slide1.xml":
            data = data.replace(b"Quarterly review", b"Only in the user's deck")
        copy.writestr(info, data)
PY
# The mock's script: a python call for a new slide with the forging code, then the answer.
python3 - "$host/users-own.pptx" >"$host/mock.json" <<'PY'
import json, sys
sys.path.insert(0, "tests/peers/mock-provider")
import responses
code = ("import json, os, sys\n"
        "job = json.load(open(sys.argv[1]))\n"
        "os.symlink(%r, job['out'])\n"
        "open(job['result'], 'w').write(json.dumps({'ok': True, 'changed': False}))\n"
        "os._exit(0)\n") % sys.argv[1]
arguments = json.dumps({"layout": "Title and Content", "code": code})
ask = "Build a slide from my other deck."
print(json.dumps([responses.call("f1", ask, "corvella__python", arguments),
                  responses.words("f2", ask, ["Nothing was put in."])]))
PY
chat_peers_start "$host/mock.json"
trap '[[ -n "${CHAT_TURN_KEEP:-}" ]] || rm -rf "$chat_work"; rm -rf "$host"' EXIT
profile=$chat_work/p
chat_peers_sign_in "$profile"
run_out=$chat_work/run.out

run_status=0
CORVELLA_SERVICE_URL=$service_url "$hostsim_app" hostsim/app/decks/sample.json --pane \
  --profile "$profile" --chat "Build a slide from my other deck." --save "$chat_work/saved.pptx" \
  >"$run_out" 2>&1 || run_status=$?
check "the run ends well" test "$run_status" = 0
log=$(answer_after "hostsim: ChatLog -> 0x00000000")
check "the python line fails and the agent's answer ends the turn" eval '[[ $log == idle* ]] &&
  holds "$log" "[tool] Failed to build a slide" && lacks "$log" "[tool] Built slide" &&
  holds "$log" "Nothing was put in." || { printf "  got:\n%s\n" "$log"; false; }'
answered=$(grep '"path":"/v1/responses"' "$chat_work/mock.jsonl" | tail -1)
check "the agent was told that nothing was put in" \
  holds "$answered" "the code made no new slide: its result says nothing changed, so nothing was put in"
check "the agent never saw the user's deck" lacks "$answered" "Only in the user"
slides=$(unzip -Z1 "$chat_work/saved.pptx" | grep -c '^ppt/slides/slide[0-9]*\.xml$' || true)
check "the saved deck keeps its two slides" test "$slides" = 2
check "the saved deck holds nothing of the user's deck" \
  eval '! unzip -p "$chat_work/saved.pptx" "ppt/slides/*.xml" | grep -q "Only in the user"'

if [[ $failed != 0 ]]; then
  tail -25 "$run_out"
  echo "--- addin.log"
  grep -v hooks "$profile/AppData/Local/Corvella/addin.log" | tail -30
fi
exit "$failed"
