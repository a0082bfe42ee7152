"""What the design helpers draw opens in LibreOffice: boxes with text, a Phosphor icon from the
project's icon data and an SVG drawing on a saved deck are converted to PDF, their texts found
and their theme colours seen on the rendered page."""

import json
import os
import shutil
import subprocess
import tempfile
import unittest
from unittest import mock

import corvella
import decks
import runner
from pptx import Presentation

from design import add_box, add_icon, add_line, add_svg, add_text, style
from test_pptx_office import convert

ICONS = os.path.join(os.path.dirname(decks.SAMPLE), "..", "..", "..", "icons", "phosphor.json")


def outlines(*names):
    """The job's "outlines" for these icons, from the project's icon data."""
    with open(ICONS, encoding="utf-8") as f:
        index = json.load(f)
    icons = {i["name"]: {k: ([i[k]] if isinstance(i[k], str) else list(i[k]))
                         for k in ("regular", "light", "bold", "fill", "duotone")}
             for i in index["icons"] if i["name"] in names}
    return {"grid": index["grid"], "icons": icons}


def pixel(png_path, x, y):
    from PIL import Image
    with Image.open(png_path) as page:
        return page.convert("RGB").getpixel((x, y))


@unittest.skipUnless(shutil.which("soffice") and shutil.which("pdftotext") and shutil.which("pdftoppm"),
                     "LibreOffice and poppler-utils are needed")
class DrawingsOpenInLibreOffice(unittest.TestCase):
    def test_boxes_an_icon_and_an_svg_drawing(self):
        prs = Presentation(decks.SAMPLE)
        slide = prs.slides.add_slide(prs.slide_layouts[2])
        corvella._bind(prs, slide, runner.ROLES, runner.COLORS, None)
        corvella._fonts = None
        corvella._outlines = outlines("rocket-launch")
        style.reset()
        with mock.patch("design.shapes._record"):
            add_box((60, 140, 240, 120), "Launch plan", fill="primary", text_color="on-primary",
                    shape="rounded", size=20, name="Plan")
            add_text((60, 280, 400, 40), "Ship the beta in March", size=18)
            add_line((60, 330), (900, 330), color="line", dash="dash", arrow=True)
            add_icon("Rocket-Launch", (340, 140, 120, 120), color="secondary", style="duotone")
            add_svg('<svg viewBox="0 0 100 50"><title>Bars</title>'
                    '<rect x="0" y="0" width="45" height="50" fill="secondary"/>'
                    '<path d="M55 50 L55 10 A 20 20 0 0 1 95 10 L95 50 Z" fill="tertiary" stroke="text"/>'
                    '</svg>', (520, 140, 360, 180), name="Bars")
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "drawn.pptx")
            prs.save(path)
            text, pages = convert(path, folder)
            subprocess.run(["pdftoppm", "-f", "3", "-l", "3", "-r", "72", "-png",
                            os.path.join(folder, "drawn.pdf"), os.path.join(folder, "page")],
                           check=True, timeout=120)
            png = [os.path.join(folder, n) for n in os.listdir(folder) if n.startswith("page")][0]
            colours = {name: pixel(png, x, y) for name, (x, y) in {
                "box": (80, 150), "svg rect": (540, 300), "svg path": (850, 300)}.items()}
        self.assertEqual(pages, 3)
        self.assertIn("Launch plan", text)
        self.assertIn("Ship the beta in March", text)
        expected = {"box": (0x44, 0x72, 0xC4), "svg rect": (0xEB, 0x6C, 0x17), "svg path": (0x94, 0x94, 0x94)}
        for name, rgb_triple in expected.items():
            with self.subTest(name):
                self.assertTrue(all(abs(a - b) <= 12 for a, b in zip(colours[name], rgb_triple)),
                                (colours[name], rgb_triple))


@unittest.skipUnless(shutil.which("soffice"), "LibreOffice is needed")
class TheLookThroughLibreOffice(unittest.TestCase):
    def test_the_templates_corners_survive_a_round_trip_that_drops_the_tags(self):
        """Three rounded panels of the user's make the deck's corners round; components drawn
        since with square corners leave them so, and still do once LibreOffice has saved the
        deck again (it keeps the shapes' names but drops the library's tags), saved twice."""
        from pptx.enum.shapes import MSO_SHAPE
        from pptx.util import Pt
        from drawing import Deck
        style.reset()
        deck = Deck()
        slide = deck.new_slide()
        for n in range(3):
            slide.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Pt(40 + 200 * n), Pt(100), Pt(180),
                                   Pt(120))
        for code in ("kpis([('12', 'Users'), ('3', 'Teams'), ('40', 'Sites'), ('9', 'Labs')], kind='tiles')",
                     "bento([('1', 'a'), ('2', 'b'), ('3', 'c'), ('4', 'd'), ('5', 'e')])",
                     "swot(['Brand'], ['Cost'], ['Asia'], ['Rivals'])"):
            deck.draw(code)
        before = style._template_look(deck.prs)
        self.assertGreater(before[0], 0)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "drawn.pptx")
            deck.prs.save(path)
            for trip in range(2):
                out = os.path.join(folder, "trip%d" % trip)
                subprocess.run(["timeout", "240", "soffice", "-env:UserInstallation=file://" +
                                os.path.join(folder, "profile"), "--headless", "--norestore",
                                "--convert-to", "pptx:Impress MS PowerPoint 2007 XML", "--outdir",
                                out, path], check=True, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL, timeout=260)
                path = os.path.join(out, "drawn.pptx")
                with open(path, "rb") as f:
                    self.assertNotIn(b"ppt/tags/", f.read(), "LibreOffice kept the tags")
                after = style._template_look(Presentation(path))
                self.assertEqual(after[:2], before[:2], "trip %d: %s" % (trip + 1, after[2]))


if __name__ == "__main__":
    unittest.main()
