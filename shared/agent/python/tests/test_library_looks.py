"""Every default look of the slide library (each component's looks at the item count the library
window starts them with, the samples of library.json) drawn on the 16:9 sample deck and on its 4:3
twin: no text box holds more than fits or a word wider than its line, and the KPIs' icons keep
clear of the figures beside them."""

import json
import os
import re
import unittest

import corvella
import decks
from drawing import Deck
from design import style, tags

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


def draw_looks(deck_path, looks, icon_outlines, only="", workspace=None):
    """The deck at `deck_path` with each look (whose name starts with `only`) drawn on a new slide
    as the runner draws it, and [(name, slide, its overflow notes)]. With a `workspace`, in the
    look the runner reads there (first written from the deck's template), as an insert draws."""
    saved = decks.SAMPLE
    decks.SAMPLE = deck_path
    try:
        deck = Deck()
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
            drawn.append((name, slide, tags.overflows(slide, before)))
    finally:
        if workspace:
            style.reset()
    return deck, drawn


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
            for name, _, notes in draw_looks(path, self.looks, self.outlines)[1]:
                with self.subTest(deck=shape_name, look=name):
                    self.assertEqual(notes, [])

    def test_the_kpis_icons_keep_clear_of_the_figures(self):
        for shape_name, path in DECKS.items():
            drawn = draw_looks(path, self.looks, self.outlines, only="kpis ")[1]
            self.assertEqual(len(drawn), 5)
            for name, slide, _ in drawn:
                with self.subTest(deck=shape_name, look=name):
                    self.assertTrue(any(k.startswith("Icon") for k in boxes(slide.shapes)))
                    self.assertEqual(icons_clear_of_figures(slide), [])


if __name__ == "__main__":
    unittest.main()
