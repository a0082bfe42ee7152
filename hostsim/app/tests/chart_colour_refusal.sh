#!/usr/bin/env bash
# Colours chosen in the pane while one of the program's charts is selected, end to end in
# hostsim_app with the add-in: "Chart 7" of the sample deck is selected (the chart toolbar takes it
# out of the presentation's selection and serves it), the Format tab, the fill button's arrow,
# then Black from the popover's grey scale and, reopened, a theme colour. Neither sends a colour
# command, the pane says why, and the recent colours file keeps what it held. The same clicks
# with a shape selected send the command, so the clicks do land on the swatches.
# Prints one line per check and exits 1 when any failed.
# Usage: chart_colour_refusal.sh HOSTSIM_APP DECK OUT_DIR
set -euo pipefail
hostsim_app=$1
deck=$2
out=$3
rm -rf "$out"
mkdir -p -m 0700 "$out"

failed=0
check() {
  local what=$1
  shift
  if "$@"; then
    echo "ok: $what"
  else
    echo "FAILED: $what"
    failed=1
  fi
}

# One recent colour held before the run; the add-in reads it from the profile's roaming folder.
seed() {
  local profile=$1
  mkdir -p -m 0700 "$profile/AppData/Roaming/Corvella"
  (umask 077 && printf '0F6B66\n' >"$profile/AppData/Roaming/Corvella/recent-colors.txt")
}

# Logical pane points at 400 x 800: the Format tab, the fill button's arrow, Black in the grey
# scale, the arrow again, the first theme colour.
choose() {
  local profile=$1
  shift
  "$hostsim_app" "$deck" --select "$@" --pane --pane-size 400x800 --scale 1.5 \
    --profile "$profile" --pane-commands \
    --pane-click 90,18 --advance 300 --pane-click 48,391 --advance 300 \
    --pane-click 32,652 --advance 300 --pane-click 48,391 --advance 300 \
    --pane-click 32,487 --advance 300
}

seed "$out/chart-profile"
choose "$out/chart-profile" "Chart 7" >"$out/chart.txt" 2>&1 || true
check "the notice says why" \
  grep -qF "pane notice: Not for charts: a chart's colors and text are set from its toolbar" \
  "$out/chart.txt"
check "no colour command went out" \
  bash -c "! grep -q 'pane command \(RunTool\|SaveRecentColors\)' '$out/chart.txt'"
check "the recent colours are unchanged" \
  test "$(cat "$out/chart-profile/AppData/Roaming/Corvella/recent-colors.txt")" = "0F6B66"

seed "$out/shape-profile"
choose "$out/shape-profile" Revenue >"$out/shape.txt" 2>&1 || true
check "with a shape selected Black goes out as a fill" \
  grep -q 'pane command RunTool cvColor?target=fill&rgb=000000' "$out/shape.txt"
check "with a shape selected the theme colour goes out" \
  grep -q 'pane command RunTool cvColor?target=fill&theme=1&shade=0' "$out/shape.txt"
exit $failed
