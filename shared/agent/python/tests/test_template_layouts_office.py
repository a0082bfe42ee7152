"""Components on the layouts of decks LibreOffice Impress saves from its own templates (made here
with soffice --convert-to pptx), on the title master whose layouts lay a dark band, a picture or a
drawing of many pieces over the content area: the component takes the layout's own text colour
on the band and keeps clear of the master's pictures, in the saved XML and in LibreOffice's
render of the deck."""

import os
import re
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import corvella
import runner
import slide_code
from component_cases import OUTLINES

from design import colors

TEMPLATES = "/usr/lib/libreoffice/share/template/common/presnt"
PEERS = bool(shutil.which("soffice") and shutil.which("pdftoppm") and shutil.which("pdftotext"))
EMU = 12700.0

KPIS = "kpis([('\u20acXX.Xm', 'Label', '+XX% vs QX')] * 4)"
TIMELINE = "timeline([('QX XXXX', 'Title %d' % (i + 1), 'A short description') for i in range(4)])"

# (template, master, code, the words drawn, whether the text takes the layout's own colour,
# whether a picture of the master reaches into the content area). Piano's title master lays a
# black band under its body area (a keyboard below it); Yellow Idea's first master draws a bulb
# of many pieces into the left of its body area.
CASES = [
    ("Piano", 0, KPIS, "\u20acXX.Xm", True, False),
    ("Piano", 0, TIMELINE, "Title", True, False),
    ("Yellow_Idea", 0, TIMELINE, "Title", False, True),
    ("Yellow_Idea", 0, KPIS, "\u20acXX.Xm", False, True),
]


