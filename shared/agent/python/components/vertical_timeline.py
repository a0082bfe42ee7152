"""Vertical timeline: milestones down a line, dates at its left, title and sentence at its right.

`emphasis` lights one milestone; `reached` marks the progress up to one (the later ones grey).

Use it for six to ten dated events, or when each needs a sentence. Not for a few milestones
across the slide (use timeline).

    vertical_timeline([("Jan", "Kick-off"), ("Mar", "Pilot", "Two sites"), ("Jun", "Rollout")])

Items: "date", "title", "text"; a pair (date, title), a triple (date, title, text).
Options: box, emphasis, reached.
"""

from design import Box, add_box, add_line, add_text, check_index, component, group, text_size
from components import _box, _items, _texts

FIELDS = ("date", "title", "text")
SHORT = {2: ("date", "title"), 3: ("date", "title", "text")}


@component
def vertical_timeline(items, *, box=None, emphasis=None, reached=None):
    items = _items(items, FIELDS, SHORT, "vertical_timeline")
    n = len(items)
    emphasis = check_index(emphasis, n, "vertical_timeline")
    reached = check_index(reached, n, "vertical_timeline", "reached")
    box = _box(box)
    date_w = min(110.0, box.width * 0.2)
    x = box.left + date_w + 16
    rows = box.rows(n, 0)
    shapes = [add_line((x, rows[0].top + 10), (x, rows[-1].top + 10), color="line", width=2,
                       name="Vertical timeline: line")]
    if reached is not None:
        shapes.append(add_line((x, rows[0].top + 10), (x, rows[reached].top + 10), color="primary", width=2.5,
                               name="Vertical timeline: reached"))
    size = text_size([i["date"] for i in items], width=date_w, height=min(22.0, rows[0].height), largest=16, smallest=9,
                     bold=True)
    greys = []
    for i, (item, row) in enumerate(zip(items, rows)):
        name = "Milestone %d" % (i + 1)
        lit = (emphasis is None or emphasis == i) and (reached is None or i <= reached)
        tone = "primary" if lit else "surface-strong"
        greys.append(None if lit else "muted")
        shapes.append(add_box((x - 6, row.top + 4, 12, 12), fill=tone, shape="oval", name=name + ": dot"))
        shapes.append(add_text((box.left, row.top, date_w, min(24.0, row.height)), item["date"], size=size, bold=True,
                               align="right", text_color="primary" if lit else "muted", name=name + ": date"))
    boxes = [Box(x + 18, r.top, box.right - x - 18, r.height - 4) for r in rows]
    shapes += _texts([dict(i, subtitle="") for i in items], boxes, lambda i: "Milestone %d" % (i + 1), colors=greys,
                     title_largest=16)
    return group(shapes, name="Vertical timeline")
