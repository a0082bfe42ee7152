#!/bin/sh
# One chat turn on the published Codex through hostsim_app --harness codex, with a model provider
# of the user's own (config.toml's model_providers, its key in an environment variable) on the
# loopback mock, offline (no update check, no analytics): the app server calls get_slide as a
# dynamic tool, the add-in reads the deck, and the chat log shows the tool line and the answer;
# no Codex process is left.
name=codex_real_chat
. hostsim/app/tests/real/common.sh
real_program codex
codex_chat_set_up
run_chat codex "What is on slide 1?"
check_chat
no_program_left
keep_transcript
echo "$name: ok"
