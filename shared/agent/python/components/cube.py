"""Cube: three dimensions as a cube of cells, or six facets of one subject.

Kinds: "segments" (a cube of cells for three dimensions: the first along the lower left edge, the
second along the lower right, the third up the side; `emphasis` lights one cell, or a list of
them, each given as a value (by name or index) of each dimension, and the cells in front of a lit
one are cut away), "facets" (a cube seen corner-on cut into six facets, six points beside them,
three down the left and three down the right, lit by `emphasis` or all in shades of the accent).

Use it for a segmentation along three axes, or six sides of one subject. Not for two axes (use
matrix).

    cube([("Region", ["EU", "US"]), ("Channel", ["Web", "Store"]), ("Size", ["S", "M", "L"])],
         emphasis=("EU", "Web", "L"))

Items: for "segments" three dimensions, each "title" and "values" (2 to 4), as ("Title", [values]);
for "facets" six points, each "title", "text", "icon".
Options: box, kind, emphasis.
"""

import math

from design import (add_polygon, add_text, check_count, check_index, check_kind,
                    component, group, ramp, text_on, text_size)
from components import _box, _items, _texts

FIELDS = ("title", "values", "text", "icon")
SHORT = {1: ("title",), 2: ("title", "values")}
NOT_TEXT = ("values",)
KINDS = ("segments", "facets")


def _cells_lit(dims, emphasis):
    if emphasis is None:
        return []
    wanted = [emphasis] if isinstance(emphasis, (tuple, list)) and emphasis and \
        not isinstance(emphasis[0], (tuple, list)) else list(emphasis)
    lit = []
    for cell in wanted:
        if not isinstance(cell, (tuple, list)) or len(cell) != 3:
            raise ValueError("cube: emphasis is a cell, a value of each of the three dimensions, or a list of "
                             "them; you gave %r" % (cell,))
        index = []
        for d, value in enumerate(cell):
            values = dims[d]["values"]
            if isinstance(value, int) and not isinstance(value, bool) and 0 <= value < len(values):
                index.append(value)
            elif value in values:
                index.append(values.index(value))
            else:
                raise ValueError("cube: dimension %d (%s) has the values %s; %r isn't one of them"
                                 % (d + 1, dims[d]["title"], ", ".join(repr(v) for v in values), value))
        lit.append(tuple(index))
    return lit


