"""A no-op rebuild keeps the chart's legend box.

Inserts the gallery's pie chart and saves the deck, then inserts it again, runs `Hole(5)` on it
(its hole already 5, so the rebuild changes nothing) and saves that deck; the legend's manual
layout of both saved chart parts must be the same.

usage: legend_after_no_op.py HOSTSIM_APP DECK WORK_DIR
"""

import re
import subprocess
import sys
import zipfile
from pathlib import Path

LAYOUT = re.compile(rb"<c:legend>.*?<c:manualLayout>(.*?)</c:manualLayout>", re.S)


def legend_layouts(deck):
    with zipfile.ZipFile(deck) as archive:
        names = [n for n in archive.namelist() if re.fullmatch(r"ppt/charts/chart\d+\.xml", n)]
        found = [LAYOUT.search(archive.read(n)) for n in names]
        return [m.group(1).decode() for m in found if m]


def main():
    app, deck, work = sys.argv[1], sys.argv[2], Path(sys.argv[3])
    work.mkdir(parents=True, exist_ok=True)
    profile = str(work / "legend-profile")
    plain, rebuilt = work / "legend-inserted.pptx", work / "legend-rebuilt.pptx"
    steps = [app, deck, "--profile", profile, "--ribbon", "OnChart:cvChart_pie"]
    subprocess.run(steps + ["--save", str(plain)], check=True, stdout=subprocess.DEVNULL)
    run = subprocess.run(steps + ["--chart-command", "6", "Hole(5)", "--save", str(rebuilt)],
                         check=True, stdout=subprocess.PIPE, text=True)
    if "Hole(5): rebuild" not in run.stdout:
        sys.exit("no rebuild:\n" + run.stdout)
    before, after = legend_layouts(plain), legend_layouts(rebuilt)
    if len(before) != 1 or len(after) != 1:
        sys.exit(f"one legend layout expected in each deck: {before} / {after}")
    if before != after:
        sys.exit(f"the rebuild moved the legend:\n  inserted {before[0]}\n  rebuilt  {after[0]}")
    print("legend kept:", after[0])


if __name__ == "__main__":
    main()
