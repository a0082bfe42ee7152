"""The design package on real decks: roles, text measured with real font files, the style file,
boxes, shapes, icons, SVG drawings and item messages."""

import io
import json
import os
import shutil
import tempfile
import unittest
from unittest import mock

import corvella
import decks
import runner
from pptx import Presentation
from pptx.oxml.ns import qn

import design
from design import boxes, colors, style, svg, text
from design import (Box, add_arc, add_box, add_curve, add_icon, add_line, add_path, add_polygon,
                    add_svg, add_text, check_count, check_index, check_kind, content_box,
                    describe_style, group, ramp, read_items, rgb, text_on)

FONT_FOLDER = "/usr/share/fonts/truetype/crosextra"
CARLITO = os.path.join(FONT_FOLDER, "Carlito-Regular.ttf")
CARLITO_BOLD = os.path.join(FONT_FOLDER, "Carlito-Bold.ttf")
FONTS = {"carlito": [[CARLITO, 0], [CARLITO_BOLD, 0]]}


def dark(prs):
    """The deck with its colour map turned round: dark background, light text."""
    clr_map = prs.slide_masters[0].element.find(qn("p:clrMap"))
    for key, value in (("bg1", "dk1"), ("tx1", "lt1"), ("bg2", "dk2"), ("tx2", "lt2")):
        clr_map.set(key, value)
    return prs


def set_slot(prs, slot, value):
    theme = prs.slide_masters[0].part.part_related_by(
        "http://schemas.openxmlformats.org/officeDocument/2006/relationships/theme").element
    theme.find(".//" + qn("a:clrScheme")).find(qn("a:" + slot))[0].set("val", value)


class Drawing(unittest.TestCase):
    """A new slide of the sample deck bound as the call's slide; what the helpers record is kept
    in self.notes."""

    deck = decks.SAMPLE
    layout = 1

    def setUp(self):
        self.prs = Presentation(self.deck)
        self.bind(self.prs)
        style.reset()
        boxes._first_box = None
        style._look_asked = False
        self.recorded = []
        patcher = mock.patch("design.shapes._record",
                             lambda shape, key, spec, index=None: self.recorded.append(
                                 (shape, key, colors.spec_of(spec), index)))
        patcher.start()
        self.addCleanup(patcher.stop)
        del svg._TOLD[:]

    def bind(self, prs, slide=None, fonts=None, workspace=None):
        if slide is None:
            slide = prs.slides.add_slide(prs.slide_layouts[self.layout])
        self.slide = slide
        corvella._bind(prs, slide, runner.ROLES, runner.COLORS, workspace)
        corvella._fonts = fonts
        corvella._outlines = {}
        corvella._styles = None
        corvella._styles_stamp = None

    @property
    def notes(self):
        """What the helpers recorded, by the shapes' names as they are now."""
        return [(shape.name, key, spec, index) for shape, key, spec, index in self.recorded]

    def prst(self, shape):
        return shape.element.find(qn("p:spPr")).find(qn("a:prstGeom")).get("prst")


