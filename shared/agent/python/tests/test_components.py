"""The marks and components: every kind draws, the enforced counts and the messages."""

import unittest

import corvella
from component_cases import CASES
from drawing import Deck
from pptx.oxml.ns import qn

GROUP_NAMES = {"Agenda", "Bento", "Columns", "Cube", "Honeycomb", "Hub", "KPIs", "Lanes", "Matrix", "Nested",
               "Numbered", "Process", "Progress", "Pyramid", "Funnel", "SWOT", "Table", "Takeaway", "Timeline",
               "Venn", "Vertical timeline"}


def _titles(n):
    return repr(["Item %d" % (i + 1) for i in range(n)])


def _pairs(n):
    return repr([("%d" % (i + 1), "Item %d" % (i + 1)) for i in range(n)])


def _shares(n):
    return repr([("Item %d" % (i + 1), 0.5) for i in range(n)])


def _phases(n):
    return repr([("Phase %d" % (i + 1), ["Card"]) for i in range(n)])


# (call with the items as {}, items for n, fewest, most or None, the count message's subject, allowed)
COUNTS = [
    ("bento({})", _pairs, 2, 8, "bento", "2 to 8"),
    ("columns({}, kind='split')", _titles, 2, 4, 'columns: kind "split"', "2 to 4"),
    ("honeycomb({}, kind='cluster')", _titles, 3, 6, 'honeycomb: kind "cluster"', "3 to 6"),
    ("honeycomb({}, kind='icons')", _titles, 3, 9, 'honeycomb: kind "icons"', "3 to 9"),
    ("honeycomb({}, kind='chain')", _titles, 3, 8, 'honeycomb: kind "chain"', "3 to 8"),
    ("hub({})", _titles, 2, 6, "hub", "2 to 6"),
    ("hub({}, kind='ring')", _titles, 3, 6, 'hub: kind "ring"', "3 to 6"),
    ("lanes({})", _phases, 1, 5, "lanes", "1 to 5"),
    ("matrix({}, kind='zones')", _titles, 2, 5, 'matrix: kind "zones"', "2 to 5"),
    ("nested({})", _titles, 2, 5, "nested", "2 to 5"),
    ("progress({}, kind='dots')", _shares, 1, 4, 'progress: kind "dots"', "1 to 4"),
    ("progress({}, kind='gauge')", _shares, 1, 4, 'progress: kind "gauge"', "1 to 4"),
    ("venn({}, kind='triangles')", _titles, 3, 3, 'venn: kind "triangles"', "exactly 3"),
    ("cube({}, kind='facets')", _titles, 6, 6, 'cube: kind "facets"', "exactly 6"),
] + [("process({}, kind=%r)" % kind, _titles, fewest, most, 'process kind "%s"' % kind, "%d to %d" % (fewest, most))
     for kind, fewest, most in (("chevrons", 1, 7), ("banners", 1, 7), ("circles", 1, 7), ("line", 1, 7),
                                ("stages", 1, 7), ("cycle", 1, 7), ("segments", 3, 6), ("folded", 1, 7),
                                ("hops", 1, 5), ("pins", 1, 7), ("threads", 1, 7))]

