#!/usr/bin/python3
"""The library's built slides rendered by LibreOffice beside the built-in previews.

Runs the win_library_tests case every_default_look_lands_in_the_sample_decks_content_area, then
reads the folder it leaves: for each component NAME.pptx (the slide the library built on the sample deck) and NAME.png
(its default look's built-in preview). LibreOffice converts the slides to PDF, poppler draws each
page 480 x 270 and the band the previews show (rows 40 to 256) is compared with the preview, pixel
by pixel: a pixel matches when no channel differs by more than 32. Every component must match in
at least 90 % of its pixels; a graphic pushed down or squeezed matches in far fewer.

    compare_with_previews.py WIN_LIBRARY_TESTS

Each run works in a private folder of its own under the system's temporary folder (copies of the
test may run at once on one build tree), removed when every component matches and kept, with its
path printed, when one does not.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

from PIL import Image

WIDTH, SLIDE_HEIGHT, TOP, HEIGHT = 480, 270, 40, 216
TOLERANCE = 32
LEAST = 0.90


def matching_share(page_png, preview_png):
    with Image.open(page_png) as page, Image.open(preview_png) as preview:
        band = page.convert("RGB").crop((0, TOP, WIDTH, TOP + HEIGHT))
        wanted = preview.convert("RGB")
        if wanted.size != band.size:
            return 0.0
        got, expected = band.load(), wanted.load()
        same = 0
        for y in range(HEIGHT):
            for x in range(WIDTH):
                a, b = got[x, y], expected[x, y]
                if max(abs(a[0] - b[0]), abs(a[1] - b[1]), abs(a[2] - b[2])) <= TOLERANCE:
                    same += 1
        return same / float(WIDTH * HEIGHT)


def compare(program, built, scratch):
    case = "LibraryHostTest.every_default_look_lands_in_the_sample_decks_content_area"
    env = dict(os.environ, CORVELLA_BUILT_LOOKS_DIR=built)
    if subprocess.run([program, "--gtest_filter=" + case], env=env).returncode != 0:
        print("FAILED " + case)
        return 1
    decks = sorted(glob.glob(os.path.join(built, "*.pptx")))
    if len(decks) != 20:
        print("expected the 20 components' slides in %s, found %d" % (built, len(decks)))
        return 1
    os.makedirs(scratch, mode=0o700)
    subprocess.run(["timeout", "400", "soffice",
                    "-env:UserInstallation=file://" + os.path.join(scratch, "office"),
                    "--headless", "--convert-to", "pdf", "--outdir", scratch] + decks,
                   check=False, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    failures = []
    for deck in decks:
        name = os.path.basename(deck)[:-len(".pptx")]
        pdf = os.path.join(scratch, name + ".pdf")
        if not os.path.exists(pdf):
            failures.append(name + ": LibreOffice made no PDF")
            continue
        stem = os.path.join(scratch, name)
        subprocess.run(["pdftoppm", "-png", "-singlefile", "-f", "1", "-l", "1", "-scale-to-x",
                        str(WIDTH), "-scale-to-y", str(SLIDE_HEIGHT), pdf, stem], check=True)
        share = matching_share(stem + ".png", os.path.join(built, name + ".png"))
        print("%s: %.1f %% of the preview's pixels" % (name, 100 * share))
        if share < LEAST:
            failures.append("%s: only %.1f %% match" % (name, 100 * share))
    for failure in failures:
        print("FAILED " + failure)
    return 1 if failures else 0


def main():
    folder = tempfile.mkdtemp(prefix="library-previews-")
    result = compare(sys.argv[1], os.path.join(folder, "built"), os.path.join(folder, "rendered"))
    if result == 0:
        shutil.rmtree(folder, ignore_errors=True)
    else:
        print("the built slides and their renders are kept in " + folder)
    return result


if __name__ == "__main__":
    sys.exit(main())