class Roles(Drawing):
    def test_roles_on_a_light_and_a_dark_template(self):
        cases = [
            ("light", "primary", "#4472C4"), ("light", "text", "#000000"),
            ("light", "background", "#FFFFFF"), ("light", "muted", "#666666"),
            ("light", "surface", "#F2F2F2"), ("light", "line", "#BFBFBF"),
            ("light", "on-primary", "#FFFFFF"), ("light", "Accent 2, lighter 40%", "#F4B183"),
            ("dark", "text", "#FFFFFF"), ("dark", "background", "#000000"),
            # Towards the background is darker on a dark slide: muted is darker than the text.
            ("dark", "muted", "#999999"), ("dark", "surface", "#0D0D0D"),
            ("dark", "line", "#404040"), ("dark", "on-surface", "#FFFFFF"),
        ]
        for which, name, expected in cases:
            with self.subTest(which=which, name=name):
                prs = Presentation(self.deck)
                self.bind(dark(prs) if which == "dark" else prs)
                self.assertEqual(rgb(name), expected)

    def test_variants_follow_the_background(self):
        light_tint = rgb("primary-tint")
        self.bind(dark(Presentation(self.deck)))
        dark_tint = rgb("primary-tint")
        lum = lambda hex_text: colors.luminance(colors.triple(hex_text))
        self.assertGreater(lum(light_tint), lum("#4472C4"))
        self.assertLess(lum(dark_tint), lum("#4472C4"))

    def test_a_too_light_accent_becomes_a_tone_that_reads_and_says_so(self):
        set_slot(self.prs, "accent1", "FFE699")
        base, step, _ = colors.resolve("primary")
        self.assertEqual(base, "accent 1")
        self.assertGreaterEqual(colors.contrast("primary", "background"), 3.0)
        self.assertLess(step[0], 1.0)
        [sentence] = [s for s in colors.color_choices() if s.startswith("primary")]
        self.assertRegex(sentence, r"^primary is Accent 1, darker \d+% \(a tone of it that reads\): "
                                   r"Accent 1 \(#FFE699\) is too light to read on the background$")
        # A style file that sets primary turns the check off.
        colors.set_role("primary", "Accent 1", None)
        self.assertEqual(rgb("primary"), "#FFE699")
        self.assertEqual([s for s in colors.color_choices() if s.startswith("primary")], [])

    def test_primary_takes_the_titles_colour_when_that_reads(self):
        set_slot(self.prs, "accent1", "FFE699")
        title_fill = self.prs.slide_masters[0].element.find("/".join(qn(t) for t in (
            "p:txStyles", "p:titleStyle", "a:lvl1pPr", "a:defRPr", "a:solidFill")))
        title_fill[0].getparent().replace(title_fill[0], title_fill.makeelement(qn("a:srgbClr"), {"val": "1F6F43"}))
        self.bind(self.prs)
        self.assertEqual(colors.resolve("primary")[:2], ("#1F6F43", (1.0, 0.0, 1.0)))
        self.assertIn("primary is #1F6F43 (the titles' color): Accent 1 (#FFE699) is too light",
                      colors.color_choices()[0])

    def test_neutral_roles_reach_their_contrast_over_a_background_picture(self):
        layout = self.prs.slide_layouts[self.layout]
        layout.shapes.add_picture(io.BytesIO(decks.png(64, 36, (128, 128, 128))), 0, 0,
                                  self.prs.slide_width, self.prs.slide_height)
        self.bind(self.prs)
        over = {name: colors.contrast(name, "#808080") for name in ("muted", "subtle", "line")}
        self.assertGreaterEqual(over["muted"], 4.5)
        self.assertGreaterEqual(over["subtle"], 3.0)
        self.assertGreaterEqual(over["line"], 1.6)
        self.assertNotEqual(rgb("muted"), "#666666")

    def test_text_roles_read_on_a_background_picture_as_a_shape_or_as_the_masters_background(self):
        blob = decks.png(64, 36, (0x36, 0x67, 0xAB))  # a mid blue black text reads poorly on
        for placed in ("picture shape", "master background"):
            with self.subTest(placed):
                self.prs = Presentation(self.deck)
                if placed == "picture shape":
                    self.prs.slide_layouts[self.layout].shapes.add_picture(
                        io.BytesIO(blob), 0, 0, self.prs.slide_width, self.prs.slide_height)
                else:
                    master = self.prs.slide_masters[0]
                    # The picture's part comes in by a picture shape, which then goes.
                    pic = master.shapes.add_picture(io.BytesIO(blob), 0, 0, 12700, 12700).element
                    rel = pic.find(".//" + qn("a:blip")).get(qn("r:embed"))
                    pic.getparent().remove(pic)
                    c_sld = master.element.find(qn("p:cSld"))
                    for old in c_sld.findall(qn("p:bg")):
                        c_sld.remove(old)
                    background = c_sld.makeelement(qn("p:bg"), {})
                    props = background.makeelement(qn("p:bgPr"), {})
                    fill = props.makeelement(qn("a:blipFill"), {})
                    fill.append(fill.makeelement(qn("a:blip"), {qn("r:embed"): rel}))
                    fill.append(fill.makeelement(qn("a:stretch"), {}))
                    props.append(fill)
                    props.append(props.makeelement(qn("a:effectLst"), {}))
                    background.append(props)
                    c_sld.insert(0, background)
                colors._backdrops.clear()
                colors._grounds.clear()
                self.bind(self.prs)
                for name, least in (("text", 4.5), ("muted", 4.5), ("positive", 4.5),
                                    ("negative", 4.5), ("primary", 3.0)):
                    self.assertGreaterEqual(colors.contrast(name, "#3667AB"), least, name)

    def test_text_roles_read_on_a_gradient_the_master_lays_under_a_haze(self):
        # A yellow to orange gradient under the whole slide, and over it rays 4 % opaque.
        self.prs = Presentation(self.deck)
        master = self.prs.slide_masters[0]
        tree = master.shapes._spTree
        for at, (fill, alpha) in enumerate((("gradient", None), ("ffffa6", 4000))):
            shape = master.shapes.add_shape(1, 0, 0, self.prs.slide_width, self.prs.slide_height)
            props = shape.element.find(qn("p:spPr"))
            for old in props.findall(qn("a:solidFill")) + props.findall(qn("a:gradFill")):
                props.remove(old)
            if fill == "gradient":
                made = props.makeelement(qn("a:gradFill"), {})
                stops = made.makeelement(qn("a:gsLst"), {})
                for pos, value in (("0", "FFFF00"), ("100000", "FF8000")):
                    stop = stops.makeelement(qn("a:gs"), {"pos": pos})
                    stop.append(stop.makeelement(qn("a:srgbClr"), {"val": value}))
                    stops.append(stop)
                made.append(stops)
            else:
                made = props.makeelement(qn("a:solidFill"), {})
                color = made.makeelement(qn("a:srgbClr"), {"val": fill})
                color.append(color.makeelement(qn("a:alpha"), {"val": str(alpha)}))
                made.append(color)
            props.insert(2, made)
            # Behind the master's placeholders, the haze over the gradient.
            tree.remove(shape.element)
            tree.insert(2 + at, shape.element)
        colors._backdrops.clear()
        colors._grounds.clear()
        self.bind(self.prs)
        for name, least in (("text", 4.5), ("muted", 4.5), ("positive", 4.5), ("negative", 4.5),
                            ("primary", 3.0)):
            for stop in ("#FFFF00", "#FF8000"):
                self.assertGreaterEqual(colors.contrast(name, stop), least, (name, stop))

    def test_a_text_no_colour_reads_on_over_a_picture_gets_a_backing_in_its_group(self):
        # Black on the left half of the slide, white on the right.
        self.prs.slide_layouts[self.layout].shapes.add_picture(
            io.BytesIO(decks.png(64, 36, (0, 0, 0), right=(255, 255, 255))), 0, 0,
            self.prs.slide_width, self.prs.slide_height)
        colors._backdrops.clear()
        colors._grounds.clear()
        self.bind(self.prs)
        middle = self.prs.slide_width / 12700.0 / 2
        text_rgb = colors.rgb_of("text")
        # A panel the text reads on, and one of the accent it reaches only 4.45:1 on.
        add_box((40, 300, 60, 60), fill="background")
        add_box((140, 300, 60, 60), fill="primary")
        self.assertLess(colors.contrast_of(text_rgb, colors.rgb_of("primary")), 4.5)
        style.STYLE["radius"] = 8  # a look of rounded corners
        cases = [
            ("straddling both halves", (middle - 100, 120, 200, 40), True),
            ("on the half it reads on", None, False),
            ("on a panel drawn before it", (45, 310, 50, 40), False),
            ("on a panel it doesn't read on", (145, 310, 50, 40), True),
        ]
        for what, box, backed in cases:
            with self.subTest(what):
                if box is None:
                    reading_half = 0 if colors.contrast_of(text_rgb, (0, 0, 0)) > 4.5 else middle
                    box = (reading_half + 20, 120, middle - 40, 40)
                drawn = add_text(box, "Late rollout in five countries", size=10, name="Words")
                below = drawn.element.getprevious()
                has_backing = below is not None and \
                    below.find(".//" + qn("p:cNvPr")).get("name") == "Words: backing"
                self.assertEqual(has_backing, backed)
                grouped = group([drawn], name="Group of " + what)
                self.assertEqual(len(grouped.shapes), 2 if backed else 1)
                if not backed:
                    continue
                backing = grouped.shapes[0]
                self.assertEqual(backing.name, "Words: backing")
                self.assertEqual(Box.of(backing), Box.of(grouped.shapes[1]))
                self.assertEqual(self.prst(backing), "roundRect")
                fill = backing.element.find(qn("p:spPr")).find(qn("a:solidFill"))
                opacity = colors._opacity(fill)
                # What the backing lies over: the picture's two halves, or the panel.
                cells = [colors.rgb_of("primary")] if "panel" in what else [(0, 0, 0), (255, 255, 255)]
                for cell in cells:
                    shown = tuple(p * opacity + c * (1 - opacity)
                                  for p, c in zip(colors._fill_color(fill), cell))
                    self.assertGreaterEqual(colors.contrast_of(text_rgb, shown), 4.5, cell)
                self.assertLess(opacity, 1.0)

    def test_a_gradient_with_an_unread_stop_shows_the_colours_of_the_stops_read(self):
        # A gradient of the master whose stops at one position are of a colour it reads and of
        # one it doesn't (a preset colour), in either order: the shape shows the stops read and
        # the colours between them.
        for unread_first in (True, False):
            with self.subTest(unread_first=unread_first):
                self.prs = Presentation(self.deck)
                master = self.prs.slide_masters[0]
                shape = master.shapes.add_shape(1, 0, 0, self.prs.slide_width, self.prs.slide_height)
                props = shape.element.find(qn("p:spPr"))
                for old in props.findall(qn("a:solidFill")) + props.findall(qn("a:noFill")):
                    props.remove(old)
                made = props.makeelement(qn("a:gradFill"), {})
                stops = made.makeelement(qn("a:gsLst"), {})
                middle = [("50000", "a:prstClr", "black"), ("50000", "a:srgbClr", "808080")]
                if not unread_first:
                    middle.reverse()
                for pos, tag, value in [("0", "a:srgbClr", "000000")] + middle + [
                        ("100000", "a:srgbClr", "FFFFFF")]:
                    stop = stops.makeelement(qn("a:gs"), {"pos": pos})
                    stop.append(stop.makeelement(qn(tag), {"val": value}))
                    stops.append(stop)
                made.append(stops)
                props.insert(2, made)
                shown = colors._shape_colors(shape.element)
                self.assertEqual(len(shown), 1 + 2 * colors._GRADIENT_STEPS)
                self.assertEqual((shown[0], shown[colors._GRADIENT_STEPS], shown[-1]),
                                 ((0, 0, 0), (128, 128, 128), (255, 255, 255)))

    def test_a_text_over_an_opaque_master_shape_gets_a_backing_and_one_beside_it_none(self):
        # A dark band of the master down the slide's left third, of its own fill and of its
        # style's; the background white.
        for how in ("own fill", "style fill"):
            with self.subTest(how):
                self.prs = Presentation(self.deck)
                master = self.prs.slide_masters[0]
                band = master.shapes.add_shape(1, 0, 0, self.prs.slide_width // 3,
                                               self.prs.slide_height)
                props = band.element.find(qn("p:spPr"))
                for old in props.findall(qn("a:solidFill")) + props.findall(qn("a:noFill")):
                    props.remove(old)
                if how == "own fill":
                    fill = props.makeelement(qn("a:solidFill"), {})
                    fill.append(fill.makeelement(qn("a:srgbClr"), {"val": "1A1A1A"}))
                    props.insert(2, fill)
                else:
                    for old in band.element.findall(qn("p:style")):
                        band.element.remove(old)
                    shape_style = band.element.makeelement(qn("p:style"), {})
                    for tag in ("a:lnRef", "a:fillRef", "a:effectRef"):
                        ref = shape_style.makeelement(qn(tag), {"idx": "1"})
                        ref.append(ref.makeelement(qn("a:srgbClr"), {"val": "1A1A1A"}))
                        shape_style.append(ref)
                    band.element.append(shape_style)
                colors._backdrops.clear()
                colors._grounds.clear()
                self.bind(self.prs)
                third = self.prs.slide_width / 12700.0 / 3
                text_rgb = colors.rgb_of("text")
                self.assertLess(colors.contrast_of(text_rgb, (0x1A, 0x1A, 0x1A)), 4.5)
                for what, box, backed in (("over the band", (20, 300, third - 40, 40), True),
                                          ("beside it", (third + 20, 300, third, 40), False)):
                    drawn = add_text(box, "Change +4% vs last year", size=10, name=what)
                    below = drawn.element.getprevious()
                    has_backing = below is not None and below.find(".//" + qn("p:cNvPr")).get(
                        "name") == what + ": backing"
                    self.assertEqual(has_backing, backed, what)
                    if backed:
                        fill = below.find(qn("p:spPr")).find(qn("a:solidFill"))
                        opacity = colors._opacity(fill)
                        shown = tuple(p * opacity + c * (1 - opacity) for p, c in
                                      zip(colors._fill_color(fill), (0x1A, 0x1A, 0x1A)))
                        self.assertGreaterEqual(colors.contrast_of(text_rgb, shown), 4.5)

    def test_a_text_over_a_triangle_of_the_master_reads_on_what_the_triangle_leaves_too(self):
        # A dark rectangle down the slide's left third and over it a white triangle in the same
        # frame: the text's box is where the triangle may leave the dark band showing.
        self.prs = Presentation(self.deck)
        master = self.prs.slide_masters[0]
        for value, outline in (("1A1A1A", "rect"), ("FFFFFF", "triangle")):
            shape = master.shapes.add_shape(1, 0, 0, self.prs.slide_width // 3, self.prs.slide_height)
            props = shape.element.find(qn("p:spPr"))
            for old in props.findall(qn("a:solidFill")) + props.findall(qn("a:noFill")):
                props.remove(old)
            props.find(qn("a:prstGeom")).set("prst", outline)
            fill = props.makeelement(qn("a:solidFill"), {})
            fill.append(fill.makeelement(qn("a:srgbClr"), {"val": value}))
            props.insert(2, fill)
        colors._backdrops.clear()
        colors._grounds.clear()
        self.bind(self.prs)
        third = self.prs.slide_width / 12700.0 / 3
        drawn = add_text((20, 300, third - 40, 40), "Change +4% vs last year", size=10, name="Words")
        below = drawn.element.getprevious()
        self.assertIsNotNone(below)
        self.assertEqual(below.find(".//" + qn("p:cNvPr")).get("name"), "Words: backing")

    def master_rect(self, box, value):
        """A rectangle of the master at the box (points), of one colour."""
        master = self.prs.slide_masters[0]
        left, top, width, height = (int(v * 12700) for v in box)
        shape = master.shapes.add_shape(1, left, top, width, height)
        props = shape.element.find(qn("p:spPr"))
        for old in props.findall(qn("a:solidFill")) + props.findall(qn("a:noFill")):
            props.remove(old)
        fill = props.makeelement(qn("a:solidFill"), {})
        fill.append(fill.makeelement(qn("a:srgbClr"), {"val": value}))
        props.insert(2, fill)
        colors._backdrops.clear()
        colors._grounds.clear()
        colors._layers.clear()

    def test_a_wide_text_whose_first_words_lie_over_the_tip_of_a_dark_master_shape_gets_a_backing(self):
        # A line of text 640 pt wide whose lower left corner (30 by 12 pt: two of the points read
        # across its box) lies over a dark shape of the master: a flat colour is exact, however
        # little of the box it takes; over white alone the text needs nothing.
        self.prs = Presentation(self.deck)
        box = (100, 120, 640, 24)
        for what, tip, backed in (("white under it", None, False),
                                  ("a dark tip under its first words", (0, 132, 130, 40), True)):
            with self.subTest(what):
                self.prs = Presentation(self.deck)
                if tip is not None:
                    self.master_rect(tip, "5A0060")
                self.bind(self.prs)
                drawn = add_text(box, "A short description of this point", size=10, name="Words")
                below = drawn.element.getprevious()
                has_backing = below is not None and below.find(".//" + qn("p:cNvPr")).get(
                    "name") == "Words: backing"
                self.assertEqual(has_backing, backed)

    def test_small_text_is_asked_more_than_its_ratio_for_its_thin_strokes(self):
        # A grey 5:1 on the yellow ground the master lays (#4D4D4D on #F2C02C): as it is at
        # 12 pt and over, toned darker below, by more the smaller the text.
        cases = [(14, False), (12, False), (9, True), (7, True)]
        toned = {}
        for size, changed in cases:
            with self.subTest(size=size):
                self.prs = Presentation(self.deck)
                self.master_rect((0, 0, self.prs.slide_width / 12700.0, self.prs.slide_height / 12700.0),
                                 "F2C02C")
                self.bind(self.prs)
                self.assertAlmostEqual(colors.contrast("#4D4D4D", "#F2C02C"), 5.0, delta=0.05)
                drawn = add_text((100, 120, 200, 40), "A short description", size=size,
                                 text_color="#4D4D4D", name="Words")
                # A tone of its own colour reads: no panel goes under it.
                below = drawn.element.getprevious()
                self.assertFalse(below is not None and below.find(".//" + qn("p:cNvPr")) is not None and
                                 below.find(".//" + qn("p:cNvPr")).get("name") == "Words: backing")
                # The text's colour as the helpers last recorded it for the shape.
                spec = [spec for name, key, spec, _ in self.notes if name == "Words" and key == "text"][-1]
                shown = colors.rgb_of(spec)
                self.assertEqual(shown != (0x4D, 0x4D, 0x4D), changed, spec)
                toned[size] = colors.contrast_of(shown, (0xF2, 0xC0, 0x2C))
        self.assertGreater(toned[7], toned[9])
        self.assertGreaterEqual(toned[9], 4.5 * 1.3)
        self.assertGreaterEqual(toned[7], 4.5 * 1.5)

    def test_a_small_date_reads_at_the_ratio_of_normal_text_a_large_one_at_three(self):
        from components import timeline
        # An accent that reads on white at 3:1, not 4.5:1.
        set_slot(self.prs, "accent1", "1F8FFF")
        colors._themes.clear()
        self.bind(self.prs, self.slide)
        self.assertLess(colors.contrast("primary", "#FFFFFF"), 4.5)
        for width, large in ((640, True), (300, False)):
            with self.subTest(width=width):
                items = [("Q%d 2025" % (i % 4 + 1), "Step %d" % i) for i in range(8)]
                drawn = timeline(items, box=(20, 100, width, 200))
                dates = [shape for shape in drawn.shapes if shape.name.endswith(": date")]
                self.assertEqual(len(dates), 8)
                for date in dates:
                    run = date.text_frame.paragraphs[0].runs[0]
                    self.assertEqual(colors.is_large(run.font.size.pt, True), large)
                    shown = colors._fill_color(run._r.find(qn("a:rPr")).find(qn("a:solidFill")))
                    self.assertGreaterEqual(colors.contrast_of(shown, (255, 255, 255)),
                                            3.0 if large else 4.5, date.name)

    def test_a_kpis_change_and_icon_read_on_its_own_panel(self):
        from components import kpis
        items = [("4.2m", "Revenue", "+12%", "", "rocket"), ("38%", "Margin", "-2 pt", "", "target"),
                 ("7", "Sites", "+1", "", "rocket"), ("12", "Teams", "+2", "", "rocket")]
        # An accent 1 toned to read on white at 3:1, and the panel its light tint.
        set_slot(self.prs, "accent1", "5B9BD5")
        colors._themes.clear()
        self.bind(self.prs, self.slide)
        corvella._outlines = {"grid": 256, "icons": {name: {"regular": ["M0 0 L256 256 L0 256 Z"]}
                                                     for name in ("rocket", "target")}}
        drawn = kpis([dict(zip(("value", "label", "change", "text", "icon"), item)) for item in items],
                     emphasis=1, box=(40, 100, 300, 110))
        shapes = {shape.name: shape for shape in drawn.shapes}

        def shown(element):
            return colors._fill_color(next(element.iter(qn("a:solidFill"))))
        panel = shown(shapes["KPI 2: panel"].element.find(qn("p:spPr")))
        change = shapes["KPI 2: change"]
        size = change.text_frame.paragraphs[0].runs[0].font.size.pt
        self.assertGreaterEqual(colors.contrast_of(shown(change.element.find(qn("p:txBody"))), panel),
                                3.0 if colors.is_large(size, True) else 4.5)
        icon = [shape for shape in drawn.shapes if shape.name.startswith("Icon: target")][0]
        self.assertGreaterEqual(colors.contrast_of(shown(icon.element.find(qn("p:spPr"))), panel), 3.0)

    def test_modifiers(self):
        cases = [
            ("primary, 40% transparent", ("accent 1", (1.0, 0.0, 1.0), 0.6)),
            ("Accent 2, lighter 150%", ("accent 2", (0.0, 1.0, 1.0), 1.0)),
            ("#1a2b3c, darker 25%, 50% saturation", ("#1A2B3C", (0.75, 0.0, 0.5), 1.0)),
            ("text 1", ("text 1", (1.0, 0.0, 1.0), 1.0)),
        ]
        for name, expected in cases:
            with self.subTest(name):
                base, step, opacity = colors.resolve(name)
                self.assertEqual(base, expected[0])
                for got, want in zip(step + (opacity,), expected[1] + (expected[2],)):
                    self.assertAlmostEqual(got, want)

    def test_refused_names(self):
        cases = [
            ("blue", "unknown color 'blue': use a role (primary, secondary, tertiary, text, "
                     "background, muted, subtle, surface, surface-strong, line, positive, negative, "
                     "warning, on-<color>, <role>-tint/-soft/-strong), a theme color such as "
                     "'Accent 2, lighter 40%', '#RRGGBB' or 'none'"),
            ("primary, brighter", "unknown color modifier 'brighter' in 'primary, brighter': use "
                                  "'lighter 30%', 'darker 25%', '40% transparent' or '60% saturation'"),
        ]
        for name, message in cases:
            with self.subTest(name):
                with self.assertRaises(ValueError) as raised:
                    colors.resolve(name)
                self.assertEqual(str(raised.exception), message)

    def test_ramp(self):
        self.assertEqual(ramp(1), ["primary"])
        four = ramp(4)
        self.assertEqual((four[0], four[-1]), ("primary, lighter 60%, 45% saturation", "primary"))

    def test_text_on_reads_at_the_ratio_of_its_size(self):
        # (accent 1, text 1, size, bold, what text on the accent is): an accent white reaches
        # only 4.03:1 on holds small text in Text 1 and large text in white; on a mid grey that
        # neither a dark grey text nor white reaches 4.5:1 on, the text darkens until it does.
        cases = [
            ("4F81BD", None, None, False, "text"),
            ("4F81BD", None, 12, True, "text"),
            ("4F81BD", None, 14, True, "background"),
            ("4F81BD", None, 18, False, "background"),
            ("2F5597", None, 10, False, "background"),
            ("808080", "595959", 10, False, "text, darker"),
        ]
        for accent, dark, size, bold, expected in cases:
            with self.subTest(accent=accent, size=size, bold=bold):
                prs = Presentation(self.deck)
                set_slot(prs, "accent1", accent)
                if dark:
                    set_slot(prs, "dk1", dark)
                self.bind(prs)
                chosen = text_on("primary", size, bold) if size else text_on("primary")
                self.assertTrue(str(chosen).startswith(expected), chosen)
                need = 3.0 if size and colors.is_large(size, bold) else 4.5
                self.assertGreaterEqual(colors.contrast(chosen, "primary"), need)
                # Drawn at a paragraph's size, the text is chosen again at that size.
                shape = add_box((0, 0, 200, 60), "Go", fill="primary", text_color=text_on("primary"),
                                size=size or 12, bold=bold)
                run = shape.element.find(".//" + qn("a:rPr"))
                drawn = colors._fill_color(run.find(qn("a:solidFill")))
                self.assertEqual(drawn, colors.rgb_of(chosen))

    def test_a_text_on_a_panel_it_reaches_too_little_on_takes_a_tone_of_its_colour(self):
        # A primary subtitle on a white card of the slide (4.03:1 for Accent 1 #4F81BD): the
        # subtitle darkens until it reads, keeping its hue; the text beside it keeps its colour.
        set_slot(self.prs, "accent1", "4F81BD")
        self.bind(self.prs)
        add_box((40, 100, 200, 120), fill="background")
        text = add_text((50, 110, 180, 100), [{"text": "Subtitle", "size": 11, "bold": True, "color": "primary"},
                                              {"text": "A short description", "size": 11}], name="Words")
        self.assertNotEqual(text.element.getprevious().find(".//" + qn("p:cNvPr")).get("name"), "Words: backing")
        runs = [r.find(qn("a:solidFill")) for r in text.element.iter(qn("a:rPr"))]
        subtitle, body = (colors._fill_color(fill) for fill in runs)
        self.assertGreaterEqual(colors.contrast_of(subtitle, (255, 255, 255)), 4.5)
        self.assertLess(colors.luminance(subtitle), colors.luminance(colors.triple("4F81BD")))
        self.assertAlmostEqual(colors.hls(subtitle)[0], colors.hls(colors.triple("4F81BD"))[0], delta=3)
        self.assertEqual(runs[0][0].get("val"), "accent1")
        self.assertEqual(body, colors.rgb_of("text"))

    def test_text_on_remembers_its_fill(self):
        chosen = text_on("surface")
        self.assertEqual((chosen, chosen.fill, colors.spec_of(chosen)), ("text", "surface", "on:surface"))

    def test_status_colours_read_as_text(self):
        for name in ("positive", "negative", "warning"):
            with self.subTest(name):
                self.assertGreaterEqual(colors.contrast(name, "background"), 4.5)


class Text(Drawing):
    def setUp(self):
        super().setUp()
        self.bind(self.prs, self.slide, fonts=FONTS)
        from PIL import ImageFont
        self.face = ImageFont.truetype(CARLITO, 1000)

    def width(self, words, size):
        return self.face.getlength(words) / 1000 * size

    def test_measure_uses_the_theme_fonts_own_files(self):
        # The sample's theme says Calibri; its metric-compatible face stands for it here.
        self.assertEqual(text.theme_fonts(), {"heading": "Calibri Light", "body": "Calibri"})
        self.assertAlmostEqual(text.measure("Quarterly review", size=18), self.width("Quarterly review", 18))
        self.assertGreater(text.measure("Quarterly", size=18, bold=True), text.measure("Quarterly", size=18))
        # A family the index doesn't have (a cloud font) is measured as average letters.
        self.assertEqual(text.measure("abcd", size=10, font="Cloud Sans"), 20.0)
        # An index without the Office faces (the Windows folders on Linux): their free stand-ins.
        self.bind(self.prs, self.slide, fonts={})
        self.assertAlmostEqual(text.measure("Quarterly review", size=18), self.width("Quarterly review", 18))
        self.assertEqual(text.measure("abcd", size=10, font="Cloud Sans"), 20.0)

    def test_wrap_and_fits(self):
        words = "Revenue grew in every region this quarter"
        width = self.width("Revenue grew in every", 14) / 0.98 + 0.5
        self.assertEqual(text.wrap(words, width, 14), ["Revenue grew in every", "region this quarter"])
        self.assertTrue(text.fits(words, width, 2 * 14 * 1.2, 14))
        self.assertFalse(text.fits(words, width, 2 * 14 * 1.2 - 1, 14))
        # A word wider than the line stays whole, and then the text doesn't fit.
        self.assertEqual(text.wrap("a Supercalifragilistic b", 30, 14), ["a", "Supercalifragilistic", "b"])
        self.assertFalse(text.fits("Supercalifragilistic", 30, 200, 14))

    def test_text_size(self):
        cases = [
            # (texts, width, height, smallest, expected)
            (["Net promoter score"], 400, 40, 9, 24.0),
            (["Net promoter score", "Churn"], 90, 200, 9, None),
            (["Incomprehensibilities"], 40, 400, 9, 6.0),
            (["", ""], 100, 100, 9, 24.0),
        ]
        for texts, width, height, smallest, expected in cases:
            with self.subTest(texts=texts, width=width):
                size = text.text_size(texts, width, height, smallest=smallest)
                if expected is not None:
                    self.assertEqual(size, expected)
                self.assertTrue(all(text.fits(t, width, height, size) for t in texts if t) or size <= smallest)
        # The long word goes below the smallest size only as far as it has to, not below 6.
        size = text.text_size(["Incomprehensibilities"], 60, 400, smallest=9)
        self.assertLess(size, 9)
        self.assertGreater(size, 6)
        self.assertLessEqual(self.width("Incomprehensibilities", size), 60 * 0.98)
        self.assertGreater(self.width("Incomprehensibilities", size + 0.5), 60 * 0.98)

    def test_heights_and_blocks(self):
        self.assertAlmostEqual(text.text_height("one two", 1000, 10), 12.0)
        paragraphs = [{"text": "Title", "size": 20, "bold": True},
                      {"text": "point", "size": 10, "space_before": 5, "bullet": True}]
        self.assertAlmostEqual(text.text_height(paragraphs, 300), 24 + 5 + 12)
        size = text.paragraphs_size(lambda s: [{"text": "A fairly long sentence to fit", "size": s}], 100, 60)
        self.assertLessEqual(text.text_height([{"text": "A fairly long sentence to fit", "size": size}], 100), 60)
        paragraphs_of, tallest = text.item_texts(
            [{"title": "Plan", "subtitle": "Q1", "text": "Agree the goals"}, {"title": "Build", "text": ""}],
            200, 200)
        first = paragraphs_of(0)
        self.assertEqual([p["text"] for p in first], ["Plan", "Q1", "Agree the goals"])
        self.assertEqual([p["color"] for p in first], ["text", "primary", "text"])
        self.assertEqual([p.get("space_before", 0) for p in first], [0, 3, 5])
        self.assertEqual([p["text"] for p in paragraphs_of(1)], ["Build"])
        self.assertGreater(tallest, 0)


class StyleFile(Drawing):
    def setUp(self):
        super().setUp()
        self.workspace = tempfile.mkdtemp(prefix="corvella-style-test-")
        self.addCleanup(shutil.rmtree, self.workspace, True)
        self.path = os.path.join(self.workspace, "style.py")

    def write(self, body):
        with open(self.path, "w", encoding="utf-8") as f:
            f.write(body)

    def test_written_from_the_template_and_the_users_styles(self):
        corvella._styles = {"radius": 8, "roles": {"primary": "Accent 2"}}
        corvella._styles_stamp = "00000000000000aa"
        style.load_style(self.workspace, self.prs)
        with open(self.path, encoding="utf-8") as f:
            written = f.read()
        self.assertIn("The user's Colors & Styles set radius, primary: keep them", written)
        self.assertIn("radius = 8  # corner radius", written)
        self.assertIn("roles = {'primary': 'Accent 2'}  # a role to another theme color", written)
        with open(os.path.join(self.workspace, ".styles-stamp")) as f:
            self.assertEqual(f.read().strip(), "00000000000000aa")
        self.assertEqual(os.stat(self.path).st_mode & 0o777, 0o600)
        self.assertEqual(style.STYLE, {"radius": 8.0, "look": "light", "shadow": "none"})
        self.assertEqual(rgb("primary"), "#ED7D31")
        described = json.loads(json.dumps(describe_style()))
        self.assertEqual(described["radius"], 8.0)
        self.assertEqual(described["roles"]["primary"], {"name": "Accent 2", "rgb": "#ED7D31"})
        self.assertEqual(described["roles"]["text"], {"name": "Text 1", "rgb": "#000000"})
        self.assertEqual(sorted(described), ["look", "radius", "roles", "shadow"])

    def test_the_look_stays_the_templates_through_the_librarys_own_drawings(self):
        """Three rounded panels of the user's make the deck's corners round; what the library
        drew since (a component's plain rectangles, each with its look tag, in a group with its
        call tag) and unfilled text boxes leave them so, insert after insert."""
        from pptx.enum.shapes import MSO_SHAPE
        from pptx.util import Pt
        from design import tags
        slide = self.prs.slides.add_slide(self.prs.slide_layouts[-1])
        for n in range(3):
            slide.shapes.add_shape(MSO_SHAPE.ROUNDED_RECTANGLE, Pt(40 + 200 * n), Pt(100), Pt(180),
                                   Pt(120))
        before = style._template_look(self.prs)
        self.assertGreater(before[0], 0)
        for insert in range(2):
            drawn = self.prs.slides.add_slide(self.prs.slide_layouts[-1])
            card = drawn.shapes.add_group_shape()
            tags.write_json_tag(card.element, drawn.part, tags.CALL_TAG, {"component": "kpis"})
            for n in range(12):
                bar = card.shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(40 + 60 * n), Pt(300), Pt(50),
                                            Pt(20))
                tags.write_json_tag(bar.element, drawn.part, tags.LOOK_TAG, {"said": "bar"})
            loose = drawn.shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(40), Pt(400), Pt(50), Pt(20))
            tags.write_json_tag(loose.element, drawn.part, tags.LOOK_TAG, {"said": "bar"})
            for n in range(4):
                drawn.shapes.add_textbox(Pt(40 + 100 * n), Pt(40), Pt(90), Pt(30))
            self.assertEqual(style._template_look(self.prs), before, "insert %d" % (insert + 1))
        # The user's own square shapes do count.
        for n in range(8):
            slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(40 + 60 * n), Pt(300), Pt(50), Pt(20))
        self.assertEqual(style._template_look(self.prs)[0], 0.0)

    def test_a_new_stamp_rewrites_the_file_and_edits_survive_otherwise(self):
        corvella._styles_stamp = "1111111111111111"
        style.load_style(self.workspace, self.prs)
        from_template = dict(style.STYLE)
        self.write('radius = 12\nshadow = "md"\nlook = "filled"\nroles = {}\n')
        style.load_style(self.workspace, self.prs)
        self.assertEqual(style.STYLE, {"radius": 12.0, "look": "filled", "shadow": "md"})
        corvella._styles_stamp = "2222222222222222"
        style.load_style(self.workspace, self.prs)
        self.assertEqual(style.STYLE, from_template)
        # Without a deck nothing is written or deleted.
        os.remove(self.path)
        style.load_style(self.workspace, None)
        self.assertFalse(os.path.exists(self.path))

    def test_the_style_files_refusals(self):
        cases = [
            ("radius = 4 +\n", "style.py, line 1: invalid syntax"),
            ("radius = 4 + 4\n", "style.py, line 1: radius is a plain value (a number, a string or a dict)"),
            ('"""Doc."""\ncolour = "red"\n', "style.py, line 2: no setting 'colour'; the settings are "
                                              "radius, shadow, look, roles"),
            ("import os\n", "style.py, line 1: only settings, as name = value (radius, shadow, look, roles)"),
            ("radius = shadow = 2\n", "style.py, line 1: only settings, as name = value (radius, shadow, look, roles)"),
            ('look = "dark"\n', 'style.py: unknown look \'dark\': use "light" or "filled"'),
            ('shadow = "xl"\n', 'style.py: unknown shadow \'xl\': use "none", "sm", "md" or "lg"'),
            ('roles = ["Accent 2"]\n', 'style.py: roles is a dict of a role and a theme color, {"primary": "Accent 2"}'),
            ('roles = {"accent": "Accent 2"}\n', "style.py: no role 'accent'; the roles are primary, secondary, "
                                                 "tertiary, text, background, muted, subtle, surface, "
                                                 "surface-strong, line"),
            ('roles = {"primary": "#FF0000"}\n', "style.py: primary is a theme color ('Accent 2', 'Text 1', "
                                                 "'Accent 1, darker 25%'...), not '#FF0000': the colors stay "
                                                 "the template's"),
        ]
        for body, message in cases:
            with self.subTest(body):
                self.write(body)
                with self.assertRaises(ValueError) as raised:
                    style.load_style(self.workspace, self.prs)
                self.assertTrue(str(raised.exception).startswith(message), str(raised.exception))

    def test_roles_with_a_shade_and_a_move(self):
        self.write('roles = {"primary": "Accent 1, darker 25%", "muted": "Text 2"}\n')
        style.load_style(self.workspace, self.prs)
        self.assertEqual(colors.resolve("primary")[:2], ("accent 1", (0.75, 0.0, 1.0)))
        # muted keeps its own move, from the new theme colour.
        self.assertEqual(colors.resolve("muted")[0], "text 2")
        self.assertNotEqual(rgb("muted"), rgb("Text 2"))

    def test_set_style(self):
        style.set_style(radius=-3, look="filled")
        self.assertEqual(style.STYLE, {"radius": 0.0, "look": "filled", "shadow": "none"})
        style.set_style(shadow=0)
        self.assertEqual(style.STYLE["shadow"], "none")
        style.set_style(shadow="LG", radius=6)
        self.assertEqual((style.STYLE["radius"], style.STYLE["shadow"]), (6.0, "lg"))
        self.assertTrue(style.filled())


