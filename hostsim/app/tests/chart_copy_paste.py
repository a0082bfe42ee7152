#!/usr/bin/env python3
"""A chart of the add-in's inserted, clicked, copied with Ctrl+C and pasted with Ctrl+V (the
add-in loaded: its key hook takes the copy to the chart's group), the deck saved: the paste is
one undo entry, the copy stands one offset down and right of the original, and the saved deck's
slide names two chart parts, each with an embedded workbook (and every other part it links) of
its own. LibreOffice opens the deck (both charts' legends in its PDF) and each workbook (its
series names in the CSV it writes).

Arguments: hostsim_app, the sample deck (JSON), a scratch folder."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

CHART = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart"
PACKAGE = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/package"


def fail(text: str) -> int:
    print("FAILED: " + text)
    return 1


def targets(rels: str, kind: str) -> list:
    return re.findall(r'Type="%s" Target="([^"]+)"' % re.escape(kind), rels)


def boxes(listing: str, name: str) -> list:
    """The [left, top] of each shape of that name in the program's listing of the deck."""
    found = []
    for match in re.finditer(r'"%s" \[([-0-9.]+), ([-0-9.]+),' % re.escape(name), listing):
        found.append((float(match.group(1)), float(match.group(2))))
    return found


def office(scratch: str, convert: str, source: str) -> str:
    """Converts with LibreOffice into the scratch folder; the written file's path."""
    subprocess.run(["soffice", "-env:UserInstallation=file://" + scratch + "/office", "--headless",
                    "--convert-to", convert, "--outdir", scratch, source],
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, check=False)
    stem = os.path.splitext(os.path.basename(source))[0]
    return os.path.join(scratch, stem + "." + convert.split(":")[0])


def main() -> int:
    hostsim_app, deck, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    saved = os.path.join(scratch, "copied.pptx")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    run = subprocess.run(
        [hostsim_app, deck, "--profile", os.path.join(scratch, "profile"), "--ribbon",
         "OnChart:cvChart_clustered", "--slide-click", "Group 7", "--key", "Ctrl+C", "--key",
         "Ctrl+V", "--save", saved], capture_output=True, text=True, env=env, timeout=120,
        check=False)
    if run.returncode != 0:
        return fail("hostsim_app ended with %d:\n%s%s" % (run.returncode, run.stdout, run.stderr))
    if "hostsim: key Ctrl+V (1 undo entry added)" not in run.stdout:
        return fail("the paste added no undo entry:\n" + run.stdout)

    listing = subprocess.run([hostsim_app, saved, "--no-addin"], capture_output=True, text=True,
                             env=env, timeout=120, check=False).stdout
    groups = boxes(listing, "Group 7")
    if len(groups) != 2:
        return fail("the slide holds %d chart groups, not 2:\n%s" % (len(groups), listing))
    (left, top), (pasted_left, pasted_top) = groups
    if not (pasted_left > left and pasted_top > top and pasted_left - left == pasted_top - top):
        return fail("the copy stands at %s, the original at %s" % (groups[1], groups[0]))

    with zipfile.ZipFile(saved) as archive:
        names = set(archive.namelist())
        charts = targets(archive.read("ppt/slides/_rels/slide1.xml.rels").decode(), CHART)
        if len(charts) != 2 or len(set(charts)) != 2:
            return fail("the slide names the chart parts %s" % charts)
        workbooks = []
        related = []
        for target in charts:
            part = "ppt/charts/" + target.rsplit("/", 1)[1]
            rels = "ppt/charts/_rels/" + part.rsplit("/", 1)[1] + ".rels"
            if part not in names or rels not in names:
                return fail("%s or its relationships are missing" % part)
            # Its style and colours parts too are its own.
            related.append(set(re.findall(r'Target="([^"]+)"', archive.read(rels).decode())))
            linked = targets(archive.read(rels).decode(), PACKAGE)
            if len(linked) != 1:
                return fail("%s links the workbooks %s" % (part, linked))
            workbooks.append("ppt/embeddings/" + linked[0].rsplit("/", 1)[1])
        if len(set(workbooks)) != 2 or not all(w in names for w in workbooks):
            return fail("the charts' workbooks are %s" % workbooks)
        if related[0] & related[1]:
            return fail("the charts share the parts %s" % (related[0] & related[1]))
        for at, workbook in enumerate(workbooks):
            with open(os.path.join(scratch, "workbook%d.xlsx" % at), "wb") as out:
                out.write(archive.read(workbook))

    pdf = office(scratch, "pdf", saved)
    if not os.path.exists(pdf):
        return fail("LibreOffice wrote no PDF of the deck")
    text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True,
                          check=False).stdout
    if text.count("Europe") < 2:
        return fail("the deck's PDF shows %d chart legends:\n%s" % (text.count("Europe"), text))
    for at in range(2):
        csv = office(scratch, "csv", os.path.join(scratch, "workbook%d.xlsx" % at))
        if not os.path.exists(csv):
            return fail("LibreOffice did not open workbook %d" % at)
        with open(csv, encoding="utf-8", errors="replace") as read:
            cells = read.read()
        if "Europe" not in cells or "Asia" not in cells:
            return fail("workbook %d holds:\n%s" % (at, cells))
    print("ok: two charts of their own, each with its workbook, open in LibreOffice")
    return 0


if __name__ == "__main__":
    sys.exit(main())
