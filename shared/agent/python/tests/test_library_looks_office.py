"""The slide library's default looks on 4:3 decks through LibreOffice: the pictures of every
default look on the 4:3 sample deck (snapshots/looks-4x3, made by scripts/library-previews
--deck hostsim/app/decks/sample-4x3.pptx --defaults --page) regenerate alike, and a 4:3 deck that
LibreOffice wrote takes every default look with no text over its box, the KPIs' icons clear of
their figures and the figures whole in LibreOffice's own layout."""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

from test_library_looks import DECKS, LIBRARY, ROOT, default_looks, draw_looks, icons_clear_of_figures, outlines

SNAPSHOTS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "snapshots", "looks-4x3")
SAMPLE = ["kpis-tiles-4.png", "kpis-cards-4.png", "kpis-panels-4.png", "kpis-ledger-4.png", "kpis-hero-4.png",
          "swot-labeled.png", "table-default.png", "bento-default-7.png", "process-chevrons-3.png"]
TOLERANCE = 48         # per channel, for anti-aliasing and palette rounding
ALLOWED_SHARE = 0.01   # of the pixels that may differ by more
PEERS = bool(shutil.which("soffice") and shutil.which("pdftoppm") and shutil.which("pdftotext"))


def soffice(folder, target, deck):
    profile = os.path.join(folder, "profile")
    subprocess.run(["timeout", "240", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", target, "--outdir", folder, deck],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=260)


def kpi_looks(counts):
    """(name, code) of every KPI look at each of the item counts, as the library window sizes them."""
    with open(LIBRARY, encoding="utf-8") as f:
        component = next(c for c in json.load(f) if c["name"] == "kpis")
    for look in component["looks"]:
        for size in look["sizes"]:
            if size["count"] in counts:
                arguments = ["%s=%r" % (key, value) for key, value in size["inputs"].items()]
                yield ("kpis %s-%d" % (look["kind"], size["count"]),
                       "kpis(%s, kind=%r)" % (", ".join(arguments), look["kind"]))


def figure_words(folder, deck):
    """The words LibreOffice lays out on the deck's slides, from its PDF."""
    path = os.path.join(folder, "drawn.pptx")
    deck.prs.save(path)
    soffice(folder, "pdf", path)
    return subprocess.run(["pdftotext", "-raw", os.path.join(folder, "drawn.pdf"), "-"], check=True,
                          capture_output=True, timeout=60).stdout.decode("utf-8", "replace").split()


# Under CI the peers are there: a missing one fails rather than skips.
@unittest.skipUnless(PEERS or os.environ.get("CI") == "true", "LibreOffice and poppler-utils are needed")
class LooksOnFourThree(unittest.TestCase):
    def test_the_pictures_of_the_default_looks_regenerate_alike(self):
        from PIL import Image, ImageChops
        self.assertEqual(len(os.listdir(SNAPSHOTS)), 61, "a picture of every default look")
        with tempfile.TemporaryDirectory(prefix="corvella-looks-4x3-") as out:
            done = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "library-previews"), "--deck",
                                   DECKS["4:3"], "--defaults", "--page", "--out", out] + SAMPLE,
                                  capture_output=True, text=True, timeout=600)
            self.assertEqual(done.returncode, 0, done.stderr)
            for name in SAMPLE:
                with self.subTest(name=name):
                    made = Image.open(os.path.join(out, name)).convert("RGB")
                    kept = Image.open(os.path.join(SNAPSHOTS, name)).convert("RGB")
                    self.assertEqual(made.size, (480, 360))
                    self.assertEqual(kept.size, made.size)
                    diff = ImageChops.difference(made, kept).getdata()
                    off = sum(1 for pixel in diff if max(pixel) > TOLERANCE)
                    self.assertLessEqual(off, ALLOWED_SHARE * made.size[0] * made.size[1],
                                         "%d pixels differ" % off)

    def test_a_deck_libreoffice_wrote_takes_every_default_look(self):
        looks = list(default_looks())
        icons = outlines(code for _, code in looks)
        with tempfile.TemporaryDirectory(prefix="corvella-looks-lo-") as folder:
            source = os.path.join(folder, "source")
            os.makedirs(source)
            shutil.copyfile(DECKS["4:3"], os.path.join(source, "four-three.pptx"))
            soffice(folder, "pptx:Impress MS PowerPoint 2007 XML", os.path.join(source, "four-three.pptx"))
            written = os.path.join(folder, "four-three.pptx")
            self.assertTrue(os.path.exists(written))
            for name, slide, notes, _ in draw_looks(written, looks, icons)[1]:
                with self.subTest(look=name):
                    self.assertEqual(notes, [])
                    if name.startswith("kpis "):
                        self.assertEqual(icons_clear_of_figures(slide), [])
            # LibreOffice lays out the KPIs' figures whole: never "€XX.X" over "m".
            deck = draw_looks(written, looks, icons, only="kpis ")[0]
            drawn = os.path.join(folder, "kpis.pptx")
            deck.prs.save(drawn)
            soffice(folder, "pdf", drawn)
            text = subprocess.run(["pdftotext", "-raw", os.path.join(folder, "kpis.pdf"), "-"], check=True,
                                  capture_output=True, timeout=60).stdout.decode("utf-8", "replace")
            words = text.split()
            self.assertEqual(words.count("\u20acXX.Xm"), 4 * 5)
            self.assertNotIn("\u20acXX.X", words)

    def test_the_kpis_inserted_in_the_decks_own_look_keep_their_figures_whole(self):
        # As the library window inserts them on the 4:3 deck: in the look its template gives
        # (rounded corners), the panels rounded and every figure's text box a plain rectangle
        # (rounded, its text would lose 3.5 pt a side), nothing over its box, and LibreOffice lays
        # out each figure on one line.
        from pptx.oxml.ns import qn
        looks = list(kpi_looks((4, 8)))
        icons = outlines(code for _, code in looks)
        with tempfile.TemporaryDirectory(prefix="corvella-kpis-look-") as folder:
            workspace = os.path.join(folder, "workspace")
            os.makedirs(workspace)
            deck, drawn = draw_looks(DECKS["4:3"], looks, icons, workspace=workspace)
            figures = 0
            for name, slide, notes, _ in drawn:
                with self.subTest(look=name):
                    self.assertEqual(notes, [])
                    kinds = {}
                    for shape in slide.shapes.element.iter(qn("p:sp")):
                        name = shape.find(qn("p:nvSpPr") + "/" + qn("p:cNvPr")).get("name")
                        geometry = shape.find(qn("p:spPr") + "/" + qn("a:prstGeom"))
                        kinds.setdefault(name.split(": ")[-1], []).append(
                            None if geometry is None else geometry.get("prst"))
                    self.assertEqual(set(kinds["figure"]), {"rect"})
                    if "panel" in kinds:
                        self.assertEqual(set(kinds["panel"]), {"roundRect"}, "the look's own corners")
                    figures += len(kinds["figure"])
            self.assertEqual(figures, 5 * 4 + 5 * 8)
            words = figure_words(folder, deck)
            self.assertEqual(words.count("\u20acXX.Xm"), figures)
            self.assertNotIn("\u20acXX.X", words)


if __name__ == "__main__":
    unittest.main()
