#!/usr/bin/env python3
"""The time of a library pick of the four KPIs in the simulated program: the whole run (from the
pick to the slide in the deck) and the insert, as the add-in's log line gives them, the medians
of RUNS picks on each deck given. Arguments: hostsim_app, a scratch folder, decks (.pptx).
Prints one line per deck with the machine's load."""
import os
import re
import shutil
import statistics
import subprocess
import sys

RUNS = 15


def main():
    hostsim_app, scratch = sys.argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    for deck in sys.argv[3:]:
        whole, insert = [], []
        for n in range(RUNS):
            out = subprocess.run(
                [hostsim_app, deck, "--ribbon", "OnAction:cvLibrary", "--library-pick", "kpis:4:0",
                 "--save", os.path.join(scratch, "out.pptx"), "--profile",
                 os.path.join(scratch, "profile")],
                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240, check=False,
                env=dict(os.environ, QT_QPA_PLATFORM="offscreen")).stdout.decode("utf-8", "replace")
            found = re.search(r"library: inserted kpis after slide \d+ in (\d+) ms:.*?insert (\d+) ms",
                              out)
            if found is None:
                print("%s: run %d put no KPIs in" % (deck, n))
                continue
            # The first run starts the profile's runner; the others find one waiting.
            if n > 0:
                whole.append(int(found.group(1)))
                insert.append(int(found.group(2)))
        if whole:
            print("%s: whole run median %d ms, insert median %d ms (%d runs), load %s" % (
                os.path.basename(deck), statistics.median(whole), statistics.median(insert),
                len(whole), open("/proc/loadavg").read().strip()), flush=True)


if __name__ == "__main__":
    sys.exit(main())
