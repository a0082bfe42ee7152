"""Every default look of the slide library (each component's looks at the item count the library
window starts them with, the samples of library.json) drawn on the 16:9 sample deck and on its 4:3
twin: no text box holds more than fits or a word wider than its line, and the KPIs' icons keep
clear of the figures beside them. Every look at its default and largest count, in the narrow
area a template set in Arial leaves beside its picture: no run under 9 pt, and none of those."""

import json
import os
import re
import unittest

import corvella
import decks
from drawing import Deck
from design import style, tags
from pptx.oxml.ns import qn

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..", "..", ".."))
LIBRARY = os.path.join(ROOT, "shared", "agent", "library", "library.json")
ICONS = os.path.join(ROOT, "icons", "phosphor.json")
DECKS = {"16:9": os.path.join(ROOT, "hostsim", "app", "decks", "sample.pptx"),
         "4:3": os.path.join(ROOT, "hostsim", "app", "decks", "sample-4x3.pptx")}
EMU = 12700.0


def default_looks():
    """(name, code) of every look at its default item count."""
    with open(LIBRARY, encoding="utf-8") as f:
        catalogue = json.load(f)
    for component in catalogue:
        for look in component["looks"]:
            size = next(s for s in look["sizes"] if s["count"] == look["count"]) if "count" in look \
                else look["sizes"][0]
            arguments = ["%s=%r" % (key, value) for key, value in size["inputs"].items()]
            if look.get("kind") is not None:
                arguments.append("kind=%r" % look["kind"])
            yield ("%s %s" % (component["name"], look.get("kind") or "default"),
                   "%s(%s)" % (component["name"], ", ".join(arguments)))


def every_look(box=None):
    """(name, code) of every look at its default and at its largest item count, as the library
    scan puts them in; drawn in `box` when one is given."""
    with open(LIBRARY, encoding="utf-8") as f:
        catalogue = json.load(f)
    for component in catalogue:
        for look in component["looks"]:
            default = next(s for s in look["sizes"] if s["count"] == look["count"]) if "count" in look \
                else look["sizes"][0]
            largest = max(look["sizes"], key=lambda s: s.get("count", 0))
            for size in [default] + ([largest] if largest is not default else []):
                arguments = ["%s=%r" % (key, value) for key, value in size["inputs"].items()]
                if look.get("kind") is not None:
                    arguments.append("kind=%r" % look["kind"])
                if box is not None:
                    arguments.append("box=%r" % (box,))
                yield ("%s %s %s" % (component["name"], look.get("kind") or "default", size.get("count", "")),
                       "%s(%s)" % (component["name"], ", ".join(arguments)))


def outlines(codes):
    """The outlines of the icons the codes name, as the python tool is sent them."""
    with open(ICONS, encoding="utf-8") as f:
        data = json.load(f)
    by_name = {icon["name"]: icon for icon in data["icons"]}
    icons = {}
    for code in codes:
        for name in re.findall(r"'([a-z0-9-]+)'", code):
            if name in by_name and name not in icons:
                icon = by_name[name]
                icons[name] = {style: list(icon[style]) if style == "duotone" else [icon[style]]
                               for style in ("regular", "light", "bold", "fill", "duotone")}
    return {"grid": data["grid"], "icons": icons}


def boxes(shapes):
    """name -> (left, top, right, bottom) in points of every shape under `shapes`, groups opened."""
    found = {}
    for shape in shapes:
        if hasattr(shape, "shapes"):
            found.update(boxes(shape.shapes))
            continue
        left, top = shape.left / EMU, shape.top / EMU
        found.setdefault(shape.name, []).append((left, top, left + shape.width / EMU, top + shape.height / EMU))
    return found


