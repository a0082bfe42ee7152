#!/usr/bin/python3
"""Writes library.json, the slide library's catalogue: 20 components, their looks and the
sample arguments of every size. Run it after changing the samples:
    shared/agent/library/make_library_json.py > shared/agent/library/library.json
"""
import json
import sys

ICONS = ["magnifying-glass", "users-three", "rocket", "target", "lightbulb", "chart-line-up",
         "gear", "handshake", "globe", "shield-check"]
TEXT = "A short description of this point"


def titled(n, *keys):
    items = []
    for i in range(n):
        item = {}
        for key in keys:
            if key == "title":
                item[key] = "Title %d" % (i + 1)
            elif key == "subtitle":
                item[key] = "Subtitle"
            elif key == "text":
                item[key] = TEXT
            elif key == "icon":
                item[key] = ICONS[i % len(ICONS)]
            elif key == "label":
                item[key] = "Label"
            elif key == "date":
                item[key] = "QX XXXX"
        items.append(item)
    return items


def agenda(kind, n):
    return {"items": titled(4, "title")}


def bento(n):
    items = []
    for i in range(n):
        item = {"value": "€XX.Xm", "label": "Label", "text": TEXT}
        if i == 0:
            item["big"] = True
            item["trend"] = [0.2, 0.35, 0.3, 0.5, 0.62, 0.8]
        items.append(item)
    return {"items": items}


def kpis_items(n):
    return [{"value": "€XX.Xm", "label": "Label", "change": "+XX% vs QX", "icon": ICONS[i % len(ICONS)]}
            for i in range(n)]


def progress_items(n):
    shares = [0.82, 0.64, 0.45, 0.27, 0.9, 0.55, 0.36, 0.7]
    return [{"label": "Label", "share": shares[i], "value": "XX%"} for i in range(n)]


def cube_items(kind):
    if kind == "segments":
        return [{"title": "Criterion %d" % (d + 1), "values": ["Low", "High"]} for d in range(3)]
    return titled(6, "title", "text")


def table_sample():
    marks = ["good", "mixed", "bad"]
    rows = [{"label": "Point %d" % (r + 1), "cells": [marks[(r + c) % 3] for c in range(5)]}
            for r in range(4)]
    return {"items": rows, "columns": ["Option %d" % (c + 1) for c in range(5)],
            "groups": [["Group 1", 3], ["Group 2", 2]], "corner": "Label", "side": "Label",
            "highlight": 1, "callout": "Label",
            "legend": {"good": "Good", "mixed": "Mixed", "bad": "Bad"}}


def swot_lists():
    return {k: ["Point", "Point", "Point"] for k in ("strengths", "weaknesses", "opportunities", "threats")}


# (component, fields, options, looks); a look is (kind, default count, (first, last) or None,
# extra keys, or a function of (kind, count) giving the sample).
def items_of(*keys):
    return lambda kind, n: {"items": titled(n, *keys)}


def with_extra(make, extra):
    def sample(kind, n):
        inputs = make(kind, n)
        for key in extra:
            inputs[key] = EXTRA[key](kind, n)
        return inputs
    return sample


def second(n):
    """The second item's index, or the first's when there is only one."""
    return 0 if n == 1 else 1


# takeaway's points go in its first argument, `text`, which the drawing function names so.
EXTRA = {
    "emphasis": lambda kind, n: ["High", "High", "Low"] if kind == "segments" and n is None else second(n),
    "center": lambda kind, n: "Center",
    "roof": lambda kind, n: "Title",
    "base": lambda kind, n: "Subtitle",
    "reached": lambda kind, n: second(n),
    "x_axis": lambda kind, n: "Label",
    "y_axis": lambda kind, n: "Label",
    "funnel": lambda kind, n: True,
    "title": lambda kind, n: "Title",
    "side": lambda kind, n: "below",
}

plain = items_of("title", "subtitle", "text", "icon")
steps = items_of("title", "text", "icon")


