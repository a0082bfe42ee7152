"""Matrix: ideas placed on two axes.

Kinds: "grid" (a 2x2 or 3x3 in reading order from the top left), "zones" (2 to 5 bands curving
round the bottom left corner, the first in the accent; `curve` "in" or "out"), "plot" (points at
x and y from 0 to 1, or 0 to 100; "size" makes bubbles; `quadrants` names the four quarters).
Axes: a label, or (low end, high end, label); None for none.

Use it for a portfolio, a prioritisation or a positioning. Not for a list (use columns).

    matrix(["Quick wins", "Big bets", "Fill-ins", "Money pits"], x_axis="Effort", y_axis="Value")
    matrix([("Us", 0.7, 0.8), ("Rival", 0.4, 0.3)], kind="plot", quadrants=["A", "B", "C", "D"])

Items: grid "title", "subtitle", "text", "icon" (1: title; 2: title, text; 3: title, subtitle,
text); zones "title", "text"; plot "title", "x", "y", "size" (3: title, x, y; 4: title, x, y, size).
Options: box, x_axis, y_axis, emphasis, kind, curve = "in", quadrants.
"""

import math

from design import (Box, add_arc, add_box, add_line, add_text, check_count, check_index, check_kind,
                    component, group, ramp, text_on)
from components import _box, _items, _texts

FIELDS = ("title", "subtitle", "text", "icon", "x", "y", "size")
SHORT = {1: ("title",), 2: ("title", "text"), 3: ("title", "subtitle", "text")}
PLOT_SHORT = {3: ("title", "x", "y"), 4: ("title", "x", "y", "size")}
NOT_TEXT = ("x", "y", "size")
KINDS = ("grid", "zones", "plot")


# The least width of the column the zones' words take beside their bands.
ZONE_COLUMN = 90.0


def _ink(parts, box):
    """Where a centred text of these parts draws its lines in the box, as design.text wraps them."""
    from design.text import measure, text_height, wrap
    left, top, width, height = box
    tall = min(height, text_height(parts, width))
    wide = 0.0
    for part in parts:
        for line in wrap(part["text"], width, part["size"], "body", part.get("bold", False)):
            wide = max(wide, measure(line, part["size"], "body", part.get("bold", False)))
    wide = min(width, wide)
    return (left + (width - wide) / 2.0, top + (height - tall) / 2.0, wide, tall)


def _over(a, b):
    return (min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]) > 1.5 and
            min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]) > 1.5)


def _axis(value):
    if value is None:
        return None
    if isinstance(value, (tuple, list)) and len(value) == 3:
        return tuple(str(v) for v in value)
    return ("", "", str(value))


def _number(value, i, key):
    if isinstance(value, bool) or not isinstance(value, (int, float)):
        raise ValueError("matrix: item %d's %s is %r; give a number" % (i, key, value))
    return value / 100.0 if value > 1 else float(value)


def _axes(plot, x_axis, y_axis, shapes):
    x, y = _axis(x_axis), _axis(y_axis)
    if y:
        shapes.append(add_line((plot.left, plot.bottom), (plot.left, plot.top), color="muted", width=1, arrow=True,
                               name="Matrix: y axis"))
        shapes.append(add_text((plot.left - 34, plot.top, 30, plot.height), y[2], size=11, text_color="muted",
                               align="right", anchor="middle", name="Matrix: y label"))
        if y[0] or y[1]:
            shapes.append(add_text((plot.left - 34, plot.bottom - 16, 30, 16), y[0], size=9, text_color="muted",
                                   align="right", name="Matrix: y low"))
            shapes.append(add_text((plot.left - 34, plot.top, 30, 16), y[1], size=9, text_color="muted",
                                   align="right", name="Matrix: y high"))
    if x:
        shapes.append(add_line((plot.left, plot.bottom), (plot.right, plot.bottom), color="muted", width=1,
                               arrow=True, name="Matrix: x axis"))
        shapes.append(add_text((plot.left, plot.bottom + 4, plot.width, 18), x[2], size=11, text_color="muted",
                               align="center", name="Matrix: x label"))
        if x[0] or x[1]:
            shapes.append(add_text((plot.left, plot.bottom + 4, plot.width * 0.3, 18), x[0], size=9,
                                   text_color="muted", name="Matrix: x low"))
            shapes.append(add_text((plot.right - plot.width * 0.3, plot.bottom + 4, plot.width * 0.3, 18), x[1],
                                   size=9, text_color="muted", align="right", name="Matrix: x high"))