def soffice(folder, target, files):
    profile = os.path.join(folder, "profile")
    subprocess.run(["timeout", "240", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", target, "--outdir", folder] + files,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=260)


def frames(shapes, transform=(0.0, 0.0, 1.0, 1.0)):
    """(name, left, top, right, bottom) in points of every drawn shape, groups walked."""
    from pptx.oxml.ns import qn
    found = []
    dx, dy, sx, sy = transform
    for shape in shapes:
        xfrm = shape.element.find(".//" + qn("a:xfrm"))
        if shape.element.tag == qn("p:grpSp"):
            off, ext = xfrm.find(qn("a:off")), xfrm.find(qn("a:ext"))
            ch_off, ch_ext = xfrm.find(qn("a:chOff")), xfrm.find(qn("a:chExt"))
            gx, gy = int(off.get("x")) / EMU, int(off.get("y")) / EMU
            kx = int(ext.get("cx")) / max(1, int(ch_ext.get("cx")))
            ky = int(ext.get("cy")) / max(1, int(ch_ext.get("cy")))
            inner = (gx - int(ch_off.get("x")) / EMU * kx, gy - int(ch_off.get("y")) / EMU * ky, kx, ky)
            inner = (dx + sx * inner[0], dy + sy * inner[1], sx * inner[2], sy * inner[3])
            found += frames(shape.shapes, inner)
        elif shape.width is not None and not shape.is_placeholder:
            left, top = dx + sx * shape.left / EMU, dy + sy * shape.top / EMU
            found.append((shape.name, left, top, left + sx * shape.width / EMU, top + sy * shape.height / EMU))
    return found


def overlap(a, b):
    width = min(a[2], b[2]) - max(a[0], b[0])
    height = min(a[3], b[3]) - max(a[1], b[1])
    return width * height if width > 0 and height > 0 else 0.0


def body_area(master):
    """(left, top, right, bottom) of the master's body area, where a title-only slide's component goes."""
    body = [s for s in master.placeholders if s.placeholder_format.element.get("type") == "body"][0]
    return (body.left / EMU, body.top / EMU, (body.left + body.width) / EMU, (body.top + body.height) / EMU)


def master_pictures(master, area):
    """The frames of the master's pictures and drawings (not its shapes of one colour under most of
    the area), pieces that touch taken as one."""
    from pptx.oxml.ns import qn
    found = []
    whole = overlap(area, area)
    for shape in master.shapes:
        if shape.is_placeholder or shape.width is None:
            continue
        frame = (shape.left / EMU, shape.top / EMU, (shape.left + shape.width) / EMU,
                 (shape.top + shape.height) / EMU)
        props = shape.element.find(qn("p:spPr"))
        if props is not None and props.find(qn("a:solidFill")) is not None and overlap(frame, area) >= 0.5 * whole:
            continue
        found.append(frame)
    merged = True
    while merged:
        merged = False
        for i in range(len(found)):
            for j in range(i + 1, len(found)):
                a, b = found[i], found[j]
                if a[0] <= b[2] + 4 and b[0] <= a[2] + 4 and a[1] <= b[3] + 4 and b[1] <= a[3] + 4:
                    found[i] = (min(a[0], b[0]), min(a[1], b[1]), max(a[2], b[2]), max(a[3], b[3]))
                    del found[j]
                    merged = True
                    break
            if merged:
                break
    # A drawing that matters: a fifth of the area's height both ways at least.
    height = area[3] - area[1]
    return [f for f in found if f[2] - f[0] >= 0.2 * height and f[3] - f[1] >= 0.2 * height and overlap(f, area) > 0]


def meets(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def luminance(rgb):
    return colors.luminance(rgb)


# Under CI the peers are there: a missing one fails rather than skips.
@unittest.skipUnless(PEERS or os.environ.get("CI") == "true", "LibreOffice and poppler-utils are needed")
class ComponentsOnTemplateLayouts(unittest.TestCase):
    def test_the_layouts_text_colour_and_clear_of_the_masters_pictures(self):
        from PIL import Image
        import components
        import design
        from design import tags
        scope = dict(vars(components))
        scope.update({name: getattr(design, name) for name in design.__all__})
        with tempfile.TemporaryDirectory(prefix="corvella-template-layouts-") as folder:
            names = sorted({case[0] for case in CASES})
            copies = []
            for name in names:
                copies.append(os.path.join(folder, name + ".otp"))
                shutil.copyfile(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
            soffice(folder, "pptx:Impress MS PowerPoint 2007 XML", copies)
            corvella._outlines = OUTLINES
            drawn = []
            for at, (name, master, code, word, own_colour, picture) in enumerate(CASES):
                prs = slide_code.open_deck(os.path.join(folder, name + ".pptx"))
                layout = [l for l in prs.slide_masters[master].slide_layouts if l.name == "Title Only"][0]
                slide = prs.slides.add_slide(layout)
                corvella._bind(prs, slide, runner.ROLES, runner.COLORS, None)
                area = body_area(prs.slide_masters[master])
                exec(code, dict(scope, slide=slide, prs=prs))
                tags._finish_tags(slide)
                pictures = master_pictures(prs.slide_masters[master], area)
                shapes = frames(slide.shapes)
                path = os.path.join(folder, "case%d.pptx" % at)
                prs.save(path)
                with zipfile.ZipFile(path) as package:
                    xml = package.read(str(slide.part.partname).lstrip("/")).decode("utf-8")
                drawn.append((path, len(prs.slides), pictures, shapes))
                with self.subTest(case=(name, master, code[:8]), what="saved XML"):
                    self.assertEqual(bool(pictures), picture, "a picture of the master in the content area")
                    self.assertTrue(shapes)
                    self.assertEqual([s for s in shapes for p in pictures if meets(s[1:], p)], [])
                    # The runs' colours: the layout's own title colour on Piano's band (white, as
                    # its title master writes it), Text 1 where Text 1 reads.
                    runs = re.findall(r'<a:rPr[^>]*>\s*<a:solidFill>\s*<a:(?:schemeClr|srgbClr) val="(\w+)"', xml)
                    if own_colour:
                        self.assertIn("FFFFFF", runs)
                        self.assertEqual([c for c in runs if c in ("tx1", "000000")], [])
                    else:
                        self.assertIn("tx1", runs)
            soffice(folder, "pdf", [path for path, _, _, _ in drawn])
            for at, ((name, master, code, word, _, _), (path, page, pictures, _)) in enumerate(zip(CASES, drawn)):
                with self.subTest(case=(name, master, code[:8]), what="LibreOffice's render"):
                    pdf = path[:-5] + ".pdf"
                    bbox = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                                          check=True, capture_output=True, timeout=60).stdout.decode()
                    words = [[float(v) for v in m] for m in re.findall(
                        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">%s[^<]*</word>'
                        % re.escape(word), bbox)]
                    self.assertEqual(len(words), 4)
                    self.assertEqual([w for w in words for p in pictures if meets(w, p)], [])
                    stem = os.path.join(folder, "page%d" % at)
                    subprocess.run(["pdftoppm", "-r", "72", "-f", str(page), "-l", str(page), "-singlefile",
                                    pdf, stem], check=True, timeout=60)
                    with Image.open(stem + ".ppm") as picture:
                        rgb = picture.convert("RGB")
                        for x1, y1, x2, y2 in words:
                            lights = sorted(luminance(rgb.getpixel((x, y)))
                                            for y in range(int(y1), int(y2)) for x in range(int(x1), int(x2)))
                            dark, light = lights[len(lights) // 20], lights[len(lights) * 19 // 20]
                            self.assertGreaterEqual((light + 0.05) / (dark + 0.05), 4.5,
                                                    "%s at %.0f, %.0f stands out" % (word, x1, y1))


if __name__ == "__main__":
    unittest.main()
