"""The agent's own drawings judged on the decks users have: a seeded generator of python-pptx
code of every kind of shape the judge reads (text boxes sized on the run, the paragraph or the
list style, coloured through the theme; tables; the title and body placeholders; pictures laid
over words or beside them) on a new slide of each of LibreOffice Impress's templates (saved as
.pptx by soffice) and of the sample deck, and of the slide tools' own calls (add_shape and
edit_shapes through the program, hostsim_app's Tool member: words too small, off the slide, over
another box's words, too many for their box, or readable). Each drawing is judged as the runner
judges the agent's code (the tools' by the program, whose Undo is made to fail so that a refused
drawing stays for the picture); every drawing, put in or refused, is rendered by LibreOffice and
read from its picture by a reader of its own: words missing from the page or below or beside it,
words drawn smaller than the least size, words over other words, a word's box whose lightest and
darkest pixels hardly differ. Every drawing the reader finds unreadable is refused, and every one
it reads whole is put in. The seed is printed (CORVELLA_DRAWINGS_SEED sets it); seeds that met a
fault are kept in SEEDS."""

import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import corvella
import decks
import runner
import slide_code

from design import colors

TEMPLATES = "/usr/lib/libreoffice/share/template/common/presnt"
PEERS = bool(shutil.which("soffice") and shutil.which("pdftoppm") and shutil.which("pdftotext"))
# The program whose Tool member carries out the slide tools' calls.
HOSTSIM_APP = os.environ.get("CORVELLA_TEST_HOSTSIM_APP", "")
# Seeds kept because they met a fault, run each time besides the printed one.
SEEDS = [3]
# Drawings on each deck a seed makes.
PER_DECK = 4
# The reader's rule: a word drawn lower than this (its box's height, in points at the slide's
# scale) is set under 9 pt; a word's box whose contrast is below this hardly shows. Between it
# and CLEAR_CONTRAST the render's smoothing and the ground's pieces leave the reading to the
# judge (its 2:1 on the colours it reads under the words) either way.
LEAST_HEIGHT = 9.0
LEAST_CONTRAST = 1.5
CLEAR_CONTRAST = 3.0
WORDS = ["Revenue", "Margin", "Customers", "Growth", "Churn", "Pipeline", "Forecast", "Budget"]


def soffice(folder, target, files):
    profile = os.path.join(folder, "profile")
    subprocess.run(["timeout", "240", "soffice", "-env:UserInstallation=file://" + profile, "--headless",
                    "--norestore", "--convert-to", target, "--outdir", folder] + files,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=260)


