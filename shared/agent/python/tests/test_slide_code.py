"""The slide code runner, run as the sandbox runs it (isolated mode, a job file)."""

import json
import os
import shutil
import subprocess
import unittest
import zipfile

import decks
import runner
from pptx import Presentation
from pptx.oxml import parse_xml
from pptx.oxml.ns import nsdecls, qn

LAYOUT = "ppt/slideLayouts/slideLayout1.xml"


def deck_variant(folder, name, edit):
    """The sample deck changed by edit(prs), saved as name in folder."""
    prs = Presentation(decks.SAMPLE)
    edit(prs)
    path = os.path.join(folder, name)
    prs.save(path)
    return path


class Runs(unittest.TestCase):
    def setUp(self):
        self.job = runner.Job(decks.SAMPLE)
        self.addCleanup(self.job.close)

    def test_new_slide_is_saved_alone(self):
        result = self.job.run(
            "box = slide.shapes.add_textbox(0, 0, 914400, 914400)\n"
            "box.text_frame.text = 'Wachstum über Plan'\n"
            "print('größer → 12 %')\n", layout=LAYOUT)
        self.assertEqual(result, {"ok": True, "changed": True, "notes": [], "printed": "größer → 12 %\n"})
        saved = Presentation(self.job.out)
        self.assertEqual(len(saved.slides), 1)
        self.assertIn("Wachstum über Plan", [s.text_frame.text for s in saved.slides[0].shapes if s.has_text_frame])
        self.assertEqual(self.job.slides_in_out(), ["ppt/slides/slide3.xml"])

    def test_new_slide_that_draws_nothing_is_changed(self):
        self.assertTrue(self.job.run("pass", layout=LAYOUT)["changed"])

    def test_edit_that_only_reads_is_unchanged(self):
        result = self.job.run("print(len(list(slide.shapes)), slide.shapes[0].text_frame.text)", slide=2)
        self.assertEqual(result, {"ok": True, "changed": False, "printed": "4 Next steps\n"})
        self.assertFalse(os.path.exists(self.job.out))

    def test_edit_keeps_only_its_slide(self):
        result = self.job.run("set_text(shape(2), 'Later steps')", slide=2)
        self.assertTrue(result["changed"])
        saved = Presentation(self.job.out)
        self.assertEqual(len(saved.slides), 1)
        self.assertEqual(saved.slides[0].shapes[0].text_frame.text, "Later steps")
        # The run keeps the run's look: only its text changed.
        run = saved.slides[0].shapes[0].text_frame.paragraphs[0].runs[0]
        self.assertEqual(run.font.name, "Calibri")
        with zipfile.ZipFile(self.job.out) as archive:
            self.assertIn("ppt/charts/chart1.xml", archive.namelist())
            self.assertNotIn("ppt/slides/slide1.xml", archive.namelist())

    def test_reads(self):
        cases = [(0, "None"), (3, "None"), (1, "Slide")]
        for number, printed in cases:
            with self.subTest(number):
                result = self.job.run("print(type(slide).__name__ if slide else None, len(prs.slides))",
                                      read=number)
                self.assertEqual(result, {"ok": True, "printed": printed + " 2\n"})

    def test_no_deck(self):
        job = runner.Job()
        self.addCleanup(job.close)
        result = job.run("print(prs, slide)\ntry:\n    placeholder('title')\nexcept RuntimeError as e:\n    print(e)")
        self.assertEqual(result["printed"].splitlines()[0], "None None")
        self.assertTrue(result["printed"].splitlines()[1].startswith("this call has no slide: give the python tool"))

    def test_refusals(self):
        cases = [
            ("prs.save('x.pptx')", {"layout": LAYOUT},
             "line 1: .save isn't available: the builder saves the slide (and a read saves nothing)"),
            ("x = 1\nif x:\n    prs.save", {"read": 1},
             "line 3: .save isn't available: the builder saves the slide (and a read saves nothing)"),
            ("def f(:\n", {"layout": LAYOUT}, "line 1: SyntaxError: invalid syntax"),
            ("pass", {"slide": 3}, "there is no slide 3; the deck has 2"),
            ("pass", {"slide": 0}, "there is no slide 0; the deck has 2"),
            ("pass", {"layout": "ppt/slideLayouts/slideLayout9.xml"},
             "the deck has no layout /ppt/slideLayouts/slideLayout9.xml"),
        ]
        for code, target, error in cases:
            with self.subTest(error):
                self.assertEqual(self.job.run(code, **target), {"error": error})
                self.assertFalse(os.path.exists(self.job.out))

    def test_exit_the_code_asked_for(self):
        self.assertEqual(self.job.run("import sys\nsys.exit(3)", layout=LAYOUT), {"error": "line 2: SystemExit: 3"})


