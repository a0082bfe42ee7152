#!/usr/bin/env python3
"""The data sheet edits the chart shown selected. A chart inserted (its sheet opens), copied and
pasted (the copy, in front of it, is the selected chart): a value typed into the sheet lands in
the copy, not in the original behind it. The original clicked again: the sheet follows it back,
and the next value typed lands in the original, the copy keeping its own.

Arguments: hostsim_app, the sample deck (JSON), a scratch folder."""
import os
import re
import shutil
import subprocess
import sys

# The data sheet's first value cell (Europe, 2022) where the sheet stands beside the copy it
# follows and beside the original it follows back (screen pixels), and a point of the original
# outside its copy.
COPY_CELL = "1384,219"
ORIGINAL_CELL = "1368,203"
ORIGINAL = "52,300"


def type_into_sheet(cell: str, value: str) -> list:
    return ["--click", cell, "--type", value, "--key", "Return", "--advance", "300"]


def main() -> int:
    hostsim_app, deck, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    saved = os.path.join(scratch, "edited.pptx")
    run = subprocess.run(
        [hostsim_app, deck, "--profile", os.path.join(scratch, "profile"), "--ribbon",
         "OnChart:cvChart_clustered", "--slide-click", "300,200", "--advance", "300", "--key",
         "Ctrl+C", "--key", "Ctrl+V", "--advance", "300"] + type_into_sheet(COPY_CELL, "99") +
        ["--slide-click", ORIGINAL, "--advance", "300"] + type_into_sheet(ORIGINAL_CELL, "77") +
        ["--save", saved], capture_output=True, text=True, env=env, timeout=120, check=False)
    if run.returncode != 0:
        print("FAILED: hostsim_app ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
        return 1
    listing = subprocess.run([hostsim_app, saved, "--no-addin"], capture_output=True, text=True,
                             env=env, timeout=120, check=False).stdout
    # Each chart group's corner and its chart's shape id.
    charts = re.findall(r'group #\d+ "Group 7" \[([-0-9.]+), ([-0-9.]+),[^\n]*\n\s+- chart #(\d+)',
                        listing)
    if len(charts) != 2:
        print("FAILED: the slide holds %d chart groups, not 2:\n%s" % (len(charts), listing))
        return 1
    described = subprocess.run(
        [hostsim_app, saved, "--no-addin", "--describe-chart", charts[0][2], "--describe-chart",
         charts[1][2]], capture_output=True, text=True, env=env, timeout=120, check=False).stdout
    values = re.findall(r'series "Europe": \[(\d+),', described)
    found = {(float(left), float(top)): value for (left, top, _), value in zip(charts, values)}
    expected = {(48.0, 120.0): "77", (60.0, 132.0): "99"}
    if found != expected:
        print("FAILED: the first values by chart corner are %s, not %s:\n%s" %
              (found, expected, described))
        return 1
    print("ok: the sheet edits the chart shown selected")
    return 0


if __name__ == "__main__":
    sys.exit(main())
