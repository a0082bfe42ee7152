"""Timeline: milestones spaced evenly on a line, dates above and what happens below.

Kinds: "line" (the default), "alternating" (dates and texts below and above in turn, icons in
rings), "road" (a road sweeping from the bottom left into the distance, a pin per milestone),
"road-up" (the road winding up the middle). `emphasis` lights one milestone; `reached` marks the
progress up to one (the later ones grey).

Use it for dated milestones. Not for steps without dates (use process) or many events down the
page (use vertical_timeline).

    timeline([("2023", "Pilot"), ("2024", "Rollout", "Five countries"), ("2025", "Scale")], reached=1)

Items: "date", "title", "text", "icon"; a pair (date, title), a triple (date, title, text).
Options: box, emphasis, reached, kind.
"""

import math

from design import (Box, add_box, add_icon, add_line, add_path, add_text, check_index, check_kind,
                    component, group, text_size)
from components import _box, _items, _texts
from design.colors import legible

FIELDS = ("date", "title", "text", "icon")
SHORT = {2: ("date", "title"), 3: ("date", "title", "text")}
KINDS = ("line", "alternating", "road", "road-up")


def _state(i, emphasis, reached):
    if emphasis is not None:
        return "primary" if i == emphasis else "muted"
    if reached is not None:
        return "primary" if i <= reached else "surface-strong"
    return "primary"


@component
def timeline(items, *, box=None, emphasis=None, reached=None, kind="line"):
    check_kind(kind, KINDS, "timeline")
    items = _items(items, FIELDS, SHORT, "timeline")
    n = len(items)
    emphasis = check_index(emphasis, n, "timeline")
    reached = check_index(reached, n, "timeline", "reached")
    box = _box(box)
    label = lambda i: "Milestone %d" % (i + 1)
    shapes = []
    date_size = text_size([i["date"] for i in items], width=box.width / n - 8, height=22, largest=16, smallest=9,
                          bold=True)
    if kind in ("road", "road-up"):
        from marks import add_pin
        if kind == "road":
            spine = [(box.left + box.width * t, box.bottom - box.height * (0.1 + 0.75 * math.sin(t * math.pi / 2)))
                     for t in [k / 20.0 for k in range(21)]]
        else:
            spine = [(box.center[0] + box.width * 0.18 * math.sin(t * math.pi * 2.5), box.bottom - box.height * t * 0.9)
                     for t in [k / 30.0 for k in range(31)]]
        shapes.append(add_path(spine, color="surface-strong", width=14, name="Timeline: road"))
        shapes.append(add_path(spine, color="background", width=1.5, name="Timeline: road line"))
        for i, item in enumerate(items):
            t = (i + 0.5) / n
            x, y = spine[min(len(spine) - 1, int(round(t * (len(spine) - 1))))]
            fill = _state(i, emphasis, reached)
            shapes.append(add_pin((x, y), 22, fill=fill, name=label(i) + ": pin"))
            right = kind == "road" or i % 2 == 0
            w = min(170.0, box.width * 0.3)
            # A text that would run past the box on its side of the pin goes to the other side,
            # and it stays inside the box where neither side holds it whole.
            if right and x + 16 + w > box.right and x - 16 - w >= box.left:
                right = False
            elif not right and x - 16 - w < box.left and x + 16 + w <= box.right:
                right = True
            left = min(max(x + 16 if right else x - 16 - w, box.left), box.right - w)
            cell = Box(left, max(y - 60, box.top), w, 56)
            date_color = legible("primary" if fill == "primary" else "muted", date_size, bold=True)
            parts = [{"text": item["date"], "size": date_size, "bold": True, "color": date_color},
                     {"text": item["title"], "size": 12, "bold": True}]
            if item["text"]:
                parts.append({"text": item["text"], "size": 10, "color": "muted"})
            shapes.append(add_text(cell, parts, align="left" if right else "right", anchor="bottom",
                                   name=label(i) + ": text"))
        return group(shapes, name="Timeline")
    width = box.width / n
    y = box.top + (box.height / 2.0 if kind == "alternating" else 34.0)
    shapes.append(add_line((box.left, y), (box.right, y), color="line", width=2, name="Timeline: line"))
    if reached is not None:
        shapes.append(add_line((box.left, y), (box.left + (reached + 0.5) * width, y), color="primary", width=2.5,
                               name="Timeline: reached"))
    tops, bottoms = [], []
    for i, item in enumerate(items):
        cx = box.left + (i + 0.5) * width
        fill = _state(i, emphasis, reached)
        up = kind == "alternating" and i % 2 == 1
        if kind == "alternating":
            d = 30.0
            shapes.append(add_box((cx - d / 2.0, y - d / 2.0, d, d), fill="background", line=fill, line_width=2,
                                  shape="oval", name=label(i) + ": ring"))
            if item["icon"]:
                shapes.append(add_icon(item["icon"], (cx - 8, y - 8, 16, 16), color=fill))
        else:
            shapes.append(add_box((cx - 7, y - 7, 14, 14), fill=fill, shape="oval", name=label(i) + ": dot"))
        date_box = (cx - width / 2.0 + 4, (y + 18) if up else (y - 40), width - 8, 22)
        date_color = legible("primary" if fill == "primary" else "muted", date_size, bold=True)
        shapes.append(add_text(date_box, item["date"], size=date_size, bold=True, align="center",
                               text_color=date_color, name=label(i) + ": date"))
        if up:
            tops.append((i, Box(cx - width / 2.0 + 4, box.top, width - 8, y - 24 - box.top)))
        else:
            bottoms.append((i, Box(cx - width / 2.0 + 4, y + (46 if kind == "alternating" else 16), width - 8,
                                   box.bottom - y - (46 if kind == "alternating" else 16))))
    greys = [None if _state(i, emphasis, reached) == "primary" else "muted" for i in range(n)]
    for placed, anchor in ((tops, "bottom"), (bottoms, "top")):
        if placed:
            chosen = [dict(items[i], subtitle="") for i, _ in placed]
            shapes += _texts(chosen, [b for _, b in placed], lambda k, placed=placed: label(placed[k][0]),
                             align="center", anchor=anchor, colors=[greys[i] for i, _ in placed], title_largest=16)
    return group(shapes, name="Timeline")
