"""The pptx package: python-pptx snippets on the sample deck and on a blank one, saved and read
back; the package's parts; the sentences for what it lacks."""

import io
import os
import tempfile
import unittest
import zipfile

from lxml import etree

import decks
from pptx import Presentation
from pptx.chart.data import CategoryChartData
from pptx.dml.color import RGBColor
from pptx.enum.chart import XL_CHART_TYPE, XL_LEGEND_POSITION
from pptx.enum.dml import MSO_THEME_COLOR
from pptx.enum.shapes import MSO_CONNECTOR, MSO_SHAPE, MSO_SHAPE_TYPE, PP_PLACEHOLDER
from pptx.enum.text import MSO_ANCHOR, MSO_AUTO_SIZE, PP_ALIGN
from pptx.exc import PackageNotFoundError
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml.ns import qn
from pptx.util import Emu, Inches, Pt


def reopen(prs):
    buffer = io.BytesIO()
    prs.save(buffer)
    buffer.seek(0)
    return Presentation(buffer), buffer.getvalue()


def chart_data(series=2, categories=("Q1", "Q2", "Q3")):
    data = CategoryChartData()
    data.categories = categories
    for i in range(series):
        data.add_series("Series %d" % (i + 1), [1.5 * (i + 1) * (j + 1) for j in range(len(categories))])
    return data


def _box(slide):
    return slide.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Inches(1), Inches(1), Inches(3), Inches(1))


# (what, code run on a new slide of the sample deck, check on the saved and reopened slide)
SNIPPETS = [
    ("solid fill in RGB",
     lambda s: _box(s).fill.solid() or setattr(s.shapes[-1].fill.fore_color, "rgb", RGBColor(0x12, 0x34, 0x56)),
     lambda s: str(s.shapes[-1].fill.fore_color.rgb) == "123456"),
    ("theme colour with brightness",
     lambda s: (_box(s).fill.solid(), setattr(s.shapes[-1].fill.fore_color, "theme_color", MSO_THEME_COLOR.ACCENT_2),
                setattr(s.shapes[-1].fill.fore_color, "brightness", -0.25)),
     lambda s: (s.shapes[-1].fill.fore_color.theme_color == MSO_THEME_COLOR.ACCENT_2
                and abs(s.shapes[-1].fill.fore_color.brightness + 0.25) < 1e-9)),
    ("line colour, width and no fill",
     lambda s: (_box(s).fill.background(), setattr(s.shapes[-1].line, "width", Pt(2)),
                setattr(s.shapes[-1].line.color, "rgb", RGBColor(0, 0, 0xFF))),
     lambda s: s.shapes[-1].line.width == Pt(2) and str(s.shapes[-1].line.color.rgb) == "0000FF"),
    ("text box with runs and fonts",
     lambda s: _textbox(s),
     lambda s: (s.shapes[-1].text_frame.text == "Revenue grew\nby 12 %"
                and s.shapes[-1].text_frame.paragraphs[0].runs[1].font.bold is True
                and s.shapes[-1].text_frame.paragraphs[0].runs[1].font.size == Pt(24)
                and s.shapes[-1].text_frame.paragraphs[0].runs[1].font.name == "Georgia"
                and s.shapes[-1].text_frame.paragraphs[1].alignment == PP_ALIGN.RIGHT
                and s.shapes[-1].text_frame.vertical_anchor == MSO_ANCHOR.MIDDLE
                and s.shapes[-1].text_frame.auto_size == MSO_AUTO_SIZE.NONE
                and s.shapes[-1].shape_type == MSO_SHAPE_TYPE.TEXT_BOX)),
    ("adjustments and rotation",
     lambda s: (setattr(_box(s), "rotation", 30), s.shapes[-1].adjustments.__setitem__(0, 0.1)),
     lambda s: s.shapes[-1].rotation == 30 and abs(s.shapes[-1].adjustments[0] - 0.1) < 1e-9),
    ("picture at its own size",
     lambda s: s.shapes.add_picture(io.BytesIO(decks.png(96, 48, dpi=96)), Inches(1), Inches(1)),
     lambda s: (s.shapes[-1].shape_type == MSO_SHAPE_TYPE.PICTURE and s.shapes[-1].width == Inches(1)
                and s.shapes[-1].height == Inches(0.5) and s.shapes[-1].image.content_type == "image/png")),
    ("picture with its width given",
     lambda s: s.shapes.add_picture(io.BytesIO(decks.png(40, 20)), 0, 0, width=Inches(2)),
     lambda s: s.shapes[-1].height == Inches(1)),
    ("table with merged cells",
     lambda s: _table(s),
     lambda s: (s.shapes[-1].has_table and s.shapes[-1].table.cell(0, 0).text == "Name"
                and s.shapes[-1].table.cell(0, 0).span_width == 2 and s.shapes[-1].table.cell(0, 1).is_spanned
                and s.shapes[-1].table.columns[2].width == Inches(1))),
    ("connector between two shapes",
     lambda s: _connector(s),
     lambda s: (s.shapes[-1].shape_type == MSO_SHAPE_TYPE.LINE and s.shapes[-1].begin_x == Inches(5)
                and s.shapes[-1].end_x == Inches(1) and s.shapes[-1].end_y == Inches(3))),
    ("freeform triangle",
     lambda s: s.shapes.build_freeform(0, 0, scale=Inches(1) / 100).add_line_segments(
         [(100, 0), (50, 80)]).convert_to_shape(Inches(1), Inches(1)),
     lambda s: (s.shapes[-1].shape_type == MSO_SHAPE_TYPE.FREEFORM and s.shapes[-1].width == Inches(1)
                and s.shapes[-1].left == Inches(1))),
    ("group of two shapes",
     lambda s: s.shapes.add_group_shape([_box(s), s.shapes.add_textbox(Inches(5), Inches(4), Inches(1), Inches(1))]),
     lambda s: (s.shapes[-1].shape_type == MSO_SHAPE_TYPE.GROUP and len(s.shapes[-1].shapes) == 2
                and s.shapes[-1].width == Inches(5) and s.shapes[-1].height == Inches(4))),
    ("chart with legend at the bottom",
     lambda s: _chart(s),
     lambda s: (s.shapes[-1].has_chart and s.shapes[-1].chart.chart_type == XL_CHART_TYPE.BAR_STACKED
                and s.shapes[-1].chart.legend.position == XL_LEGEND_POSITION.BOTTOM
                and s.shapes[-1].chart.series[1].values == (3.0, 6.0, 9.0)
                and s.shapes[-1].chart.plots[0].has_data_labels)),
    ("element and qn",
     lambda s: _box(s).element.find(qn("p:spPr")).append(etree.Element(qn("a:effectLst"))),
     lambda s: s.shapes[-1].element.find(qn("p:spPr") + "/" + qn("a:effectLst")) is not None),
]