class Boxes(Drawing):
    def test_box_parsing_printing_and_its_error(self):
        self.assertEqual(repr(Box(1, 2.25, 3, 4)), "Box(1.0, 2.2, 3.0, 4.0)")
        left, top, width, height = Box.of((72, 36, 144, 18))
        self.assertEqual((left, top, width, height), (72.0, 36.0, 144.0, 18.0))
        shape = add_box((72, 36, 144, 18))
        self.assertEqual(Box.of(shape), Box(72, 36, 144, 18))
        for wrong in ("72, 36", (1, 2, 3), None, (1, 2, 3, "4")):
            with self.subTest(wrong):
                with self.assertRaises(TypeError) as raised:
                    Box.of(wrong)
                self.assertEqual(str(raised.exception),
                                 "box is a Box, a shape or placeholder, or (left, top, width, height) "
                                 "in points, not %r; e.g. box=content_box().columns(2, 24)[0]" % (wrong,))

    def test_cutting(self):
        box = Box(0, 0, 300, 100)
        self.assertEqual(box.columns(3, 12), [Box(0, 0, 92, 100), Box(104, 0, 92, 100), Box(208, 0, 92, 100)])
        self.assertEqual(box.rows(2, 10, weights=[1, 3]), [Box(0, 0, 300, 22.5), Box(0, 32.5, 300, 67.5)])
        self.assertEqual(box.top_part(20, 5), (Box(0, 0, 300, 20), Box(0, 25, 300, 75)))
        self.assertEqual(box.left_part(100), (Box(0, 0, 100, 100), Box(100, 0, 200, 100)))
        self.assertEqual(box.inset(10, 5), Box(10, 5, 280, 90))
        self.assertEqual((box.right, box.bottom, box.center), (300, 100, (150, 50)))