# (code, the message it raises)
MESSAGES = [
    ("add_rating((50, 50), 10, 'fine')", "add_rating: rating is 'good', 'mixed' or 'bad', not 'fine'"),
    ("add_check((50, 50), 10, 'maybe')", "add_check: value is 'yes', 'no' or 'partly', not 'maybe'"),
    ("add_harvey((50, 50), 10, 5)", "add_harvey: quarters is 0 to 4, not 5"),
    ("add_score((0, 0, 100, 20), 2, kind='moon')", "add_score: kind is 'star', 'heart', 'smiley' or 'dot', not 'moon'"),
    ("add_score((0, 0, 100, 20), 6)", "add_score: value is 0 to 5, not 6"),
    ("add_traffic_light((0, 0, 20, 60), 'blue')",
     "add_traffic_light: state is 'red', 'amber' or 'green' (or 'bad', 'mixed', 'good'), not 'blue'"),
    ("add_traffic_light((0, 0, 20, 60), direction='up')", "add_traffic_light: direction is 'down' or 'across', not 'up'"),
    ("add_ring((50, 50), 40, 1.5)", "add_ring: share is a number from 0 to 1, not 1.5"),
    ("add_dots((0, 0, 50, 50), '50%')", "add_dots: share is a number from 0 to 1, not '50%'"),
    ("add_divider((0, 0, 20, 100), kind='arrow')", "add_divider: kind is 'line', 'badge', 'wedge' or 'chevron', not 'arrow'"),
    ("add_divider((0, 0, 20, 100), direction='up')", "add_divider: direction is 'right' or 'down', not 'up'"),
    ("add_bracket((0, 0), (0, 100), kind='round')", "add_bracket: kind is 'curly' or 'square', not 'round'"),
    ("add_device((0, 0, 100, 60), kind='watch')", "device: kind is 'laptop', 'phone', 'tablet' or 'monitor', not 'watch'"),
    ("bento([{'value': '1', 'bars': [1, 2]}, ('2', 'b')])", "bento: item 1's bars are a list of (label, number); you gave [1, 2]"),
    ("bento([{'value': '1', 'trend': ['a']}, ('2', 'b')])", "bento: item 1's trend is a list of numbers; you gave ['a']"),
    ("bento([{'value': '1', 'trend': [3]}, ('2', 'b')])", "bento: item 1's trend needs two numbers or more"),
    ("columns(ITEMS3, roof='Top')", 'columns: roof and base are for kind "pillars"'),
    ("cube([('A', ['x']), ('B', ['x', 'y']), ('C', ['x', 'y'])])",
     "cube: dimension 1 takes \"values\", a list of 2 to 4; you gave ['x']"),
    ("honeycomb(ITEMS3, kind='chain', center='Core')", 'honeycomb: center is for kind "cluster"; kind "chain" has no middle cell'),
    ("kpis([('1', 'a')], better='more')",
     'kpis: better is "higher" (the default) or "lower" (costs or churn, whose fall is good), not \'more\''),
    ("kpis([('1', 'a')], kind='hero')",
     'kpis: kind "hero" takes 2 or more items, the headline first and then the figures behind it'),
    ("lanes([('Phase', [])])", "lanes: phase 1 has no cards; give it a list of them"),
    ("matrix(['a', 'b', 'c', 'd'], curve='up')", "matrix: unknown curve 'up'; use \"in\" or \"out\""),
    ("matrix(['a', 'b', 'c', 'd'], quadrants=['1', '2', '3', '4'])", 'matrix: `quadrants` is four names, for kind="plot"'),
    ("matrix([('a', 'x', 0.5)], kind='plot')", "matrix: item 1's x is 'x'; give a number"),
    ("matrix(['a', 'b', 'c', 'd', 'e'])", 'matrix: kind "grid" takes 4 or 9 items; you gave 5'),
    ("progress([('a', 'half')])", "progress: item 1's share is 'half'; give a number from 0 to 1, or a percentage"),
    ("progress([('a', 0.5)], kind='icons')",
     "progress: kind 'icons' draws each item's icon; item 1 has none (give one, such as 'user')"),
    ("pyramid(ITEMS3, funnel=True, kind='steps')", 'pyramid: kind "steps" is a pyramid; a funnel is "flat", "3d" or "curved"'),
    ("pyramid(ITEMS3, kind='curved')", 'pyramid: kind "curved" is a funnel (funnel=True); a pyramid is "flat", "3d" or "steps"'),
    ("swot(['a'], [1], ['c'], ['d'])", "swot: weaknesses is a list of points, each a string; you gave [1]"),
    ("swot(['a'], ['b'], ['c'], ['d'], titles=['S', 'W'])", "swot: titles are the four headings; you gave 2"),
    ("swot(['a'], ['b'], ['c'], ['d'], emphasis='Money')",
     "swot: emphasis is a quadrant, 0 to 3 or its heading (Strengths, Weaknesses, Opportunities, Threats); you gave 'Money'"),
    ("swot(['a'], ['b'], ['c'], ['d'], bands=['1', '2', '3', '4'])",
     'swot: `bands` is four labels (helpful, harmful, internal, external), for kind="labeled"'),
    ("table([('a', ['good'])], [])", "table needs its columns' headings"),
    ("table([('a', ['good'])], ['X', 'Y'])", "table: row 1 has 1 cells; give one for each of the 2 columns"),
    ("table([('a', ['good', 'bad'])], ['X', 'Y'], groups=[('G', 3)])", "table: the groups span 3 columns; the table has 2"),
    ("table([('a', ['good', 'bad'])], ['X', 'Y'], highlight='Z')", "table: highlight is a column, 0 to 1 or its heading, not 'Z'"),
    ("table([('a', ['good', 'bad'])], ['X', 'Y'], callout='Best')",
     "table: callout is the caption of the highlighted column; give highlight= too"),
    ("table([('a', ['good', 'bad'])], ['X', 'Y'], legend=['shiny'])",
     "table: the legend explains marks ('good', 'yes', '3/4', ...), not 'shiny'"),
    ("table([('a', [{'ball': 7}, 'bad'])], ['X', 'Y'])", "table: a ball is 0 to 4 quarters, not 7"),
    ("takeaway('Act', side='left')", "takeaway: side is 'right' or 'below', not 'left'"),
    ("takeaway([])", "takeaway needs a sentence or a list of points"),
    ("process(ITEMS3, kind='threads', emphasis=1)",
     'process: kind "threads" marks progress: reached=2 colors steps 0 to 2 and greys the rest'),
    ("process(ITEMS3, reached=1)", 'process: reached is for kind "threads"; kind "chevrons" lights one step with emphasis='),
    ("process(ITEMS3, center='Go')", 'process: `center` is the text in the middle of kind="cycle" or "segments"'),
    ("process(ITEMS3, kind='spiral')", "process: unknown kind 'spiral'; use 'chevrons', 'banners', 'circles', 'line', "
     "'stages', 'cycle', 'segments', 'folded', 'hops', 'pins' or 'threads'"),
    ("agenda(ITEMS3, emphasis=3)", "agenda: emphasis is an item's index, 0 to 2, or None; you gave 3"),
]


