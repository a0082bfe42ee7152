"""KPIs: headline figures, each a big value with what it counts and how it changed.

Kinds: "tiles" (side by side, an accent bar, the icon in the corner; the light look without
panels and the emphasis tinted, the filled look with panels and a solid emphasis), "cards"
(centred, a large icon on top, the label over the figure), "panels" (a dashboard), "ledger" (rows
between rules, two columns from five items), "hero" (the first as a headline, the rest as the
figures behind it).

A change starting with "+" or "▲" shows as good, with "-" or "▼" as bad; `better="lower"` (for
all, or per item) turns that round, for costs or churn.

Use it for three to six figures that carry the message. Not for a figure over time (use a chart).

    kpis([("€4.2m", "Revenue", "+12%"), ("38%", "Margin", "-2 pt")], emphasis=0)

Items: "value", "label", "change", "text", "icon", "better"; a pair (value, label), a triple
(value, label, change).
Options: box, column_count, emphasis, better = "higher", kind.
"""

import math

from design import (LINE_HEIGHT, Box, add_box, add_icon, add_line, add_text, check_index, check_kind,
                    component, filled, group, text_on, text_size)
from components import _box, _items
from design.colors import legible

FIELDS = ("value", "label", "change", "text", "icon", "better")
SHORT = {2: ("value", "label"), 3: ("value", "label", "change")}
NOT_TEXT = ("better",)
SIGNS = ("\u25b2", "\u25bc")
KINDS = ("tiles", "cards", "panels", "ledger", "hero")
# The share of a figure's line its size is fitted to (see kpis).
_FIGURE_ROOM = 0.96
# The headline's share of the box above two rows of figures.
_HERO_HEAD = 0.34
# How many times as wide as high a box is for the headline to stand beside the figures.
_HERO_BESIDE = 3.0
_CAPS = {"tiles": 260.0, "cards": 250.0, "panels": 230.0, "ledger": 230.0, "hero": 260.0}


def _better(value):
    if value not in ("higher", "lower"):
        raise ValueError('kpis: better is "higher" (the default) or "lower" (costs or churn, whose fall is '
                         'good), not %r' % (value,))
    return value


def _change(change, better):
    """(the text drawn, its colour role)."""
    text = str(change).strip()
    if not text:
        return "", None
    up = text.startswith(("+", "\u25b2"))
    down = text.startswith(("-", "\u2212", "\u25bc"))
    if not (up or down):
        return text, "muted"
    good = up if better == "higher" else down
    arrow = "" if text.startswith(SIGNS) else ("\u25b2 " if up else "\u25bc ")
    return arrow + text, "positive" if good else "negative"


def _cells(box, n, columns, cap):
    rows = int(math.ceil(n / float(columns)))
    height = min(cap, (box.height - 16 * (rows - 1)) / rows)
    cells = []
    for r in range(rows):
        count = min(columns, n - r * columns)
        row = Box(box.left, box.top + r * (height + 16), box.width, height)
        cells += row.columns(columns, 16)[:count]
    return cells