class UserErrors(unittest.TestCase):
    WORKSPACE = {
        "helpers/draw.py": "def title_box():\n    return placeholder('title')\n",
        "helpers/__init__.py": "",
        "components/__init__.py": "__all__ = ['kpis']\n\ndef kpis(items, *, box=None):\n    raise ValueError('no items')\n",
        "tools.py": "def spaced(a, b):\n    return a + b\n\ndef boom():\n    raise ValueError('bad input')\n",
    }

    def setUp(self):
        self.job = runner.Job(decks.SAMPLE, workspace_files=self.WORKSPACE)
        self.addCleanup(self.job.close)

    def test_table(self):
        cases = [
            ("x = Pt(3)", "line 1: NameError: name 'Pt' is not defined"),
            ("from helpers.draw import title_box\n\ntitle_box()",
             "helpers/draw.py, line 2: NameError: name 'placeholder' is not defined. "
             "placeholder comes from corvella: from corvella import placeholder"),
            ("import tools\ntools.boom()", "tools.py, line 5: ValueError: bad input"),
            ("import components\ncomponents.kpis([])", "line 2: ValueError: no items"),
            ("from components import kpis\nkpis([], 'a box')",
             "line 2: TypeError: kpis() takes 1 positional argument but 2 were given. "
             "After the items, a component's options go by name: box=..., emphasis=..."),
            ("import tools\ntools.spaced(1, 2, 3)",
             "line 2: TypeError: spaced() takes 2 positional arguments but 3 were given. "
             "Give spaced's other arguments by name, as its docstring shows"),
            ("def kpis(items):\n    pass\nkpis([], current=1)",
             "line 3: TypeError: kpis() got an unexpected keyword argument 'current'. emphasis= lights "
             "one item; reached= marks progress up to one (timeline, vertical_timeline, process kind \"threads\")"),
            ("color(slide.shapes[0].text_frame, 'primary')",
             "line 1: TypeError: color() takes shape.fill, shape.line, a font or a ColorFormat"),
            ("color(slide.shapes[0].text_frame.paragraphs[0].runs[0].font, 'none')",
             "line 1: ValueError: only a fill or a line can be 'none'"),
        ]
        for code, error in cases:
            with self.subTest(code):
                self.assertEqual(self.job.run(code, slide=2), {"error": error})

    def test_workspace_is_the_current_folder(self):
        result = self.job.run("import os\nprint(sorted(os.listdir('.')))", slide=2)
        self.assertEqual(result["printed"], "['components', 'helpers', 'tools.py']\n")


