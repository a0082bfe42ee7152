"""Venn: two or three overlapping sets, a title and a line in each set's own part and `center`
in the middle where they all meet.

Kinds: "circles" (2 or 3 overlapping circles), "triangles" (a triangle cut in four: three corners
and the middle; 3 items).

Use it for what two or three things share. Not for parts of a whole (use nested) or a list (use
columns).

    venn([("Desirable", "People want it"), ("Viable", "It pays"), ("Feasible", "We can build it")],
         center="Innovation")

Items: "title", "text"; a string is the title, a pair (title, text).
Options: box, center, emphasis, kind.
"""

import math

from design import (Box, add_box, add_polygon, add_text, check_count, check_index, check_kind, component,
                    group, text_on, text_size)
from components import _box, _items, _texts

FIELDS = ("title", "text")
SHORT = {1: ("title",), 2: ("title", "text")}
KINDS = ("circles", "triangles")
TONES = ("primary", "secondary", "tertiary")


@component
def venn(items, *, box=None, center=None, emphasis=None, kind="circles"):
    check_kind(kind, KINDS, "venn")
    items = _items(items, FIELDS, SHORT, "venn")
    n = len(items)
    check_count(n, 3 if kind == "triangles" else {2, 3}, "venn" if kind == "circles" else 'venn: kind "triangles"')
    emphasis = check_index(emphasis, n, "venn")
    box = _box(box)
    tone = lambda i: TONES[i] + (", 35% transparent" if emphasis in (None, i) else ", lighter 60%, 50% transparent")
    shapes = []
    cx, cy = box.center
    if kind == "triangles":
        side = min(box.width, box.height * 1.15)
        h = side * math.sqrt(3) / 2.0
        top = (cx, cy - h / 2.0)
        left = (cx - side / 2.0, cy + h / 2.0)
        right = (cx + side / 2.0, cy + h / 2.0)
        mid = lambda a, b: ((a[0] + b[0]) / 2.0, (a[1] + b[1]) / 2.0)
        corners = [(top, mid(top, left), mid(top, right)), (left, mid(left, right), mid(top, left)),
                   (right, mid(top, right), mid(left, right))]
        cells = []
        for i, points in enumerate(corners):
            fill = TONES[i] if emphasis in (None, i) else "surface-strong"
            shapes.append(add_polygon(list(points), fill=fill, line="background", name="Set %d: part" % (i + 1)))
            gx = sum(p[0] for p in points) / 3.0
            gy = sum(p[1] for p in points) / 3.0
            cells.append(Box(gx - side * 0.16, gy - h * 0.12, side * 0.32, h * 0.24))
        shapes.append(add_polygon([mid(top, left), mid(top, right), mid(left, right)], fill="surface",
                                  line="background", name="Venn: middle"))
        colors = [text_on(TONES[i] if emphasis in (None, i) else "surface-strong") for i in range(3)]
        shapes += _texts(items, cells, lambda i: "Set %d" % (i + 1), align="center", anchor="middle", colors=colors,
                         title_largest=14)
        if center:
            shapes.append(add_text((cx - side * 0.15, cy, side * 0.3, h * 0.2), center, bold=True, align="center",
                                   anchor="middle", size=text_size([center], width=side * 0.28, height=h * 0.18,
                                                                    largest=14, smallest=7, bold=True),
                                   name="Venn: center"))
        return group(shapes, name="Venn")
    if n == 2:
        r = min(box.width / 3.2, box.height / 2.0)
        centres = [(cx - r * 0.6, cy), (cx + r * 0.6, cy)]
        spots = [(cx - r * 1.15, cy), (cx + r * 1.15, cy)]
    else:
        r = min(box.width / 3.4, box.height / 3.3)
        d = r * 0.62
        centres = [(cx - d, cy - d * 0.55), (cx + d, cy - d * 0.55), (cx, cy + d * 0.85)]
        spots = [(cx - d * 1.6, cy - d * 0.9), (cx + d * 1.6, cy - d * 0.9), (cx, cy + d * 1.7)]
    for i, (x, y) in enumerate(centres):
        shapes.append(add_box((x - r, y - r, 2 * r, 2 * r), fill=tone(i), shape="oval", name="Set %d: circle" % (i + 1)))
    cells = [Box(x - r * 0.55, y - r * 0.35, r * 1.1, r * 0.7) for x, y in spots]
    shapes += _texts(items, cells, lambda i: "Set %d" % (i + 1), align="center", anchor="middle", title_largest=16)
    if center:
        shapes.append(add_text((cx - r * 0.4, cy - r * 0.2 + (0 if n == 2 else r * 0.05), r * 0.8, r * 0.4), center,
                               bold=True, align="center", anchor="middle",
                               size=text_size([center], width=r * 0.7, height=r * 0.35, largest=14, smallest=7,
                                              bold=True), name="Venn: center"))
    return group(shapes, name="Venn")