@component
def kpis(items, *, box=None, column_count=None, emphasis=None, better="higher", kind="tiles"):
    check_kind(kind, KINDS, "kpis")
    _better(better)
    items = _items(items, FIELDS, SHORT, "kpis")
    n = len(items)
    if kind == "hero" and n < 2:
        raise ValueError('kpis: kind "hero" takes 2 or more items, the headline first and then the figures '
                         'behind it')
    for item in items:
        if item["better"]:
            _better(item["better"])
    emphasis = check_index(emphasis, n, "kpis")
    box = _box(box)
    shapes = []
    if kind == "ledger":
        columns = 2 if n >= 5 else 1
    elif kind == "hero":
        # The figures behind the headline as the other kinds lay theirs: one row up to four, else
        # two (seven in a row on a 4:3 slide leaves each a few points).
        columns = n - 1 if n <= 5 else int(math.ceil((n - 1) / 2.0))
    else:
        columns = int(column_count) if column_count else (n if n <= 4 else int(math.ceil(n / 2.0)))
    if kind == "hero":
        if box.width >= _HERO_BESIDE * box.height:
            # A low, wide box (below a title in the slide's middle) takes the headline on the left.
            head, rest = box.left_part(box.width * 0.3, 16)
        else:
            head, rest = box.top_part(box.height * (0.45 if n <= 5 else _HERO_HEAD), 16)
        cells = [head] + _cells(rest, n - 1, max(1, columns), _CAPS[kind])
    elif kind == "ledger":
        per = int(math.ceil(n / float(columns)))
        height = min(_CAPS[kind] / 2.0, box.height / per)
        cells = []
        for c, column in enumerate(box.columns(columns, 32)):
            for r in range(per):
                if c * per + r < n:
                    cells.append(Box(column.left, column.top + r * height, column.width, height))
    else:
        cells = _cells(box, n, max(1, columns), _CAPS[kind])
    solid = filled()
    # The figures' text boxes: inside the cell by 12, the ledger's on its left 55 %; beside an icon
    # in the corner (every kind but cards, which put it above) the box leaves the icon's room, so
    # no figure runs under its icon. The value is sized to the narrowest box, whole: a value that
    # doesn't fit on its line takes a smaller size rather than break ("€42.1" / "m").
    def icon_size_in(inner):
        if kind == "cards":
            return min(inner.height * 0.3, 40)
        # Beside the figure in a narrow tile (a 4:3 slide's four) it leaves the figure most of the line.
        return min(inner.height * 0.2, inner.width * 0.25, 40)

    def text_width_in(cell, item):
        inner = cell.inset(12)
        if kind == "ledger":
            return inner.width * 0.55
        if kind != "cards" and item["icon"]:
            return inner.width - icon_size_in(inner) - 6
        return inner.width

    sized = [(item, cell) for i, (item, cell) in enumerate(zip(items, cells)) if not (kind == "hero" and i == 0)]
    # LibreOffice lays a large bold figure out a few percent wider than the face's advances give
    # (at 37.5 pt "€XX.Xm" measures 121.5 pt and breaks before its "m" in a 124.4 pt box), so the
    # figures are sized to a little less than their line.
    value_size = text_size([item["value"] for item, _ in sized],
                           width=min(text_width_in(cell, item) for item, cell in sized) * _FIGURE_ROOM,
                           height=min(c.height for c in cells) * 0.4, largest=54, smallest=14, bold=True)
    label_size = text_size([i["label"] for i in items],
                           width=min(text_width_in(cell, item) for item, cell in zip(items, cells)),
                           height=min(c.height for c in cells) * 0.2, largest=16, smallest=9)
    # The change lines at the labels' size, or smaller where one would wrap in its box: a line's
    # height of room keeps each on one line (LibreOffice sets bold wider, as for the figures).
    def change_width_in(cell):
        inner = cell.inset(12)
        return inner.width * 0.4 if kind == "ledger" else inner.width

    changes = [(_change(item["change"], item["better"] or better)[0], cell) for item, cell in zip(items, cells)]
    change_size = text_size([text for text, _ in changes],
                            width=min([change_width_in(cell) for text, cell in changes if text] or [0]) * _FIGURE_ROOM,
                            height=label_size * LINE_HEIGHT, largest=label_size, smallest=min(9, label_size),
                            bold=True)
    for i, (item, cell) in enumerate(zip(items, cells)):
        label = "KPI %d" % (i + 1)
        lit = emphasis == i
        fill = None
        if kind == "panels" or (solid and kind != "ledger"):
            fill = "primary" if lit and solid else ("primary-tint" if lit else "surface")
            shapes.append(add_box(cell, fill=fill, name=label + ": panel", shadow=True))
        elif lit:
            fill = "primary-tint"
            shapes.append(add_box(cell, fill=fill, name=label + ": panel"))
        on = text_on(fill) if fill else "text"
        inner = cell.inset(12)
        align = "center" if kind == "cards" else "left"
        size = value_size
        text_width = text_width_in(cell, item)
        if kind == "hero" and i == 0:
            size = text_size([item["value"]], width=min(inner.width * 0.6, text_width * _FIGURE_ROOM),
                             height=inner.height * 0.6, largest=96, smallest=24, bold=True)
        if kind == "tiles":
            shapes.append(add_box((cell.left, cell.top, 4, cell.height), fill="primary", radius=0, name=label + ": bar"))
        top = inner.top
        if item["icon"]:
            icon_size = icon_size_in(inner)
            spot = ((inner.center[0] - icon_size / 2.0, top, icon_size, icon_size) if kind == "cards"
                    else (inner.right - icon_size, inner.top, icon_size, icon_size))
            # An icon is a graphic: it reads at 3:1 on its panel, as large text does.
            shapes.append(add_icon(item["icon"], spot, color=on if fill == "primary" else
                                   legible("primary", icon_size, bold=True, fill=fill)))
            if kind == "cards":
                top += icon_size + 6
        parts = []
        if kind == "cards" and item["label"]:
            parts.append({"text": item["label"], "size": label_size, "color": on if fill else "muted"})
        parts.append({"text": item["value"], "size": size, "bold": True,
                      "color": on if fill else ("primary" if lit else "text")})
        if kind != "cards" and item["label"]:
            parts.append({"text": item["label"], "size": label_size, "color": on if fill else "muted",
                          "space_before": 2})
        if item["text"]:
            parts.append({"text": item["text"], "size": max(9, label_size - 2), "color": on if fill else "muted",
                          "space_before": 4})
        shapes.append(add_text((inner.left, top, text_width, inner.bottom - top), parts, align=align,
                               name=label + ": figure"))
        change, role = _change(item["change"], item["better"] or better)
        if change:
            where = ((inner.left + inner.width * 0.6, inner.top, inner.width * 0.4, inner.height) if kind == "ledger"
                     else (inner.left, inner.bottom - change_size * 1.6, inner.width, change_size * 1.6))
            shapes.append(add_text(where, change, size=change_size, bold=True, text_color=on if fill == "primary"
                                   else legible(role, change_size, bold=True, fill=fill),
                                   align="right" if kind == "ledger" else align,
                                   anchor="middle" if kind == "ledger" else "bottom", name=label + ": change"))
        if kind == "ledger":
            shapes.append(add_line((cell.left, cell.bottom), (cell.right, cell.bottom), color="line", width=0.75,
                                   name=label + ": rule"))
    return group(shapes, name="KPIs")
