"""The helper module bound to a deck as the runner binds it."""

import os
import shutil
import sys
import tempfile
import unittest

import decks
import runner
from pptx import Presentation
from pptx.oxml.ns import qn
from pptx.util import Inches

import corvella

FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "fixtures")


def bind(prs, slide, workspace=None):
    corvella._bind(prs, slide, runner.ROLES, runner.COLORS, workspace)


class Shapes(unittest.TestCase):
    def setUp(self):
        self.prs = Presentation(decks.SAMPLE)
        bind(self.prs, self.prs.slides[1])

    def test_references_and_names(self):
        cases = [(2, "Title"), ("2", "Title"), (" s2:2 ", "Title"), ("s9:3", "Arrow: Chevron 2"),
                 ("Arrow: Chevron 2", "Arrow: Chevron 2"), ("Process", "Process"), ("x2:2", None),
                 (999, None), ("Nothing", None)]
        for reference, name in cases:
            with self.subTest(reference):
                found = corvella.shape(reference)
                self.assertEqual(None if found is None else found.name, name)

    def test_placeholders_by_role(self):
        slide = self.prs.slides.add_slide(self.prs.slide_layouts[0])
        bind(self.prs, slide)
        self.assertEqual([r for r, _ in corvella.placeholders()], ["title", "subtitle"])
        self.assertEqual(corvella.placeholder("subtitle").placeholder_format.idx, 1)
        self.assertIsNone(corvella.placeholder("subtitle", 1))
        self.assertIsNone(corvella.placeholder("content"))

    def test_no_slide(self):
        bind(self.prs, None)
        for call in (lambda: corvella.shape(1), corvella.placeholders, lambda: corvella.placeholder("title")):
            with self.assertRaises(RuntimeError) as caught:
                call()
            self.assertEqual(str(caught.exception), corvella.NO_SLIDE)

    def test_insert_table_takes_the_decks_default_style(self):
        prs = Presentation()
        from pptx.opc.constants import RELATIONSHIP_TYPE as RT
        styles = prs.part.package.add_part(
            "/ppt/tableStyles.xml", "application/vnd.openxmlformats-officedocument.presentationml.tableStyles+xml",
            blob=b'<a:tblStyleLst xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
                 b'def="{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}"/>')
        prs.part.relate_to(styles, RT.TABLE_STYLES)
        slide = prs.slides.add_slide(prs.slide_layouts[1])
        bind(prs, slide)
        frame = corvella.insert_table(corvella.placeholder("content"), 2, 3)
        self.assertEqual(frame.element.find(".//" + qn("a:tableStyleId")).text,
                         "{073A0DAA-6AF3-43AB-8588-CEC1D06C72B9}")
        self.assertEqual(len(frame.table.columns), 3)


class SetText(unittest.TestCase):
    def setUp(self):
        self.prs = Presentation(decks.SAMPLE)
        bind(self.prs, self.prs.slides[1])
        self.box = corvella.shape("Title")

    def paragraphs(self):
        return [(p.level, [r.text for r in p.runs], p.runs[0].font.name if p.runs else None)
                for p in self.box.text_frame.paragraphs]

    def test_lines_levels_and_formatting(self):
        corvella.set_text(self.box, "One\n\tTwo\n\t\tThree")
        self.assertEqual(self.paragraphs(), [(0, ["One"], "Calibri"), (1, ["Two"], "Calibri"),
                                             (2, ["Three"], "Calibri")])
        corvella.set_text(self.box.text_frame, "Only")
        self.assertEqual([p.text for p in self.box.text_frame.paragraphs], ["Only"])

    def test_other_runs_and_breaks_go(self):
        p = self.box.text_frame.paragraphs[0]
        p.add_line_break()
        p.add_run().text = "tail"
        corvella.set_text(self.box, "New")
        self.assertEqual(self.paragraphs(), [(0, ["New"], "Calibri")])

    def test_paragraph_without_runs(self):
        frame = self.prs.slides[1].shapes.add_textbox(0, 0, Inches(1), Inches(1)).text_frame
        corvella.set_text(frame, "a\nb")
        self.assertEqual(frame.text, "a\nb")


