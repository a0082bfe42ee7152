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