def drawing(rng, area):
    """(kind, code, the words it draws) of one generated drawing in the content area `area`
    (left, top, width, height in points)."""
    left, top, width, height = area
    words = rng.sample(WORDS, 2)
    text = " ".join(words)
    kind = rng.choice(["box", "colour", "table", "title", "body", "picture"])
    box = ("box = slide.shapes.add_textbox(Pt(%d), Pt(%d), Pt(%d), Pt(60))\n"
           "box.name = 'Words'\nbox.text_frame.text = %r\n"
           "run = box.text_frame.paragraphs[0].runs[0]\n"
           % (left + 20, top + 20, min(400, width - 40), text))
    if kind == "box":
        size = rng.choice([5, 6, 14, 20])
        how = rng.choice(["run", "paragraph", "list"])
        if how == "run":
            code = box + "run.font.size = Pt(%d)\n" % size
        elif how == "paragraph":
            code = box + "box.text_frame.paragraphs[0].font.size = Pt(%d)\n" % size
        else:
            code = box + ("from pptx.oxml import parse_xml\n"
                          "box.text_frame._txBody.find(qn('a:lstStyle')).append(parse_xml("
                          "'<a:lvl1pPr xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\">"
                          "<a:defRPr sz=\"%d\"/></a:lvl1pPr>'))\n" % (size * 100))
        return kind, code, words
    if kind == "colour":
        colour = rng.choice(["BACKGROUND_1", "TEXT_1"])
        return kind, box + ("from pptx.enum.dml import MSO_THEME_COLOR\nrun.font.size = Pt(20)\n"
                            "run.font.color.theme_color = MSO_THEME_COLOR.%s\n" % colour), words
    if kind == "table":
        rows, size = rng.choice([3, 30]), rng.choice([6, 14])
        code = ("frame = slide.shapes.add_table(%d, 2, Pt(%d), Pt(%d), Pt(%d), Pt(%d))\n"
                "frame.name = 'Figures'\n"
                "for row in frame.table.rows:\n"
                "    for c, cell in enumerate(row.cells):\n"
                "        cell.text = %r if c == 0 else %r\n"
                "        cell.text_frame.paragraphs[0].runs[0].font.size = Pt(%d)\n"
                % (rows, left + 20, top + 10, min(500, width - 40), 24 * min(rows, 3), words[0],
                   words[1], size))
        return kind, code, words * rows
    if kind == "title":
        size = rng.choice([5, None, 28])
        code = "slide.shapes.title.text = %r\n" % text
        if size:
            code += "slide.shapes.title.text_frame.paragraphs[0].runs[0].font.size = Pt(%d)\n" % size
        return kind, code, words
    if kind == "body":
        lines = rng.choice([3, 40])
        code = ("body = body_of(slide)\n"
                "body.text = '\\n'.join(%r for i in range(%d))\n" % (text, lines))
        return kind, code, words * lines
    over = rng.choice([True, False])
    at = (left + 30, top + 10) if over else (left + 20, top + 120)
    code = (box + "run.font.size = Pt(20)\nimport io\n"
            "slide.shapes.add_picture(io.BytesIO(%r), Pt(%d), Pt(%d), Pt(200), Pt(80))\n"
            % (decks.png(8, 8, rgb=(40, 90, 160)), at[0], at[1]))
    return kind, code, words


def tool_drawing(rng, area, slide_width, boxes):
    """(kind, tool, arguments, the words it draws) of one generated slide tool call in the
    content area `area`, on a slide holding the text boxes `boxes` ({name: (id, words, (left,
    top, width, height))}: "Words", which an edit changes, and "Other")."""
    left, top, width, height = area
    words_id, words, _ = boxes["Words"]
    _, _, other = boxes["Other"]
    new = [word for word in WORDS if word not in words + boxes["Other"][1]][:2]
    kind = rng.choice(["add size", "add crowded", "add off", "add over", "edit size", "edit off",
                       "edit over", "edit moved"])
    box = {"kind": "text box", "left": left + 20, "top": top + 90, "width": 300, "height": 40,
           "text": " ".join(new), "font_size": 20}
    edit = {"shapes": ["s%%d:%d" % words_id]}
    if kind == "add size":
        box["font_size"] = rng.choice([4, 6, 14, 20])
    elif kind == "add crowded":
        box.update(left=left + 340, top=top + 20, width=60, height=20, text=" ".join(new * 40))
        return kind, "add_shape", box, new * 40
    elif kind == "add off":
        box.update(kind="rectangle", left=slide_width - 60)
    elif kind == "add over":
        box.update(left=other[0] + 10, top=other[1] + 6)
    elif kind == "edit size":
        edit["font_size"] = rng.choice([4, 6, 14, 24])
    elif kind == "edit off":
        edit["left"] = slide_width - 60
    elif kind == "edit over":
        edit.update(left=other[0] + 10, top=other[1] + 6)
    else:
        edit["top"] = top + 90
    if kind.startswith("add"):
        return kind, "add_shape", box, new
    return kind, "edit_shapes", edit, words


def tool_base_slide(prs, layout, rng):
    """A new slide on `layout` holding the two text boxes a tool call works among: "Words" and,
    below it, "Other" (two words each, black at 20 pt on white, in the content area); gives the
    slide, the boxes' ids, words and places, and the content area."""
    from pptx.dml.color import RGBColor
    from pptx.util import Pt
    slide = prs.slides.add_slide(layout)
    area = content_area(slide)
    left, top = area[0], area[1]
    chosen = rng.sample(WORDS, 4)
    boxes = {}
    for name, words, place in (("Words", chosen[:2], (left + 20, top + 20, 300, 60)),
                               ("Other", chosen[2:], (left + 20, top + 160, 300, 60))):
        shape = slide.shapes.add_textbox(*(Pt(v) for v in place))
        shape.name = name
        shape.text_frame.text = " ".join(words)
        run = shape.text_frame.paragraphs[0].runs[0]
        run.font.size = Pt(20)
        # Black on white, readable on every template: a tool's edit is judged for what it
        # brings, so the boxes it starts from must read.
        shape.fill.solid()
        shape.fill.fore_color.rgb = RGBColor(255, 255, 255)
        run.font.color.rgb = RGBColor(0, 0, 0)
        boxes[name] = (shape.shape_id, words, place)
    return slide, boxes, area