class Colors(unittest.TestCase):
    def setUp(self):
        sys.path.insert(0, FIXTURES)
        self.addCleanup(sys.path.remove, FIXTURES)
        for name in list(sys.modules):
            if name == "design" or name.startswith("design."):
                del sys.modules[name]
        self.prs = Presentation(decks.SAMPLE)
        bind(self.prs, self.prs.slides[1])
        self.shape = corvella.shape("Arrow: Chevron 2")

    def test_table(self):
        cases = [
            (lambda s: s.fill, "Accent 2, lighter 40%", "schemeClr", "accent2",
             [("lumMod", "60000"), ("lumOff", "40000")]),
            (lambda s: s.fill, "primary, darker 25%, 30% transparent", "schemeClr", "accent1",
             [("lumMod", "75000"), ("alpha", "70000")]),
            (lambda s: s.line, "#1a2b3c, 50% saturation", "srgbClr", "1A2B3C", [("satMod", "50000")]),
            (lambda s: s.text_frame.paragraphs[0].runs[0].font, "Text 1", "schemeClr", "tx1", []),
            (lambda s: s.fill.fore_color, "Dark 2", "schemeClr", "dk2", []),
        ]
        for target, name, kind, val, modifiers in cases:
            with self.subTest(name):
                corvella.color(target(self.shape), name)
                fill = self.shape.element.find(qn("p:spPr")).find(qn("a:solidFill"))
                if name.startswith("#"):
                    fill = self.shape.element.find(qn("p:spPr")).find(qn("a:ln")).find(qn("a:solidFill"))
                if name == "Text 1":
                    fill = self.shape.text_frame.paragraphs[0].runs[0].element.find(qn("a:rPr")).find(qn("a:solidFill"))
                choice = fill[0]
                self.assertEqual((choice.tag.split("}")[1], choice.get("val")), (kind, val))
                self.assertEqual([(c.tag.split("}")[1], c.get("val")) for c in choice], modifiers)

    def test_none(self):
        corvella.color(self.shape.fill, "none")
        self.assertIsNotNone(self.shape.element.find(qn("p:spPr")).find(qn("a:noFill")))
        corvella.color(self.shape.line, "none")
        self.assertIsNotNone(self.shape.element.find(qn("p:spPr")).find(qn("a:ln")).find(qn("a:noFill")))


