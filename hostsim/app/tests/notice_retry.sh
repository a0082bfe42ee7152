#!/bin/sh
# A notice's Retry pressed with --pane-press, by its text and by its name ("notice_action"): a
# chat on Claude Code whose "--version" prints no version fails with a notice (its program is
# refused: only "--version" ever runs), and each press runs the message again, so the log ends
# with three such notices, the last one with its Retry.
set -eu
work=$(mktemp -d /tmp/notice-retry-XXXXXX)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "$*" >>"%s"\necho "Claude Code"\n' "$work/runs" >"$work/bin/claude"
chmod +x "$work/bin/claude"
out=$(PATH="$work/bin:$PATH" "$HOSTSIM_APP" hostsim/app/decks/sample.json --pane \
  --profile "$work/profile" --harness claude-code --pane-type "Hi" --pane-key Return \
  --pane-wait-idle 10 --pane-press Retry --pane-wait-idle 10 --pane-press notice_action \
  --pane-wait-idle 10 --chat-log 2>&1) || true
fail() { echo "$out"; echo "notice_retry: $1" >&2; exit 1; }
if echo "$out" | grep -q -- '--pane-press: nothing named'; then fail "a Retry was not found"; fi
notices=$(echo "$out" | sed -n '/ChatLog ->/,$p' | grep '^\[notice\]' || true)
want=$(printf '%s\n%s\n%s' "[notice] Claude Code stopped unexpectedly." \
  "[notice] Claude Code stopped unexpectedly." "[notice] [Retry] Claude Code stopped unexpectedly.")
[ "$notices" = "$want" ] || fail "the notices are: $notices"
[ "$(sort -u "$work/runs")" = "--version" ] || fail "the program ran $(sort -u "$work/runs" | tr '\n' ' ')"
echo "notice_retry: ok"
