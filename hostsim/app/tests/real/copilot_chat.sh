#!/bin/sh
# One chat turn on the published GitHub Copilot CLI through hostsim_app --harness copilot, with a
# provider of the user's own (COPILOT_PROVIDER_*) on the loopback mock, offline: Copilot calls
# get_slide as a client tool, the add-in reads the deck, and the chat log shows the tool line and
# the answer; no Copilot process is left.
name=copilot_real_chat
. hostsim/app/tests/real/common.sh
real_program copilot
chat_completions_script "$work/mock.json" get_slide
start_mock "$work/mock.json"
export COPILOT_OFFLINE=true COPILOT_AUTO_UPDATE=false COPILOT_HOME="$work/copilot-home" \
  COPILOT_PROVIDER_BASE_URL="http://127.0.0.1:$mock_port/v1" COPILOT_PROVIDER_API_KEY=mock-key \
  COPILOT_MODEL=mock-model
run_chat copilot "What is on slide 1?"
check_chat
no_program_left
keep_transcript
echo "$name: ok"
