#!/usr/bin/env bash
# The add-in disconnected and connected again among the steps (--reconnect), as the user unticks
# and ticks it in the program's list of COM add-ins: the new connection's hooks attach again (the
# found targets remembered) once a chart is clicked on the slide, and the chart's toolbar shows
# its two rows of the chart's tools where it stands without the reconnect. Arguments: hostsim_app,
# the office fixture image, a scratch folder.
set -euo pipefail
hostsim_app="$1" image="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p -m 700 "$scratch"
"$hostsim_app" --office-image "oart.dll,Mso98Win32Client.dll,ppcore.dll=$image" \
  --profile "$scratch/profile" --ribbon OnChart:cvChart_clustered --reconnect \
  --slide-click 300,200 --wait 100 --advance 300 --describe-toolbar \
  --screen-shot "$scratch/toolbar.png" > "$scratch/host.txt" 2>&1
grep -q "hostsim: add-in disconnected (0x00000000) and connected again (0x00000000)" "$scratch/host.txt"
grep -q "hostsim: chart toolbar shown at 52,64 " "$scratch/host.txt"
grep -q "hostsim: chart toolbar window row 1: Colors, Font color, " "$scratch/host.txt"
grep -q "hostsim: chart toolbar window row 2: Chart type, " "$scratch/host.txt"
log="$scratch/profile/AppData/Local/Corvella/addin.log"
grep -q "OnDisconnection mode=1" "$log"
test "$(grep -c "OnConnection mode=0" "$log")" -eq 2
test "$(grep -c "hooks: commands in" "$log")" -eq 2
grep -q "hooks: commands in, .* remembered" "$log"
echo "the hooks attached again after the reconnection, the toolbar shows its rows"
