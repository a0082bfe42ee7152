#!/usr/bin/env python3
"""An element of a chart selected (a point or a series), a click beside the chart, the chart
selected again: the toolbar shows the chart's own tools, as the overlay shows the chart selected,
and its font size "+" acts on the chart: every series' labels grow together (one undo entry), none
keeps the size the others had. One run per kind, each pressing its own element first.

Arguments: hostsim_app, the sample deck (JSON), a scratch folder."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

# Kind, and what the press at 200,440 of the slide selects on it.
CASES = [
    ("clustered", "Point(2, 0)"),
    ("area100", "Series(0)"),
    ("bar_clustered", "Point(0, 4)"),
]
# The font size "+" of the chart's toolbar, on the screen: the toolbar stands over the chart's
# frame, the same for every kind here.
PLUS = "225,94"


def label_sizes(saved: str) -> list:
    with zipfile.ZipFile(saved) as archive:
        chart = archive.read("ppt/charts/chart1.xml").decode()
    return [re.search(r'<c:dLbls>.*?sz="(\d+)"', series).group(1)
            for series in re.findall(r"<c:ser>.*?</c:ser>", chart)]


def run_case(hostsim_app: str, deck: str, scratch: str, kind: str, pressed: str) -> str:
    """An empty text when the case holds, else what went wrong."""
    saved = os.path.join(scratch, kind + ".pptx")
    run = subprocess.run(
        [hostsim_app, deck, "--profile", os.path.join(scratch, "profile-" + kind), "--ribbon",
         "OnChart:cvChart_" + kind, "--slide-click", "300,200", "--slide-click", "200,440",
         "--advance", "300", "--describe-toolbar", "--screen-shot",
         os.path.join(scratch, kind + "-element.png"), "--slide-click", "930,525", "--advance",
         "300", "--slide-click", "300,200", "--advance", "300", "--screen-shot",
         os.path.join(scratch, kind + "-chart.png"), "--click", PLUS, "--save", saved],
        capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"),
        timeout=120, check=False)
    out = run.stdout
    if run.returncode != 0:
        return "hostsim_app ended with %d:\n%s%s" % (run.returncode, out, run.stderr)
    selections = re.findall(r"chart toolbar overlay selection: (.*)", out)
    rows = re.findall(r"chart toolbar window row 1: (.*)", out)
    if selections != [pressed, "the chart"] or len(rows) != 2:
        return "the overlay selected %s, the toolbar rows %s" % (selections, rows)
    if not rows[1].startswith("Colors, Font color, [14]"):
        return "the chart selected again, the toolbar shows: " + rows[1]
    if "hostsim: click %s (1 undo entry added)" % PLUS not in out:
        return "the toolbar's + added no single undo entry:\n" + out
    sizes = label_sizes(saved)
    if len(sizes) != 3 or set(sizes) != {"1600"}:
        return "the series' labels are at the sizes %s" % sizes
    return ""


def main() -> int:
    hostsim_app, deck, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    failed = 0
    for kind, pressed in CASES:
        wrong = run_case(hostsim_app, deck, scratch, kind, pressed)
        if wrong:
            print("FAILED %s: %s" % (kind, wrong))
            failed += 1
    if failed:
        return 1
    print("ok: the chart's tools after a new selection, on %d kinds" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