class ContentBoxes(Drawing):
    deck = None

    def setUp(self):
        super().setUp()
        self.prs = Presentation()

    def test_two_equal_content_placeholders_give_the_left_one(self):
        self.bind(self.prs, self.prs.slides.add_slide(self.prs.slide_layouts[3]))
        placeholders = [s for s in self.slide.placeholders if s.placeholder_format.idx in (1, 2)]
        left = min(placeholders, key=lambda s: s.left)
        expected = Box.of(left)
        self.assertEqual(content_box(), expected)
        self.assertEqual(sorted(s.placeholder_format.idx for s in self.slide.placeholders), [0, 2])
        self.assertEqual(boxes._first_box, expected)

    def test_a_title_only_layout_takes_the_masters_body_area_below_the_title(self):
        self.bind(self.prs, self.prs.slides.add_slide(self.prs.slide_layouts[5]))
        body = [s for s in self.prs.slide_masters[0].placeholders
                if s.placeholder_format.element.get("type") == "body"][0]
        self.assertEqual(content_box(), Box.of(body))

    def test_a_body_area_that_runs_past_the_slides_edge_gives_its_part_on_the_slide(self):
        body = [s for s in self.prs.slide_masters[0].placeholders
                if s.placeholder_format.element.get("type") == "body"][0]
        body.height = self.prs.slide_height - body.top + 100 * boxes.EMU
        self.bind(self.prs, self.prs.slides.add_slide(self.prs.slide_layouts[5]))
        area = Box.of(body)
        # Cut EDGE_MARGIN inside the slide's edge, where a text at the foot stays on the slide.
        self.assertEqual(content_box(), Box(area.left, area.top, area.width,
                                            self.prs.slide_height / boxes.EMU - boxes.EDGE_MARGIN - area.top))

    def test_a_blank_slide_gets_the_masters_title_and_the_body_area_under_it(self):
        self.bind(self.prs, self.prs.slides.add_slide(self.prs.slide_layouts[6]))
        master_title = self.prs.slide_masters[0].shapes.title
        title = boxes.add_title()
        self.assertEqual(Box.of(title), Box.of(master_title))
        self.assertEqual(title.text_frame.text, "")
        self.assertIs(boxes.add_title().element, title.element)  # one title, not two
        box = content_box()
        self.assertGreaterEqual(box.top, Box.of(title).bottom)

    def test_a_long_title_pushes_the_box_down_to_its_middle_at_most(self):
        self.bind(self.prs, self.prs.slides.add_slide(self.prs.slide_layouts[1]))
        main = Box.of(self.slide.placeholders[1])
        self.slide.shapes.title.text_frame.text = "\n".join(["A title far too long"] * 8)
        box = content_box()
        self.assertEqual(box.top, main.top + main.height / 2)
        self.assertEqual(box.bottom, main.bottom)

    def test_a_given_placeholder_is_taken_and_removed_when_empty(self):
        self.bind(self.prs, self.prs.slides.add_slide(self.prs.slide_layouts[3]))
        target = self.slide.placeholders[2]
        expected = Box.of(target)
        self.assertEqual(content_box(target), expected)
        self.assertNotIn(2, [s.placeholder_format.idx for s in self.slide.placeholders])
        self.assertEqual(content_box((1, 2, 3, 4)), Box(1, 2, 3, 4))

    def test_a_masters_words_are_kept_clear_of_however_small(self):
        # A credit line the master sets in a corner of the content area (168 x 34 pt, a few
        # percent of it) is kept clear of, as its words would run under the component's; an
        # empty box of that size is a trifle the component may cover.
        from lxml import etree
        from pptx.oxml.ns import nsdecls
        # Over a drawing that covers most of the area (which the component then covers too),
        # the words are still kept clear of.
        for words, kept, drawing in (("Illustrations by Pixeltrue", False, False), ("", True, False),
                                     ("Illustrations by Pixeltrue", False, True)):
            with self.subTest(words=words, drawing=drawing):
                self.prs = Presentation()
                layout = self.prs.slide_layouts[1]
                self.bind(self.prs, self.prs.slides.add_slide(layout))
                area = Box.of([s for s in layout.placeholders if s.placeholder_format.idx == 1][0])
                tree = layout.slide_master.element.find(qn("p:cSld") + "/" + qn("p:spTree"))
                frame = (area.right - 180, area.bottom - 40, 168, 34)
                body = ('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:t>%s</a:t></a:r></a:p></p:txBody>' % words
                        if words else '')
                tree.append(etree.fromstring(
                    '<p:sp %s><p:nvSpPr><p:cNvPr id="901" name=""/><p:cNvSpPr txBox="1"/><p:nvPr/></p:nvSpPr>'
                    '<p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom prst="rect">'
                    '<a:avLst/></a:prstGeom><a:noFill/></p:spPr>%s</p:sp>'
                    % (nsdecls("p", "a"), *[int(v * boxes.EMU) for v in frame], body)))
                if drawing:
                    tree.append(etree.fromstring(
                        '<p:sp %s><p:nvSpPr><p:cNvPr id="902" name=""/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
                        '<p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom '
                        'prst="ellipse"><a:avLst/></a:prstGeom><a:noFill/><a:ln w="12700"><a:solidFill>'
                        '<a:srgbClr val="F60063"/></a:solidFill></a:ln></p:spPr></p:sp>'
                        % (nsdecls("p", "a"), *[int(v * boxes.EMU) for v in (area.left + 20, area.top - 30,
                                                                            area.width - 40, area.height - 20)])))
                box = content_box()
                self.assertEqual(box == area, kept, box)
                if not kept:
                    self.assertFalse(box.left < frame[0] + frame[2] and frame[0] < box.right and
                                     box.top < frame[1] + frame[3] and frame[1] < box.bottom, box)

    def test_a_masters_shape_lost_on_a_panel_of_its_colour_is_not_kept_clear_of(self):
        # A light of translucent white that runs on over the master's white panel shows nothing
        # there; a light of another colour, on a panel of another colour or over a patch drawn
        # between is kept clear of.
        from lxml import etree
        from pptx.oxml.ns import nsdecls
        white, navy = '<a:srgbClr val="FFFFFF"/>', '<a:srgbClr val="000032"/>'
        faint = '<a:srgbClr val="FFFFFF"><a:alpha val="30000"/></a:srgbClr>'
        red = '<a:srgbClr val="F60063"/>'
        # (the panels, nearest the back first, the light's colour, whether the box stays whole)
        for panels, light, kept in (([white], faint, True), ([white], red, False), ([navy], faint, False),
                                    ([white, navy], faint, False)):
            with self.subTest(panels=panels, light=light):
                self.prs = Presentation()
                layout = self.prs.slide_layouts[1]
                self.bind(self.prs, self.prs.slides.add_slide(layout))
                area = Box.of([s for s in layout.placeholders if s.placeholder_format.idx == 1][0])
                tree = layout.slide_master.element.find(qn("p:cSld") + "/" + qn("p:spTree"))
                under = (0, area.top - 20, self.prs.slide_width / boxes.EMU, area.height + 40)
                drawn = [(under, "rect", fill) for fill in panels]
                drawn.append(((area.right - 200, area.bottom - 150, 220, 170), "ellipse", light))
                for at, (frame, geometry, fill) in enumerate(drawn):
                    tree.append(etree.fromstring(
                        '<p:sp %s><p:nvSpPr><p:cNvPr id="%d" name=""/><p:cNvSpPr/>'
                        '<p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/>'
                        '</a:xfrm><a:prstGeom prst="%s"><a:avLst/></a:prstGeom><a:solidFill>%s</a:solidFill>'
                        '<a:ln w="0"><a:noFill/></a:ln></p:spPr></p:sp>'
                        % (nsdecls("p", "a"), 900 + at, *[int(v * boxes.EMU) for v in frame], geometry, fill)))
                box = content_box()
                self.assertEqual(box == area, kept, box)

    def test_no_slide(self):
        corvella._bind(None, None, {}, {}, None)
        with self.assertRaises(RuntimeError) as raised:
            content_box()
        self.assertEqual(str(raised.exception), corvella.NO_SLIDE)


