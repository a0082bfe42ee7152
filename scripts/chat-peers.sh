# Sourced by scripts/chat-turn and the chat's end-to-end test (bash): the loopback peers of a chat
# run and a demo account.
#   chat_peers_start MOCK_SCRIPT   makes a short private work folder ($chat_work, removed at exit
#                                  unless CHAT_TURN_KEEP is set), starts the mock provider (its
#                                  requests logged to $chat_work/mock.jsonl) and the service
#                                  stand-in pointing the account's gateway at the mock, sets
#                                  $service_url and exports XDG_RUNTIME_DIR; the peers end when
#                                  the sourcing script exits
#   chat_peers_sign_in PROFILE     signs the demo account in to PROFILE's credential files
# Run from the project root (needs node and tests/peers/node_modules).

chat_peers_start() {
  chat_work=$(mktemp -d /tmp/chat-XXXXXX)  # short: the tools' pipe lives under the profile
  trap '[[ -n "${CHAT_TURN_KEEP:-}" ]] || rm -rf "$chat_work"' EXIT
  # The pipes live under the runtime folder: a short private one (a socket's path is short).
  mkdir -m 700 "$chat_work/run"
  export XDG_RUNTIME_DIR="$chat_work/run"
  mkfifo "$chat_work/mock.in" "$chat_work/service.in"
  node tests/peers/mock-provider/server.mjs "$1" "$chat_work/mock.jsonl" \
    <"$chat_work/mock.in" >"$chat_work/mock.out" 2>&1 &
  exec 7>"$chat_work/mock.in"
  node tests/peers/service/server.mjs <"$chat_work/service.in" >"$chat_work/service.out" 2>&1 &
  exec 8>"$chat_work/service.in"
  for _ in $(seq 100); do
    [[ -s "$chat_work/mock.out" && -s "$chat_work/service.out" ]] && break
    sleep 0.1
  done
  local mock_port service_port
  mock_port=$(head -1 "$chat_work/mock.out")
  service_port=$(head -1 "$chat_work/service.out")
  echo "gateway-url http://127.0.0.1:$mock_port/v1" >&8
  echo "session demo-token" >&8
  service_url="http://127.0.0.1:$service_port"
}

chat_peers_sign_in() {
  # The demo account in the profile's credential files: the entry's segment count, then its text.
  local credentials="$1/AppData/Local/Corvella/credentials"
  mkdir -p "$credentials"
  chmod -R 700 "$1"
  printf '1' >"$credentials/corvella-account.Corvella"
  printf '{"name":"Ada","email":"ada@example.com","token":"demo-token"}' \
    >"$credentials/corvella-account.0.Corvella"
  chmod 600 "$credentials"/*
}
