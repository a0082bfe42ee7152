"""Decks written by the pptx package open in LibreOffice: every shape kind and chart family is
converted to PDF and its texts are found in the PDF."""

import os
import shutil
import subprocess
import tempfile
import unittest

import decks
import test_pptx
from pptx import Presentation
from pptx.enum.chart import XL_CHART_TYPE
from pptx.util import Inches


def convert(deck_path, folder):
    """LibreOffice's PDF of the deck, and pdftotext's text of it."""
    profile = os.path.join(folder, "profile")
    subprocess.run(["timeout", "240", "soffice", "-env:UserInstallation=file://" + profile,
                    "--headless", "--norestore", "--convert-to", "pdf", "--outdir", folder, deck_path],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=260)
    pdf = os.path.splitext(os.path.join(folder, os.path.basename(deck_path)))[0] + ".pdf"
    text = subprocess.run(["pdftotext", "-layout", pdf, "-"], check=True, capture_output=True,
                          timeout=60).stdout.decode("utf-8", "replace")
    pages = subprocess.run(["pdfinfo", pdf], check=True, capture_output=True, timeout=60).stdout.decode()
    count = int([line.split()[-1] for line in pages.splitlines() if line.startswith("Pages:")][0])
    return text, count


@unittest.skipUnless(shutil.which("soffice") and shutil.which("pdftotext") and shutil.which("pdfinfo"),
                     "LibreOffice and poppler-utils are needed")
class OpensInLibreOffice(unittest.TestCase):
    def test_every_shape_kind_and_chart_family(self):
        prs = Presentation(decks.SAMPLE)
        for what, code, _ in test_pptx.SNIPPETS:
            slide = prs.slides.add_slide(prs.slide_layouts[2])
            code(slide)
            box = slide.shapes.add_textbox(Inches(6), Inches(6), Inches(4), Inches(1))
            box.text_frame.text = "Snippet " + what
        families = [XL_CHART_TYPE.COLUMN_CLUSTERED, XL_CHART_TYPE.BAR_STACKED_100,
                    XL_CHART_TYPE.LINE_MARKERS, XL_CHART_TYPE.PIE, XL_CHART_TYPE.DOUGHNUT]
        for member in families:
            slide = prs.slides.add_slide(prs.slide_layouts[0])
            slide.shapes.title.text = "Chart " + member.name.lower()
            slide.shapes.add_chart(member, Inches(1), Inches(2), Inches(6), Inches(4),
                                   test_pptx.chart_data(categories=("North", "South")))
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "deck.pptx")
            prs.save(path)
            text, pages = convert(path, folder)
        self.assertEqual(pages, 2 + len(test_pptx.SNIPPETS) + len(families))
        for what, _, _ in test_pptx.SNIPPETS:
            self.assertIn("Snippet " + what, text)
        for member in families:
            self.assertIn("Chart " + member.name.lower(), text)
        self.assertIn("Revenue grew", text)
        self.assertIn("Name", text)
        self.assertIn("North", text)

    def test_blank_presentation(self):
        prs = Presentation()
        for i, layout in enumerate(prs.slide_layouts):
            slide = prs.slides.add_slide(layout)
            if slide.shapes.title is not None:
                slide.shapes.title.text = "Layout %d title" % i
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "blank.pptx")
            prs.save(path)
            text, pages = convert(path, folder)
        self.assertEqual(pages, len(prs.slide_layouts))
        self.assertIn("Layout 1 title", text)


if __name__ == "__main__":
    unittest.main()


@unittest.skipUnless(shutil.which("soffice") and shutil.which("pdftotext") and shutil.which("pdfinfo"),
                     "LibreOffice and poppler-utils are needed")
class RunnerSlidesOpenInLibreOffice(unittest.TestCase):
    def test_new_and_edited_slides(self):
        import runner
        cases = [
            ({"layout": "ppt/slideLayouts/slideLayout1.xml"},
             "placeholder('title').text_frame.text = 'Quarterly review'\n"
             "insert_chart(placeholder('subtitle'), XL_CHART_TYPE.PIE, data)\n", "Quarterly review"),
            ({"slide": 2}, "set_text(shape('Title'), 'Steps after launch')\n", "Steps after launch"),
        ]
        prelude = ("from pptx.chart.data import CategoryChartData\nfrom pptx.enum.chart import XL_CHART_TYPE\n"
                   "data = CategoryChartData()\ndata.categories = ['East', 'West']\n"
                   "data.add_series('Share', (60, 40))\n")
        for target, code, shown in cases:
            with self.subTest(shown):
                job = runner.Job(decks.SAMPLE)
                self.addCleanup(job.close)
                result = job.run(prelude + code, **target)
                self.assertTrue(result.get("changed"), result)
                text, pages = convert(job.out, job.folder)
                self.assertEqual(pages, 1)
                self.assertIn(shown, text)
