"""Every text of the components at its ratio against what LibreOffice draws under it, on decks
LibreOffice Impress saves from its own templates (made here with soffice --convert-to pptx): on
Focus's and Yellow Idea's title masters (a master drawing of shapes of one colour, a solid
yellow ground) and on Midnightblue and Grey Elegant (a master illustration of many pieces). A
table of templates and roles: each role's words are found in LibreOffice's render of the deck
(pdftotext) and measured in its picture (144 dpi, the lightest twentieth of the word's box
against its darkest): 4.5:1, 3:1 for a word 14 pt bold or 18 pt and more."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest

import corvella
import runner
import slide_code
from component_cases import OUTLINES

from design import colors

TEMPLATES = "/usr/lib/libreoffice/share/template/common/presnt"
PEERS = bool(shutil.which("soffice") and shutil.which("pdftoppm") and shutil.which("pdftotext"))

# (role, the code that draws it, the word the role shows, whether it is large). The roles
# whose colour the old rule got wrong: small white text on an accent it reaches 4.03:1 on
# (process dots, a banner's tile number, a column's subtitle), text over the title master's
# shapes (a KPI's change line, a lane's title on its chevron, a gauge's figure on its arc).
ROLES = [
    ("KPI change line", "kpis([('\u20acXX.Xm', 'Label', '+XX% vs QX')] * 4, kind='tiles')", "vs", False),
    ("process dot", "process(['Plan', 'Build', 'Ship', 'Learn'], kind='line')", "1", False),
    ("banner tile number", "process(['Plan', 'Build', 'Ship'], kind='banners')", "2", None),
    ("column subtitle", "columns([{'title': 'Title %d' % i, 'subtitle': 'Subtitle', "
                        "'text': 'A short description'} for i in range(3)], kind='cards')", "Subtitle", None),
    ("lane title", "lanes([('Title %d' % i, 'Subtitle', ['Label', 'Label']) for i in range(3)])",
     "Subtitle", False),
    ("gauge figure", "progress([('Label', 0.4), ('Label', 0.7)], kind='gauge')", "40%", None),
    ("timeline date", "timeline([('QX XXXX', 'Title %d' % i, 'A short description') for i in range(4)])",
     "XXXX", None),
]
# (template, master): the first masters of Focus and Yellow Idea are their title masters.
DECKS = [("Focus", 0), ("Yellow_Idea", 0), ("Midnightblue", 0), ("Grey_Elegant", 0)]


def soffice(folder, target, files):
    profile = os.path.join(folder, "profile")
    subprocess.run(["timeout", "240", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", target, "--outdir", folder] + files,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=260)


def word_ratio(picture, box):
    """The contrast of a word's box in the picture: its lightest twentieth against its darkest."""
    x1, y1, x2, y2 = (int(round(v)) for v in box)
    lights = sorted(colors.luminance(picture.getpixel((x, y)))
                    for y in range(max(0, y1), min(picture.height, y2 + 1))
                    for x in range(max(0, x1), min(picture.width, x2 + 1)))
    if not lights:
        return None
    dark, light = lights[len(lights) // 20], lights[len(lights) * 19 // 20]
    return (light + 0.05) / (dark + 0.05)


def word_boxes(bbox, word):
    """The boxes (at 144 dpi) of each time pdftotext -bbox found the word, or each piece of it
    where it is set in pieces ("Subtit" "le": a word broken across lines is measured all the
    same; whether words break is another test's)."""
    tokens = [(m.group(5), [float(v) * 2 for v in m.groups()[:4]]) for m in re.finditer(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', bbox)]
    found = []
    for i in range(len(tokens)):
        for k in range(1, 4):
            pieces = tokens[i:i + k]
            if "".join(t for t, _ in pieces) == word:
                found += [box for _, box in pieces]
                break
    return found


# Under CI the peers are there: a missing one fails rather than skips.
@unittest.skipUnless(PEERS or os.environ.get("CI") == "true", "LibreOffice and poppler-utils are needed")
class ContrastOnTemplates(unittest.TestCase):
    def test_every_role_reads_on_what_is_drawn_under_it(self):
        from PIL import Image
        import components
        import design
        from design import tags
        scope = dict(vars(components))
        scope.update({name: getattr(design, name) for name in design.__all__})
        with tempfile.TemporaryDirectory(prefix="corvella-contrast-") as folder:
            copies = []
            for name, _ in DECKS:
                copies.append(os.path.join(folder, name + ".otp"))
                shutil.copyfile(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
            soffice(folder, "pptx:Impress MS PowerPoint 2007 XML", copies)
            corvella._outlines = OUTLINES
            made = []
            for name, master in DECKS:
                prs = slide_code.open_deck(os.path.join(folder, name + ".pptx"))
                layouts = list(prs.slide_masters[master].slide_layouts)
                layout = ([l for l in layouts if l.name == "Title Only"] or layouts)[0]
                pages = []
                for role, code, word, large in ROLES:
                    slide = prs.slides.add_slide(layout)
                    corvella._bind(prs, slide, runner.ROLES, runner.COLORS, None)
                    exec(code, dict(scope, slide=slide, prs=prs))
                    tags._finish_tags(slide)
                    pages.append(len(prs.slides))
                path = os.path.join(folder, "drawn-%s.pptx" % name)
                prs.save(path)
                made.append((name, path, pages))
            soffice(folder, "pdf", [path for _, path, _ in made])
            for name, path, pages in made:
                pdf = path[:-5] + ".pdf"
                for (role, _, word, large), page in zip(ROLES, pages):
                    with self.subTest(template=name, role=role):
                        bbox = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                                              check=True, capture_output=True, timeout=60).stdout.decode()
                        words = word_boxes(bbox, word)
                        self.assertTrue(words, "%s is drawn" % word)
                        stem = os.path.join(folder, "%s-%d" % (name, page))
                        subprocess.run(["pdftoppm", "-r", "144", "-f", str(page), "-l", str(page), "-singlefile",
                                        pdf, stem], check=True, timeout=60)
                        with Image.open(stem + ".ppm") as picture:
                            rgb = picture.convert("RGB")
                            for box in words:
                                # A word 16.5 pt high or more is set 14 pt or larger: large
                                # when bold, as every role here that may be large is.
                                tall = (box[3] - box[1]) / 2 >= 16.5
                                need = 3.0 if (large if large is not None else tall) else 4.5
                                ratio = word_ratio(rgb, box)
                                self.assertGreaterEqual(ratio, need, "%s at %.0f, %.0f: %.2f:1"
                                                        % (word, box[0] / 2, box[1] / 2, ratio))


if __name__ == "__main__":
    unittest.main()
