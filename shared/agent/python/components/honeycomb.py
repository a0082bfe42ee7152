"""Honeycomb: ideas as hexagonal cells.

Kinds: "cluster" (3 to 6 cells round a centre cell holding `center`, numbered clockwise from the
top right, each item's title and text beside the cluster on a rule leading to its cell), "icons"
(3 to 9 cells in a zigzag row with icon and title inside, text above or below), "chain" (3 to 8
cells in a zigzag row with a large label or number).

Use it for related capabilities or parts of one whole. Not for steps in order (use process).

    honeycomb([("Design", "Shapes the offer"), ("Build", "Ships it")], kind="icons")

Items: "title", "text", "icon", "label"; a string is the title, a pair (title, text).
Options: center (for "cluster"), box, emphasis, kind.
"""

import math

from design import (Box, add_icon, add_line, add_polygon, add_text, check_count, check_index,
                    check_kind, component, group, text_on, text_size)
from components import _box, _items, _texts

FIELDS = ("title", "text", "icon", "label")
SHORT = {1: ("title",), 2: ("title", "text")}
KINDS = ("cluster", "icons", "chain")
GAP = 0.06
_COUNTS = {"cluster": (3, 6), "icons": (3, 9), "chain": (3, 8)}


def _hexagon(center, r, name, fill):
    cx, cy = center
    points = [(cx + r * math.sin(math.radians(60 * k)), cy - r * math.cos(math.radians(60 * k)))
              for k in range(6)]
    return add_polygon(points, fill=fill, name=name)


@component
def honeycomb(items, *, center=None, box=None, emphasis=None, kind="cluster"):
    check_kind(kind, KINDS, "honeycomb")
    if center is not None and kind != "cluster":
        raise ValueError('honeycomb: center is for kind "cluster"; kind "%s" has no middle cell' % kind)
    items = _items(items, FIELDS, SHORT, "honeycomb")
    n = len(items)
    check_count(n, _COUNTS[kind], 'honeycomb: kind "%s"' % kind)
    emphasis = check_index(emphasis, n, "honeycomb")
    box = _box(box)
    tone = lambda i: "primary" if emphasis == i else ("primary-tint" if emphasis is not None else
                                                      ("primary" if i % 2 == 0 else "primary-soft"))
    label = lambda i: "Cell %d" % (i + 1)
    shapes = []
    if kind == "cluster":
        art, notes = box.left_part(box.width * 0.45, 24)
        r = min(art.width, art.height) / 6.2
        pitch = r * math.sqrt(3) * (1 + GAP)
        cx, cy = art.center
        shapes.append(_hexagon((cx, cy), r, "Honeycomb: center", "primary-strong"))
        if center:
            shapes.append(add_text((cx - r * 0.8, cy - r * 0.5, r * 1.6, r), center, bold=True, align="center",
                                   anchor="middle", text_color=text_on("primary-strong"),
                                   size=text_size([center], width=r * 1.5, height=r, largest=16, smallest=9,
                                                  bold=True), name="Honeycomb: center text"))
        rows = notes.rows(n, 8)
        for i in range(n):
            angle = math.radians(30 + 60 * i)
            hx, hy = cx + pitch * math.sin(angle), cy - pitch * math.cos(angle)
            shapes.append(_hexagon((hx, hy), r, label(i) + ": cell", tone(i)))
            shapes.append(add_text((hx - r * 0.6, hy - r * 0.4, r * 1.2, r * 0.8), str(i + 1), bold=True,
                                   align="center", anchor="middle", text_color=text_on(tone(i)), size=max(9, r * 0.5),
                                   name=label(i) + ": number"))
            y = rows[i].top + min(14.0, rows[i].height / 2.0)
            shapes.append(add_line((hx + r * 0.9, hy), (rows[i].left - 4, y), color="line", width=0.75,
                                   name=label(i) + ": rule"))
        shapes += _texts(items, rows, label, title_largest=16)
        return group(shapes, name="Honeycomb")
    r = min(box.width / (n * math.sqrt(3) * (1 + GAP) + 1), box.height / 4.2)
    pitch = r * math.sqrt(3) * (1 + GAP)
    left = box.center[0] - pitch * (n - 1) / 2.0
    cy = box.center[1]
    text_h = box.height / 2.0 - r * 1.6
    tops, bottoms = [], []
    for i, item in enumerate(items):
        hx = left + i * pitch
        hy = cy + (-r * 0.78 if i % 2 == 0 else r * 0.78)
        shapes.append(_hexagon((hx, hy), r, label(i) + ": cell", tone(i)))
        on = text_on(tone(i))
        if kind == "icons":
            if item["icon"]:
                shapes.append(add_icon(item["icon"], (hx - r * 0.3, hy - r * 0.6, r * 0.6, r * 0.5), color=on))
            shapes.append(add_text((hx - r * 0.8, hy, r * 1.6, r * 0.6), item["title"], bold=True, align="center",
                                   size=text_size([t["title"] for t in items], width=r * 1.5, height=r * 0.6,
                                                  largest=14, smallest=7, bold=True),
                                   text_color=on, name=label(i) + ": title"))
            body = [dict(title="", text=item["text"])]
        else:
            mark = item["label"] or str(i + 1)
            shapes.append(add_text((hx - r * 0.8, hy - r * 0.5, r * 1.6, r), mark, bold=True, align="center",
                                   anchor="middle", size=max(9, r * 0.55), text_color=on, name=label(i) + ": label"))
            body = [dict(title=item["title"], text=item["text"])]
        if any(body[0].values()) and text_h > 10:
            above = i % 2 == 1
            y = box.top if above else box.bottom - text_h
            (tops if above else bottoms).append((i, body[0], Box(hx - pitch * 0.95, y, pitch * 1.9, text_h)))
    # The texts above the row and those below it are each sized alike.
    for placed, anchor in ((tops, "bottom"), (bottoms, "top")):
        if placed:
            shapes += _texts([p[1] for p in placed], [p[2] for p in placed],
                             lambda k, placed=placed: label(placed[k][0]), align="center", anchor=anchor,
                             title_largest=14)
    return group(shapes, name="Honeycomb")
