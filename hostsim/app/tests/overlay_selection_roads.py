#!/usr/bin/env python3
"""A point selected on a chart, then another chart comes to be the selected one: a click on a
second chart, Ctrl+D, Ctrl+C Ctrl+V, or a cell typed in the data sheet (the chart written anew).
The overlay and the toolbar name the same target, the new chart itself: the overlay's selection
reads "the chart" and the toolbar shows the chart's tools. Where the case clicks the toolbar's
font size "+", it grows every series' labels of the chart shown selected and nothing else.

Arguments: hostsim_app, the decks folder, a scratch folder."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

INSERT = ["--ribbon", "OnChart:cvChart_clustered", "--slide-click", "300,200", "--advance", "300",
          "--slide-click", "200,440", "--advance", "300"]
# Deck, the steps up to the point selected, its selection, the steps that serve another chart,
# and whether the toolbar's "+" is clicked then (the deck saved).
CASES = [
    ("another chart", "two-charts.json",
     ["--slide-click", "Chart 7", "--advance", "300", "--slide-click", "100,460", "--advance",
      "300"], "Point(0, 0)", ["--slide-click", "Chart 9", "--advance", "300"], False),
    ("duplicate", "sample.json", INSERT, "Point(2, 0)", ["--key", "Ctrl+D", "--advance", "300"],
     True),
    ("paste", "sample.json", INSERT, "Point(2, 0)",
     ["--key", "Ctrl+C", "--key", "Ctrl+V", "--advance", "300"], True),
    # The sheet the insert opened: its first value cell clicked and typed over.
    ("typed cell", "sample.json", INSERT, "Point(2, 0)",
     ["--click", "1362,203", "--type", "99", "--key", "Return", "--advance", "300",
      "--describe-chart", "Chart 5"], False),
]
# The font size "+" stands this far from the toolbar window's corner (screen pixels).
PLUS_OFFSET = (173, 30)


def label_sizes(saved: str) -> dict:
    """Per chart part whose series' labels have a size, those sizes."""
    out = {}
    with zipfile.ZipFile(saved) as archive:
        for name in archive.namelist():
            if re.fullmatch(r"ppt/charts/chart\d+\.xml", name):
                chart = archive.read(name).decode()
                sized = [re.search(r'<c:dLbls>.*?sz="(\d+)"', series)
                         for series in re.findall(r"<c:ser>.*?</c:ser>", chart)]
                out[name] = [found.group(1) for found in sized if found]
    return out


def run(hostsim_app: str, args: list) -> subprocess.CompletedProcess:
    return subprocess.run([hostsim_app] + args, capture_output=True, text=True,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"), timeout=120,
                          check=False)


def run_case(hostsim_app: str, decks: str, scratch: str, case: tuple) -> str:
    """An empty text when the case holds, else what went wrong."""
    name, deck, select, pressed, serve, plus = case
    tag = name.replace(" ", "-")
    steps = [os.path.join(decks, deck), "--profile", os.path.join(scratch, "profile-" + tag),
             "--describe-toolbar"] + select + [
                 "--screen-shot", os.path.join(scratch, tag + "-point.png")] + serve + [
                 "--screen-shot", os.path.join(scratch, tag + "-served.png")]
    first = run(hostsim_app, steps)
    if first.returncode != 0:
        return "hostsim_app ended with %d:\n%s%s" % (first.returncode, first.stdout, first.stderr)
    out = first.stdout
    selections = re.findall(r"chart toolbar overlay selection: (.*)", out)
    rows = re.findall(r"chart toolbar window row 1: (.*)", out)
    if selections != [pressed, "the chart"] or len(rows) != 2:
        return "the overlay selected %s, the toolbar rows %s" % (selections, rows)
    if not rows[1].startswith("Colors, Font color, [14]"):
        return "the overlay shows the chart, the toolbar: " + rows[1]
    if name == "typed cell" and 'series "Europe": [99,' not in out:
        return "the typed value is not in the chart:\n" + out
    if not plus:
        return ""
    corner = re.findall(r"chart toolbar shown at (\d+),(\d+)", out)[-1]
    at = "%d,%d" % (int(corner[0]) + PLUS_OFFSET[0], int(corner[1]) + PLUS_OFFSET[1])
    saved = os.path.join(scratch, tag + ".pptx")
    second = run(hostsim_app, steps[:2] + [os.path.join(scratch, "profile-" + tag + "-plus")] +
                 steps[3:] + ["--click", at, "--save", saved])
    if second.returncode != 0:
        return "hostsim_app ended with %d:\n%s%s" % (second.returncode, second.stdout,
                                                      second.stderr)
    if "hostsim: click %s (1 undo entry added)" % at not in second.stdout:
        return "the toolbar's + at %s added no single undo entry:\n%s" % (at, second.stdout)
    sizes = sorted(sorted(s) for s in label_sizes(saved).values() if s)
    if sizes != [["1400"] * 3, ["1600"] * 3]:
        return "the charts' series labels are at the sizes %s" % sizes
    return ""


def main() -> int:
    hostsim_app, decks, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    failed = 0
    for case in CASES:
        wrong = run_case(hostsim_app, decks, scratch, case)
        if wrong:
            print("FAILED %s: %s" % (case[0], wrong))
            failed += 1
    if failed:
        return 1
    print("ok: the overlay and the toolbar name the served chart, on %d roads" % len(CASES))
    return 0


if __name__ == "__main__":
    sys.exit(main())