def _textbox(slide):
    box = slide.shapes.add_textbox(Inches(1), Inches(1), Inches(4), Inches(2))
    frame = box.text_frame
    frame.word_wrap = True
    frame.auto_size = MSO_AUTO_SIZE.NONE
    frame.vertical_anchor = MSO_ANCHOR.MIDDLE
    p = frame.paragraphs[0]
    p.add_run().text = "Revenue "
    run = p.add_run()
    run.text = "grew"
    run.font.bold = True
    run.font.size = Pt(24)
    run.font.name = "Georgia"
    run.font.color.theme_color = MSO_THEME_COLOR.ACCENT_1
    p2 = frame.add_paragraph()
    p2.text = "by 12 %"
    p2.alignment = PP_ALIGN.RIGHT
    p2.level = 1
    p2.space_after = Pt(6)


def _table(slide):
    frame = slide.shapes.add_table(3, 3, Inches(1), Inches(1), Inches(3), Inches(1.5))
    table = frame.table
    table.cell(0, 0).text = "Name"
    table.cell(0, 0).merge(table.cell(0, 1))
    table.cell(1, 2).fill.solid()
    table.cell(1, 2).fill.fore_color.rgb = RGBColor(0xEE, 0xEE, 0xEE)
    table.cell(2, 2).text_frame.paragraphs[0].font.size = Pt(10)


def _connector(slide):
    a = slide.shapes.add_shape(MSO_SHAPE.OVAL, Inches(5), Inches(1), Inches(1), Inches(1))
    b = slide.shapes.add_shape(MSO_SHAPE.OVAL, Inches(1), Inches(3), Inches(1), Inches(1))
    line = slide.shapes.add_connector(MSO_CONNECTOR.STRAIGHT, Inches(5), Inches(1), Inches(1), Inches(3))
    line.begin_connect(a, 1)
    line.end_connect(b, 0)
    # begin at a's left middle (5in, 1.5in), end at b's top middle (1.5in, 3in)
    line.begin_x, line.end_x = Inches(5), Inches(1)


