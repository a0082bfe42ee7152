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


def _road_parts(item, sizes, date_color):
    parts = [{"text": item["date"], "size": sizes[0], "bold": True, "color": date_color},
             {"text": item["title"], "size": sizes[1], "bold": True}]
    if item["text"]:
        parts.append({"text": item["text"], "size": sizes[2], "color": "muted"})
    return parts


# The sizes a milestone's date, title and text take beside a pin, largest first: the texts
# shrink to 9 pt before the road gives way to a line.
_ROAD_SIZES = ((None, 12, 10), (12, 11, 10), (11, 10, 9), (10, 9, 9), (9, 9, 9))


def _road(items, box, kind, date_size):
    """The road's spine and, per milestone, (x, y) of its pin, the box of its text, whether the
    text is on the pin's right, and the (date, title, text) sizes at which every text fits its
    box and no two texts meet; None when that takes less than 9 pt. "road" sets each text
    above and right of its pin, no wider than the way to the next pin (the pins spread over
    the width the last text leaves); "road-up" sets them in two columns either side of the
    road's swing, each as high as the room between the milestones above and below on its
    side."""
    from design.text import FULL_LINE, measure, text_height
    n = len(items)
    if kind == "road":
        curve = lambda t: box.bottom - box.height * (0.1 + 0.75 * math.sin(t * math.pi / 2))
        spine = [(box.left + box.width * t, curve(t)) for t in [k / 20.0 for k in range(21)]]
        w = min(170.0, box.width * 0.3, (box.width - 16 - 28 * n) / (n + 1))
        high = 56.0
        pins = []
        for i in range(n):
            x = box.left + (i + 0.5) / n * (box.width - w - 16)
            pins.append((x, curve((x - box.left) / box.width)))
        cells = [(Box(x + 16, max(y - 60, box.top), w, high), True) for x, y in pins]
    else:
        swing = box.width * 0.18
        spine = [(box.center[0] + swing * math.sin(t * math.pi * 2.5), box.bottom - box.height * t * 0.9)
                 for t in [k / 30.0 for k in range(31)]]
        pins = [spine[min(len(spine) - 1, int(round((i + 0.5) / n * (len(spine) - 1))))] for i in range(n)]
        # The columns leave the road's swing and the pins' heads clear; milestones on one side
        # are two steps apart, so a text may take the height of one and a half steps (kept in
        # the box, it moves by at most half a step's difference).
        w = min(170.0, box.width / 2.0 - swing - 24)
        high = min(64.0, 1.6 * box.height * 0.9 / n)
        cells = []
        for i, (x, y) in enumerate(pins):
            right = i % 2 == 0
            left = box.center[0] + swing + 24 if right else box.center[0] - swing - 24 - w
            top = min(max(y - 22 - high / 2.0, box.top), box.bottom - high)
            cells.append((Box(left, top, w, high), right))
    if w < 40 or high < 9 * 1.2 * 3:
        return None
    for sizes in _ROAD_SIZES:
        sizes = (min(date_size, sizes[0]) if sizes[0] else date_size,) + sizes[1:]
        blocks = [_road_parts(item, sizes, None) for item in items]
        if any(measure(word, p["size"], bold=p.get("bold", False)) > w * FULL_LINE
               for parts in blocks for p in parts for word in p["text"].split()):
            continue
        tall = [text_height(parts, w) for parts in blocks]
        if max(tall) > high:
            continue
        # Where each text stands in its box (at its foot on the road, in the middle up it).
        spans = []
        for (cell, _), h in zip(cells, tall):
            top = cell.bottom - h if kind == "road" else cell.top + (cell.height - h) / 2.0
            spans.append((cell.left, top, cell.right, top + h))
        if any(a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]
               for at, a in enumerate(spans) for b in spans[at + 1:]):
            continue
        return spine, [(x, y, cell, right, sizes) for (x, y), (cell, right) in zip(pins, cells)]
    return None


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
    road = _road(items, box, kind, date_size) if kind in ("road", "road-up") else None
    if road is not None:
        from marks import add_pin
        spine, places = road
        shapes.append(add_path(spine, color="surface-strong", width=14, name="Timeline: road"))
        shapes.append(add_path(spine, color="background", width=1.5, name="Timeline: road line"))
        for i, (item, (x, y, cell, right, sizes)) in enumerate(zip(items, places)):
            fill = _state(i, emphasis, reached)
            shapes.append(add_pin((x, y), 22, fill=fill, name=label(i) + ": pin"))
            if kind == "road-up":
                # The text stands in its column beside the road; a dotted leader runs to it.
                edge = cell.left - 4 if right else cell.right + 4
                shapes.append(add_line((x + (11 if right else -11), y - 22), (edge, y - 22), color="line",
                                       width=0.75, dash="dot", name=label(i) + ": leader"))
            date_color = legible("primary" if fill == "primary" else "muted", sizes[0], bold=True)
            shapes.append(add_text(cell, _road_parts(item, sizes, date_color), align="left" if right else "right",
                                   anchor="middle" if kind == "road-up" else "bottom", name=label(i) + ": text"))
        return group(shapes, name="Timeline")
    if kind in ("road", "road-up"):
        # Too many milestones for the road's room at the smallest sizes: they go on a line.
        kind = "line"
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
                             align="center", anchor=anchor, colors=[greys[i] for i, _ in placed], title_largest=16,
                             fit=True)
    return group(shapes, name="Timeline")