def matrix_sample(kind, n):
    if kind == "grid":
        items = titled(4, "title", "text")
    elif kind == "zones":
        items = titled(3, "title", "text")
    else:
        spots = [(0.2, 0.7), (0.45, 0.35), (0.75, 0.8), (0.8, 0.25)]
        items = [{"title": "Point %d" % (i + 1), "x": x, "y": y} for i, (x, y) in enumerate(spots)]
    return {"items": items}


CATALOGUE = [
    ("agenda", ["title", "subtitle"], ["emphasis"], [(None, None, None, [], agenda)]),
    ("bento", ["value", "label", "text", "icon", "bars", "trend", "points", "big"], ["emphasis"],
     [(None, 7, (2, 8), [], lambda kind, n: bento(n))]),
    ("columns", ["title", "subtitle", "text", "icon"], ["emphasis", "roof", "base"],
     [("rules", 3, (2, 5), [], items_of("title", "subtitle", "text")),
      ("cards", 3, (2, 5), ["emphasis"], plain),
      ("pillars", 3, (2, 5), ["roof", "base"], items_of("title", "text")),
      ("split", 2, (2, 4), [], items_of("title", "text"))]),
    ("cube", ["title", "values", "text", "icon"], ["emphasis"],
     [("segments", None, None, ["emphasis"], lambda kind, n: {"items": cube_items(kind)}),
      ("facets", None, None, [], lambda kind, n: {"items": cube_items(kind)})]),
    ("honeycomb", ["title", "text", "icon", "label"], ["center", "emphasis"],
     [("cluster", None, None, ["center"], lambda kind, n: {"items": titled(6, "title", "icon")}),
      ("icons", None, None, ["emphasis"], lambda kind, n: {"items": titled(5, "title", "icon")}),
      ("chain", None, None, ["emphasis"], lambda kind, n: {"items": titled(5, "title", "text")})]),
    ("hub", ["title", "text", "icon"], ["center", "emphasis"],
     [("sides", 4, (2, 6), ["center"], steps), ("ring", 6, (3, 6), ["center"], steps)]),
    ("kpis", ["value", "label", "change", "text", "icon", "better"], ["column_count", "emphasis", "better"],
     [(kind, 4, (2, 8), [] if kind == "hero" else ["emphasis"], lambda kind, n: {"items": kpis_items(n)})
      for kind in ("tiles", "cards", "panels", "ledger", "hero")]),
    ("lanes", ["title", "subtitle", "cards"], ["emphasis"],
     [(None, 2, (1, 5), [], lambda kind, n: {"items": [
         {"title": "Title %d" % (i + 1), "subtitle": "Subtitle", "cards": ["Label", "Label"]}
         for i in range(n)]})]),
    ("matrix", ["title", "subtitle", "text", "icon"], ["x_axis", "y_axis", "emphasis", "curve", "quadrants"],
     [(kind, None, None, ["x_axis", "y_axis"], matrix_sample) for kind in ("grid", "zones", "plot")]),
    ("nested", ["title", "text"], ["emphasis"],
     [("circles", 3, (2, 5), [], items_of("title", "text")),
      ("corner", 3, (2, 5), [], items_of("title", "text"))]),
    ("numbered", ["title", "subtitle", "text", "icon"], ["column_count", "emphasis"],
     [(None, 3, (3, 8), [], items_of("title", "text"))]),
    ("process", ["title", "subtitle", "text", "icon"], ["emphasis", "reached", "center"],
     [("chevrons", 3, (2, 7), [], items_of("title", "text")),
      ("banners", 3, (2, 7), ["emphasis"], items_of("title", "text")),
      ("circles", 4, (2, 7), [], steps),
      ("line", 4, (2, 7), [], steps),
      ("stages", 4, (2, 7), ["emphasis"], items_of("title", "text")),
      ("cycle", 4, (2, 7), ["center"], items_of("title", "text")),
      ("segments", 4, (3, 6), ["emphasis", "center"], items_of("title", "text")),
      ("folded", 4, (2, 7), [], items_of("title", "text")),
      ("hops", 4, (2, 5), [], steps),
      ("pins", 3, (2, 7), [], items_of("title", "text")),
      ("threads", 5, (2, 7), ["reached"], items_of("title", "text"))]),
    ("progress", ["label", "share", "value", "text", "icon"], ["emphasis"],
     [("bars", 4, (1, 8), [], lambda kind, n: {"items": progress_items(n)}),
      ("rings", 4, (1, 8), [], lambda kind, n: {"items": progress_items(n)}),
      ("dots", 3, (1, 4), ["emphasis"], lambda kind, n: {"items": progress_items(n)}),
      ("icons", 3, (1, 8), [], lambda kind, n: {"items": [dict(p, icon=ICONS[i % len(ICONS)])
                                                          for i, p in enumerate(progress_items(n))]}),
      ("gauge", 2, (1, 4), ["emphasis"], lambda kind, n: {"items": progress_items(n)})]),
    ("pyramid", ["title", "text", "value", "icon"], ["funnel", "emphasis"],
     [("flat", 5, (3, 6), [], items_of("title", "text")),
      ("3d", 4, (3, 6), [], items_of("title", "text")),
      ("curved", 3, (3, 6), ["funnel"], items_of("title", "text")),
      ("steps", 4, (3, 6), [], items_of("title", "text"))]),
    ("swot", [], ["titles", "emphasis", "bands"],
     [(kind, None, None, ["emphasis"] if kind == "wheel" else [], lambda kind, n: swot_lists())
      for kind in ("grid", "labeled", "petals", "wheel")]),
    ("table", ["label", "cells"], ["groups", "corner", "side", "highlight", "callout", "emphasis", "legend"],
     [(None, None, None, [], lambda kind, n: table_sample())]),
    ("takeaway", [], ["title", "side"],
     [("line", None, None, ["title"], lambda kind, n: {"text": ["Point", "Point", "Point"]}),
      ("badge", None, None, ["title"], lambda kind, n: {"text": "A short description of this point"}),
      ("wedge", None, None, [], lambda kind, n: {"text": ["Point", "Point"]}),
      ("chevron", None, None, ["title", "side"], lambda kind, n: {"text": ["Point", "Point", "Point"]})]),
    ("timeline", ["date", "title", "text", "icon"], ["emphasis", "reached"],
     [("line", 4, (2, 8), [], items_of("date", "title", "text")),
      ("alternating", 6, (2, 8), ["reached"], items_of("date", "title", "text")),
      ("road", 4, (2, 8), ["emphasis"], items_of("date", "title", "icon")),
      ("road-up", 5, (2, 8), ["reached"], items_of("date", "title", "text"))]),
    ("venn", ["title", "text"], ["center", "emphasis"],
     [("circles", 3, (2, 3), ["center"], items_of("title", "text")),
      ("triangles", 3, (3, 3), ["center"], items_of("title", "text"))]),
    ("vertical_timeline", ["date", "title", "text"], ["emphasis", "reached"],
     [(None, 4, (3, 7), ["reached"], items_of("date", "title", "text"))]),
]


def look_record(name, kind, count, counts, extra, make):
    look = {}
    if kind is not None:
        look["kind"] = kind
    if count is not None:
        look["count"] = count
    word = kind or "default"
    sizes = []
    for n in ([None] if counts is None else range(counts[0], counts[1] + 1)):
        size = {}
        if n is not None:
            size["count"] = n
        size["preview"] = "%s-%s%s.png" % (name, word, "" if n is None else "-%d" % n)
        size["inputs"] = with_extra(make, extra)(kind, n)
        sizes.append(size)
    look["sizes"] = sizes
    return look


def catalogue():
    return [{"name": name, "fields": fields, "options": options,
             "looks": [look_record(name, *look) for look in looks]}
            for name, fields, options, looks in CATALOGUE]


if __name__ == "__main__":
    json.dump(catalogue(), sys.stdout, ensure_ascii=False, indent=1)
    sys.stdout.write("\n")
