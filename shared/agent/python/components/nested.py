"""Nested: 2 to 5 layers one inside the next, from the outside in, a label in each and a line
from each to its text on the right.

Kinds: "circles" (circles one inside the next, resting on one bottom point), "corner" (quarter
discs in the lower left corner).

Use it for things that contain one another: a market and its segments, a system and its parts.
Not for steps (use process) or a ranking (use pyramid).

    nested([("Market", "€40bn"), ("Reachable", "€6bn"), ("Ours", "€0.4bn")])

Items: "title", "text"; a string is the title, a pair (title, text).
Options: box, emphasis, kind.
"""

from design import (Box, add_arc, add_box, add_line, add_text, check_count, check_index, check_kind,
                    component, group, ramp, text_on, text_size)
from components import _box, _items, _texts

FIELDS = ("title", "text")
SHORT = {1: ("title",), 2: ("title", "text")}
KINDS = ("circles", "corner")


@component
def nested(items, *, box=None, emphasis=None, kind="circles"):
    check_kind(kind, KINDS, "nested")
    items = _items(items, FIELDS, SHORT, "nested")
    n = len(items)
    check_count(n, (2, 5), "nested")
    emphasis = check_index(emphasis, n, "nested")
    box = _box(box)
    art, notes = box.left_part(box.width * 0.5, 24)
    tones = ramp(n, "primary", 0.7)
    if emphasis is not None:
        tones = ["primary" if i == emphasis else "surface-strong" for i in range(n)]
    shapes = []
    side = min(art.width, art.height)
    label_size = text_size([i["title"] for i in items], width=side / (2.0 * n), height=side * 0.5 / n,
                           largest=16, smallest=9, bold=True)
    anchors = []
    for i in range(n):
        share = 1 - i / float(n)
        label = "Layer %d" % (i + 1)
        if kind == "circles":
            d = side * share
            cx = art.left + side / 2.0
            bottom = art.top + side
            circle = (cx - d / 2.0, bottom - d, d, d)
            shapes.append(add_box(circle, fill=tones[i], line="background", shape="oval", name=label + ": circle"))
            band = side / n / 2.0
            spot = (cx - d / 2.0 + 4, bottom - d + 2, d - 8, band * 0.95 if i < n - 1 else d - 4)
            anchor = (cx, bottom - d + band * 0.5 if i < n - 1 else bottom - d / 2.0)
        else:
            r = side * share
            origin = (art.left, art.top + side)
            shapes.append(add_arc(origin, r, 0, 0, 90, fill=tones[i], line="background", name=label + ": quarter"))
            band = side / n
            spot = (art.left + r - band + 2, art.top + side - band * 0.9, band - 4, band * 0.8)
            anchor = (art.left + r - band / 2.0, art.top + side - r + band * 0.3)
        shapes.append(add_text(spot, items[i]["title"], size=label_size, bold=True, text_color=text_on(tones[i]),
                               align="center", anchor="top" if kind == "circles" and i < n - 1 else "middle",
                               name=label + ": title"))
        anchors.append(anchor)
    rows = notes.rows(n, 8)
    texts = [dict(title="", text=item["text"]) for item in items]
    if any(t["text"] for t in texts):
        for i, (row, anchor) in enumerate(zip(rows, anchors)):
            y = row.top + row.height / 2.0
            shapes.append(add_line(anchor, (row.left - 4, y), color="line", width=0.75,
                                   name="Layer %d: leader" % (i + 1)))
        shapes += _texts(texts, [Box(r.left, r.top, r.width, r.height) for r in rows],
                         lambda i: "Layer %d" % (i + 1), anchor="middle")
    return group(shapes, name="Nested")