@component
def matrix(items, *, box=None, x_axis=None, y_axis=None, emphasis=None, kind="grid", curve="in",
           quadrants=None):
    check_kind(kind, KINDS, "matrix")
    if curve not in ("in", "out"):
        raise ValueError('matrix: unknown curve %r; use "in" or "out"' % (curve,))
    if quadrants is not None and (kind != "plot" or not isinstance(quadrants, (list, tuple)) or len(quadrants) != 4):
        raise ValueError("matrix: `quadrants` is four names, for kind=\"plot\"")
    short = PLOT_SHORT if kind == "plot" else SHORT
    items = _items(items, FIELDS, short, "matrix")
    n = len(items)
    if kind == "grid":
        check_count(n, {4, 9}, 'matrix: kind "grid"')
    elif kind == "zones":
        check_count(n, (2, 5), 'matrix: kind "zones"')
    emphasis = check_index(emphasis, n, "matrix")
    box = _box(box)
    shapes = []
    margin_left = 40 if y_axis is not None else 0
    margin_bottom = 26 if x_axis is not None else 0
    plot = Box(box.left + margin_left, box.top, box.width - margin_left, box.height - margin_bottom)
    label = lambda i: "Cell %d" % (i + 1)
    if kind == "grid":
        side = int(math.sqrt(n))
        cells = [c for row in plot.rows(side, 8) for c in row.columns(side, 8)]
        for i, cell in enumerate(cells):
            lit = emphasis == i
            shapes.append(add_box(cell, fill="primary-tint" if lit else "surface", line=None,
                                  name=label(i) + ": panel"))
        shapes += _texts(items, [c.inset(12) for c in cells], label)
    elif kind == "zones":
        tones = ramp(n, "primary", 0.75)[::-1] if emphasis is None else \
            ["primary" if i == emphasis else "surface-strong" for i in range(n)]

        def radii_of(reach):
            return [reach * ((i + 1) / float(n) if curve == "in" else math.sqrt((i + 1) / float(n)))
                    for i in range(n)]

        def parts_of(i, sizes, on=None):
            part = {"text": items[i]["title"], "size": sizes[0], "bold": True}
            parts = [dict(part, color=text_on(on)) if on else part]
            if items[i]["text"]:
                parts.append({"text": items[i]["text"], "size": sizes[1]})
                if on:
                    parts[-1]["color"] = text_on(on)
            return parts

        origin = (plot.left, plot.bottom)
        radii = radii_of(min(plot.width, plot.height))
        placed = []
        for i in range(n):
            r = (radii[i] + (radii[i - 1] if i else 0)) / 2.0
            x, y = origin[0] + r * math.sin(math.radians(45)), origin[1] - r * math.cos(math.radians(45))
            # Kept inside the plot: centred on the inner band, the text would stand past the
            # axis, off its band's colour and under the axis label.
            left = min(max(x - 55, plot.left), plot.right - 110)
            top = min(max(y - 18, plot.top), plot.bottom - 36)
            placed.append((left, top, 110, 36))
        inks = [_ink(parts_of(i, (12, 10)), placed[i]) for i in range(n)]
        crowded = any(_over(inks[i], inks[j]) for i in range(n) for j in range(i))
        if crowded:
            # A plot too short for the bands to keep their words apart: the bands in the plot's
            # left part, their words in a column beside them, each by a key of its band's tone.
            reach = max(0.0, min(plot.height, plot.width * 0.5, plot.width - ZONE_COLUMN - 12))
            radii = radii_of(reach)
        # The outer bands first, so that each inner one lies over them; the first is the corner.
        for i in range(n - 1, -1, -1):
            shapes.append(add_arc(origin, radii[i], 0, 0, 90, fill=tones[i], line="background",
                                  name="Zone %d: band" % (i + 1)))
        if not crowded:
            for i in range(n):
                shapes.append(add_text(placed[i], parts_of(i, (12, 10), tones[i]), align="center",
                                       anchor="middle", name="Zone %d: text" % (i + 1)))
        else:
            column = Box(plot.left + reach + 12, plot.top, plot.right - plot.left - reach - 12, plot.height)
            rows = column.rows(n, 4)
            words = column.width - 18
            from design.text import text_height
            sizes = next((pair for pair in ((12, 10), (11, 10), (10, 9), (9, 9))
                          if all(text_height(parts_of(i, pair), words) <= rows[i].height for i in range(n))),
                         (9, 9))
            for i, row in enumerate(rows):
                shapes.append(add_box((row.left, row.top + row.height / 2.0 - 6, 12, 12), fill=tones[i],
                                      line=None, name="Zone %d: key" % (i + 1)))
                shapes.append(add_text((row.left + 18, row.top, words, row.height), parts_of(i, sizes),
                                       anchor="middle", name="Zone %d: text" % (i + 1)))
    else:
        for i, item in enumerate(items, 1):
            item["x"] = _number(item["x"], i, "x")
            item["y"] = _number(item["y"], i, "y")
            if item["size"] != "":
                item["size"] = _number(item["size"], i, "size")
        shapes.append(add_line((plot.center[0], plot.top), (plot.center[0], plot.bottom), color="line", width=0.75,
                               name="Matrix: divider x"))
        shapes.append(add_line((plot.left, plot.center[1]), (plot.right, plot.center[1]), color="line", width=0.75,
                               name="Matrix: divider y"))
        if quadrants:
            for q, (qx, qy) in enumerate(((0, 0), (1, 0), (0, 1), (1, 1))):
                shapes.append(add_text((plot.left + qx * plot.width / 2.0 + 6, plot.top + qy * plot.height / 2.0 + 4,
                                        plot.width / 2.0 - 12, 18), str(quadrants[q]), size=11, bold=True,
                                       text_color="muted", align="right" if qx else "left",
                                       name="Quadrant %d" % (q + 1)))
        biggest = max([item["size"] or 0 for item in items] + [0]) or 1
        for i, item in enumerate(items):
            d = 12.0 if item["size"] == "" else 12 + 40 * math.sqrt(item["size"] / biggest)
            x = plot.left + item["x"] * plot.width
            y = plot.bottom - item["y"] * plot.height
            tone = "primary" if emphasis in (None, i) else "muted"
            shapes.append(add_box((x - d / 2.0, y - d / 2.0, d, d), fill=tone, shape="oval",
                                  name="Point %d: dot" % (i + 1)))
            shapes.append(add_text((x + d / 2.0 + 3, y - 9, 120, 18), item["title"], size=11, anchor="middle",
                                   name="Point %d: label" % (i + 1)))
    _axes(plot, x_axis, y_axis, shapes)
    return group(shapes, name="Matrix")
