#!/usr/bin/env bash
# The library picked by name while a timer closes the deck, at 20 moments from 100 to 2,000 ms
# after the add-in connected: before the window opens, between the clicks, while the slide is
# built and after it went in. Every run ends soundly (a pick that finds the window or its items
# gone says so and exits 1); none ends on a signal or a sanitizer's report. Arguments:
# hostsim_app, the sample deck, a scratch folder.
set -uo pipefail
hostsim_app="$1" deck="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p -m 700 "$scratch"
# A sanitizer's report ends the run with its own exit status (the leaks of a program ending are
# not what this looks for).
export ASAN_OPTIONS="exitcode=86:detect_leaks=0"
export UBSAN_OPTIONS="halt_on_error=1:exitcode=86:print_stacktrace=1"
failed=0
for ms in $(seq 100 100 2000); do
  out="$scratch/close-$ms.txt"
  timeout 240 "$hostsim_app" "$deck" --profile "$scratch/profile-$ms" \
    --close-presentation-after "$ms" --ribbon OnAction:cvLibrary \
    --library-pick timeline:4:0 > "$out" 2>&1
  rc=$?
  if [ "$rc" -gt 1 ] || grep -q "ERROR: AddressSanitizer\|runtime error:" "$out"; then
    echo "FAILED: the close at $ms ms ended the run with status $rc"
    grep -m 8 "ERROR: AddressSanitizer\|runtime error:\|    #[0-5] " "$out"
    failed=$((failed + 1))
  fi
done
echo "20 closes, $failed ended unsoundly"
