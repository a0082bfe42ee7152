"""A new slide's code tried on layouts in turn, run as the sandbox runs it: the runner keeps the
first layout where what a component draws fits at its floors, and the last where it fits on
none."""

import os
import shutil
import tempfile
import unittest

import decks
import runner
from pptx import Presentation
from pptx.oxml.ns import qn
from pptx.util import Pt

TITLE_SLIDE = "ppt/slideLayouts/slideLayout1.xml"
CONTENT = "ppt/slideLayouts/slideLayout2.xml"
BLANK = "ppt/slideLayouts/slideLayout3.xml"
# Four KPIs as the library puts them in, printing a line so that the kept try's print is seen.
KPIS = ("from components import kpis\n"
        "print('drawn')\n"
        "kpis(items=[{'value': '€XX.Xm', 'label': 'Revenue', 'change': '+XX% vs QX'},"
        " {'value': 'XX%', 'label': 'Margin', 'change': '+X pt vs QX'},"
        " {'value': 'X.Xk', 'label': 'Customers', 'change': '+XX% vs QX'},"
        " {'value': 'XX', 'label': 'Net promoter score', 'change': '+X vs QX'}], kind='ledger')\n")


def strip(placeholder, height=36):
    """Makes a placeholder a low strip: the room the component is given there."""
    placeholder.height = Pt(height)


def deck_with(folder, name, master_body_strip):
    """The sample deck whose title and content layout's content area is a 36 pt strip, and with
    `master_body_strip` its master's body too (where a blank slide's component goes)."""
    prs = Presentation(decks.SAMPLE)
    content = prs.slide_layouts[1]
    strip(next(p for p in content.placeholders if p.placeholder_format.element.get("type") is None))
    if master_body_strip:
        master = prs.slide_masters[0]
        strip(next(p for p in master.placeholders if p.placeholder_format.element.get("type") == "body"))
    path = os.path.join(folder, name)
    prs.save(path)
    return path


def saved_slide(path):
    """(the saved deck, its first slide, its slide count)."""
    prs = Presentation(path)
    return prs, prs.slides[0], len(prs.slides)