def tool_verdict(folder, deck, slide_id, tool, arguments, saved):
    """The program's verdict on one slide tool call ("refused" or "in"), its answer, and the deck
    it saved (a refused drawing left on the slide: the program's Undo fails)."""
    if tool == "edit_shapes":
        arguments = dict(arguments, shapes=[ref % slide_id for ref in arguments["shapes"]])
    else:
        arguments = dict(arguments, slide="s%d" % slide_id)
    profile = os.path.join(folder, "profile-" + os.path.basename(saved)[:-5])
    done = subprocess.run([HOSTSIM_APP, deck, "--fail-member", "ExecuteMso", "--agent-tool", tool,
                           json.dumps(arguments), "--profile", profile, "--save", saved],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240, check=False)
    shutil.rmtree(profile, ignore_errors=True)
    out = done.stdout.decode("utf-8", "replace")
    found = re.search(r"Tool %s -> 0x[0-9A-F]+\n(.*)\n" % tool, out)
    answer = found.group(1) if found else out[-2000:]
    if answer.startswith("error: what %s drew doesn't fit where it stands: " % tool):
        return "refused", answer
    if answer.startswith("{") or answer.startswith("Done"):
        return "in", answer
    return "failed", answer


_NOT_BODY = ("title", "ctrTitle", "dt", "ftr", "sldNum", "hdr", "subTitle")


def content_layout(prs):
    """The first layout with a title and a content or body placeholder ("Title, Content" of
    LibreOffice's templates, "Title and Content" of the sample deck)."""
    from pptx.oxml.ns import qn
    for layout in prs.slide_layouts:
        kinds = [ph.get("type", "obj") for ph in layout.element.iter(qn("p:ph"))]
        if "title" in kinds and any(kind in ("obj", "body") for kind in kinds):
            return layout
    raise AssertionError("no layout with a title and a content placeholder")


def body_of(slide):
    return next(shape for shape in slide.placeholders
                if shape.placeholder_format.element.get("type", "obj") not in _NOT_BODY)


def content_area(slide):
    body = body_of(slide)
    return (body.left / 12700.0, body.top / 12700.0, body.width / 12700.0, body.height / 12700.0)


def judged(prs, slide, code, scope):
    """The runner's verdict on the code drawn on the slide: "refused" (with its reasons),
    "noted" or "in"."""
    items_before = slide_code._items_as_written(slide)
    exec("from pptx.util import Pt\nfrom pptx.oxml.ns import qn\n" + code, dict(scope, slide=slide, prs=prs))
    found = slide_code.misfits(slide, slide_code._unchanged_ids(slide, items_before))
    refused = slide_code.refusal_reasons(found)
    return ("refused" if refused else "noted" if found else "in"), found