class UserErrorsWithThePackages(unittest.TestCase):
    """The error table with the shipped packages where the add-in puts them, in the workspace:
    their own frames are never the place, and their public names give the hints."""

    def setUp(self):
        self.job = runner.Job(decks.SAMPLE, workspace_files={
            "helpers.py": "def panel():\n    return add_box((0, 0, 10, 10))\n"})
        self.addCleanup(self.job.close)
        for package in ("design", "marks", "components"):
            shutil.copytree(os.path.join(runner.PYTHON_DIR, package), os.path.join(self.job.workspace, package),
                            ignore=shutil.ignore_patterns("__pycache__"))

    def test_table(self):
        kpis = "from components import kpis\n"
        cases = [
            ("add_box((0, 0, 10, 10))", "line 1: NameError: name 'add_box' is not defined. "
             "add_box is a design helper: from design import add_box"),
            ("import helpers\nhelpers.panel()", "helpers.py, line 2: NameError: name 'add_box' is not defined. "
             "add_box is a design helper: from design import add_box"),
            # color is the helper module's as well as design's: the code has it already.
            ("color(slide.shapes[0].fill, 'nonsense')", "line 1: ValueError: unknown color 'nonsense'"),
            (kpis + "kpis([])", "line 2: ValueError: kpis needs at least one item"),
            (kpis + "kpis([('4.2m', 'Revenue')], (40, 120, 600, 200))",
             "line 2: TypeError: kpis() takes 1 positional argument but 2 were given. "
             "After the items, a component's options go by name: box=..., emphasis=..."),
            (kpis + "kpis([('4.2m', 'Revenue')], current=0)",
             "line 2: TypeError: kpis() got an unexpected keyword argument 'current'. emphasis= lights one item; "
             "reached= marks progress up to one (timeline, vertical_timeline, process kind \"threads\")"),
            (kpis + "kpis([('4.2m', 'Revenue')], icons=['rocket'])",
             "line 2: TypeError: kpis() got an unexpected keyword argument 'icons'. give each item its own \"icon\""),
            ("from components import cube\ncube(['a'], segment=1)",
             "line 2: TypeError: cube() got an unexpected keyword argument 'segment'. "
             "cube lights a cell with emphasis=(...)"),
            # Options with defaults read "takes from 3 to 7 positional arguments": no count to hint at.
            ("from design import text_size\ntext_size('x', 3, 4, 5, 6, 7, 8, 9)",
             "line 2: TypeError: text_size() takes from 3 to 7 positional arguments but 8 were given"),
        ]
        for code, error in cases:
            with self.subTest(code):
                result = self.job.run(code, slide=2)
                self.assertEqual(list(result), ["error"])
                # The colour's message goes on with every name it takes.
                if "nonsense" in code:
                    self.assertTrue(result["error"].startswith(error + ": use a role"), result["error"])
                else:
                    self.assertEqual(result["error"], error)