def top_groups(slide):
    return [s for s in slide.shapes if s.element.tag == qn("p:grpSp")]


def call_tag(slide, group):
    from design import tags
    return tags.read_json_tag(group.element, slide.part, tags.CALL_TAG)



def _line_boxes(shape):
    """Each line of a one-line-per-paragraph text shape as ((left, top, right, bottom), text), set
    as its alignment and anchor place it."""
    from design import LINE_HEIGHT
    from design.text import measure
    from pptx.enum.text import MSO_ANCHOR, PP_ALIGN
    frame = shape.text_frame
    lines, height = [], 0.0
    for paragraph in frame.paragraphs:
        if not paragraph.runs:
            continue
        run = paragraph.runs[0]
        size = run.font.size.pt
        height += paragraph.space_before.pt if paragraph.space_before is not None else 0
        width = measure(paragraph.runs[0].text, size, bold=bool(run.font.bold))
        lines.append((height, size * LINE_HEIGHT, width, paragraph.alignment, run.text))
        height += size * LINE_HEIGHT
    left, top, box_width, box_height = shape.left.pt, shape.top.pt, shape.width.pt, shape.height.pt
    anchor = frame.vertical_anchor
    if anchor == MSO_ANCHOR.BOTTOM:
        top += box_height - height
    elif anchor == MSO_ANCHOR.MIDDLE:
        top += (box_height - height) / 2.0
    boxes = []
    for y, line, width, align, text in lines:
        x = left + (box_width - width if align == PP_ALIGN.RIGHT else
                    (box_width - width) / 2.0 if align == PP_ALIGN.CENTER else 0)
        boxes.append(((x, top + y, x + width, top + y + line), text))
    return boxes


def _overlap(a, b):
    return a[0] < b[2] - 0.01 and b[0] < a[2] - 0.01 and a[1] < b[3] - 0.01 and b[1] < a[3] - 0.01

def _assert_blocks_read(test, blocks):
    """Every text block at 9 pt or more, no word wider than its box, and no block over one of
    another item (an item's own parts, named "<item>: <part>", may share their room)."""
    for at, (name, a, size, wide) in enumerate(blocks):
        test.assertGreaterEqual(size, 9, name)
        test.assertEqual(wide, [], name)
        for other, b, _, _ in blocks[at + 1:]:
            if name.split(":")[0] != other.split(":")[0]:
                test.assertFalse(_overlap(a, b), "%s over %s" % (name, other))


