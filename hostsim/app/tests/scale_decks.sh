#!/usr/bin/env bash
# The pane's arrange dialogs and colour tools at scales 1, 1.5 and 2 give the same saved deck:
# the screen has the pixels of its scale and the pane stands beside the slide view, so the
# pane's clicks (logical) and the slide's clicks (slide points) land on the same controls and
# shapes at every scale. Arguments: hostsim_app, the sample deck (JSON), a scratch folder.
set -euo pipefail
hostsim_app="$1" deck="$2" scratch="$3"
rm -rf "$scratch"
mkdir -p -m 700 "$scratch"
# Format tab; the circle dialog, its radius fitted, applied; the matrix dialog by columns,
# applied; then Revenue's colour picked from the slide and given to Costs.
arrange=(--select Revenue,Costs,Margin --pane-click 90,18 --advance 200
  --pane-click 185,202 --advance 300 --pane-click 155,341 --advance 200 --pane-click 345,552
  --advance 300 --pane-click 118,202 --advance 300 --pane-click 210,341 --advance 200
  --pane-click 345,526 --advance 300)
colours=(--select Revenue --pane-click 90,18 --advance 300 --pane-click 180,391 --advance 100
  --slide-move Revenue --advance 100 --slide-click Revenue --advance 300 --slide-click Costs
  --advance 300 --pane-click 27,427 --advance 300)
for road in arrange colours; do
  declare -n steps="$road"
  for scale in 1 1.5 2; do
    "$hostsim_app" "$deck" --pane --pane-size 400x800 --scale "$scale" --pane-commands \
      --profile "$scratch/profile-$road-$scale" "${steps[@]}" \
      --save "$scratch/$road-$scale.pptx" > "$scratch/$road-$scale.txt" 2>&1
    grep -q "pane command RunTool" "$scratch/$road-$scale.txt"
  done
  for scale in 1.5 2; do
    if ! cmp -s "$scratch/$road-1.pptx" "$scratch/$road-$scale.pptx"; then
      echo "the $road deck at scale $scale differs from the one at scale 1"
      exit 1
    fi
  done
  echo "$road: the same deck at scales 1, 1.5 and 2 ($(grep -c "pane command RunTool" "$scratch/$road-1.txt") tool commands)"
done