def _segments(items, box, emphasis):
    check_count(len(items), 3, "cube")
    for d, dim in enumerate(items, 1):
        values = dim["values"]
        if not isinstance(values, (list, tuple)) or not 2 <= len(values) <= 4:
            raise ValueError('cube: dimension %d takes "values", a list of 2 to 4; you gave %r' % (d, values))
        dim["values"] = [str(v) for v in values]
    lit = _cells_lit(items, emphasis)
    a, b, c = (len(d["values"]) for d in items)
    art, notes = box.left_part(box.width * 0.62, 16)
    cos30 = math.cos(math.radians(30))
    # Isometric unit: x runs down-left, y down-right, z up.
    unit = min(art.width / ((a + b) * cos30 * 1.15), art.height / ((a + b) * 0.5 + c) / 1.1)
    ox = art.left + art.width / 2.0 + (a - b) * unit * cos30 / 2.0
    oy = art.top + (art.height - ((a + b) * 0.5 + c) * unit) / 2.0 + c * unit

    def at(x, y, z):
        return (ox - x * unit * cos30 + y * unit * cos30, oy + (x + y) * unit * 0.5 - z * unit)

    cut = set()
    for (li, lj, lk) in lit:
        for i in range(li, a):
            for j in range(lj, b):
                for k in range(lk, c):
                    if (i, j, k) != (li, lj, lk):
                        cut.add((i, j, k))
    shapes = []
    cells = [(i, j, k) for i in range(a) for j in range(b) for k in range(c) if (i, j, k) not in cut]
    present = set(cells)
    for i, j, k in sorted(cells, key=lambda t: (t[0] + t[1] - t[2], t[2])):
        name = "Cell %d-%d-%d" % (i + 1, j + 1, k + 1)
        on = (i, j, k) in lit
        top_open = (i, j, k + 1) not in present
        left_open = (i + 1, j, k) not in present
        right_open = (i, j + 1, k) not in present
        base = "primary" if on else "surface"
        if top_open:
            shapes.append(add_polygon([at(i, j, k + 1), at(i + 1, j, k + 1), at(i + 1, j + 1, k + 1),
                                       at(i, j + 1, k + 1)], fill=base if on else "surface",
                                      line="background", name=name + ": top"))
        if left_open:
            shapes.append(add_polygon([at(i + 1, j, k), at(i + 1, j + 1, k), at(i + 1, j + 1, k + 1),
                                       at(i + 1, j, k + 1)], fill="primary-strong" if on else "surface-strong",
                                      line="background", name=name + ": left"))
        if right_open:
            shapes.append(add_polygon([at(i, j + 1, k), at(i + 1, j + 1, k), at(i + 1, j + 1, k + 1),
                                       at(i, j + 1, k + 1)], fill="primary-soft" if on else "line",
                                      line="background", name=name + ": right"))
    size = text_size([v for d in items for v in d["values"]], width=unit * 1.4, height=unit * 0.5, largest=12,
                     smallest=7)
    # Each bottom edge's values stand outside the cube: the first dimension's edge runs down to
    # the left from the right corner, its values to its right; the second's runs down to the right
    # from the left corner, its values to its left. The two values next to the front corner so
    # never meet there.
    for i, v in enumerate(items[0]["values"]):
        x, y = at(i + 0.5, b, 0)
        shapes.append(add_text((x + unit * 0.2, y, unit * 1.4, unit * 0.6), v, size=size,
                               name="Dimension 1: %s" % v))
    for j, v in enumerate(items[1]["values"]):
        x, y = at(a, j + 0.5, 0)
        shapes.append(add_text((x - unit * 1.6, y, unit * 1.4, unit * 0.6), v, size=size, align="right",
                               name="Dimension 2: %s" % v))
    for k, v in enumerate(items[2]["values"]):
        x, y = at(0, b, k + 0.5)
        shapes.append(add_text((x + 6, y - unit * 0.3, unit * 1.4, unit * 0.6), v, size=size,
                               name="Dimension 3: %s" % v))
    rows = notes.rows(3, 10)
    shapes += _texts([dict(title=d["title"], text=", ".join(d["values"])) for d in items], rows,
                     lambda i: "Dimension %d" % (i + 1), anchor="middle", title_largest=16)
    return shapes


def _facets(items, box, emphasis):
    check_count(len(items), 6, 'cube: kind "facets"')
    emphasis = check_index(emphasis, 6, "cube")
    left_notes, rest = box.left_part(box.width * 0.3, 12)
    art, right_notes = rest.left_part(rest.width * 0.57, 12)
    r = min(art.width, art.height) / 2.0
    cx, cy = art.center
    corners = [(cx + r * math.sin(math.radians(60 * k)), cy - r * math.cos(math.radians(60 * k))) for k in range(6)]
    tones = ramp(6, "primary", 0.55) if emphasis is None else \
        ["primary" if i == emphasis else "surface-strong" for i in range(6)]
    # The facets go clockwise from the top; the left column lists the last three.
    order = [5, 4, 3, 0, 1, 2]
    shapes = []
    for k in range(6):
        shapes.append(add_polygon([(cx, cy), corners[k], corners[(k + 1) % 6]], fill=tones[k], line="background",
                                  name="Facet %d: face" % (k + 1)))
        mx = (cx + corners[k][0] + corners[(k + 1) % 6][0]) / 3.0
        my = (cy + corners[k][1] + corners[(k + 1) % 6][1]) / 3.0
        shapes.append(add_text((mx - 12, my - 10, 24, 20), str(k + 1), bold=True, size=12, align="center",
                               anchor="middle", text_color=text_on(tones[k]), name="Facet %d: number" % (k + 1)))
    boxes = [None] * 6
    for slot, k in enumerate(order):
        column = left_notes if slot < 3 else right_notes
        boxes[k] = column.rows(3, 10)[slot % 3]
    shapes += _texts(items, boxes, lambda i: "Facet %d" % (i + 1), anchor="middle", title_largest=16)
    return shapes


@component
def cube(items, *, box=None, kind="segments", emphasis=None):
    check_kind(kind, KINDS, "cube")
    items = _items(items, FIELDS, SHORT, "cube")
    box = _box(box)
    shapes = _segments(items, box, emphasis) if kind == "segments" else _facets(items, box, emphasis)
    return group(shapes, name="Cube")