class Shapes(Drawing):
    def test_each_kind_once(self):
        cases = [("rectangle", "rect"), ("rounded", "roundRect"), ("oval", "ellipse"),
                 ("chevron", "chevron"), ("pentagon", "homePlate"), ("triangle", "triangle"),
                 ("trapezoid", "trapezoid"), ("diamond", "diamond"), ("hexagon", "hexagon"),
                 ("arrow", "rightArrow"), ("donut", "donut"), ("FLOWCHART_PROCESS", "flowChartProcess")]
        for kind, prst in cases:
            with self.subTest(kind):
                shape = add_box((10, 10, 100, 50), "x", fill="primary", shape=kind)
                self.assertEqual(self.prst(shape), prst)
                self.assertIsNone(shape.element.find(qn("p:style")))
        with self.assertRaises(ValueError) as raised:
            add_box((0, 0, 1, 1), shape="blob")
        self.assertTrue(str(raised.exception).startswith("add_box: unknown shape 'blob'; use rectangle, rounded"))

    def gd(self, shape):
        return [g.get("fmla") for g in shape.element.iter(qn("a:gd"))]

    def test_corners(self):
        style.set_style(radius=8)
        cases = [
            (dict(shape="rounded", radius=30), (0, 0, 200, 40), "roundRect", ["val 50000"]),
            (dict(), (0, 0, 200, 40), "roundRect", ["val 20000"]),
            (dict(radius=0), (0, 0, 200, 40), "rect", []),
            (dict(corners="top"), (0, 0, 200, 80), "round2SameRect", ["val 10000", "val 0"]),
            (dict(corners="bottom", radius=4), (0, 0, 200, 80), "round2SameRect", ["val 0", "val 5000"]),
            (dict(shape="chevron", adjust=0.3), (0, 0, 200, 80), "chevron", ["val 30000"]),
        ]
        for options, box, prst, adjustments in cases:
            with self.subTest(options):
                shape = add_box(box, fill="surface", **options)
                self.assertEqual((self.prst(shape), self.gd(shape)), (prst, adjustments))
        style.set_style(radius=0)
        self.assertEqual(self.prst(add_box((0, 0, 40, 40), shape="rounded")), "roundRect")

    def test_fill_line_shadow_text_and_what_is_recorded(self):
        style.set_style(shadow="md")
        box = add_box((72, 72, 200, 100), "Growth\nNext", fill="primary", line="line", line_width=2,
                      text_color=text_on("primary"), shadow=True, name="Card", align="left",
                      anchor="top", size=18, bold=True)
        sppr = box.element.find(qn("p:spPr"))
        self.assertEqual(sppr.find(qn("a:solidFill"))[0].get("val"), "accent1")
        self.assertEqual(sppr.find(qn("a:ln")).get("w"), str(2 * 12700))
        shadow = sppr.find(qn("a:effectLst")).find(qn("a:outerShdw"))
        self.assertEqual((shadow.get("blurRad"), shadow.get("dist"), shadow.get("dir")),
                         ("127000", "38100", "5400000"))
        self.assertEqual(shadow[0].get("val"), "tx1")
        body = box.element.find(qn("p:txBody"))
        self.assertEqual(body.find(qn("a:bodyPr")).get("anchor"), "t")
        runs = list(body.iter(qn("a:rPr")))
        self.assertEqual([(r.get("sz"), r.get("b")) for r in runs], [("1800", "1"), ("1800", "1")])
        self.assertEqual(runs[0].find(qn("a:solidFill"))[0].get("val"), "bg1")
        self.assertEqual(runs[0].find(qn("a:latin")).get("typeface"), "+mn-lt")
        self.assertEqual(self.notes, [("Card", "fill", "primary", None), ("Card", "shadow", True, None),
                                      ("Card", "line", "line", None), ("Card", "radius", "all", None),
                                      ("Card", "text", "on:primary", 0), ("Card", "text", "on:primary", 1)])
        # No fill, no shadow; a text box records only its text.
        del self.recorded[:]
        plain = add_text((0, 0, 100, 20), "Note")
        self.assertIsNone(plain.element.find(qn("p:spPr")).find(qn("a:effectLst")))
        self.assertEqual(self.notes, [(plain.name, "text", "text", 0)])
        unfilled = add_box((0, 0, 10, 10), line="line", shadow=True)
        self.assertIsNone(unfilled.element.find(qn("p:spPr")).find(qn("a:effectLst")))

    def test_bullets_and_paragraph_dicts(self):
        shape = add_text((0, 0, 300, 100), [{"text": "Head", "size": 20, "color": "primary"},
                                            {"text": "point", "bullet": True, "space_before": 6}])
        paragraphs = shape.element.find(qn("p:txBody")).findall(qn("a:p"))
        ppr = paragraphs[1].find(qn("a:pPr"))
        self.assertEqual((ppr.get("marL"), ppr.get("indent")), (str(round(0.9 * 14 * 12700)), str(-round(0.9 * 14 * 12700))))
        self.assertEqual(ppr.find(qn("a:buChar")).get("char"), "\u2022")
        self.assertEqual(ppr.find(qn("a:spcBef")).find(qn("a:spcPts")).get("val"), "600")

    def test_lines_polygons_arcs_curves_paths_and_groups(self):
        line = add_line((0, 0), (100, 50), dash="dot", arrow=True)
        ln = line.element.find(qn("p:spPr")).find(qn("a:ln"))
        self.assertEqual(ln.find(qn("a:prstDash")).get("val"), "sysDot")
        self.assertEqual(ln.find(qn("a:tailEnd")).get("type"), "triangle")
        polygon = add_polygon([(0, 0), (100, 0), (50, 80)], fill="secondary")
        path = polygon.element.find(".//" + qn("a:path"))
        self.assertEqual([c.tag.split("}")[1] for c in path], ["moveTo", "lnTo", "lnTo", "close"])
        self.assertEqual(Box.of(polygon), Box(0, 0, 100, 80))
        ring = add_arc((200, 200), 100, 60, start=0, end=90, fill="primary")
        self.assertEqual(Box.of(ring), Box(200, 100, 100, 100))
        pie = add_arc((200, 200), 100, start=90, end=180)
        points = pie.element.find(".//" + qn("a:path")).findall(qn("a:lnTo"))
        self.assertEqual(len(points), 46)  # 45 steps of 2 degrees, then the centre
        curve = add_curve((0, 100), (200, 100), bend=0.25)
        # The arc rises a quarter of the chord, above the chord for a positive bend going right.
        self.assertAlmostEqual(Box.of(curve).top, 50, places=1)
        self.assertEqual(len(curve.element.find(".//" + qn("a:path"))), 33)
        straight = add_curve((0, 0), (0.5, 0))
        self.assertEqual(len(straight.element.find(".//" + qn("a:path"))), 2)
        open_path = add_path([(0, 0), (10, 10), (20, 0)], width=3)
        self.assertIsNotNone(open_path.element.find(".//" + qn("a:round")))
        self.assertIsNone(open_path.element.find(".//" + qn("a:close")))
        grouped = group([polygon, ring], name="Pair")
        self.assertEqual((grouped.name, len(grouped.shapes)), ("Pair", 2))
        self.assertEqual([n[1] for n in self.notes if n[0] == line.name], ["line"])

    def test_no_slide(self):
        corvella._bind(self.prs, None, runner.ROLES, runner.COLORS, None)
        for draw in (lambda: add_box((0, 0, 1, 1)), lambda: add_line((0, 0), (1, 1)), lambda: group([])):
            with self.assertRaises(RuntimeError) as raised:
                draw()
            self.assertEqual(str(raised.exception), corvella.NO_SLIDE)