class LayoutTries(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="corvella-layout-tries-")
        cls.strip_deck = deck_with(cls.folder, "strip.pptx", master_body_strip=False)
        cls.all_strips = deck_with(cls.folder, "strips.pptx", master_body_strip=True)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_job(self, deck, code, **target):
        job = runner.Job(deck)
        self.addCleanup(job.close)
        result = job.run(code, **target)
        self.assertNotIn("error", result, result.get("error"))
        return job, result

    def test_a_component_that_does_not_fit_the_first_layout_goes_on_the_next_where_it_fits(self):
        tries = [{"layout": CONTENT, "title": False}, {"layout": BLANK, "title": True},
                 {"layout": TITLE_SLIDE, "title": False}]
        job, result = self.run_job(self.strip_deck, KPIS, layout=CONTENT, layouts=tries)
        self.assertEqual((result["layout"], result["fits"]), (BLANK, True))
        # Only the kept try is in the result: its print once, no note of text that overflows.
        self.assertEqual(result["printed"], "drawn\n")
        self.assertEqual(result["notes"], [])
        prs, slide, count = saved_slide(job.out)
        self.assertEqual(count, 1)
        self.assertEqual(slide.slide_layout.name, "Blank")
        # Named as the first try's slide would be, with the master's title placed on it first.
        self.assertEqual(job.slides_in_out(), ["ppt/slides/slide3.xml"])
        self.assertTrue(any(s.is_placeholder and s.placeholder_format.element.get("type") == "title"
                            for s in slide.shapes))
        groups = [s for s in slide.shapes if s.element.tag == qn("p:grpSp")]
        self.assertEqual([g.name for g in groups], ["KPIs"])

    def test_a_component_that_fits_the_first_layout_stays_there(self):
        tries = [{"layout": BLANK, "title": True}, {"layout": CONTENT, "title": False}]
        job, result = self.run_job(self.strip_deck, KPIS, layout=BLANK, layouts=tries)
        self.assertEqual((result["layout"], result["fits"]), (BLANK, True))
        self.assertEqual(saved_slide(job.out)[1].slide_layout.name, "Blank")

    def test_a_component_that_fits_nowhere_goes_on_the_last_layout(self):
        tries = [{"layout": CONTENT, "title": False}, {"layout": BLANK, "title": True}]
        job, result = self.run_job(self.all_strips, KPIS, layout=CONTENT, layouts=tries)
        self.assertEqual((result["layout"], result["fits"]), (BLANK, False))
        # What does not fit there is told, as for any slide.
        self.assertTrue(any("holds more text than fits" in note for note in result["notes"]),
                        result["notes"])
        self.assertEqual(result["printed"], "drawn\n")
        self.assertEqual(saved_slide(job.out)[1].slide_layout.name, "Blank")
        # Words too big for their boxes are no words too small to read.
        self.assertEqual([r for r in result["unreadable"] if "holds more text" in r], [])

    def test_words_too_small_to_read_where_nothing_fits_are_told_apart(self):
        tries = [{"layout": CONTENT, "title": False}, {"layout": BLANK, "title": True}]
        code = ("from design import add_text\n"
                "add_text((100, 200, 300, 40), [{'text': 'Tiny', 'size': 7}], name='Tiny')\n"
                "add_text((100, 260, 300, 40), [{'text': 'Here', 'size': 12}], name='Here')\n"
                "add_text((104, 263, 300, 40), [{'text': 'There', 'size': 12}], name='There')\n")
        # On each of two layouts, or on the one layout listed: judged alike.
        for listed in (tries, tries[1:]):
            with self.subTest(tries=len(listed)):
                _, result = self.run_job(self.strip_deck, code, layout=CONTENT, layouts=listed)
                self.assertEqual((result["layout"], result["fits"]), (BLANK, False))
                self.assertEqual(result["unreadable"], ['Tiny sets "Tiny" at 7 pt',
                                                        "There stands over the words of Here"])

    def test_a_failing_code_fails_at_once_and_a_job_without_tries_keeps_its_layout(self):
        tries = [{"layout": CONTENT, "title": False}, {"layout": BLANK, "title": True}]
        job = runner.Job(self.strip_deck)
        self.addCleanup(job.close)
        result = job.run("print('once')\nraise ValueError('no')\n", layout=CONTENT, layouts=tries)
        self.assertEqual(result, {"error": "line 2: ValueError: no"})
        # The layout alone (the agent's own code): judged by the library's rule. Words over words
        # are refused, the first few named, and no slide goes out.
        job = runner.Job(self.strip_deck)
        self.addCleanup(job.close)
        result = job.run(KPIS, layout=CONTENT)
        self.assertRegex(result.get("error", ""),
                         r"^what the code drew doesn't fit where it stands: KPI 2: figure stands "
                         r"over the words of KPI 1: figure; .*; and \d+ more\. Nothing was put on "
                         r"the slide: words need 9 pt or more as drawn \(shrunk to fit too\), in a "
                         r"colour that shows on what is under them, none over other words or off the "
                         r"slide; draw fewer items or shorter texts, give them more room, or "
                         r"choose another layout$")
        self.assertFalse(os.path.exists(job.out))
        # Drawn where its words fit and can be read, it goes in there, with what it notes.
        job, result = self.run_job(self.strip_deck, KPIS, layout=BLANK)
        self.assertNotIn("layout", result)
        self.assertEqual(saved_slide(job.out)[1].slide_layout.name, "Blank")
        # A layout the deck lacks among the tries is refused as the layout alone is.
        job = runner.Job(self.strip_deck)
        self.addCleanup(job.close)
        result = job.run(KPIS, layout=CONTENT, layouts=[
            {"layout": CONTENT, "title": False}, {"layout": "ppt/slideLayouts/slideLayout9.xml"}])
        self.assertEqual(result, {"error": "the deck has no layout /ppt/slideLayouts/slideLayout9.xml"})


