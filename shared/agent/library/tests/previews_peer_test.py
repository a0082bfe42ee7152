"""scripts/library-previews makes the checked-in pictures: a few samples regenerated with
LibreOffice match the PNGs in previews/ within a small per-pixel tolerance."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
PREVIEWS = os.path.join(ROOT, "shared", "agent", "library", "previews")
SAMPLE = ["kpis-tiles-4.png", "process-chevrons-3.png", "swot-grid.png"]
TOLERANCE = 48         # per channel, for anti-aliasing and palette rounding
ALLOWED_SHARE = 0.01   # of the pixels that may differ by more


@unittest.skipUnless(shutil.which("soffice") and shutil.which("pdftoppm"),
                     "LibreOffice and poppler-utils are needed")
class RegeneratedPreviews(unittest.TestCase):
    def test_a_sample_regenerates_like_the_checked_in_pictures(self):
        from PIL import Image, ImageChops
        with tempfile.TemporaryDirectory(prefix="corvella-previews-test-") as out:
            done = subprocess.run([sys.executable, os.path.join(ROOT, "scripts", "library-previews"),
                                   "--out", out] + SAMPLE, capture_output=True, text=True, timeout=600)
            self.assertEqual(done.returncode, 0, done.stderr)
            for name in SAMPLE:
                with self.subTest(name=name):
                    made = Image.open(os.path.join(out, name)).convert("RGB")
                    kept = Image.open(os.path.join(PREVIEWS, name)).convert("RGB")
                    self.assertEqual(made.size, (480, 216))
                    self.assertEqual(kept.size, (480, 216))
                    diff = ImageChops.difference(made, kept).getdata()
                    off = sum(1 for pixel in diff if max(pixel) > TOLERANCE)
                    self.assertLessEqual(off, ALLOWED_SHARE * 480 * 216, "%d pixels differ" % off)


if __name__ == "__main__":
    unittest.main()