class Icons(Drawing):
    OUTLINES = {"grid": 256, "icons": {"rocket-launch": {
        "regular": ["M10 10L200 10L200 200Z"], "light": ["M0 0L10 10Z"], "bold": ["M0 0L20 20Z"],
        "fill": ["M0 0Q5 5 10 0Z"], "duotone": ["M0 0L100 0L100 100Z", "M0 0C1 2 3 4 5 6Z"]}}}

    def setUp(self):
        super().setUp()
        corvella._outlines = self.OUTLINES

    def test_an_icon_is_the_largest_centred_square_and_capitals_find_it(self):
        icon = add_icon(" Rocket-Launch ", (100, 100, 200, 100), color="secondary")
        self.assertEqual(Box.of(icon), Box(150, 100, 100, 100))
        self.assertEqual(icon.name, "Icon: rocket-launch")
        self.assertEqual(icon.element.find(".//" + qn("p:cNvPr")).get("descr"), "rocket launch")
        self.assertIsNotNone(icon.element.find(".//" + qn("a:spLocks")))
        self.assertEqual(self.notes, [("Icon: rocket-launch", "fill", "secondary", None)])

    def test_duotone_is_a_group_of_back_and_front(self):
        icon = add_icon("rocket-launch", (0, 0, 50, 50), style="duotone")
        self.assertEqual([s.name for s in icon.shapes],
                         ["Icon: rocket-launch (back)", "Icon: rocket-launch (front)"])
        back = icon.shapes[0].element.find(qn("p:spPr")).find(qn("a:solidFill"))[0]
        self.assertEqual(back.find(qn("a:alpha")).get("val"), "20000")

    def test_refusals(self):
        cases = [(("rocket",), "no icon 'rocket' here: write a Phosphor icon's name in quotes in your code, "
                               "whole, not built from parts"),
                 (("rocket-launch", (0, 0, 1, 1), "primary", "thin"),
                  "unknown style 'thin': use regular, light, bold, fill or duotone")]
        for args, message in cases:
            with self.subTest(args):
                if len(args) == 1:
                    args = args + ((0, 0, 10, 10),)
                with self.assertRaises(ValueError) as raised:
                    add_icon(*args)
                self.assertEqual(str(raised.exception), message)


