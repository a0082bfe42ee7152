"""Hub: a central idea in a disc with 2 to 6 points around it.

Kinds: "sides" (the points in two columns beside the disc, each a heading over a line running in
to the disc, an icon and a sentence), "ring" (the disc in a ring cut in an arc per point, each
arc joined to a circle with the point's icon or number; 3 to 6 points).

Use it for what surrounds or feeds one idea: the capabilities around a platform, the teams
around a client. Not for a sequence (use process).

    hub([("Data", "One source"), ("People", "Trained"), ("Tools", "Shared")], center="Platform")

Items: "title", "text", "icon"; a string is the title, a pair (title, text).
Options: center, box, emphasis, kind.
"""

import math

from design import (Box, add_arc, add_box, add_icon, add_line, check_count, check_index,
                    check_kind, component, group, text_on)
from components import _box, _disc_text, _items, _texts

FIELDS = ("title", "text", "icon")
SHORT = {1: ("title",), 2: ("title", "text")}
KINDS = ("sides", "ring")


@component
def hub(items, *, center=None, box=None, emphasis=None, kind="sides"):
    check_kind(kind, KINDS, "hub")
    items = _items(items, FIELDS, SHORT, "hub")
    n = len(items)
    check_count(n, (3, 6) if kind == "ring" else (2, 6), "hub" if kind == "sides" else 'hub: kind "ring"')
    emphasis = check_index(emphasis, n, "hub")
    box = _box(box)
    shapes = []
    cx, cy = box.center
    tone = lambda i: "primary" if emphasis is None or emphasis == i else "muted"
    label = lambda i: "Point %d" % (i + 1)
    if kind == "ring":
        r = min(box.width, box.height) * 0.28
        inner = r * 0.78
        # The centre's disc inside the ring's hole, up to its edge where its word needs it; a
        # ring too small for the word at 9 pt gives way to the sides.
        center_disc, center_size = _disc_text(center, inner * 0.85, inner * 0.98, 18)
        if center_size < 9:
            kind = "sides"
    if kind == "sides":
        # The disc, taller (to the box's height) where the centre's word needs it.
        radius, center_size = _disc_text(center, min(box.height * 0.55, box.width * 0.26) / 2.0,
                                         min(box.height, box.width * 0.26) / 2.0, 20)
        d = 2 * radius
        disc = (cx - d / 2.0, cy - d / 2.0, d, d)
        left_n = (n + 1) // 2
        side_w = (box.width - d) / 2.0 - 24
        cells = []
        for i in range(n):
            on_left = i < left_n
            count = left_n if on_left else n - left_n
            k = i if on_left else i - left_n
            h = box.height / count
            x = box.left if on_left else box.right - side_w
            cells.append(Box(x, box.top + k * h, side_w, h))
        for i, cell in enumerate(cells):
            on_left = cell.left < cx
            y = cell.top + 22
            edge = cell.right + 6 if on_left else cell.left - 6
            toward = math.atan2(y - cy, edge - cx)
            end = (cx + d / 2.0 * math.cos(toward), cy + d / 2.0 * math.sin(toward))
            shapes.append(add_line((edge, y), end, color=tone(i), width=1.25, name=label(i) + ": line"))
            if items[i]["icon"]:
                ix = cell.right - 26 if on_left else cell.left
                shapes.append(add_icon(items[i]["icon"], (ix, cell.top, 26, 18), color=tone(i)))
        for side in (True, False):
            chosen = [i for i in range(n) if (cells[i].left < cx) == side]
            shapes += _texts([items[i] for i in chosen],
                             [Box(cells[i].left, cells[i].top + 28, cells[i].width, cells[i].height - 32) for i in chosen],
                             lambda k, chosen=chosen: label(chosen[k]), align="right" if side else "left")
        shapes.append(add_box(disc, text=center, fill="primary", shape="oval", text_color=text_on("primary"),
                              bold=True, size=center_size, name="Hub: center"))
        return group(shapes, name="Hub")
    step = 360.0 / n
    sides = {True: [], False: []}
    for i in range(n):
        start = i * step + 2
        end = (i + 1) * step - 2
        shapes.append(add_arc((cx, cy), r, inner, start, end, fill=tone(i), name=label(i) + ": arc"))
        mid = math.radians((start + end) / 2.0)
        px, py = cx + r * 1.55 * math.sin(mid), cy - r * 1.55 * math.cos(mid)
        dot = r * 0.42
        shapes.append(add_line((cx + r * math.sin(mid), cy - r * math.cos(mid)), (px, py), color=tone(i),
                               width=1.25, name=label(i) + ": joint"))
        shapes.append(add_box((px - dot / 2.0, py - dot / 2.0, dot, dot), fill=tone(i), shape="oval",
                              text=None if items[i]["icon"] else str(i + 1), text_color=text_on(tone(i)),
                              bold=True, size=max(9, dot * 0.4), name=label(i) + ": circle"))
        if items[i]["icon"]:
            shapes.append(add_icon(items[i]["icon"], (px - dot * 0.3, py - dot * 0.3, dot * 0.6, dot * 0.6),
                                   color=text_on(tone(i))))
        w = min(150.0, box.width * 0.22)
        right = math.sin(mid) >= 0
        tx = px + dot / 2.0 + 6 if right else px - dot / 2.0 - 6 - w
        sides[right].append((i, Box(max(box.left, min(tx, box.right - w)), py - 28, w, 56)))
    # The points on each side are sized alike.
    for right, placed in sides.items():
        if placed:
            shapes += _texts([items[i] for i, _ in placed], [cell for _, cell in placed],
                             lambda k, placed=placed: label(placed[k][0]), align="left" if right else "right",
                             anchor="middle", title_largest=14)
    shapes.append(add_box((cx - center_disc, cy - center_disc, 2 * center_disc, 2 * center_disc), text=center,
                          fill="surface", shape="oval", bold=True, size=center_size, name="Hub: center"))
    return group(shapes, name="Hub")
