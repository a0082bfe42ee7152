#!/usr/bin/env python3
"""A gallery waterfall whose add-in record (the slide's custom data) is gone, through the
simulated program: its part and workbook are the program's own waterfall layout, so it is adopted
as a waterfall. CategoryOrder(Largest), Gap(120) and CategoryOrder(Largest) again, each a run of
its own on the deck the last one saved: never refused, the categories keep their order (a
waterfall takes no order), every cell of the workbook stays as it was, and the record written
says waterfall; then a step typed in the data sheet, and the total follows it.

Arguments: hostsim_app, the decks folder, a scratch folder."""
import io
import os
import re
import shutil
import subprocess
import sys
import zipfile

CHART = "6"  # the gallery's chart in sample.json ("Chart 5")


def run(hostsim_app, args, scratch):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run([hostsim_app] + args, capture_output=True, text=True, env=env,
                          timeout=240, check=False, cwd=scratch)


def without_records(source, target):
    """The deck with the custom data of its chart frames taken off."""
    with zipfile.ZipFile(source) as deck, zipfile.ZipFile(target, "w", zipfile.ZIP_DEFLATED) as out:
        for item in deck.infolist():
            data = deck.read(item.filename)
            if re.match(r"ppt/slides/slide\d+\.xml$", item.filename):
                text = re.sub(
                    r"<p:graphicFrame>.*?</p:graphicFrame>",
                    lambda m: re.sub(r"<p:custDataLst>.*?</p:custDataLst>", "", m.group(0)),
                    data.decode("utf-8"), flags=re.S)
                data = text.encode("utf-8")
            out.writestr(item, data)


def workbook_cells(deck_path):
    """Each embedded workbook's worksheets, by the embedding's name."""
    out = {}
    with zipfile.ZipFile(deck_path) as deck:
        for name in deck.namelist():
            if not name.startswith("ppt/embeddings/"):
                continue
            with zipfile.ZipFile(io.BytesIO(deck.read(name))) as book:
                out[name] = sorted((n, book.read(n)) for n in book.namelist()
                                   if n.startswith("xl/worksheets/") or n == "xl/sharedStrings.xml")
    return out


def main() -> int:
    hostsim_app, decks, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch)
    inserted = os.path.join(scratch, "waterfall.pptx")
    ran = run(hostsim_app, [os.path.join(decks, "sample.json"), "--profile",
                            os.path.join(scratch, "profile-insert"), "--ribbon",
                            "OnChart:cvChart_waterfall", "--save", inserted], scratch)
    if ran.returncode != 0 or not os.path.exists(inserted):
        print("FAILED: inserting the waterfall: %d\n%s%s" % (ran.returncode, ran.stdout, ran.stderr))
        return 1
    deck = os.path.join(scratch, "adopted-0.pptx")
    without_records(inserted, deck)
    books = list(workbook_cells(deck).values())
    failures = []
    chart = CHART
    for step, command in enumerate(["CategoryOrder(Largest)", "Gap(120)",
                                    "CategoryOrder(Largest)"], start=1):
        saved = os.path.join(scratch, "adopted-%d.pptx" % step)
        ran = run(hostsim_app, [deck, "--profile", os.path.join(scratch, "profile-%d" % step),
                                "--chart-command", chart, command, "--save", saved], scratch)
        outcome = re.findall(r"hostsim: chart %s: %s: (.*)" % (chart, re.escape(command)),
                             ran.stdout)
        if ran.returncode != 0 or not outcome or not os.path.exists(saved):
            failures.append("%s: hostsim_app ended with %d:\n%s%s" %
                            (command, ran.returncode, ran.stdout, ran.stderr))
            break
        if "over cells of your own" in outcome[0] or "now chart" not in outcome[0]:
            failures.append("%s on the adopted waterfall: %s" % (command, outcome[0]))
            break
        chart = re.search(r"now chart (\d+)", outcome[0]).group(1)
        steps = re.findall(r'series "Value": (.*)', ran.stdout)
        if steps != ["[100, 12, 8, -6, -9, 105]"]:
            failures.append("%s: the steps read back are %s" % (command, steps))
        after = list(workbook_cells(saved).values())
        if after != books:
            failures.append("%s: the workbook's cells changed" % command)
        with zipfile.ZipFile(saved) as written:
            tags = [written.read(n).decode("utf-8") for n in written.namelist()
                    if n.startswith("ppt/tags/")]
        if not any("kind&quot;:&quot;waterfall&quot;" in t for t in tags):
            failures.append("%s: no record of a waterfall written" % command)
        deck = saved
    # Then the data sheet: the first step typed as 120, the total follows it.
    if not failures:
        saved = os.path.join(scratch, "adopted-edited.pptx")
        ran = run(hostsim_app, [deck, "--profile", os.path.join(scratch, "profile-edit"),
                                "--sheet-edit", "Chart 5", "1,1=120", "--save", saved], scratch)
        steps = re.findall(r'series "Value": (.*)', ran.stdout)
        if ran.returncode != 0 or steps[-1:] != ["[120, 12, 8, -6, -9, 125]"]:
            failures.append("the sheet's edit: the steps read back are %s:\n%s%s" %
                            (steps, ran.stdout, ran.stderr))
    for failure in failures:
        print("FAILED: " + failure)
    if failures:
        return 1
    print("ok: the adopted waterfall is a waterfall")
    return 0


if __name__ == "__main__":
    sys.exit(main())