class Drawings(Drawing):
    def test_refused_and_broken_drawings(self):
        cases = [
            ('<svg><text id="t">Hi</text></svg>', "add_svg can't draw <text id='t'>: SVG text doesn't wrap "
             "and couldn't be edited as shapes: leave it out and put add_text boxes over the drawing"),
            ("<svg><image/></svg>", "add_svg can't draw <image>: a picture goes in with slide.shapes.add_picture"),
            ('<svg><rect width="1" height="1" filter="url(#f)"/></svg>',
             "add_svg can't draw <rect>: filters (blur, shadows) have no freeform equivalent"),
            ("<svg><blob/></svg>", "add_svg can't draw <blob>: it draws path, rect, circle, ellipse, line, "
                                   "polyline and polygon, in g"),
            ("<svg><rect width='10'", "add_svg: the SVG isn't well-formed XML: "),
            ("<html/>", "add_svg: the markup's root is <html>, not <svg>"),
            ("<svg><g/></svg>", "add_svg: the SVG draws nothing: give it path, rect, circle, ellipse, line, "
                                "polyline or polygon elements"),
            ('<svg><rect width="1" height="1" transform="spin(3)"/></svg>',
             "add_svg: <rect>'s transform 'spin(3)' can't be read: use matrix, translate, scale, rotate, "
             "skewX or skewY"),
            ('<svg viewBox="0 0 0 10"><rect width="1" height="1"/></svg>',
             "add_svg: viewBox '0 0 0 10' is four numbers: min-x, min-y, width, height"),
            ('<svg><rect width="1cm" height="1"/></svg>', "add_svg: <rect>'s width '1cm': write it as a plain "
                                                          "number (user units)"),
            ('<svg><polygon points="1 2"/></svg>', "add_svg: <polygon>'s points are pairs of numbers, at least two"),
            ('<svg><rect width="1" height="1" fill="url(#g)"/></svg>',
             "add_svg: <rect>'s fill: gradients and patterns aren't drawn; use a role, shaded with "
             "', lighter 30%' or ', darker 25%'"),
            ('<svg><path d="M0 0L1 1" marker-mid="url(#m)"/></svg>',
             "add_svg can't draw <path>: only marker-start and marker-end, as arrowheads"),
            ("<svg>%s</svg>" % ('<rect width="1" height="1"/>' * 501),
             "add_svg draws at most 500 shapes; this SVG has 501: merge paths that share a color into one"),
            ("/no/such/drawing.svg", "add_svg takes SVG markup or an .svg file's path; can't read "
                                     "'/no/such/drawing.svg': No such file or directory"),
        ]
        for markup, message in cases:
            with self.subTest(message[:40]):
                with self.assertRaises(ValueError) as raised:
                    add_svg(markup, (0, 0, 100, 100))
                self.assertTrue(str(raised.exception).startswith(message), str(raised.exception))
        with self.assertRaises(ValueError) as raised:
            add_svg("<svg><rect width='1' height='1'/></svg>", (0, 0, 1, 1), keep="fill")
        self.assertEqual(str(raised.exception), "add_svg: keep is 'meet' (keep proportions, the default) "
                                                "or 'none' (stretch), not 'fill'")

    def test_fixed_colours_are_told_and_roles_are_not(self):
        add_svg('<svg viewBox="0 0 10 10"><path d="M0 0H10V10Z" fill="primary"/></svg>', (0, 0, 100, 100))
        self.assertEqual(svg._TOLD, [])
        drawn = add_svg('<svg viewBox="0 0 10 10"><path d="M0 0H10V10Z" fill="#ff0000"/></svg>',
                        (0, 0, 100, 100), name="Logo")
        self.assertEqual(svg._TOLD, ["Logo has fixed colors (#FF0000), which won't follow the template: give "
                                     "fill and stroke a role (\"primary\", \"muted\"...) unless the color must stay"])
        self.assertEqual(drawn.element.find(qn("p:spPr")).find(qn("a:solidFill"))[0].get("val"), "FF0000")

    def test_geometry_styles_and_names(self):
        markup = ('<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 200 100"><title>Map</title>'
                  '<g fill="secondary" opacity="0.5" transform="translate(10 0)">'
                  '<rect id="land" x="0" y="0" width="90" height="100" rx="10"/>'
                  '<circle cx="150" cy="50" r="40" style="fill: currentColor; stroke: muted; stroke-width: 4;'
                  ' stroke-dasharray: 2 1 3"/></g>'
                  '<path d="M10 90 a 20 20 0 1 0 40 0 z" display="none"/>'
                  '<line x1="0" y1="0" x2="200" y2="100" stroke="rgb(0, 128, 255)" marker-end="url(#a)"/>'
                  '<defs><linearGradient id="g"/></defs></svg>')
        drawn = add_svg(markup, (0, 0, 400, 400), color="tertiary", name="Map")
        self.assertEqual([s.name for s in drawn.shapes], ["Map: land", "Map: circle 1", "Map: line 1"])
        self.assertEqual(drawn.element.find(qn("p:nvGrpSpPr")).find(qn("p:cNvPr")).get("descr"), "Map")
        land, circle, line = drawn.shapes
        # Fitted with its proportions: 200 by 100 units into 400 points square, centred.
        self.assertEqual(Box.of(land), Box(20, 100, 180, 200))
        fill = land.element.find(qn("p:spPr")).find(qn("a:solidFill"))[0]
        self.assertEqual((fill.get("val"), fill.find(qn("a:alpha")).get("val")), ("accent2", "50000"))
        circle_ln = circle.element.find(qn("p:spPr")).find(qn("a:ln"))
        self.assertEqual(circle_ln.get("w"), str(8 * 12700))
        self.assertEqual([(d.get("d"), d.get("sp")) for d in circle_ln.iter(qn("a:ds"))],
                         [("50000", "25000"), ("75000", "50000"), ("25000", "75000")])
        self.assertEqual(circle.element.find(qn("p:spPr")).find(qn("a:solidFill"))[0].get("val"), "accent3")
        line_ln = line.element.find(qn("p:spPr")).find(qn("a:ln"))
        self.assertEqual(line_ln.find(qn("a:solidFill"))[0].get("val"), "0080FF")
        self.assertIsNotNone(line_ln.find(qn("a:tailEnd")))
        self.assertIsNotNone(line.element.find(qn("p:spPr")).find(qn("a:noFill")))

    def test_transforms(self):
        cases = [("translate(5 5)", Box(15, 15, 20, 10)), ("scale(2)", Box(20, 20, 40, 20)),
                 ("rotate(90 20 15)", Box(15, 5, 10, 20)), ("matrix(1 0 0 1 -10 0)", Box(0, 10, 20, 10)),
                 ("skewX(45)", Box(20, 10, 30, 10)), ("translate(10) scale(0.5)", Box(15, 5, 10, 5))]
        for transform, expected in cases:
            with self.subTest(transform):
                drawn = add_svg('<svg viewBox="0 0 100 100"><rect x="10" y="10" width="20" height="10" '
                                'transform="%s"/></svg>' % transform, (0, 0, 100, 100))
                for got, want in zip(Box.of(drawn), expected):
                    self.assertAlmostEqual(got, want, places=3)

    def test_every_path_command(self):
        drawn = add_svg('<svg viewBox="0 0 200 100"><path d="M10 10 h20 v20 H10 Z m40 0 q10 -10 20 0 '
                        't20 0 s10 10 20 0 c0 5 5 5 5 0 L190 90 V95 l-5 0 z"/></svg>', (0, 0, 200, 100))
        path = drawn.element.find(".//" + qn("a:path"))
        self.assertEqual([c.tag.split("}")[1] for c in path],
                         ["moveTo", "lnTo", "lnTo", "lnTo", "close", "moveTo", "cubicBezTo", "cubicBezTo",
                          "cubicBezTo", "cubicBezTo", "lnTo", "lnTo", "lnTo", "close"])

    def test_arcs_become_quarter_curves_ending_exactly(self):
        drawn = add_svg('<svg viewBox="0 0 100 100"><path d="M0 50 A50 50 0 0 1 100 50"/></svg>', (0, 0, 100, 100))
        path = drawn.element.find(".//" + qn("a:path"))
        self.assertEqual([c.tag.split("}")[1] for c in path], ["moveTo", "cubicBezTo", "cubicBezTo"])
        self.assertEqual(Box.of(drawn), Box(0, 0, 100, 50))