class Decks(unittest.TestCase):
    def setUp(self):
        self.job = runner.Job(decks.SAMPLE)
        self.addCleanup(self.job.close)

    def _relate(self, prs, source, target, reltype):
        return source.part.relate_to(target.part if hasattr(target, "part") else target, reltype)

    def test_slides_that_cannot_be_edited(self):
        from pptx.opc.constants import RELATIONSHIP_TYPE as RT

        def comments(prs):
            part = prs.part.package.add_part("/ppt/comments/comment1.xml",
                                             "application/vnd.openxmlformats-officedocument.presentationml.comments+xml",
                                             blob=b'<?xml version="1.0"?><p:cmLst %s/>' % nsdecls("p").encode())
            prs.slides[1].part.relate_to(part, RT.COMMENTS)

        def links_out(prs):
            prs.slides[1].part.relate_to(prs.slides[0].part, RT.SLIDE)

        def linked_from(prs):
            prs.slides[0].part.relate_to(prs.slides[1].part, RT.SLIDE)

        def custom_show(prs):
            rId = prs.part.relate_to(prs.slides[1].part, RT.SLIDE)
            shows = parse_xml('<p:custShowLst %s><p:custShow name="Short" id="0"><p:sldLst>'
                              '<p:sld r:id="%s"/></p:sldLst></p:custShow></p:custShowLst>'
                              % (nsdecls("p", "r"), rId))
            prs.element.find(qn("p:notesSz")).addnext(shows)

        cases = [(comments, "it has comments, which replacing the slide would lose"),
                 (links_out, "it links to other slides, and those links would break"),
                 (linked_from, "slide 1 links to it, and the links would break"),
                 (custom_show, "it is in a custom show, which would lose it")]
        for edit, reason in cases:
            with self.subTest(reason):
                job = runner.Job(deck_variant(self.job.folder, "variant.pptx", edit))
                self.addCleanup(job.close)
                self.assertEqual(job.run("pass", slide=2), {
                    "error": "slide 2 can't be edited with code: " + reason +
                             ". Change it with edit_shapes, add_shape and arrange instead"})

    def test_removing_an_animated_shape_drops_the_animations(self):
        def animate(prs):
            timing = parse_xml('<p:timing %s><p:tnLst><p:par><p:cTn id="1" dur="indefinite" nodeType="tmRoot">'
                               '<p:childTnLst><p:anim><p:cBhvr><p:cTn id="2"/><p:tgtEl><p:spTgt spid="2"/>'
                               '</p:tgtEl></p:cBhvr></p:anim></p:childTnLst></p:cTn></p:par></p:tnLst></p:timing>'
                               % nsdecls("p"))
            prs.slides[1].element.append(timing)
        job = runner.Job(deck_variant(self.job.folder, "animated.pptx", animate))
        self.addCleanup(job.close)
        kept = job.run("set_text(shape(2), 'Still here')", slide=2)
        self.assertEqual(kept["notes"], [])
        self.assertIsNotNone(Presentation(job.out).slides[0].element.find(qn("p:timing")))
        result = job.run("remove(shape('s2:2'))", slide=2)
        self.assertEqual(result["notes"], ["the slide's animations were removed, since shapes they animated are gone"])
        self.assertIsNone(Presentation(job.out).slides[0].element.find(qn("p:timing")))

    def test_removing_an_animated_shape_keeps_the_others_animations(self):
        # Two clicks: shape 2's fade and shape 8's, each with its build entry; shape 2 removed,
        # shape 8's click and build entry stay as they were.
        def effect(node, spid):
            return ('<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst>'
                    '<p:childTnLst><p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="0"/>'
                    '</p:stCondLst><p:childTnLst><p:par><p:cTn id="%d" presetID="10" presetClass="entr" '
                    'fill="hold" grpId="0" nodeType="clickEffect"><p:childTnLst><p:animEffect '
                    'transition="in" filter="fade"><p:cBhvr><p:cTn id="%d" dur="500"/><p:tgtEl><p:spTgt '
                    'spid="%d"/></p:tgtEl></p:cBhvr></p:animEffect></p:childTnLst></p:cTn></p:par>'
                    '</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>'
                    % (node, node + 1, node + 2, node + 3, spid))

        def animate(prs):
            timing = parse_xml('<p:timing %s><p:tnLst><p:par><p:cTn id="1" dur="indefinite" nodeType="tmRoot">'
                               '<p:childTnLst><p:seq concurrent="1" nextAc="seek"><p:cTn id="2" dur="indefinite" '
                               'nodeType="mainSeq"><p:childTnLst>%s%s</p:childTnLst></p:cTn></p:seq>'
                               '</p:childTnLst></p:cTn></p:par></p:tnLst><p:bldLst><p:bldP spid="2" grpId="0"/>'
                               '<p:bldP spid="8" grpId="0"/></p:bldLst></p:timing>'
                               % (nsdecls("p"), effect(3, 2), effect(7, 8)))
            prs.slides[1].element.append(timing)
        job = runner.Job(deck_variant(self.job.folder, "two-animated.pptx", animate))
        self.addCleanup(job.close)
        result = job.run("remove(shape('s2:2'))", slide=2)
        self.assertEqual(result["notes"], ["the animations of shapes that are gone were removed; the others stay"])
        timing = Presentation(job.out).slides[0].element.find(qn("p:timing"))
        self.assertIsNotNone(timing)
        self.assertEqual([t.get("spid") for t in timing.iter(qn("p:spTgt"))], ["8"])
        self.assertEqual([b.get("spid") for b in timing.iter(qn("p:bldP"))], ["8"])
        self.assertEqual(len(timing.findall(".//" + qn("p:seq") + "/" + qn("p:cTn") + "/" + qn("p:childTnLst") +
                                            "/" + qn("p:par"))), 1)
        # A later edit of another shape keeps the animation left.
        again = runner.Job(job.out)
        self.addCleanup(again.close)
        kept = again.run("set_text(shape(8), 'Still animated')", slide=1)
        self.assertEqual(kept["notes"], [])
        self.assertEqual([t.get("spid") for t in
                          Presentation(again.out).slides[0].element.find(qn("p:timing")).iter(qn("p:spTgt"))], ["8"])

    def test_shapes_the_code_draws_take_none_of_the_removed_shapes_animations(self):
        # Entrance effects and builds on the title (2) and on "End" (10), the slide's highest id
        # (a bullet build, as the program writes one); the code removes every shape but the title,
        # then draws three boxes: none of them takes the effect or the build of "End".
        def effect(node, spid):
            return ('<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst>'
                    '<p:childTnLst><p:par><p:cTn id="%d" presetID="1" presetClass="entr" fill="hold" '
                    'grpId="0" nodeType="clickEffect"><p:childTnLst><p:set><p:cBhvr><p:cTn id="%d" dur="1"/>'
                    '<p:tgtEl><p:spTgt spid="%d"/></p:tgtEl><p:attrNameLst><p:attrName>style.visibility'
                    '</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val="visible"/></p:to></p:set>'
                    '</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>' % (node, node + 1, node + 2, spid))

        def animate(prs):
            tree = prs.slides[1].shapes._spTree
            tree.append(parse_xml(
                '<p:sp %s><p:nvSpPr><p:cNvPr id="10" name="End"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
                '<a:xfrm><a:off x="8000000" y="5000000"/><a:ext cx="900000" cy="400000"/></a:xfrm>'
                '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr><p:txBody><a:bodyPr/><a:p><a:r>'
                '<a:t>End</a:t></a:r></a:p></p:txBody></p:sp>' % nsdecls("p", "a")))
            prs.slides[1].element.append(parse_xml(
                '<p:timing %s><p:tnLst><p:par><p:cTn id="1" dur="indefinite" nodeType="tmRoot"><p:childTnLst>'
                '<p:seq concurrent="1" nextAc="seek"><p:cTn id="2" dur="indefinite" nodeType="mainSeq">'
                '<p:childTnLst>%s%s</p:childTnLst></p:cTn></p:seq></p:childTnLst></p:cTn></p:par></p:tnLst>'
                '<p:bldLst><p:bldP spid="2" grpId="0"/><p:bldP spid="10" grpId="0" build="p"/></p:bldLst>'
                '</p:timing>' % (nsdecls("p"), effect(3, 2), effect(6, 10))))
        job = runner.Job(deck_variant(self.job.folder, "remove-then-draw.pptx", animate))
        self.addCleanup(job.close)
        remove_then_draw = ("from pptx.oxml.ns import qn\n"
                            "for s in list(slide.shapes):\n"
                            "    if s.shape_id != 2:\n"
                            "        remove(s)\n"
                            "for n in range(3):\n"
                            "    box = slide.shapes.add_textbox(914400 * (2 * n + 1), 3000000, 1500000, 600000)\n"
                            "    box.text_frame.text = 'Phase %d' % (n + 1)\n")
        # The ids the boxes hold: their own, or the first given the removed shape's id by the code.
        cases = [("", lambda ids: all(i > 10 for i in ids)),
                 ("slide.shapes[1].element.find('.//' + qn('p:cNvPr')).set('id', '10')\n",
                  lambda ids: ids[0] == 10)]
        for then, holds in cases:
            with self.subTest(then):
                result = job.run(remove_then_draw + then, slide=2)
                self.assertEqual(result["notes"], ["the animations of shapes that are gone were removed; the others stay"])
                saved = Presentation(job.out).slides[0]
                boxes = [s.shape_id for s in saved.shapes if s.has_text_frame and s.text_frame.text.startswith("Phase")]
                self.assertEqual(len(boxes), 3)
                self.assertTrue(holds(boxes), boxes)
                timing = saved.element.find(qn("p:timing"))
                self.assertEqual([t.get("spid") for t in timing.iter(qn("p:spTgt"))], ["2"])
                self.assertEqual([b.get("spid") for b in timing.iter(qn("p:bldP"))], ["2"])

    def test_effects_go_with_the_paragraphs_and_bookmarks_they_name_and_nothing_else(self):
        # "Revenue" (3) of three paragraphs, a click on each (txEl/pRg), a click on "Costs" (4),
        # and a sequence a bookmark of "Margin" (5) starts, showing "Costs".
        def click(node, spid, paragraph=None):
            text = '' if paragraph is None else '<p:txEl><p:pRg st="%d" end="%d"/></p:txEl>' % (paragraph, paragraph)
            return ('<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst>'
                    '<p:childTnLst><p:par><p:cTn id="%d" presetID="1" presetClass="entr" fill="hold" '
                    'grpId="0" nodeType="clickEffect"><p:childTnLst><p:set><p:cBhvr><p:cTn id="%d" dur="1"/>'
                    '<p:tgtEl><p:spTgt spid="%d">%s</p:spTgt></p:tgtEl><p:attrNameLst><p:attrName>'
                    'style.visibility</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val="visible"/></p:to>'
                    '</p:set></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>'
                    % (node, node + 1, node + 2, spid, text))
        bookmark = ('<p:cond evt="onMediaBookmark" delay="0"><p:tgtEl><p14:bmkTgt spid="5" bmkName="Start"/>'
                    '</p:tgtEl></p:cond>')

        def animate(prs):
            slide = prs.slides[0]
            revenue = next(s for s in slide.shapes if s.name == "Revenue")
            body = revenue.element.find(qn("p:txBody"))
            for p in body.findall(qn("a:p")):
                body.remove(p)
            for text in ("North", "South", "West"):
                body.append(parse_xml('<a:p %s><a:r><a:t>%s</a:t></a:r></a:p>' % (nsdecls("a"), text)))
            slide.element.append(parse_xml(
                '<p:timing %s xmlns:p14="http://schemas.microsoft.com/office/powerpoint/2010/main"><p:tnLst>'
                '<p:par><p:cTn id="1" dur="indefinite" nodeType="tmRoot"><p:childTnLst><p:seq concurrent="1" '
                'nextAc="seek"><p:cTn id="2" dur="indefinite" nodeType="mainSeq"><p:childTnLst>%s</p:childTnLst>'
                '</p:cTn></p:seq><p:seq concurrent="1" nextAc="seek"><p:cTn id="3" fill="hold" '
                'nodeType="interactiveSeq"><p:stCondLst>%s</p:stCondLst><p:childTnLst>%s</p:childTnLst></p:cTn>'
                '<p:nextCondLst>%s</p:nextCondLst></p:seq></p:childTnLst></p:cTn></p:par></p:tnLst><p:bldLst>'
                '<p:bldP spid="3" grpId="0" build="p"/><p:bldP spid="4" grpId="0"/></p:bldLst></p:timing>'
                % (nsdecls("p"), click(4, 3, 0) + click(7, 3, 1) + click(10, 3, 2) + click(13, 4), bookmark,
                   click(16, 4), bookmark)))

        def targets(path):
            timing = Presentation(path).slides[0].element.find(qn("p:timing"))
            out = []
            for t in timing.iter(qn("p:spTgt"), "{http://schemas.microsoft.com/office/powerpoint/2010/main}bmkTgt"):
                if t.tag == qn("p:spTgt"):
                    rng = t.find("%s/%s" % (qn("p:txEl"), qn("p:pRg")))
                    out.append(t.get("spid") + (":" + rng.get("st") if rng is not None else ""))
                else:
                    out.append("bookmark " + t.get("spid"))
            return " ".join(out)

        job = runner.Job(deck_variant(self.job.folder, "paragraphs.pptx", animate))
        self.addCleanup(job.close)
        some = ["the animations of shapes that are gone were removed; the others stay"]
        cases = [("set_text(shape('Revenue'), 'North and South')\n", some, "3:0 4 bookmark 5 4 bookmark 5"),
                 ("set_text(shape('Revenue'), 'North\\nSouth')\n", some, "3:0 3:1 4 bookmark 5 4 bookmark 5"),
                 ("set_text(shape('Revenue'), 'East\\nNorth\\nSouth')\n", [],
                  "3:0 3:1 3:2 4 bookmark 5 4 bookmark 5"),
                 ("remove(shape('Margin'))\n", some, "3:0 3:1 3:2 4")]
        for code, notes, left in cases:
            with self.subTest(code):
                result = job.run(code, slide=1)
                self.assertEqual(result.get("notes"), notes, result)
                self.assertEqual(targets(job.out), left)

    def test_template_and_macro_enabled_decks_open(self):
        prs_type = "application/vnd.openxmlformats-officedocument.presentationml.presentation.main+xml"
        cases = [("deck.potx", "application/vnd.openxmlformats-officedocument.presentationml.template.main+xml"),
                 ("deck.pptm", "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"),
                 ("deck.potm", "application/vnd.ms-powerpoint.template.macroEnabled.main+xml")]
        for name, main_type in cases:
            with self.subTest(name):
                path = os.path.join(self.job.folder, name)
                with zipfile.ZipFile(decks.SAMPLE) as source, zipfile.ZipFile(path, "w") as target:
                    for info in source.infolist():
                        data = source.read(info)
                        if info.filename == "[Content_Types].xml":
                            data = data.replace(prs_type.encode(), main_type.encode()).replace(
                                b"</Types>", b'<Default Extension="bin" ContentType="application/'
                                             b'vnd.ms-office.vbaProject"/></Types>')
                        if info.filename == "ppt/_rels/presentation.xml.rels":
                            data = data.replace(b"</Relationships>", (
                                b'<Relationship Id="rId99" Type="http://schemas.microsoft.com/office/2006/'
                                b'relationships/vbaProject" Target="vbaProject.bin"/></Relationships>'))
                        target.writestr(info, data)
                    target.writestr("ppt/vbaProject.bin", b"macro bytes")
                job = runner.Job(path)
                self.addCleanup(job.close)
                self.assertTrue(job.run("pass", layout=LAYOUT)["changed"])
                with zipfile.ZipFile(job.out) as archive:
                    self.assertNotIn("ppt/vbaProject.bin", archive.namelist())
                    self.assertNotIn(b"vbaProject", archive.read("ppt/_rels/presentation.xml.rels"))


