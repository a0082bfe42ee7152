"""A deck holding every component and kind opens in LibreOffice: one page a component, and their
texts are in the PDF."""

import os
import shutil
import tempfile
import unittest

from component_cases import CASES
from drawing import Deck
from test_pptx_office import convert

TEXTS = ("Shape the offer", "Quick wins", "Strengths", "Margins recover once the plant runs", "Kick-off",
         "Innovation", "Best overall", "Satisfaction", "Rollout", "Platform")


@unittest.skipUnless(shutil.which("soffice") and shutil.which("pdftotext") and shutil.which("pdfinfo"),
                     "LibreOffice and poppler-utils are needed")
class ComponentsInLibreOffice(unittest.TestCase):
    def test_a_deck_with_every_component_converts_to_pdf(self):
        deck = Deck()
        before = len(deck.prs.slides)
        for _, code in CASES:
            deck.draw(code)
        with tempfile.TemporaryDirectory() as folder:
            path = os.path.join(folder, "components.pptx")
            deck.prs.save(path)
            text, pages = convert(path, folder)
        self.assertEqual(pages, before + len(CASES))
        flat = " ".join(text.split())
        for expected in TEXTS:
            self.assertIn(expected, flat)


if __name__ == "__main__":
    unittest.main()
