"""Pyramid or funnel: levels from the top, a figure inside each and its title and text in a row
beside it.

Kinds: "flat" (the default), "3d" (a side face for depth), "curved" (a funnel only: curved sides),
"steps" (a pyramid only: stacked blocks). `funnel=True` is wide at the top narrowing into a neck
of 0.3. The emphasis defaults to a pyramid's top and a funnel's last level. Three to six levels
read best.

Use it for a hierarchy (pyramid) or a narrowing from many to few (funnel). Not for equal parts
(use columns).

    pyramid([("Vision", "Why we exist"), ("Strategy", "Where we play"), ("Plans", "What we do")])
    pyramid([("Leads", "", "1,200"), ("Offers", "", "300"), ("Wins", "", "80")], funnel=True)

Items: "title", "text", "value", "icon"; a string is the title, a pair (title, text).
Options: box, funnel = False, emphasis, kind.
"""

from design import (Box, add_icon, add_line, add_polygon, add_text, check_index, check_kind, component,
                    group, ramp, text_on, text_size)
from components import _box, _items, _texts

FIELDS = ("title", "text", "value", "icon")
SHORT = {1: ("title",), 2: ("title", "text")}
KINDS = ("flat", "3d", "curved", "steps")
NECK = 0.3


@component
def pyramid(items, *, box=None, funnel=False, emphasis=None, kind="flat"):
    check_kind(kind, KINDS, "pyramid")
    if funnel and kind == "steps":
        raise ValueError('pyramid: kind "steps" is a pyramid; a funnel is "flat", "3d" or "curved"')
    if not funnel and kind == "curved":
        raise ValueError('pyramid: kind "curved" is a funnel (funnel=True); a pyramid is "flat", "3d" or "steps"')
    items = _items(items, FIELDS, SHORT, "pyramid")
    n = len(items)
    emphasis = check_index(emphasis, n, "pyramid")
    lit = emphasis if emphasis is not None else (n - 1 if funnel else 0)
    box = _box(box)
    art, notes = box.left_part(box.width * 0.48, 20)
    rows = art.rows(n, 4)
    cx = art.center[0]
    tones = ["primary" if i == lit else t for i, t in enumerate(ramp(n, "primary", 0.55)[::-1])]
    tones = [tones[i] if i == lit else ("primary-soft" if i < lit else "primary-tint") for i in range(n)]

    def half_width(y_share):
        if funnel:
            return art.width / 2.0 * (1 - (1 - NECK) * y_share)
        return art.width / 2.0 * y_share

    shapes = []
    depth = art.width * 0.08 if kind == "3d" else 0
    for i, row in enumerate(rows):
        top_share = (row.top - art.top) / art.height
        bottom_share = (row.bottom - art.top) / art.height
        name = "Level %d" % (i + 1)
        if kind == "steps":
            w = art.width * (i + 1) / n
            points = [(cx - w / 2.0, row.top), (cx + w / 2.0, row.top), (cx + w / 2.0, row.bottom), (cx - w / 2.0, row.bottom)]
        elif kind == "curved":
            points = []
            for k in range(9):
                s = top_share + (bottom_share - top_share) * k / 8.0
                points.append((cx + half_width(s ** 0.7), art.top + s * art.height))
            points += [(2 * cx - x, y) for x, y in reversed(points)]
        else:
            t, b = half_width(top_share), half_width(bottom_share)
            points = [(cx - t, row.top), (cx + t, row.top), (cx + b, row.bottom), (cx - b, row.bottom)]
        shapes.append(add_polygon(points, fill=tones[i], name=name + ": level"))
        if depth:
            t, b = half_width(top_share), half_width(bottom_share)
            shapes.append(add_polygon([(cx + t, row.top), (cx + t + depth * (t / (art.width / 2.0) if t else 0), row.top - depth * 0.3),
                                       (cx + b + depth * (b / (art.width / 2.0)), row.bottom - depth * 0.3),
                                       (cx + b, row.bottom)], fill="primary-strong" if i == lit else "surface-strong",
                                      name=name + ": side"))
        mark = items[i]["value"]
        if items[i]["icon"]:
            side = min(row.height * 0.6, 32)
            shapes.append(add_icon(items[i]["icon"], (cx - side / 2.0, row.center[1] - side / 2.0, side, side),
                                   color=text_on(tones[i])))
        elif mark != "":
            shapes.append(add_text((cx - art.width * 0.2, row.top, art.width * 0.4, row.height), str(mark), bold=True,
                                   size=text_size([str(mark)], width=art.width * 0.3, height=row.height * 0.7, largest=22,
                                                  smallest=9, bold=True),
                                   align="center", anchor="middle", text_color=text_on(tones[i]), name=name + ": figure"))
        y = row.center[1]
        shapes.append(add_line((cx + half_width((top_share + bottom_share) / 2.0) + depth + 4, y), (notes.left - 4, y),
                               color="line", width=0.75, name=name + ": rule"))
    note_rows = [Box(notes.left, r.top, notes.width, r.height) for r in rows]
    shapes += _texts(items, note_rows, lambda i: "Level %d" % (i + 1), anchor="middle", title_largest=18,
                     colors=[None if i == lit or emphasis is None else "muted" for i in range(n)])
    return group(shapes, name="Funnel" if funnel else "Pyramid")