def _chart(slide):
    frame = slide.shapes.add_chart(XL_CHART_TYPE.BAR_STACKED, Inches(1), Inches(1), Inches(6), Inches(4),
                                   chart_data())
    chart = frame.chart
    chart.has_legend = True
    chart.legend.position = XL_LEGEND_POSITION.BOTTOM
    chart.legend.include_in_layout = False
    chart.plots[0].has_data_labels = True
    chart.plots[0].data_labels.number_format = "0.0"
    chart.value_axis.has_major_gridlines = False
    chart.category_axis.tick_labels.font.size = Pt(10)
    chart.series[0].format.fill.solid()
    chart.series[0].format.fill.fore_color.theme_color = MSO_THEME_COLOR.ACCENT_3
    chart.has_title = True
    chart.chart_title.text_frame.text = "Sales"


class SnippetsOnTheSampleDeck(unittest.TestCase):
    def test_each_snippet_survives_save_and_open(self):
        for what, code, check in SNIPPETS:
            with self.subTest(what):
                prs = Presentation(decks.SAMPLE)
                slide = prs.slides.add_slide(prs.slide_layouts[2])
                code(slide)
                again, blob = reopen(prs)
                self.assertTrue(check(again.slides[-1]), what)
                with zipfile.ZipFile(io.BytesIO(blob)) as archive:
                    self.assertIsNone(archive.testzip())


