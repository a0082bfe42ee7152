#!/usr/bin/env bash
# A colour picked from the slide and applied to another shape, end to end in hostsim_app with the
# add-in's pane: the Format tab, "Pick a color from the screen" in the Color group, the pointer
# over Revenue and a click there (the pick ends with Revenue's colour), Costs clicked on the
# slide, then "Fill with this color". The saved deck is read back: Costs's fill is Revenue's
# colour as an a:srgbClr. Prints one line per check and exits 1 when any failed.
# Usage: colour_pick_road.sh HOSTSIM_APP DECK OUT_DIR
set -euo pipefail
hostsim_app=$1
deck=$2
out=$3
rm -rf "$out"
mkdir -p "$out"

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

# Logical pane points at 400 x 800: the Format tab, the eyedropper, the action row's fill button.
"$hostsim_app" "$deck" --select Revenue --pane --pane-size 400x800 --scale 1.5 \
  --profile "$out/profile" --pane-commands \
  --pane-click 90,18 --advance 300 --pane-click 180,391 --advance 100 \
  --slide-move Revenue --advance 100 --slide-click Revenue --advance 300 \
  --slide-click Costs --advance 300 --pane-click 27,427 --advance 300 \
  --save "$out/colors-picked.pptx" >"$out/run.txt" 2>&1 || true

check "the pick followed the pointer to Revenue and ended there" \
  grep -q 'slide click 183,220 (screen 366,440) ("Revenue")' "$out/run.txt"
check "the fill went out as one RGB command" \
  grep -q 'pane command RunTool cvColor?target=fill&rgb=' "$out/run.txt"
check "the deck was saved" test -s "$out/colors-picked.pptx"

fills=$(/usr/bin/python3 - "$out/colors-picked.pptx" <<'PY'
import sys, zipfile
import xml.etree.ElementTree as ET
ns = {"p": "http://schemas.openxmlformats.org/presentationml/2006/main",
      "a": "http://schemas.openxmlformats.org/drawingml/2006/main"}
with zipfile.ZipFile(sys.argv[1]) as package:
    slide = ET.fromstring(package.read("ppt/slides/slide1.xml"))
    theme = ET.fromstring(package.read("ppt/theme/theme1.xml"))
# A theme colour is read as the theme gives it, so that the two fills compare as colours.
scheme = {}
for entry in theme.find(".//a:clrScheme", ns):
    rgb = entry.find("a:srgbClr", ns)
    scheme[entry.tag.split("}")[1]] = rgb.get("val") if rgb is not None else "-"
for shape in slide.iter("{%s}sp" % ns["p"]):
    name = shape.find("p:nvSpPr/p:cNvPr", ns).get("name")
    fill = shape.find("p:spPr/a:solidFill", ns)
    rgb = fill.find("a:srgbClr", ns) if fill is not None else None
    theme_colour = fill.find("a:schemeClr", ns) if fill is not None else None
    if rgb is not None:
        print(name, rgb.get("val"), "rgb")
    elif theme_colour is not None and len(theme_colour) == 0:
        print(name, scheme.get(theme_colour.get("val"), "-"), "theme")
    else:
        print(name, "-", "-")
PY
)
echo "$fills"
revenue=$(awk '$1 == "Revenue" {print $2}' <<<"$fills")
costs=$(awk '$1 == "Costs" && $3 == "rgb" {print $2}' <<<"$fills")
check "Costs is filled with Revenue's colour ($revenue) as an a:srgbClr" \
  test -n "$revenue" -a "$revenue" != "-" -a "$costs" = "$revenue"
margin=$(awk '$1 == "Margin" {print $3}' <<<"$fills")
check "Margin, not selected, kept its theme colour" test "$margin" != "rgb"
exit $failed