def draw_looks(deck_path, looks, icon_outlines, only="", workspace=None, font=None):
    """The deck at `deck_path` with each look (whose name starts with `only`) drawn on a new slide
    as the runner draws it, and [(name, slide, its overflow notes, the texts of its runs under
    9 pt)]. With a `workspace`, in the look the runner reads there (first written from the deck's
    template), as an insert draws; with a `font`, in a theme set in that face."""
    saved = decks.SAMPLE
    decks.SAMPLE = deck_path
    try:
        deck = Deck(font=font)
    finally:
        decks.SAMPLE = saved
    corvella._outlines = icon_outlines
    drawn = []
    if workspace:
        style.load_style(workspace, deck.prs)
    try:
        for name, code in looks:
            if not name.startswith(only):
                continue
            slide = deck.new_slide()
            before = [s.shape_id for s in slide.shapes]
            scope = dict(deck.scope, slide=slide, prs=deck.prs)
            try:
                exec(code, scope)
            finally:
                tags._finish_tags(slide)
            drawn.append((name, slide, tags.overflows(slide, before), small_runs(slide, before)))
    finally:
        if workspace:
            style.reset()
    return deck, drawn


def small_runs(slide, before=()):
    """The texts of the runs added since `before` (shape ids) set under 9 pt, with their sizes."""
    found = []
    before = set(before)
    for element in slide.element.iter(qn("p:sp")):
        if tags.id_of(element) in before:
            continue
        for run in element.iter(qn("a:r")):
            props, text = run.find(qn("a:rPr")), "".join(t.text or "" for t in run.iter(qn("a:t")))
            if text.strip() and props is not None and props.get("sz") and int(props.get("sz")) < 900:
                found.append("%s (%g pt)" % (text, int(props.get("sz")) / 100.0))
    return found


def icons_clear_of_figures(slide):
    """The KPIs' icon boxes that overlap a figure's text box, as (icon, figure) pairs."""
    found = boxes(slide.shapes)
    icons = [box for key, value in found.items() if key.startswith("Icon") for box in value]
    figures = [box for key, value in found.items() if key.endswith(": figure") for box in value]
    return [(icon, figure) for icon in icons for figure in figures
            if not (icon[0] >= figure[2] - 0.01 or icon[2] <= figure[0] + 0.01 or
                    icon[1] >= figure[3] - 0.01 or icon[3] <= figure[1] + 0.01)]


class DefaultLooks(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.looks = list(default_looks())
        cls.outlines = outlines(code for _, code in cls.looks)

    def test_every_default_look_fits_its_text_on_both_decks(self):
        self.assertEqual(len(self.looks), 61)
        for shape_name, path in DECKS.items():
            for name, _, notes, _ in draw_looks(path, self.looks, self.outlines)[1]:
                with self.subTest(deck=shape_name, look=name):
                    self.assertEqual(notes, [])

    def test_every_look_keeps_its_words_whole_at_9_pt_beside_a_picture_in_arial(self):
        # A template set in Arial whose title master leaves 439 x 259 pt beside its picture: every
        # look at its default and largest count shrinks to its floors (9 pt), then changes shape;
        # no run is under 9 pt and no text box holds a word wider than its line or more than fits.
        looks = list(every_look((315, 104, 439, 259)))
        self.assertEqual(len(looks), 101)
        drawn = draw_looks(DECKS["16:9"], looks, outlines(code for _, code in looks), font="Arial")[1]
        # Measured with Arial's metric twin, not the sample's Calibri.
        from design import text
        self.assertIn("liberation", os.path.basename(text.font_file("body").path).lower())
        for name, _, notes, small in drawn:
            with self.subTest(look=name):
                self.assertEqual(notes, [])
                self.assertEqual(small, [])

    def test_the_kpis_icons_keep_clear_of_the_figures(self):
        for shape_name, path in DECKS.items():
            drawn = draw_looks(path, self.looks, self.outlines, only="kpis ")[1]
            self.assertEqual(len(drawn), 5)
            for name, slide, _, _ in drawn:
                with self.subTest(deck=shape_name, look=name):
                    self.assertTrue(any(k.startswith("Icon") for k in boxes(slide.shapes)))
                    self.assertEqual(icons_clear_of_figures(slide), [])


if __name__ == "__main__":
    unittest.main()
