#!/usr/bin/env python3
"""A chart LibreOffice saved (its chart part carries no workbook, no style and no colours: the
add-in's chart of the sample deck, saved again by LibreOffice, its second slide left out),
clicked, copied with Ctrl+C, then pasted twice, or pasted and the paste duplicated with Ctrl+D;
with the add-in loaded and without it; and the add-in's own chart pasted and duplicated. Each
saved deck's slide names three chart parts, one per frame, each written apart; the copies stand
one paste offset after another down and right of the original; LibreOffice opens every deck and
draws the three charts.

Arguments: hostsim_app, the sample deck (JSON), a scratch folder."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

CHART = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/chart"
# The program's paste offset, in points.
OFFSET = 12.0
# Name, keys after the copy, with the add-in, and whether the chart is the add-in's own (as
# inserted, its key hook taking Ctrl+D) rather than LibreOffice's.
CASES = [
    ("pasted-twice", ["Ctrl+V", "Ctrl+V"], True, False),
    ("pasted-and-duplicated", ["Ctrl+V", "Ctrl+D"], True, False),
    ("pasted-twice-no-addin", ["Ctrl+V", "Ctrl+V"], False, False),
    ("pasted-and-duplicated-no-addin", ["Ctrl+V", "Ctrl+D"], False, False),
    ("own-chart-pasted-and-duplicated", ["Ctrl+V", "Ctrl+D"], True, True),
]


def office(scratch: str, convert: str, sources: list) -> None:
    """One LibreOffice run converting every source into the scratch folder."""
    subprocess.run(["soffice", "-env:UserInstallation=file://" + scratch + "/office", "--headless",
                    "--convert-to", convert, "--outdir", scratch] + sources,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240, check=False)


def libreoffice_deck(hostsim_app: str, scratch: str, sample: str, env: dict) -> str:
    """The sample with the add-in's chart, as LibreOffice saves it, the slide of the chart alone."""
    inserted = os.path.join(scratch, "inserted.pptx")
    subprocess.run([hostsim_app, sample, "--profile", os.path.join(scratch, "profile"), "--ribbon",
                    "OnChart:cvChart_clustered", "--save", inserted], capture_output=True,
                   env=env, timeout=120, check=False)
    os.makedirs(os.path.join(scratch, "office-made"), mode=0o700)
    office(os.path.join(scratch, "office-made"), "pptx", [inserted])
    made = os.path.join(scratch, "office-made", "inserted.pptx")
    if not os.path.exists(made):
        return made
    deck = os.path.join(scratch, "office-chart.pptx")
    with zipfile.ZipFile(made) as source, zipfile.ZipFile(deck, "w", zipfile.ZIP_DEFLATED) as out:
        for item in source.infolist():
            data = source.read(item.filename)
            if item.filename == "ppt/presentation.xml":
                text = data.decode()
                data = text.replace(re.findall(r"<p:sldId [^>]*/>", text)[1], "", 1).encode()
            out.writestr(item, data)
    return deck


def chart_parts(saved: str) -> list:
    with zipfile.ZipFile(saved) as archive:
        rels = archive.read("ppt/slides/_rels/slide1.xml.rels").decode()
        return [t for t in re.findall(r'Type="%s" Target="([^"]+)"' % re.escape(CHART), rels)]


def boxes(listing: str) -> list:
    return [(float(m.group(1)), float(m.group(2)))
            for m in re.finditer(r'group #\d+ "Group 7" \[([-0-9.]+), ([-0-9.]+),', listing)]


def main() -> int:
    hostsim_app, sample, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    deck = libreoffice_deck(hostsim_app, scratch, sample, env)
    if not os.path.exists(deck):
        print("FAILED: LibreOffice wrote no deck")
        return 1
    with zipfile.ZipFile(deck) as archive:
        names = archive.namelist()
        if not [n for n in names if n.startswith("ppt/charts/chart")] or [
                n for n in names if n.startswith(("ppt/charts/_rels/", "ppt/embeddings/"))]:
            print("FAILED: LibreOffice's charts are not parts alone: %s" % names)
            return 1
    failed = []
    saved_decks = []
    for name, keys, addin, own in CASES:
        saved = os.path.join(scratch, name + ".pptx")
        steps = ["--slide-click", "Group 7", "--key", "Ctrl+C"]
        for key in keys:
            steps += ["--key", key]
        loading = ["--profile", os.path.join(scratch, "profile-" + name)] if addin else ["--no-addin"]
        source = os.path.join(scratch, "inserted.pptx") if own else deck
        run = subprocess.run([hostsim_app, source] + loading + steps + ["--save", saved],
                             capture_output=True, text=True, env=env, timeout=120, check=False)
        if run.returncode != 0:
            failed.append("%s: hostsim_app ended with %d:\n%s%s" % (name, run.returncode,
                                                                     run.stdout, run.stderr))
            continue
        if run.stdout.count("(1 undo entry added)") != 2:
            failed.append("%s: not one undo entry per command:\n%s" % (name, run.stdout))
        parts = chart_parts(saved)
        if len(parts) != 3 or len(set(parts)) != 3:
            failed.append("%s: the three frames name the chart parts %s" % (name, parts))
        listing = subprocess.run([hostsim_app, saved, "--no-addin"], capture_output=True,
                                 text=True, env=env, timeout=120, check=False).stdout
        placed = boxes(listing)
        if len(placed) == 3:
            (x, y) = placed[0]
            want = [(x + n * OFFSET, y + n * OFFSET) for n in range(3)]
            if any(abs(a - b) > 0.01 for p, q in zip(placed, want) for a, b in zip(p, q)):
                failed.append("%s: the charts stand at %s" % (name, placed))
        else:
            failed.append("%s: the slide holds %d charts:\n%s" % (name, len(placed), listing))
        saved_decks.append(saved)

    office(scratch, "pdf", saved_decks)
    for saved in saved_decks:
        pdf = os.path.splitext(saved)[0] + ".pdf"
        if not os.path.exists(pdf):
            failed.append("LibreOffice did not open " + os.path.basename(saved))
            continue
        text = subprocess.run(["pdftotext", pdf, "-"], capture_output=True, text=True,
                              check=False).stdout
        if text.count("Americas") != 3:
            failed.append("%s: LibreOffice draws %d charts:\n%s" % (os.path.basename(saved),
                                                                    text.count("Americas"), text))
    for text in failed:
        print("FAILED " + text)
    if failed:
        return 1
    print("ok: every copy a chart part of its own, %d decks open in LibreOffice" % len(saved_decks))
    return 0


if __name__ == "__main__":
    sys.exit(main())
