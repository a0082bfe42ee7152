"""Lanes: phases from top to bottom, each a chevron pointing down to the next, its workstreams
beside it as cards lined up in columns across the phases.

Use it for a plan whose phases each carry several workstreams. Not for a single sequence of steps
(use process) or dated milestones (use timeline).

    lanes([("Pilot", ["Design", ("Build", "Two teams")]), ("Rollout", "Q3", ["Train", "Migrate"])])

Items (1 to 5 phases): "title", "subtitle", "cards"; a pair (title, cards), a triple (title,
subtitle, cards). Each card: "title", "text", "icon"; a string is the title, a pair (title, text).
Options: box, emphasis (a phase).
"""

from design import (Box, add_box, add_icon, add_polygon, add_text, check_count, check_index, component,
                    group, read_items, text_on, text_size)
from components import _box, _items, _texts

FIELDS = ("title", "subtitle", "cards")
SHORT = {2: ("title", "cards"), 3: ("title", "subtitle", "cards")}
CARD_FIELDS = ("title", "text", "icon")
CARD_SHORT = {1: ("title",), 2: ("title", "text")}
NOT_TEXT = ()


@component
def lanes(items, *, box=None, emphasis=None):
    items = _items(items, FIELDS, SHORT, "lanes")
    n = len(items)
    check_count(n, (1, 5), "lanes")
    for i, item in enumerate(items, 1):
        if not item["cards"]:
            raise ValueError("lanes: phase %d has no cards; give it a list of them" % i)
        cards = item["cards"]
        item["cards"] = read_items([cards] if isinstance(cards, str) else cards, CARD_FIELDS, CARD_SHORT,
                                   "lanes: phase %d's cards" % i)
    emphasis = check_index(emphasis, n, "lanes")
    box = _box(box)
    columns = max(len(item["cards"]) for item in items)
    head_w = min(box.width * 0.24, 180.0)
    rows = box.rows(n, 10)
    shapes = []
    title_size = text_size([i["title"] for i in items], width=head_w - 20, height=rows[0].height * 0.4, largest=18,
                           smallest=9, bold=True)
    for i, (item, row) in enumerate(zip(items, rows)):
        label = "Phase %d" % (i + 1)
        tone = "primary" if emphasis in (None, i) else "surface-strong"
        depth = min(14.0, row.height * 0.25)
        points = [(row.left, row.top), (row.left + head_w, row.top), (row.left + head_w, row.bottom),
                  (row.left + head_w / 2.0, row.bottom + depth), (row.left, row.bottom)]
        if i > 0:
            points = [(row.left, row.top), (row.left + head_w / 2.0, row.top + depth), (row.left + head_w, row.top),
                      (row.left + head_w, row.bottom), (row.left + head_w / 2.0, row.bottom + depth),
                      (row.left, row.bottom)]
        if i == n - 1:
            points = [p for p in points if p[1] <= row.bottom]
        shapes.append(add_polygon(points, fill=tone, name=label + ": chevron"))
        parts = [{"text": item["title"], "size": title_size, "bold": True, "color": text_on(tone), "align": "center"}]
        if item["subtitle"]:
            parts.append({"text": item["subtitle"], "size": max(9, title_size - 4), "color": text_on(tone),
                          "align": "center", "space_before": 2})
        shapes.append(add_text((row.left + 6, row.top + depth, head_w - 12, row.height - depth), parts,
                               align="center", anchor="middle", name=label + ": title"))
        lane = Box(row.left + head_w + 14, row.top + 2, row.width - head_w - 14, row.height - 4)
        cells = lane.columns(columns, 10)
        cards = item["cards"]
        for k, card in enumerate(cards):
            name = "%s card %d" % (label, k + 1)
            shapes.append(add_box(cells[k], fill="surface" if emphasis in (None, i) else "background",
                                  line="line", name=name + ": panel"))
            if card["icon"]:
                shapes.append(add_icon(card["icon"], (cells[k].left + 8, cells[k].top + 8, 20, 20)))
        offset = 32 if any(c["icon"] for c in cards) else 8
        shapes += _texts(cards, [Box(c.left + 8, c.top + offset, c.width - 16, c.height - offset - 6)
                                 for c in cells[:len(cards)]],
                         lambda k, label=label: "%s card %d" % (label, k + 1), title_largest=14)
    return group(shapes, name="Lanes")