class Packages(unittest.TestCase):
    def test_untouched_parts_are_written_as_they_were(self):
        with zipfile.ZipFile(decks.SAMPLE) as archive:
            before = {n: archive.read(n) for n in archive.namelist()}
        prs = Presentation(decks.SAMPLE)
        _, blob = reopen(prs)
        with zipfile.ZipFile(io.BytesIO(blob)) as archive:
            after = {n: archive.read(n) for n in archive.namelist()}
        self.assertEqual(set(before), set(after))
        for name in before:
            if not name.endswith(".rels") and name != "[Content_Types].xml":
                self.assertEqual(before[name], after[name], name)

    def test_dropping_a_slide_relationship_leaves_its_parts_out(self):
        prs = Presentation(decks.SAMPLE)
        lst = prs.element.find(qn("p:sldIdLst"))
        first = lst[0]
        prs.part.drop_rel(first.get(qn("r:id")))
        lst.remove(first)
        again, blob = reopen(prs)
        self.assertEqual(len(again.slides), 1)
        names = zipfile.ZipFile(io.BytesIO(blob)).namelist()
        self.assertNotIn("ppt/slides/slide1.xml", names)
        self.assertIn("ppt/charts/chart1.xml", names)
        types = zipfile.ZipFile(io.BytesIO(blob)).read("[Content_Types].xml").decode()
        self.assertNotIn("/ppt/slides/slide1.xml", types)

    def test_sample_deck_reads(self):
        prs = Presentation(decks.SAMPLE)
        self.assertEqual(len(prs.slides), 2)
        self.assertEqual(prs.slide_width, Emu(12192000))
        texts = [sh.text_frame.text for sh in prs.slides[1].shapes if sh.has_text_frame]
        self.assertIn("Next steps", texts)
        kinds = {sh.shape_type for sh in prs.slides[1].shapes}
        self.assertIn(MSO_SHAPE_TYPE.GROUP, kinds)
        self.assertTrue(any(sh.has_chart for sh in prs.slides[1].shapes))
        layout_rel = prs.slides[1].part.part_related_by(RT.SLIDE_LAYOUT)
        self.assertEqual(layout_rel.partname, "/ppt/slideLayouts/slideLayout3.xml")

    def test_layout_placeholders_without_a_place_take_the_masters(self):
        # The sample deck's layouts give their placeholders no position: a content placeholder
        # (no type) sits where the master's body does, a centred title where its title does.
        prs = Presentation(decks.SAMPLE)
        places = {}
        for layout in prs.slide_layouts:
            slide = prs.slides.add_slide(layout)
            for shape in slide.placeholders:
                places[(layout.name, shape.placeholder_format.type)] = (
                    shape.left, shape.top, shape.width, shape.height)
        body = (Emu(853440), Emu(1851660), Emu(10485120), Emu(4457700))
        title = (Emu(853440), Emu(342900), Emu(10485120), Emu(1234440))
        self.assertEqual(places[("Title and Content", PP_PLACEHOLDER.OBJECT)], body)
        self.assertEqual(places[("Title and Content", PP_PLACEHOLDER.TITLE)], title)
        self.assertNotIn(None, [value for place in places.values() for value in place])

    def test_placeholders_of_one_index_take_the_place_of_their_own_role(self):
        # A layout that gives its title and content placeholders no index (both 0, as
        # LibreOffice writes its layouts): the content placeholder sits where the layout's
        # content does, not where its title does.
        prs = Presentation()
        layout = prs.slide_layouts[1]
        own_title, content = list(layout.placeholders)[:2]
        content.top = Inches(2)
        for ph in layout.element.iter(qn("p:ph")):
            ph.attrib.pop("idx", None)
        slide = prs.slides.add_slide(layout)
        title, body = list(slide.placeholders)[:2]
        self.assertEqual(body.placeholder_format.type, PP_PLACEHOLDER.OBJECT)
        self.assertEqual((title.top, body.top), (own_title.top, Inches(2)))

    def test_new_slide_takes_the_layout_placeholders_and_their_places(self):
        prs = Presentation()
        layout = prs.slide_layouts[1]
        slide = prs.slides.add_slide(layout)
        kinds = [sh.placeholder_format.type for sh in slide.placeholders]
        self.assertEqual(kinds, [PP_PLACEHOLDER.TITLE, PP_PLACEHOLDER.OBJECT])
        body = slide.placeholders[1]
        self.assertEqual((body.left, body.width), (Inches(0.5), Emu(8229600)))
        body.top = Inches(2)
        self.assertEqual((body.left, body.top), (Inches(0.5), Inches(2)))
        slide.shapes.title.text = "Plan"
        again, _ = reopen(prs)
        self.assertEqual(again.slides[0].shapes.title.text, "Plan")
        self.assertEqual(again.slides[0].slide_id, 256)
        self.assertEqual(again.slides[0].slide_layout.name, "Title and Content")

    def test_placeholder_takes_a_table_and_a_chart(self):
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[3])
        table = slide.placeholders[1].insert_table(2, 2)
        chart = slide.placeholders[2].insert_chart(XL_CHART_TYPE.PIE, chart_data(1))
        self.assertEqual(table.placeholder_format.idx, 1)
        self.assertEqual(chart.placeholder_format.idx, 2)
        self.assertEqual(table.width, Emu(4038600))
        again, _ = reopen(prs)
        self.assertEqual([sh.shape_type for sh in again.slides[0].shapes][1:],
                         [MSO_SHAPE_TYPE.TABLE, MSO_SHAPE_TYPE.CHART])

    def test_every_chart_type_reads_back_as_written(self):
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        for member in XL_CHART_TYPE:
            slide.shapes.add_chart(member, 0, 0, Inches(4), Inches(3), chart_data())
        again, _ = reopen(prs)
        self.assertEqual([sh.chart.chart_type for sh in again.slides[0].shapes], list(XL_CHART_TYPE))

    def test_chart_data_is_kept_in_a_workbook(self):
        import openpyxl
        from pptx.chart import chart as chart_module
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        frame = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_STACKED, 0, 0, Inches(4), Inches(3), chart_data())
        _, blob = reopen(prs)
        with zipfile.ZipFile(io.BytesIO(blob)) as archive:
            self.assertEqual([n for n in archive.namelist() if n.startswith("ppt/embeddings/")],
                             ["ppt/embeddings/Microsoft_Excel_Sheet1.xlsx"])
            first = archive.read("ppt/embeddings/Microsoft_Excel_Sheet1.xlsx")
        book = openpyxl.load_workbook(io.BytesIO(first))
        rows = list(book.active.iter_rows(values_only=True))
        self.assertEqual(rows, [(None, "Series 1", "Series 2"), ("Q1", 1.5, 3), ("Q2", 3, 6), ("Q3", 4.5, 9)])
        # A data change leaves the workbook to the program's gate, which the change is listed for.
        del chart_module.WORKBOOK_CHANGES[:]
        frame.chart.replace_data(chart_data(1, categories=("A & B", "C")))
        _, blob = reopen(prs)
        with zipfile.ZipFile(io.BytesIO(blob)) as archive:
            self.assertEqual(archive.read("ppt/embeddings/Microsoft_Excel_Sheet1.xlsx"), first)
        # Each change lists the part as it stood, whose formulas name the table; replaced again,
        # the change runs from that part and table to the last data.
        frame.chart.replace_data(chart_data(1, categories=("A & B", "C")))
        was = etree.fromstring(chart_module.WORKBOOK_CHANGES[0].pop("was"))
        self.assertEqual([f.text for f in was.iter(qn("c:f"))][:3],
                         ["Sheet1!$B$1", "Sheet1!$A$2:$A$4", "Sheet1!$B$2:$B$4"])
        self.assertEqual(chart_module.WORKBOOK_CHANGES, [{
            "part": "/ppt/charts/chart1.xml",
            "before": {"categories": ["Q1", "Q2", "Q3"],
                       "series": [{"name": "Series 1", "values": [1.5, 3.0, 4.5]},
                                  {"name": "Series 2", "values": [3.0, 6.0, 9.0]}]},
            "after": {"categories": ["A & B", "C"],
                      "series": [{"name": "Series 1", "values": [1.5, 3.0]}]}}])
        del chart_module.WORKBOOK_CHANGES[:]

    def test_replace_data_keeps_dates_in_the_charts_own_format(self):
        import datetime
        from pptx.chart import chart as chart_module
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        months = tuple(datetime.date(2023, m, 1) for m in (1, 2, 3))
        frame = slide.shapes.add_chart(XL_CHART_TYPE.LINE, 0, 0, Inches(4), Inches(3),
                                       chart_data(1, categories=months))
        cache = frame.chart.element.find(".//" + qn("c:cat")).find(".//" + qn("c:numCache"))
        self.assertEqual(cache.find(qn("c:formatCode")).text, "yyyy\\-mm\\-dd")
        # Its workbook holds them as dates, in that format.
        import openpyxl
        with zipfile.ZipFile(io.BytesIO(reopen(prs)[1])) as archive:
            book = archive.read("ppt/embeddings/Microsoft_Excel_Sheet1.xlsx")
        sheet = openpyxl.load_workbook(io.BytesIO(book)).active
        self.assertEqual([(c.value, c.number_format) for c in sheet["A"][1:]],
                         [(datetime.datetime(2023, m, 1), "yyyy\\-mm\\-dd") for m in (1, 2, 3)])
        # The user's cells show the dates as "yyyy-mm": the chart's cache says so.
        for code in frame.chart.element.iter(qn("c:formatCode")):
            if code.getparent().getparent().getparent().tag == qn("c:cat"):
                code.text = "yyyy-mm"
        del chart_module.WORKBOOK_CHANGES[:]
        data = CategoryChartData()
        data.categories = months + (datetime.datetime(2023, 4, 1),)
        data.add_series("Series 1", (4, 5, 6, 7))
        frame.chart.replace_data(data)
        reopened, _ = reopen(prs)
        cat = reopened.slides[0].shapes[0].chart.element.find(".//" + qn("c:cat"))
        self.assertIsNotNone(cat.find(qn("c:numRef")))
        self.assertEqual(cat.find(".//" + qn("c:formatCode")).text, "yyyy-mm")
        self.assertEqual([v.text for v in cat.iter(qn("c:v"))], ["44927", "44958", "44986", "45017"])
        # The gate is told the same dates before and after: the user's date cells stay.
        change = chart_module.WORKBOOK_CHANGES[0]
        self.assertEqual(change["before"]["categories"], ["2023-01-01", "2023-02-01", "2023-03-01"])
        self.assertEqual(change["after"]["categories"],
                         ["2023-01-01", "2023-02-01", "2023-03-01", "2023-04-01"])
        del chart_module.WORKBOOK_CHANGES[:]

    def test_replace_data_keeps_the_series_looks_and_the_parts_sheet_and_table(self):
        from pptx.chart import chart as chart_module
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        frame = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, 0, 0, Inches(4), Inches(3), chart_data())
        chart = frame.chart
        series = chart.plots[0].series[0]
        series.format.fill.solid()
        series.format.fill.fore_color.rgb = RGBColor(0x12, 0x34, 0x56)
        # The table stands at B3 of a sheet named "Sales 2026", as the spreadsheet program's
        # chart pasted into the deck names it.
        placed = ["$C$3", "$B$4:$B$6", "$C$4:$C$6", "$D$3", "$B$4:$B$6", "$D$4:$D$6"]
        for f, cells in zip(chart.element.iter(qn("c:f")), placed):
            f.text = "'Sales 2026'!" + cells
        formulas = [f.text for f in chart.element.iter(qn("c:f"))]
        self.assertEqual(formulas[:3], ["'Sales 2026'!$C$3", "'Sales 2026'!$B$4:$B$6",
                                        "'Sales 2026'!$C$4:$C$6"])
        del chart_module.WORKBOOK_CHANGES[:]
        chart.replace_data(chart_data(3, categories=("Q1", "Q2", "Q3", "Q4")))
        reopened, _ = reopen(prs)
        chart = reopened.slides[0].shapes[0].chart
        series = chart.plots[0].series
        self.assertEqual(len(series), 3)
        self.assertEqual(str(series[0].format.fill.fore_color.rgb), "123456")
        self.assertEqual(series[2].values, (4.5, 9.0, 13.5, 18.0))
        formulas = [f.text for f in chart.element.iter(qn("c:f"))]
        self.assertEqual(formulas[:3], ["'Sales 2026'!$C$3", "'Sales 2026'!$B$4:$B$7",
                                        "'Sales 2026'!$C$4:$C$7"])
        self.assertEqual(formulas[-1], "'Sales 2026'!$E$4:$E$7")
        self.assertEqual(len(chart_module.WORKBOOK_CHANGES), 1)
        del chart_module.WORKBOOK_CHANGES[:]

    def test_chart_texts_with_control_characters_still_make_xml(self):
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        data = CategoryChartData()
        data.categories = ("North\x0bregion", "A\x01B", "lone \ud800", "x\ufffe")
        data.add_series("Sales\x1f 2024", [1, 2, 3, 4])
        slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, 0, 0, Inches(4), Inches(3), data)
        _, blob = reopen(prs)
        with zipfile.ZipFile(io.BytesIO(blob)) as archive:
            chart = etree.fromstring(archive.read("ppt/charts/chart1.xml"))
            with zipfile.ZipFile(io.BytesIO(archive.read("ppt/embeddings/Microsoft_Excel_Sheet1.xlsx"))) as book:
                sheet = etree.fromstring(book.read("xl/worksheets/sheet1.xml"))
        name = chart.find(".//" + qn("c:tx")).find(".//" + qn("c:v")).text
        categories = [v.text for v in chart.find(".//" + qn("c:cat")).iter(qn("c:v"))]
        self.assertEqual(name, "Sales 2024")
        self.assertEqual(categories, ["North\nregion", "AB", "lone \ufffd", "x\ufffd"])
        cells = [t.text for t in sheet.iter("{http://schemas.openxmlformats.org/spreadsheetml/2006/main}t")]
        self.assertEqual(cells, ["Sales 2024", "North\nregion", "AB", "lone \ufffd", "x\ufffd"])

    def test_a_chart_title_or_shape_text_with_a_lone_surrogate_still_makes_xml(self):
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[6])
        data = CategoryChartData()
        data.categories = ("A", "B")
        data.add_series("S", [1, 2])
        frame = slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, 0, 0, Inches(4), Inches(3),
                                       data)
        frame.chart.chart_title.text_frame.text = "Sales \ud800 up\uffff"
        box = slide.shapes.add_textbox(0, 0, Inches(1), Inches(1))
        box.text_frame.text = "lone \udfff"
        again, blob = reopen(prs)
        with zipfile.ZipFile(io.BytesIO(blob)) as archive:
            chart = etree.fromstring(archive.read("ppt/charts/chart1.xml"))
        title = "".join(t.text for t in chart.find(".//" + qn("c:title")).iter(qn("a:t")))
        self.assertEqual(title, "Sales \ufffd up\ufffd")
        self.assertEqual(again.slides[0].shapes[1].text_frame.text, "lone \ufffd")

    def test_shape_ids_are_unique_and_names_follow_them(self):
        prs = Presentation(decks.SAMPLE)
        slide = prs.slides[1]
        ids = [sh.shape_id for sh in slide.shapes]
        box = _box(slide)
        self.assertGreater(box.shape_id, max(ids))
        self.assertEqual(box.name, "Rounded Rectangle %d" % (box.shape_id - 1))

    def test_not_a_package(self):
        with tempfile.NamedTemporaryFile(suffix=".pptx") as f:
            f.write(b"not a zip")
            f.flush()
            with self.assertRaises(PackageNotFoundError):
                Presentation(f.name)
        with self.assertRaises(PackageNotFoundError):
            Presentation(os.path.join(tempfile.gettempdir(), "no-such-deck.pptx"))