class WaitingRunner(unittest.TestCase):
    def test_waits_for_a_line_then_reads_job_json(self):
        job = runner.Job(decks.SAMPLE, workspace_files={})
        self.addCleanup(job.close)
        wait_path = os.path.join(job.folder, "wait.json")
        with open(wait_path, "w") as f:
            json.dump({"wait": True, "workspace": job.workspace}, f)
        process = subprocess.Popen([runner.PYTHON, "-I", "-B", runner.RUNNER, wait_path], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=job.folder)
        with open(os.path.join(job.folder, "job.json"), "w") as f:
            json.dump(job.record("print('served')", layout=LAYOUT), f)
        process.communicate(b"\n", timeout=120)
        with open(os.path.join(job.folder, "result.json")) as f:
            result = json.load(f)
        self.assertEqual(result["printed"], "served\n")
        self.assertTrue(os.path.exists(job.out))

    def test_package_folders_without_modules_are_not_preloaded(self):
        # Empty package folders import as namespaces; the slide comes out as without them.
        job = runner.Job(decks.SAMPLE, workspace_files={"design/.keep": "", "components/.keep": ""})
        self.addCleanup(job.close)
        wait_path = os.path.join(job.folder, "wait.json")
        with open(wait_path, "w") as f:
            json.dump({"wait": True, "workspace": job.workspace}, f)
        process = subprocess.Popen([runner.PYTHON, "-I", "-B", runner.RUNNER, wait_path], stdin=subprocess.PIPE,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=job.folder)
        with open(os.path.join(job.folder, "job.json"), "w") as f:
            json.dump(job.record("import design\nprint('drawn')", layout=LAYOUT), f)
        process.communicate(b"\n", timeout=120)
        with open(os.path.join(job.folder, "result.json")) as f:
            result = json.load(f)
        self.assertEqual(result, {"ok": True, "changed": True, "notes": [], "printed": "drawn\n"})

    def test_unreadable_job_file_writes_nothing(self):
        job = runner.Job()
        self.addCleanup(job.close)
        done = subprocess.run([runner.PYTHON, "-I", "-B", runner.RUNNER, os.path.join(job.folder, "missing.json")],
                              capture_output=True, timeout=60)
        self.assertNotEqual(done.returncode, 0)
        self.assertEqual(os.listdir(job.folder), [])