class OwnDrawing(unittest.TestCase):
    """The agent's own code on a new slide ("refuse_unfit", with the layouts the program tries
    after the one it asked for) and on a slide it edits, judged by the library's rule."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.mkdtemp(prefix="corvella-own-drawing-")
        cls.strip_deck = deck_with(cls.folder, "strip.pptx", master_body_strip=False)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.folder, ignore_errors=True)

    def run_own(self, deck, code, tries, **target):
        job = runner.Job(deck)
        self.addCleanup(job.close)
        return job, job.run(code, layouts=tries, refuse_unfit=True, **target)

    def test_words_over_words_on_the_layout_asked_for_go_where_they_fit(self):
        tries = [{"layout": CONTENT, "title": False}, {"layout": BLANK, "title": True}]
        job, result = self.run_own(self.strip_deck, KPIS, tries, layout=CONTENT)
        self.assertNotIn("error", result, result.get("error"))
        self.assertEqual((result["layout"], result["fits"]), (BLANK, True))
        self.assertRegex(result["notes"][0],
                         r'^Put on the layout "Blank" with the master\'s title, where its words '
                         r'fit; on "Title and Content", the layout asked for: KPI 2: figure stands '
                         r"over the words of KPI 1: figure; ")
        self.assertEqual(len(result["notes"]), 1, result["notes"])
        # The try that did not fit left nothing: its print, its slide.
        self.assertEqual(result["printed"], "drawn\n")
        prs, slide, count = saved_slide(job.out)
        self.assertEqual((count, slide.slide_layout.name), (1, "Blank"))
        # Where it fits on the layout asked for, it stays there and the result says nothing more.
        job, result = self.run_own(self.strip_deck, KPIS, [{"layout": BLANK, "title": False},
                                                           {"layout": CONTENT, "title": False}],
                                   layout=BLANK)
        self.assertEqual((result.get("layout"), result["notes"]), (None, []))
        self.assertEqual(saved_slide(job.out)[1].slide_layout.name, "Blank")

    def test_a_drawing_that_fits_nowhere_is_refused_naming_the_layout_asked_for(self):
        # The code fails on the other layout (a placeholder only the one asked for has): that
        # layout is no place it fits, and the failure there is not the answer.
        code = ("if slide.slide_layout.name == 'Blank':\n"
                "    raise LookupError('no content placeholder here')\n") + KPIS
        tries = [{"layout": CONTENT, "title": False}, {"layout": BLANK, "title": True}]
        job, result = self.run_own(self.strip_deck, code, tries, layout=CONTENT)
        self.assertRegex(result.get("error", ""),
                         r"^what the code drew doesn't fit where it stands: KPI 2: figure stands "
                         r"over the words of KPI 1: figure; .*; nor does it fit on the layouts "
                         r'"Blank"\. Nothing was put on the slide: words need 9 pt or more as drawn '
                         r"\(shrunk to fit too\), in a colour that shows on what is under them, none "
                         r"over other words or off the slide; draw fewer items or shorter "
                         r"texts, or give them more room$")
        self.assertFalse(os.path.exists(job.out))
        # A failure on the layout asked for is the code's answer, at once.
        _, result = self.run_own(self.strip_deck, "raise LookupError('here')\n" + KPIS, tries,
                                 layout=CONTENT)
        self.assertEqual(result, {"error": "line 1: LookupError: here"})

    def test_an_edit_is_judged_on_what_it_drew_or_changed_only(self):
        job, result = self.run_own(self.strip_deck, "print('new')", [{"layout": BLANK, "title": False}],
                                   layout=BLANK)
        deck = job.out
        tiny = ("from pptx.util import Pt\n"
                "box = slide.shapes.add_textbox(Pt(100), Pt(200), Pt(300), Pt(40))\n"
                "box.name = 'Tiny'\nbox.text_frame.text = 'Tiny words'\n"
                "box.text_frame.paragraphs[0].runs[0].font.size = Pt(6)\n")
        fine = ("from design import add_text\n"
                "add_text((100, 300, 300, 40), [{'text': 'Fine words', 'size': 14}], name='Fine')\n")
        # Drawn without the design package, the tiny text is judged as every drawing is: refused.
        job = runner.Job(deck)
        self.addCleanup(job.close)
        self.assertEqual(job.run(tiny, slide=1).get("error"),
                         "what the code drew doesn't fit where it stands: Tiny sets \"Tiny words\" at 6 pt. "
                         "Nothing on the slide was changed: words need 9 pt or more as drawn (shrunk to fit "
                         "too), in a colour that shows on what is under them, none over other words or off "
                         "the slide; draw fewer items or shorter texts, or give them more room")
        # The user's own tiny text, on the slide before the agent's code runs.
        prs = Presentation(deck)
        box = prs.slides[0].shapes.add_textbox(Pt(100), Pt(200), Pt(300), Pt(40))
        box.name = "Tiny"
        box.text_frame.text = "Tiny words"
        box.text_frame.paragraphs[0].runs[0].font.size = Pt(6)
        prs.save(deck)
        steps = [
            # The tiny text the code found is not this edit's: a fine text added beside it goes in.
            (fine, None),
            # The tiny text made bold: a change that brings no misfit it did not have.
            ("import design\nfrom corvella import shape\nshape('Tiny').text_frame.paragraphs[0]"
             ".runs[0].font.bold = True\n", None),
            # Words over the fine text's, and the tiny text changed: both this edit's, refused.
            ("from design import add_text\n"
             "add_text((104, 303, 300, 40), [{'text': 'Over words', 'size': 14}], name='Over')\n",
             "Over stands over the words of Fine"),
            ("import design\nfrom corvella import shape\nshape('Tiny').text_frame.paragraphs[0]"
             ".runs[0].text = 'Still tiny'\n", 'Tiny sets "Still tiny" at 6 pt'),
            # And the fine edit again, after the refusals: the slide is as the last good edit left it.
            (fine.replace("(100, 300,", "(100, 360,").replace("'Fine'", "'Fine 2'"), None),
        ]
        for code, refused in steps:
            with self.subTest(code):
                job = runner.Job(deck)
                self.addCleanup(job.close)
                result = job.run(code, slide=1)
                if refused is None:
                    self.assertNotIn("error", result, result.get("error"))
                    deck = job.out
                    continue
                self.assertEqual(result.get("error"),
                                 "what the code drew doesn't fit where it stands: %s. Nothing on "
                                 "the slide was changed: words need 9 pt or more as drawn (shrunk "
                                 "to fit too), in a colour that shows on what is under them, none "
                                 "over other words or off the slide; draw fewer items or shorter "
                                 "texts, or give them more room" % refused)
                self.assertFalse(os.path.exists(job.out))
        names = [shape.name for shape in saved_slide(deck)[1].shapes]
        self.assertEqual(names, ["Tiny", "Fine", "Fine 2"])


# A picture of one colour the code lays on the slide, as python-pptx reads it from a file object.
PICTURE = "import io\npicture = io.BytesIO(%r)\n" % decks.png(8, 8)
# A text box of fine words in the content area, and its run.
BOX = ("from pptx.util import Pt\n"
       "box = slide.shapes.add_textbox(Pt(100), Pt(200), Pt(400), Pt(60))\n"
       "box.name = 'Words'\nbox.text_frame.text = 'Quarterly revenue'\n"
       "run = box.text_frame.paragraphs[0].runs[0]\n")
TABLE = ("from pptx.util import Pt\n"
         "frame = slide.shapes.add_table(%d, 3, Pt(100), Pt(%d), Pt(%d), Pt(%d))\n"
         "frame.name = 'Figures'\n"
         "for r, row in enumerate(frame.table.rows):\n"
         "    for c, cell in enumerate(row.cells):\n"
         "        cell.text = %s\n")


class WordsAsDrawn(unittest.TestCase):
    """The judge reads every shape the code adds or writes as the slide draws its words: sizes
    through the run, the paragraph, the list style, the placeholder and the master; colours
    through the theme; tables cell by cell; pictures over words. A new "Title and Content" slide
    of the sample deck, through the python road."""

    def test_each_kind_of_shape_is_judged_as_drawn(self):
        refused = "what the code drew doesn't fit where it stands: "
        cases = [
            # Tables: 6 pt cells; rows below the slide; a word wider than its column (a note).
            (TABLE % (3, 200, 400, 90, "'Row %d' % r") +
             "        cell.text_frame.paragraphs[0].runs[0].font.size = Pt(6)\n",
             refused + 'Figures sets "Row 0" at 6 pt'),
            (TABLE % (24, 300, 400, 200, "'Row %d' % r"), refused + "Figures runs its rows off the slide"),
            (TABLE % (3, 200, 120, 90, "'Internationalisation' if c == 1 else 'x'"),
             'note: Figures has "Internationalisation" wider than its column (26 pt)'),
            (TABLE % (3, 200, 400, 90, "'Row %d' % r"), None),
            # Sizes a paragraph or a list style gives, not the run.
            (BOX + "box.text_frame.paragraphs[0].font.size = Pt(5)\n",
             refused + 'Words sets "Quarterly revenue" at 5 pt'),
            (BOX + "from pptx.oxml import parse_xml\n"
             "lst = box.text_frame._txBody.find(qn('a:lstStyle'))\n"
             "lst.append(parse_xml('<a:lvl1pPr xmlns:a=\"http://schemas.openxmlformats.org/"
             "drawingml/2006/main\"><a:defRPr sz=\"600\"/></a:lvl1pPr>'))\n",
             refused + 'Words sets "Quarterly revenue" at 6 pt'),
            # Placeholders: the title at 5 pt; 40 lines in the body; both as the layout sizes them.
            ("slide.shapes.title.text = 'Quarter'\n"
             "slide.shapes.title.text_frame.paragraphs[0].runs[0].font.size = Pt(5)\n",
             refused + 'Title 1 sets "Quarter" at 5 pt'),
            ("slide.placeholders[1].text = '\\n'.join('Line %d' % i for i in range(40))\n",
             refused + "Content Placeholder 2 runs its words off the slide"),
            ("slide.shapes.title.text = 'Quarter'\n"
             "slide.placeholders[1].text = '\\n'.join('Line %d' % i for i in range(5))\n", None),
            # Theme colours, read as the theme resolves them: white words on the white slide.
            (BOX + "from pptx.enum.dml import MSO_THEME_COLOR\n"
             "run.font.color.theme_color = MSO_THEME_COLOR.BACKGROUND_1\n",
             refused + "Words sets its words in a colour that hardly shows on what is under them "
             "(1.0:1)"),
            # A picture laid over the words, and one beside them.
            (BOX + PICTURE + "slide.shapes.add_picture(picture, Pt(120), Pt(190), Pt(200), Pt(80))\n",
             refused + "Picture 4 stands over the words of Words"),
            (BOX + PICTURE + "slide.shapes.add_picture(picture, Pt(600), Pt(190), Pt(200), Pt(80))\n",
             None),
        ]
        for code, expected in cases:
            with self.subTest(code):
                job = runner.Job(decks.SAMPLE)
                self.addCleanup(job.close)
                result = job.run("from pptx.oxml.ns import qn\nfrom pptx.util import Pt\n" + code, layout=CONTENT,
                                 layouts=[{"layout": CONTENT, "title": False}], refuse_unfit=True)
                if expected is None:
                    self.assertNotIn("error", result, result.get("error"))
                    self.assertEqual(result.get("notes"), [])
                elif expected.startswith("note: "):
                    self.assertNotIn("error", result, result.get("error"))
                    self.assertTrue(any(note.startswith(expected[len("note: "):])
                                        for note in result.get("notes", [])), result.get("notes"))
                else:
                    self.assertTrue(result.get("error", "").startswith(expected), result)
                    self.assertFalse(os.path.exists(job.out))


    def test_an_edit_is_judged_as_drawn_too(self):
        folder = tempfile.mkdtemp(prefix="corvella-words-as-drawn-")
        self.addCleanup(shutil.rmtree, folder, True)
        prs = Presentation(decks.SAMPLE)
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        slide.shapes.title.text = "Quarter"
        box = slide.shapes.add_textbox(Pt(100), Pt(200), Pt(400), Pt(60))
        box.name = "Words"
        box.text_frame.text = "Quarterly revenue"
        deck = os.path.join(folder, "deck.pptx")
        prs.save(deck)
        number = len(prs.slides)
        refused = "what the code drew doesn't fit where it stands: %s. Nothing on the slide was changed: "
        cases = [
            ("slide.shapes.title.text_frame.paragraphs[0].runs[0].font.size = Pt(5)\n",
             'Title 1 sets "Quarter" at 5 pt'),
            # The user's words under a picture the code lays on them.
            (PICTURE + "slide.shapes.add_picture(picture, Pt(120), Pt(190), Pt(200), Pt(80))\n",
             "Picture 4 stands over the words of Words"),
            (TABLE % (3, 300, 400, 90, "'Row %d' % r") +
             "        cell.text_frame.paragraphs[0].font.size = Pt(6)\n", 'Figures sets "Row 0" at 6 pt'),
            (PICTURE + "slide.shapes.add_picture(picture, Pt(600), Pt(190), Pt(200), Pt(80))\n", None),
        ]
        for code, reason in cases:
            with self.subTest(code):
                job = runner.Job(deck)
                self.addCleanup(job.close)
                result = job.run("from pptx.util import Pt\n" + code, slide=number)
                if reason is None:
                    self.assertNotIn("error", result, result.get("error"))
                else:
                    self.assertTrue(result.get("error", "").startswith(refused % reason), result)


class Misfits(unittest.TestCase):
    """The design package's judge of a drawing at its floors, on slides of the sample deck."""

    def test_each_reason_a_drawing_does_not_fit(self):
        from drawing import Deck
        from design import tags
        from design.boxes import add_title
        deck = Deck()
        cases = [
            ("add_text((100, 200, 300, 40), [{'text': 'Fine', 'size': 12}])", None),
            ("add_text((100, 200, 300, 40), [{'text': 'Tiny', 'size': 8}])", 'sets "Tiny" at 8 pt'),
            ("add_text((100, 200, 300, 12), [{'text': 'Too tall ' * 20, 'size': 14}])",
             "holds more text than fits"),
            ("add_text((100, 200, 40, 40), [{'text': 'Unbreakableword', 'size': 14}])", "wider than its box"),
            ("add_text((700, 200, 400, 40), [{'text': 'Past the edge', 'size': 12}])", "off the slide"),
            ("add_text((100, 40, 300, 40), [{'text': 'Over the title', 'size': 12}])",
             "over the slide's title"),
            # The slide's own title, placed and written by the code, is no drawing over it.
            ("from design.boxes import add_title\nadd_title().text_frame.text = 'Quarter'\n"
             "add_text((100, 200, 300, 40), [{'text': 'Fine', 'size': 12}])", None),
            # Words over words; boxes that overlap where only one holds lines are no fault.
            ("add_text((100, 200, 300, 40), [{'text': 'First words', 'size': 12}])\n"
             "add_text((110, 206, 300, 40), [{'text': 'Second words', 'size': 12}])",
             "over the words of"),
            ("add_text((100, 200, 300, 90), [{'text': 'Top', 'size': 12}], anchor='top')\n"
             "add_text((100, 200, 300, 90), [{'text': 'Foot', 'size': 12}], anchor='bottom')", None),
            ("add_text((100, 200, 300, 40), [{'text': 'Left', 'size': 12}])\n"
             "add_text((100, 200, 300, 40), [{'text': 'Right', 'size': 12}], align='right')", None),
            # A change on its figure's label line, at the right: under the figure, beside the label.
            ("add_text((100, 200, 115, 60), [{'text': 'EUR 42m', 'size': 28, 'bold': True}, "
             "{'text': 'Revenue', 'size': 10}])\n"
             "add_text((100, 236, 115, 20), [{'text': '+4%', 'size': 10}], align='right')", None),
            # Inside a group moved down the slide: its child frames are placed as it is.
            ("g = group([add_text((100, 200, 300, 40), [{'text': 'Moved', 'size': 12}])])\n"
             "g.top = g.top + Pt(400)", "off the slide"),
        ]
        # A box on the slide whose lines run on past its edge: its words are lost there, which no
        # note of an overflow alone says. Lines run on from the box's anchor: down from the top,
        # up from the foot (a box at the slide's top whose lines grow over it).
        for box, anchor, name in (("(100, 500, 300, 24)", "top", "Foot"),
                                  ("(500, 8, 300, 24)", "bottom", "Head")):
            slide = deck.new_slide()
            before = [s.shape_id for s in slide.shapes]
            exec("add_text(%s, [{'text': 'Runs past the edge ' * 8, 'size': 14}], name=%r, "
                 "anchor=%r)" % (box, name, anchor), dict(deck.scope, slide=slide, prs=deck.prs))
            found = tags.misfits(slide, before)
            self.assertEqual(found[0], "%s runs its words off the slide" % name)
            self.assertTrue(any("holds more text than fits" in reason for reason in found[1:]), found)
            self.assertFalse(tags.unreadable(found[0]))
            tags._finish_tags(slide)
        for code, reason in cases:
            with self.subTest(code):
                slide = deck.new_slide()
                if "add_title" not in code:
                    add_title()
                before = [s.shape_id for s in slide.shapes]
                exec("from pptx.util import Pt\n" + code, dict(deck.scope, slide=slide, prs=deck.prs))
                found = tags.misfits(slide, before)
                tags._finish_tags(slide)
                if reason is None:
                    self.assertEqual(found, [])
                else:
                    self.assertEqual(len(found), 1, found)
                    self.assertIn(reason, found[0])
                    self.assertEqual(tags.unreadable(found[0]),
                                     reason in ('sets "Tiny" at 8 pt', "over the words of"), found[0])


if __name__ == "__main__":
    unittest.main()