def _text_blocks(group):
    """Each text shape of a group as (name, (left, top, right, bottom) of its wrapped lines as
    its anchor sets them, its smallest size, its words wider than its box)."""
    from design.text import FULL_LINE, measure, text_height
    from pptx.enum.text import MSO_ANCHOR
    blocks = []
    for shape in group.shapes:
        if not shape.has_text_frame or not shape.text_frame.text.strip():
            continue
        frame = shape.text_frame
        parts, too_wide = [], []
        for paragraph in frame.paragraphs:
            if not paragraph.runs:
                continue
            run = paragraph.runs[0]
            size, bold = run.font.size.pt, bool(run.font.bold)
            text = "".join(r.text for r in paragraph.runs)
            parts.append({"text": text, "size": size, "bold": bold})
            too_wide += [w for w in text.split() if measure(w, size, bold=bold) > shape.width.pt * FULL_LINE]
        height = text_height(parts, shape.width.pt)
        top = shape.top.pt
        if frame.vertical_anchor == MSO_ANCHOR.BOTTOM:
            top += shape.height.pt - height
        elif frame.vertical_anchor == MSO_ANCHOR.MIDDLE:
            top += (shape.height.pt - height) / 2.0
        blocks.append((shape.name, (shape.left.pt, top, shape.left.pt + shape.width.pt, top + height),
                       min(p["size"] for p in parts), too_wide))
    return blocks