class Items(unittest.TestCase):
    FIELDS = ("title", "text")
    SHORT = {2: ("title", "text")}

    def test_items_are_read_into_dicts_with_every_field(self):
        self.assertEqual(read_items(["Plan", ("Build", "it"), {"text": "only"}], self.FIELDS, self.SHORT, "columns"),
                         [{"title": "Plan", "text": ""}, {"title": "Build", "text": "it"},
                          {"title": "", "text": "only"}])

    def test_messages(self):
        cases = [
            (lambda: read_items("Plan", self.FIELDS, self.SHORT, "columns"),
             'columns takes a list of items, each a dict with keys "title", "text"'),
            (lambda: read_items([], self.FIELDS, self.SHORT, "columns"), "columns needs at least one item"),
            (lambda: read_items([{"titel": "x"}], self.FIELDS, self.SHORT, "columns"),
             "columns: item 1 has key 'titel'; the keys are title, text"),
            (lambda: read_items(["a", 5], self.FIELDS, {1: ("title",), 2: ("title", "text")}, "columns"),
             "columns: item 2 is 5; write it as a dict with keys title, text, or as (title) or (title, text)"),
            (lambda: read_items(["a"] * 8, self.FIELDS, self.SHORT, 'process kind "chevrons"', count=(1, 7)),
             'process kind "chevrons" takes 1 to 7 items; you gave 8'),
            (lambda: check_count(5, {4, 9}, "matrix"), "matrix takes 4 or 9 items; you gave 5"),
            (lambda: check_count(5, 6, "cube"), "cube takes exactly 6 items; you gave 5"),
            (lambda: check_index(3, 3, "kpis"), "kpis: emphasis is an item's index, 0 to 2, or None; you gave 3"),
            (lambda: check_index("1", 3, "kpis", "reached"),
             "kpis: reached is an item's index, 0 to 2, or None; you gave '1'"),
            (lambda: check_kind("grid", ["tiles", "cards", "hero"], "kpis"),
             "kpis: unknown kind 'grid'; use 'tiles', 'cards' or 'hero'"),
        ]
        for call, message in cases:
            with self.subTest(message):
                with self.assertRaises(ValueError) as raised:
                    call()
                self.assertEqual(str(raised.exception), message)
        self.assertIsNone(check_index(None, 3, "kpis"))
        self.assertEqual(check_kind("cards", ["tiles", "cards"], "kpis"), "cards")


class ThroughTheRunner(unittest.TestCase):
    CODE = ("from design import add_box, content_box, describe_style, STYLE\n"
            "import json\n"
            "add_box(content_box(), 'Hello', fill='primary', text_color='on-primary', name='Card')\n"
            "print(json.dumps(describe_style()))\n")

    def test_a_new_slide_drawn_with_the_style_file_written_on_import(self):
        job = runner.Job(decks.SAMPLE, workspace_files={})
        self.addCleanup(job.close)
        result = job.run(self.CODE, layout="ppt/slideLayouts/slideLayout2.xml",
                         styles={"look": "filled"}, styles_stamp="00000000000000ff")
        self.assertTrue(result.get("changed"), result)
        self.assertEqual(json.loads(result["printed"])["look"], "filled")
        with open(os.path.join(job.workspace, "style.py"), encoding="utf-8") as f:
            self.assertIn('look = "filled"', f.read())
        card = [s for s in Presentation(job.out).slides[0].shapes if s.name == "Card"][0]
        self.assertEqual(card.text_frame.text, "Hello")

    def test_a_mistake_in_the_style_file_is_the_codes_error(self):
        job = runner.Job(decks.SAMPLE, workspace_files={"style.py": "radius = 4 + 4\n"})
        self.addCleanup(job.close)
        result = job.run(self.CODE, layout="ppt/slideLayouts/slideLayout2.xml")
        self.assertEqual(result["error"], "line 1: ValueError: style.py, line 1: radius is a plain value "
                                          "(a number, a string or a dict)")
        # A call that draws nothing of design's never reads it.
        self.assertTrue(job.run("print(1)", layout="ppt/slideLayouts/slideLayout2.xml")["ok"])


class Package(unittest.TestCase):
    def test_unknown_names_and_the_public_list(self):
        with self.assertRaises(AttributeError) as raised:
            design.add_sparkle
        self.assertEqual(str(raised.exception), "module 'design' has no attribute 'add_sparkle'")
        self.assertEqual(len(design.__all__), len(set(design.__all__)))
        self.assertIs(design.color, corvella.color)


if __name__ == "__main__":
    unittest.main()