class SkillExamples(unittest.TestCase):
    """What the skills and the python tool's description tell agents to write."""

    def test_reading_an_attached_presentation(self):
        prs = Presentation(decks.SAMPLE)
        slide = prs.slides.add_slide(prs.slide_layouts[2])
        slide.shapes.add_picture(io.BytesIO(decks.png(4, 4)), 0, 0)
        slide.shapes.add_chart(XL_CHART_TYPE.LINE, 0, 0, Inches(4), Inches(3), chart_data(1))
        deck, _ = reopen(prs)
        listed = [(number, s.slide_layout.name, [shape.shape_type for shape in s.shapes])
                  for number, s in enumerate(deck.slides, 1)]
        self.assertEqual(listed[2][2], [MSO_SHAPE_TYPE.PICTURE, MSO_SHAPE_TYPE.CHART])
        picture, chart = list(deck.slides[2].shapes)
        self.assertEqual((picture.image.ext, picture.image.blob[:4]), ("png", b"\x89PNG"))
        self.assertEqual(chart.chart.plots[0].categories, ("Q1", "Q2", "Q3"))
        self.assertEqual(chart.chart.plots[0].series[0].values, (1.5, 3.0, 4.5))

    def test_picture_placeholder_takes_a_picture(self):
        prs = Presentation()
        slide = prs.slides.add_slide(prs.slide_layouts[8])
        holder = [sh for sh in slide.placeholders if sh.placeholder_format.type == PP_PLACEHOLDER.PICTURE][0]
        pic = holder.insert_picture(io.BytesIO(decks.png(200, 100)))
        self.assertEqual(pic.placeholder_format.idx, 1)
        self.assertEqual(pic.width, holder.width)
        self.assertEqual(pic.top + pic.height // 2, holder.top + holder.height // 2)
        self.assertEqual(len([sh for sh in slide.shapes if sh.shape_type == MSO_SHAPE_TYPE.PLACEHOLDER]), 3)
        self.assertIn(pic, list(slide.shapes))


class WhatIsMissing(unittest.TestCase):
    CASES = [
        ("an attribute", lambda: Presentation().slides.add_video, "Slides.add_video"),
        ("a method of a shape", lambda: _box(Presentation().slides.add_slide(
            Presentation().slide_layouts[6])).click_action, "Shape.click_action"),
        ("an enum member", lambda: MSO_SHAPE.GEAR_6, "MSO_AUTO_SHAPE_TYPE.GEAR_6"),
        ("a module name", lambda: __import__("pptx.util", fromlist=["Twips"]).Twips, "pptx.util.Twips"),
        ("a gradient", lambda: _box(Presentation().slides.add_slide(
            Presentation().slide_layouts[6])).fill.gradient(), "gradient fills"),
        ("an XY chart", lambda: __import__("pptx.chart.data", fromlist=["XyChartData"]).XyChartData(),
         "XY (scatter) charts"),
    ]

    def test_each_names_what_is_missing(self):
        for what, call, named in self.CASES:
            with self.subTest(what):
                with self.assertRaises((AttributeError, NotImplementedError)) as caught:
                    call()
                self.assertIn(named, str(caught.exception))
                self.assertIn("Corvella's pptx package", str(caught.exception))

    def test_missing_submodule_is_named(self):
        with self.assertRaises(ModuleNotFoundError) as caught:
            __import__("pptx.media")
        self.assertIn("pptx.media isn't available", str(caught.exception))

    def test_hasattr_still_answers(self):
        self.assertFalse(hasattr(Presentation(), "no_such_thing"))

    def test_area_chart_refused(self):
        slide = Presentation().slides.add_slide(Presentation().slide_layouts[6])
        from pptx.enum.chart import XL_CHART_TYPE as T
        with self.assertRaises(AttributeError):
            T.AREA


if __name__ == "__main__":
    unittest.main()