class Components(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.deck = Deck()

    def test_every_kind_draws_one_named_group_that_remembers_its_call(self):
        from design import tags
        for what, code in CASES:
            with self.subTest(what):
                slide = self.deck.draw(code)
                groups = top_groups(slide)
                self.assertEqual(len(groups), 1)
                self.assertIn(groups[0].name, GROUP_NAMES)
                # A round trip that drops the tags still knows the drawing by its group's name.
                self.assertIn(groups[0].name, tags.COMPONENT_GROUPS)
                call = call_tag(slide, groups[0])
                self.assertEqual(call["component"], code.split("(")[0])
                self.assertEqual(len(call["drew"]), 4)
                self.assertTrue(call["shapes"])
                # The group and its parts are found by name, as the helper module finds shapes.
                self.assertIsNotNone(corvella.shape(groups[0].name))
                self.assertIsNotNone(corvella.shape(call["shapes"][-1]))

    def test_enforced_counts_draw_at_their_ends_and_refuse_one_past(self):
        for call, items, fewest, most, subject, allowed in COUNTS:
            with self.subTest(call):
                for n in (fewest, most):
                    self.deck.draw(call.format(items(n)))
                for n in (fewest - 1, most + 1):
                    if n < 1:
                        continue
                    with self.assertRaises(ValueError) as caught:
                        self.deck.draw(call.format(items(n)))
                    self.assertEqual(str(caught.exception), "%s takes %s items; you gave %d" % (subject, allowed, n))

    def test_kpis_keep_their_figures_legible_and_each_change_on_one_line(self):
        # A 16:9 content area, a 4:3 one, and the low band below a title in a 4:3 slide's middle:
        # every kind at two to eight items keeps its figures at 14 pt or more (the figures' own
        # smallest size) and sets each change line on one line of its box.
        # The low band is also that of a template whose grey band leaves 693 x 99 pt clear: there
        # each change line sits clear of its figure and label.
        from design.text import FULL_LINE, measure
        item = {"value": "\u20acXX.Xm", "label": "Label", "change": "+XX% vs QX", "icon": "user"}
        # A narrow area (a template's title master leaving 330 pt beside its picture) takes fewer
        # a row rather than set the change lines under 9 pt or on two lines (the tiles, cards,
        # panels and the ledger, whose two columns leave each change too little room); so does one
        # of 439 x 259 pt beside a template's picture in a theme set in Arial, where four tiles a
        # row leave a figure beside its icon too little room at 14 pt.
        every = ("tiles", "cards", "panels", "ledger", "hero")
        arial = Deck(font="Arial")
        for deck, box, kinds in ((self.deck, (42, 113, 709, 283), every), (self.deck, (40, 139, 570, 380), every),
                                 (self.deck, (40, 311, 698, 173), every), (self.deck, (50, 330, 693, 99), every),
                                 (self.deck, (327, 110, 330, 280), ("tiles", "cards", "panels", "ledger")),
                                 (arial, (315, 104, 439, 259), every)):
            for kind in kinds:
                for n in range(2, 9):
                    with self.subTest(box=box, kind=kind, n=n):
                        slide = deck.draw("kpis(%r, kind=%r, box=%r)" % ([item] * n, kind, box))
                        figures, changes, lines = [], [], {}
                        for shape in slide.shapes[-1].shapes:
                            kpi, part = shape.name.split(": ")
                            if part == "figure":
                                value = next(p.runs[0] for p in shape.text_frame.paragraphs
                                             if p.runs and p.runs[0].text == "\u20acXX.Xm")
                                figures.append(value.font.size.pt)
                                lines.setdefault(kpi, []).extend(_line_boxes(shape))
                            elif part == "change":
                                run = shape.text_frame.paragraphs[0].runs[0]
                                changes.append((run.text, run.font.size.pt, shape.width.pt))
                                lines.setdefault(kpi, []).extend(_line_boxes(shape))
                        self.assertEqual(len(figures), n)
                        self.assertGreaterEqual(min(figures), 14)
                        self.assertEqual(len(changes), n)
                        for said, size, width in changes:
                            self.assertLessEqual(measure(said, size, bold=True), width * FULL_LINE, said)
                            self.assertGreaterEqual(size, 9, said)
                        for kpi, boxes in lines.items():
                            for at, (a, said) in enumerate(boxes):
                                for b, other in boxes[at + 1:]:
                                    self.assertFalse(_overlap(a, b), "%s: %r over %r" % (kpi, said, other))

    def test_swot_side_bands_never_break_a_word(self):
        # On a roomy box the four bands stand, each word on one line of its box; on a strip too
        # low for "Internal" and "External" at 9 pt the grid goes without its bands.
        from design.text import FULL_LINE, measure
        for box, banded in (((42, 113, 709, 283), True), ((50, 330, 693, 99), False)):
            with self.subTest(box=box):
                slide = self.deck.draw("swot(['Brand'], ['Cost'], ['Asia'], ['Rivals'], kind='labeled', box=%r)"
                                       % (box,))
                bands = [s for s in slide.shapes[-1].shapes if s.name.startswith("SWOT: band")]
                self.assertEqual(len(bands), 4 if banded else 0)
                for band in bands:
                    run = band.text_frame.paragraphs[0].runs[0]
                    line = (band.height.pt if band.name[-1] in "34" else band.width.pt) - 14.4
                    self.assertGreaterEqual(run.font.size.pt, 9)
                    for word in run.text.split():
                        self.assertLessEqual(measure(word, run.font.size.pt, bold=True), line * FULL_LINE, word)

    def test_words_running_down_or_in_a_centre_stay_whole_or_go(self):
        # The wheel's "SWOT" and a table's side label on a roomy box and on a low strip: each
        # word drawn is on one line of its box at 9 pt or more; a side label that can't be
        # goes.
        from design.text import FULL_LINE, measure
        table = ("table([('Price', ['good']), ('Speed', ['bad'])], ['Us'], side='Label', box=%r)")
        wheel = "swot(['Brand'], ['Cost'], ['Asia'], ['Rivals'], kind='wheel', box=%r)"
        # An oval sets its text in the square inscribed in it, inside its margins.
        inscribed = lambda s: (s.width.pt * 0.7071 - s.text_frame.margin_left.pt - s.text_frame.margin_right.pt)
        steps = repr([("Title %d" % (i + 1), "A short description") for i in range(6)])
        segments = "process(%s, kind='segments', center='Center', box=%%r)" % steps
        hub = "hub(%s, center='Center', box=%%r)" % steps
        ring = "hub(%s, center='Center', kind='ring', box=%%r)" % steps
        for box in ((42, 113, 709, 283), (40, 139, 570, 380), (50, 330, 693, 99)):
            for code, name, room in ((wheel, "SWOT: center", lambda s: s.width.pt * 0.7),
                                     (table, "Table: side", lambda s: s.height.pt - 14.4),
                                     (segments, "Process: center", inscribed), (hub, "Hub: center", inscribed),
                                     (ring, "Hub: center", inscribed)):
                with self.subTest(box=box, code=code.split("(")[0], shape=name):
                    slide = self.deck.draw(code % (box,))
                    found = [s for s in slide.shapes[-1].shapes if s.name == name]
                    if name != "Table: side":
                        self.assertEqual(len(found), 1)
                    for shape in found:
                        if not shape.text_frame.text:
                            continue
                        run = shape.text_frame.paragraphs[0].runs[0]
                        self.assertGreaterEqual(run.font.size.pt, 9)
                        self.assertLessEqual(measure(run.text, run.font.size.pt, bold=True),
                                             room(shape) * FULL_LINE, run.text)

    def test_timelines_set_their_milestones_apart_or_change_shape(self):
        # Every kind at three to eight milestones on a 16:9 content area, a 4:3 one and a low
        # strip: no milestone's text meets another's, none is under 9 pt, no word is wider than
        # its box; a road that can't hold its texts becomes a line.
        items = [{"date": "QX XXXX", "title": "Title %d" % (i + 1), "text": "A short description of this point"}
                 for i in range(8)]
        for box in ((42, 113, 709, 283), (40, 139, 570, 380), (50, 330, 693, 99)):
            for kind in ("line", "alternating", "road", "road-up"):
                for n in (3, 5, 8):
                    with self.subTest(box=box, kind=kind, n=n):
                        slide = self.deck.draw("timeline(%r, kind=%r, box=%r, reached=1)" % (items[:n], kind, box))
                        _assert_blocks_read(self, _text_blocks(slide.shapes[-1]))

    def test_timeline_texts_end_where_their_words_do_in_a_tall_area(self):
        # A line's and an alternating timeline's milestone texts in tall areas (a template's
        # content area running to its foot, a 4:3 one): each text's box, and so a backing drawn
        # to it, is no taller than its lines, standing at the side of the line it belongs to.
        from design.text import text_height
        items = [{"date": "QX XXXX", "title": "Title %d" % (i + 1), "text": "A short description of this point"}
                 for i in range(4)]
        for box in ((56.7, 107.4, 680.3, 289.5), (40, 100, 570, 420)):
            for kind in ("line", "alternating"):
                with self.subTest(box=box, kind=kind):
                    slide = self.deck.draw("timeline(%r, kind=%r, box=%r)" % (items, kind, box))
                    texts = [s for s in slide.shapes[-1].shapes if s.name.endswith(": text")]
                    self.assertEqual(len(texts), 4)
                    for shape in texts:
                        lines = [{"text": p.text, "size": p.runs[0].font.size.pt, "bold": bool(p.runs[0].font.bold),
                                  "space_before": p.space_before.pt if p.space_before is not None else 0}
                                 for p in shape.text_frame.paragraphs if p.runs]
                        tall = text_height(lines, shape.width.pt)
                        self.assertLessEqual(shape.height.pt, tall + 4, shape.name)

    def test_process_arrows_hold_their_titles_whole_or_take_two_rows(self):
        # Chevrons and banners of one to seven steps on a 16:9 content area, a 4:3 one and a
        # narrow one: each title's words fit between its arrow's points (the adjustment times
        # the shorter side in from each end) and inside its margins, at 9 pt or more, and no
        # step's text meets another's; seven that can't share a row take two.
        from design.text import FULL_LINE, measure
        # Also a 330 pt wide area in a theme set in Arial, where seven texts below their arrows
        # would go under 9 pt in one row.
        items = [("Title %d" % (i + 1), "A short description of this point") for i in range(7)]
        arial = Deck(font="Arial")
        for deck, box in ((self.deck, (42, 113, 709, 283)), (self.deck, (40, 139, 570, 380)),
                          (self.deck, (260, 120, 420, 280)), (arial, (327, 110, 330, 280))):
            for kind in ("chevrons", "banners"):
                for n in (1, 4, 7):
                    with self.subTest(box=box, kind=kind, n=n):
                        slide = deck.draw("process(%r, kind=%r, box=%r)" % (items[:n], kind, box))
                        arrows = [s for s in slide.shapes[-1].shapes if s.name.endswith(": arrow")]
                        self.assertEqual(len(arrows), n)
                        for arrow in arrows:
                            w, h = arrow.width.pt, arrow.height.pt
                            points = (1 if arrow.name == "Step 1: arrow" else 2) * arrow.adjustments[0] * min(w, h)
                            frame = arrow.text_frame
                            room = w - points - frame.margin_left.pt - frame.margin_right.pt
                            run = frame.paragraphs[0].runs[0]
                            self.assertGreaterEqual(run.font.size.pt, 9, arrow.name)
                            for word in run.text.split():
                                self.assertLessEqual(measure(word, run.font.size.pt, bold=True), room * FULL_LINE,
                                                     "%s: %s" % (arrow.name, word))
                        _assert_blocks_read(self, [b for b in _text_blocks(slide.shapes[-1])
                                                   if not b[0].endswith((": arrow", ": tile"))])

    def test_process_rows_hold_their_texts_at_9_pt_or_take_two_rows(self):
        # The kinds with a row of steps and their texts below, at one, four and seven steps, on a
        # 16:9 content area, a 4:3 one and the areas beside a template's picture in a theme set
        # in Arial (439 and 330 pt wide), where seven in a row would set their texts under 9 pt:
        # every text block at 9 pt or more, no word wider than its box, no step's text over
        # another's.
        items = [("Title %d" % (i + 1), "A short description of this point") for i in range(7)]
        arial = Deck(font="Arial")
        for deck, box in ((self.deck, (42, 113, 709, 283)), (self.deck, (40, 139, 570, 380)),
                          (arial, (315, 104, 439, 259)), (arial, (327, 110, 330, 280))):
            for kind in ("circles", "line", "stages", "folded", "pins", "threads"):
                for n in (1, 4, 7):
                    with self.subTest(box=box, kind=kind, n=n):
                        slide = deck.draw("process(%r, kind=%r, box=%r)" % (items[:n], kind, box))
                        blocks = [b for b in _text_blocks(slide.shapes[-1]) if b[0].endswith(": text")]
                        self.assertEqual(len(blocks), n)
                        self.assertEqual(sorted(b[0] for b in blocks), sorted("Step %d: text" % (i + 1)
                                                                              for i in range(n)))
                        _assert_blocks_read(self, blocks)

    def test_step_numbers_and_marks_stay_at_9_pt_in_a_small_box(self):
        # The numbers in the banners' tiles, on the pins, in the circles and on the hub ring's
        # dots, set in a small box (a template's strip of 250 x 120 pt): 9 pt or more.
        steps = repr([("Go", "Ship it") for _ in range(3)])
        for code in ("process(%s, kind='banners', box=%%r)" % steps, "process(%s, kind='pins', box=%%r)" % steps,
                     "process(%s, kind='circles', box=%%r)" % steps, "hub(%s, kind='ring', box=%%r)" % steps):
            for box in ((145, 250, 250, 120), (40, 139, 570, 380)):
                with self.subTest(code=code.split(",")[-2], box=box):
                    slide = self.deck.draw(code % (box,))
                    marks = [s for s in slide.shapes[-1].shapes
                             if s.name.endswith((": tile", ": number", ": circle", ": ring")) and s.has_text_frame
                             and s.text_frame.text.strip()]
                    self.assertTrue(marks)
                    for mark in marks:
                        self.assertGreaterEqual(mark.text_frame.paragraphs[0].runs[0].font.size.pt, 9, mark.name)

    def test_matrix_zone_texts_stay_within_the_plot_right_of_its_axis(self):
        # The inner bands are small: a text centred on the first would stand past the y axis,
        # off its band's colour and under the axis label's panel.
        for n in (2, 3, 5):
            with self.subTest(n=n):
                items = ", ".join("('Title %d', 'A short description of this point')" % i for i in range(n))
                slide = self.deck.draw("matrix([%s], kind='zones', y_axis='Label', x_axis='Label', "
                                       "box=(40, 110, 700, 290))" % items)
                shapes = slide.shapes[-1].shapes
                bands = [s for s in shapes if s.name.endswith(": band")]
                texts = [s for s in shapes if s.name.startswith("Zone ") and s.name.endswith(": text")]
                self.assertEqual(len(texts), n)
                axis = min(b.left for b in bands)
                bottom = max(b.top + b.height for b in bands)
                for t in texts:
                    self.assertGreaterEqual(t.left, axis, t.name)
                    self.assertLessEqual(t.top + t.height, bottom, t.name)

    def test_matrix_zones_keep_their_words_apart_in_a_short_plot(self):
        # Bands on a short plot set their texts along the diagonal over each other: there the
        # words stand in a column beside the bands, each by a key of its band's tone.
        from design import tags
        for n, box, column in ((5, (40, 110, 700, 200), True), (4, (40, 110, 430, 180), True),
                               (3, (40, 110, 700, 290), False), (5, (40, 110, 700, 400), False)):
            with self.subTest(n=n, box=box):
                items = ", ".join("('Title %d', 'A short description of this point')" % i for i in range(n))
                slide = self.deck.new_slide()
                before = [s.shape_id for s in slide.shapes]
                exec("matrix([%s], kind='zones', y_axis='Label', x_axis='Label', box=%r)" % (items, box),
                     dict(self.deck.scope, slide=slide, prs=self.deck.prs))
                found = tags.misfits(slide, before)
                tags._finish_tags(slide)
                self.assertEqual([f for f in found if "over the words of" in f], [])
                shapes = slide.shapes[-1].shapes
                keys = [s for s in shapes if s.name.endswith(": key")]
                self.assertEqual(len(keys), n if column else 0)
                texts = [s for s in shapes if s.name.endswith(": text")]
                self.assertEqual(len(texts), n)
                for t in texts:
                    self.assertGreaterEqual(t.text_frame.paragraphs[0].runs[0].font.size.pt, 9, t.name)

    def test_matrix_grid_takes_four_or_nine(self):
        for n in (4, 9):
            self.deck.draw("matrix(%s)" % _titles(n))

    def test_wrong_inputs_are_refused_with_what_they_take(self):
        for code, message in MESSAGES:
            with self.subTest(code):
                with self.assertRaises(ValueError) as caught:
                    self.deck.draw(code)
                self.assertEqual(str(caught.exception), message)

    def test_items_that_are_not_a_list_name_the_component(self):
        with self.assertRaises(ValueError) as caught:
            self.deck.draw("process('Plan')")
        self.assertEqual(str(caught.exception),
                         'process takes a list of items, each a dict with keys "title", "subtitle", "text", "icon"')

    def test_marks(self):
        slide = self.deck.draw("tick = add_check((50, 50), 20, True)\nscore = add_score((0, 100, 200, 30), 3.6)")
        names = [s.name for s in slide.shapes]
        self.assertIn("Check: yes", names)
        score = corvella.shape("Score: 3.6 of 5")
        fills = [s.element.find(qn("p:spPr")).find(qn("a:solidFill"))[0].get("val") for s in score.shapes]
        self.assertEqual(fills.count("accent1"), 4)

    def test_a_components_parts_are_named_by_item_and_part(self):
        self.deck.draw("kpis([('4.2m', 'Revenue', '+12%'), ('38%', 'Margin', '-2 pt')])")
        change = corvella.shape("KPI 2: change")
        self.assertEqual(change.text_frame.text, "\u25bc -2 pt")

    def test_the_call_records_plain_inputs_with_items_expanded(self):
        slide = self.deck.draw("process(['Plan', ('Do', 'Now')], emphasis=1, box=(40, 100, 600, 200))")
        call = call_tag(slide, top_groups(slide)[0])
        self.assertEqual(call["inputs"], {"items": [{"title": "Plan"}, {"title": "Do", "text": "Now"}], "emphasis": 1})
        self.assertEqual(call["box"], [40.0, 100.0, 600.0, 200.0])
        self.assertEqual(call["module"], "components.process")

    def test_a_call_with_inputs_that_are_not_plain_data_is_not_recorded(self):
        slide = self.deck.draw("import datetime\nagenda([('A', datetime.date(2025, 1, 1))])")
        self.assertIsNone(call_tag(slide, top_groups(slide)[0]))

    def test_each_component_carries_its_page(self):
        import components
        for name in components.__all__:
            with self.subTest(name):
                page = getattr(components, name).__doc__
                self.assertIn(name + "(", page)


if __name__ == "__main__":
    unittest.main()