def page_words(bbox):
    """(page width, height, [(word, (x1, y1, x2, y2))]) of a pdftotext -bbox page in points."""
    size = re.search(r'<page width="([\d.]+)" height="([\d.]+)">', bbox)
    words = [(m.group(5), tuple(float(v) for v in m.groups()[:4])) for m in re.finditer(
        r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" yMax="([-\d.]+)">([^<]*)</word>', bbox)]
    return float(size.group(1)), float(size.group(2)), words


def contrast(picture, box, scale):
    """The contrast a word reads at in the picture: the least, over the thirds of its box
    across, of its lightest twentieth against its darkest."""
    third = (box[2] - box[0]) / 3.0
    ratios = [_box_contrast(picture, (box[0] + i * third, box[1], box[0] + (i + 1) * third, box[3]), scale)
              for i in range(3)]
    ratios = [ratio for ratio in ratios if ratio is not None]
    return min(ratios) if ratios else None


def _box_contrast(picture, box, scale):
    x1, y1, x2, y2 = (int(round(v * scale)) for v in box)
    lights = sorted(colors.luminance(picture.getpixel((x, y)))
                    for y in range(max(0, y1), min(picture.height, y2 + 1))
                    for x in range(max(0, x1), min(picture.width, x2 + 1)))
    if not lights:
        return None
    dark, light = lights[len(lights) // 20], lights[len(lights) * 19 // 20]
    return (light + 0.05) / (dark + 0.05)


def overlap(a, b):
    width = min(a[2], b[2]) - max(a[0], b[0])
    height = min(a[3], b[3]) - max(a[1], b[1])
    if width <= 0 or height <= 0:
        return False
    smaller = min((a[2] - a[0]) * (a[3] - a[1]), (b[2] - b[0]) * (b[3] - b[1]))
    return width * height > 0.3 * smaller


def read_page(pdf, page, drawn_words, folder, colours=True):
    """What the reader finds unreadable on a page of the render, as texts (empty: it reads), and
    the least contrast of its words (None where they are not read for colour)."""
    from PIL import Image
    bbox = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                          check=True, capture_output=True, timeout=60).stdout.decode()
    width, height, words = page_words(bbox)
    # The drawing's words: those of its vocabulary (no layout shows them).
    mine = [(w, b) for w, b in words if w in drawn_words]
    found = []
    for word in sorted(set(drawn_words)):
        shown = sum(1 for w, b in mine if w == word and b[3] <= height + 1 and b[1] >= -1)
        if shown < drawn_words.count(word):
            found.append("%s is on the page %d times of %d" % (word, shown, drawn_words.count(word)))
    for word, box in mine:
        if box[3] > height + 1 or box[2] > width + 1 or box[0] < -1 or box[1] < -1:
            found.append("%s stands off the page" % word)
            break
    for word, box in mine:
        if box[3] - box[1] < LEAST_HEIGHT:
            found.append("%s is %.1f pt high" % (word, box[3] - box[1]))
            break
    others = [(w, b) for w, b in words]
    for i, (word, box) in enumerate(mine):
        if any(overlap(box, other) for other_word, other in others if other is not box):
            found.append("%s lies over other words" % word)
            break
    if not colours:
        return found, None
    stem = os.path.join(folder, "page-%d" % page)
    subprocess.run(["pdftoppm", "-r", "144", "-f", str(page), "-l", str(page), "-singlefile", pdf, stem],
                   check=True, timeout=60)
    least = None
    with Image.open(stem + ".ppm") as picture:
        rgb = picture.convert("RGB")
        for word, box in mine:
            ratio = contrast(rgb, box, 2.0)
            if ratio is not None and (least is None or ratio < least):
                least = ratio
    os.remove(stem + ".ppm")
    if least is not None and least < LEAST_CONTRAST:
        found.append("its words read at %.2f:1" % least)
    return found, least


# Under CI the peers are there: a missing one fails rather than skips.
@unittest.skipUnless(PEERS or os.environ.get("CI") == "true", "LibreOffice and poppler-utils are needed")
class AgentDrawingsOnTemplates(unittest.TestCase):
    def test_every_unreadable_drawing_is_refused_and_every_readable_one_put_in(self):
        self.assertTrue(HOSTSIM_APP and os.access(HOSTSIM_APP, os.X_OK),
                        "CORVELLA_TEST_HOSTSIM_APP names no program: %r" % HOSTSIM_APP)
        seed = int(os.environ.get("CORVELLA_DRAWINGS_SEED", "0")) or int(time.time())
        print("drawings seed: %d (kept: %s)" % (seed, SEEDS), file=sys.stderr)
        seeds = [seed] + [kept for kept in SEEDS if kept != seed]
        with tempfile.TemporaryDirectory(prefix="corvella-drawings-") as folder:
            names = sorted(name[:-4] for name in os.listdir(TEMPLATES) if name.endswith(".otp"))
            copies = []
            for name in names:
                copies.append(os.path.join(folder, name + ".otp"))
                shutil.copyfile(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
            soffice(folder, "pptx:Impress MS PowerPoint 2007 XML", copies)
            decks_made = [(name, os.path.join(folder, name + ".pptx")) for name in names]
            decks_made.append(("sample", decks.SAMPLE))
            made = []
            tools = []
            for run_seed in seeds:
                rng = random.Random(run_seed)
                for name, path in decks_made:
                    prs = slide_code.open_deck(path)
                    layout = content_layout(prs)
                    cases = []
                    for _ in range(PER_DECK):
                        slide = prs.slides.add_slide(layout)
                        corvella._bind(prs, slide, runner.ROLES, runner.COLORS, None)
                        area = content_area(slide)
                        kind, code, words = drawing(rng, area)
                        verdict, found = judged(prs, slide, code, {"body_of": body_of})
                        cases.append((len(prs.slides), kind, code, words, verdict, found))
                    out = os.path.join(folder, "drawn-%s-%d.pptx" % (name, run_seed))
                    prs.save(out)
                    made.append((name, run_seed, out, cases))
                    # One call of the slide tools a deck, on a slide of its own.
                    prs = slide_code.open_deck(path)
                    slide, boxes, area = tool_base_slide(prs, content_layout(prs), rng)
                    kind, tool, arguments, words = tool_drawing(rng, area, prs.slide_width / 12700.0,
                                                                boxes)
                    base = os.path.join(folder, "tool-base-%s-%d.pptx" % (name, run_seed))
                    prs.save(base)
                    tools.append((name, run_seed, base, slide.slide_id, len(prs.slides), kind, tool,
                                  arguments, words))

            def call(job):
                name, run_seed, base, slide_id, _, _, tool, arguments, _ = job
                saved = os.path.join(folder, "tool-%s-%d.pptx" % (name, run_seed))
                return tool_verdict(folder, base, slide_id, tool, arguments, saved) + (saved,)

            with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
                verdicts = list(pool.map(call, tools))
            print("slide tool calls: %d refused, %d put in of %d" % (
                sum(v == "refused" for v, _, _ in verdicts), sum(v == "in" for v, _, _ in verdicts),
                len(verdicts)), file=sys.stderr)
            soffice(folder, "pdf", [out for _, _, out, _ in made] +
                    [saved for _, _, saved in verdicts if os.path.exists(saved)])
            for job, (verdict, answer, saved) in zip(tools, verdicts):
                name, run_seed, _, _, page, kind, tool, arguments, words = job
                with self.subTest(template=name, seed=run_seed, tool=kind):
                    self.assertNotEqual(verdict, "failed", "%s %s: %s" % (tool, arguments, answer))
                    read, least = read_page(saved[:-5] + ".pdf", page, words, folder)
                    if read:
                        self.assertEqual(verdict, "refused", "the reader finds %s, the program put it "
                                         "in: %s %s: %s" % (read, tool, arguments, answer))
                    elif least is None or least >= CLEAR_CONTRAST:
                        self.assertNotEqual(verdict, "refused", "the reader reads it whole, the "
                                            "program refused it: %s %s: %s" % (tool, arguments, answer))
            for name, run_seed, out, cases in made:
                pdf = out[:-5] + ".pdf"
                for page, kind, code, words, verdict, found in cases:
                    with self.subTest(template=name, seed=run_seed, page=page, kind=kind):
                        # A table's colours are its table style's, which LibreOffice draws
                        # without the built-in styles' fills: its cells are read for all else.
                        read, least = read_page(pdf, page, words, folder, colours=kind != "table")
                        faint = [reason for reason in found if " hardly shows " in reason]
                        if not read and faint and least is not None and least < CLEAR_CONTRAST:
                            continue
                        if read:
                            self.assertEqual(verdict, "refused",
                                          "the reader finds %s, the judge put it in (%s):\n%s" % (read, found, code))
                        else:
                            self.assertNotEqual(verdict, "refused",
                                                "the reader reads it whole, the judge refused it: %s\n%s"
                                                % (found, code))


if __name__ == "__main__":
    unittest.main()