class Markdown(unittest.TestCase):
    def setUp(self):
        self.workspace = tempfile.mkdtemp(prefix="corvella-md-test-")
        self.addCleanup(shutil.rmtree, self.workspace, True)
        os.makedirs(os.path.join(self.workspace, "attachments"))
        bind(None, None, self.workspace)

    def attach(self, name, data):
        path = os.path.join(self.workspace, "attachments", name)
        with open(path, "wb") as f:
            f.write(data)
        return path

    def test_text_files_and_missing_ones(self):
        self.attach("notes.md", b"\xef\xbb\xbf# Hi \xff")
        self.assertEqual(corvella.to_markdown("notes.md"), "# Hi \ufffd")
        with self.assertRaises(FileNotFoundError) as caught:
            corvella.to_markdown("other.txt")
        self.assertEqual(str(caught.exception), "no file 'other.txt'; attached: notes.md")
        self.attach("data.bin", b"x")
        with self.assertRaises(ValueError) as caught:
            corvella.to_markdown("data.bin")
        self.assertTrue(str(caught.exception).startswith("to_markdown can't read .bin files; open("))

    def test_markdown_table(self):
        self.assertEqual(corvella.markdown_table([["a", "b|c"], ["1  \n 2"]]),
                         "| a | b\\|c |\n|---|---|\n| 1 2 |  |")

    def test_workbook(self):
        import openpyxl
        book = openpyxl.Workbook()
        sheet = book.active
        sheet.title = "Sales"
        for i in range(205):
            sheet.append(["row %d" % i, i, None])
        sheet.append([None, None, None])
        path = os.path.join(self.workspace, "book.xlsx")
        book.save(path)
        text = corvella.to_markdown(path)
        self.assertTrue(text.startswith("## Sheet Sales\n\n| row 0 | 0 |\n|---|---|\n| row 1 | 1 |"))
        self.assertTrue(text.endswith("\n\n(5 more rows; read the rest with openpyxl)"))

    def pdf(self, texts):
        import fitz
        document = fitz.open()
        for text in texts:
            page = document.new_page(width=200, height=100)
            if text:
                page.insert_text((20, 50), text)
        path = self.attach("paper.pdf", document.tobytes())
        document.close()
        return path

    def test_pdf_pages(self):
        self.pdf(["First page", "", "Third page"])
        self.assertEqual(corvella.to_markdown("paper.pdf", pages=[3, 9, 2]),
                         "## Page 3 of 3\n\nThird page\n\n## Page 2 of 3\n\n(no text: a scanned page or a picture)")
        self.assertTrue(corvella.to_markdown("paper.pdf").startswith("## Page 1 of 3\n\nFirst page\n\n"))

    def test_render_page(self):
        self.pdf(["One", "Two"])
        out = corvella.render_page("paper.pdf", 2, scale=1)
        self.assertEqual(out, os.path.join(self.workspace, "pages", "paper-2.png"))
        with open(out, "rb") as f:
            first = f.read()
        self.assertTrue(first.startswith(b"\x89PNG"))
        self.assertEqual(corvella.render_page("paper.pdf", 2, scale=1), out)
        with open(out, "rb") as f:
            self.assertEqual(f.read(), first)
        with self.assertRaises(ValueError) as caught:
            corvella.render_page("paper.pdf", 3)
        self.assertEqual(str(caught.exception), "paper.pdf has 2 pages")

    def test_word_document(self):
        import docx
        document = docx.Document()
        document.add_heading("Plan", level=0)
        document.add_heading("Goals", level=1)
        document.add_paragraph("")
        document.add_paragraph("Grow", style="List Bullet")
        table = document.add_table(rows=2, cols=2)
        table.cell(0, 0).text, table.cell(0, 1).text = "Item", "Cost"
        table.cell(1, 0).text, table.cell(1, 1).text = "Ads", "5"
        path = os.path.join(self.workspace, "attachments", "plan.docx")
        document.save(path)
        self.assertEqual(corvella.to_markdown("plan.docx"),
                         "# Plan\n\n## Goals\n\n- Grow\n\n| Item | Cost |\n|---|---|\n| Ads | 5 |")

    def test_presentation(self):
        shutil.copyfile(decks.SAMPLE, os.path.join(self.workspace, "attachments", "deck.pptx"))
        text = corvella.to_markdown("deck.pptx")
        self.assertIn("## Slide 2", text)
        self.assertIn("Next steps", text)


class Icons(unittest.TestCase):
    def test_add_icons_draws_each_icon_where_asked(self):
        job = runner.Job(decks.SAMPLE, workspace_files={})
        self.addCleanup(job.close)
        shutil.copytree(os.path.join(FIXTURES, "design"), os.path.join(job.workspace, "design"))
        icons = [{"name": "arrow-right", "paths": ["M10 10 L200 10 L200 200 Z"], "grid": 256,
                  "left": 72, "top": 36, "size": 36, "color": "primary"},
                 {"name": "two-tone", "paths": ["M0 0 L10 0 Z", "M0 0 Q5 5 10 0 C1 2 3 4 5 6 Z"],
                  "grid": 256, "left": 0, "top": 0, "size": 18, "color": "#FF0000"}]
        result = job.run("print([s.name for s in add_icons()])", slide=2, icons=icons)
        self.assertEqual(result["printed"], "['Icon: arrow-right', 'Icon: two-tone']\n")
        # design was loaded, so the drawing's notes come back (here from the test's stand-in).
        self.assertEqual(result["notes"], ["2 shapes were added",
                                           "Drawing has fixed colors (#FF0000), which won't follow the template"])
        slide = Presentation(job.out).slides[0]
        drawn = {s.name: s for s in slide.shapes}
        icon = drawn["Icon: arrow-right"]
        self.assertEqual((icon.left, icon.top, icon.width), (Inches(1), Inches(0.5), Inches(0.5)))
        path = icon.element.find(".//" + qn("a:path"))
        self.assertEqual([c.tag.split("}")[1] for c in path], ["moveTo", "lnTo", "lnTo", "close"])
        self.assertEqual(icon.element.find(".//" + qn("p:cNvPr")).get("descr"), "arrow right")
        group = drawn["Icon: two-tone"]
        self.assertEqual([s.name for s in group.shapes], ["Icon: two-tone (back)", "Icon: two-tone (front)"])


if __name__ == "__main__":
    unittest.main()
