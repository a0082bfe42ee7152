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
from design.text import measure, text_height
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
    if kind == "ledger":
        columns = 2 if n >= 5 else 1
    elif kind == "hero":
        # The figures behind the headline as the other kinds lay theirs: one row up to four, else
        # two (seven in a row on a 4:3 slide leaves each a few points).
        columns = n - 1 if n <= 5 else int(math.ceil((n - 1) / 2.0))
    else:
        columns = int(column_count) if column_count else (n if n <= 4 else int(math.ceil(n / 2.0)))

    def laid(columns):
        if kind == "hero":
            if box.width >= _HERO_BESIDE * box.height:
                # A low, wide box (below a title in the slide's middle) takes the headline on the left.
                head, rest = box.left_part(box.width * 0.3, 16)
            else:
                head, rest = box.top_part(box.height * (0.45 if n <= 5 else _HERO_HEAD), 16)
            return [head] + _cells(rest, n - 1, max(1, columns), _CAPS[kind])
        if kind == "ledger":
            per = int(math.ceil(n / float(columns)))
            height = min(_CAPS[kind] / 2.0, box.height / per)
            cells = []
            for c, column in enumerate(box.columns(columns, 32)):
                for r in range(per):
                    if c * per + r < n:
                        cells.append(Box(column.left, column.top + r * height, column.width, height))
            return cells
        return _cells(box, n, max(1, columns), _CAPS[kind])

    # The figures' text boxes: inside the cell by the padding (12, less in a row too low for its
    # figures), the ledger's on its left 55 %; beside an icon in the corner (every kind but cards,
    # which put it above) the box leaves the icon's room, so no figure runs under its icon. The
    # value is sized to the narrowest box, whole: a value that doesn't fit on its line takes a
    # smaller size rather than break ("€42.1" / "m").
    def fitted(columns):
        cells = laid(columns)
        fit = _fit(kind, items, cells, 12, False)
        if not fit["fits"]:
            # Too low for the change line below the label: it goes beside the label (the
            # ledger's stays at the right), the padding as the figure and its label leave room
            # for.
            fit = _fit(kind, items, cells, 12, True)
        return cells, fit

    holds = lambda fit: fit["fits"] and fit["label"] >= 9 and fit["change"] >= 9
    solid = filled()
    cells, fit = fitted(columns)
    # Too narrow for the figures, labels or change lines at their floors: fewer a row, one less
    # at a time, unless the columns were asked for; the most that hold them.
    fewer = columns
    while not holds(fit) and not column_count and fewer > 1:
        fewer -= 1
        tried = fitted(fewer)
        if holds(tried[1]):
            cells, fit = tried
    shapes = _draw(kind, items, cells, fit, emphasis, better, solid)
    return group(shapes, name="KPIs")


def _inner(cell, pad):
    return Box(cell.left + 12, cell.top + pad, cell.width - 24, cell.height - 2 * pad)


def _icon_size_in(kind, inner, beside):
    if kind == "cards" and not beside:
        return min(inner.height * 0.3, 40)
    # Beside the figure in a narrow tile (a 4:3 slide's four) it leaves the figure most of the line.
    return min(inner.height * 0.2, inner.width * 0.25, 40)


def _text_width_in(kind, inner, item, beside):
    if kind == "ledger":
        return inner.width * 0.55
    if (kind != "cards" or beside) and item["icon"]:
        return inner.width - _icon_size_in(kind, inner, beside) - 6
    return inner.width


def _gap(value_size):
    """The room between a figure and the label under it: LibreOffice sets a large bold figure's
    line a little taller than its size's line height, by about a tenth of the size."""
    return max(2.0, 0.15 * value_size)


def _fit(kind, items, cells, pad, beside):
    """The sizes of the figures, labels and change lines, and the cells' padding: each cell's
    figure, label, text and change line set one under another (or the change beside the label)
    within its height; the figures no smaller than 14 pt, the labels and changes than 9. Whether
    that holds as "fits"."""
    sized = [(item, cell) for i, (item, cell) in enumerate(zip(items, cells)) if not (kind == "hero" and i == 0)]
    low = min(cell.height for _, cell in sized)
    tallest = min(cell.height for cell in cells)
    if beside:
        # The padding the figure and its label leave at their smallest, up to the usual 12.
        least = 14 * LINE_HEIGHT + (9 * LINE_HEIGHT + _gap(14) if any(item["label"] for item, _ in sized) else 0)
        pad = max(2.0, min(12.0, (low - least) / 2.0))
    inners = [_inner(cell, pad) for cell in cells]
    room = min(inner.height for i, inner in enumerate(inners) if not (kind == "hero" and i == 0))
    if kind == "cards" and not beside and any(item["icon"] for item, _ in sized):
        room -= _icon_size_in(kind, min(inners[len(items) - len(sized):], key=lambda b: b.height), beside) + 6
    # LibreOffice lays a large bold figure out a few percent wider than the face's advances give
    # (at 37.5 pt "€XX.Xm" measures 121.5 pt and breaks before its "m" in a 124.4 pt box), so the
    # figures are sized to a little less than their line.
    width = min(_text_width_in(kind, inners[cells.index(cell)], item, beside) for item, cell in sized)
    value_size = text_size([item["value"] for item, _ in sized], width=width * _FIGURE_ROOM, height=tallest * 0.4,
                           largest=54, smallest=14, bold=True)
    label_width = min(_text_width_in(kind, inner, item, beside) for item, inner in zip(items, inners))
    label_size = text_size([i["label"] for i in items], width=label_width, height=tallest * 0.2, largest=16,
                           smallest=9)
    labels = [item["label"] for item, _ in sized if item["label"]]
    texts = [item["text"] for item, _ in sized if item["text"]]
    any_change = any(_change(item["change"], "higher")[0] for item, _ in sized)

    def change_room(label):
        if kind == "ledger":
            # In a row too low for the change line to stand below the icon in the corner, the
            # line leaves the icon its room.
            icons = beside and any(item["icon"] for item, _ in sized)
            return min(inner.width * 0.4 - (_icon_size_in(kind, inner, beside) + 4 if icons else 0)
                       for inner in inners)
        if beside:
            # Right of the label on its line, clear of it by 8.
            return min(inner.width for inner in inners) - max([measure(t, label) for t in labels] or [0]) - 8
        return min(inner.width for inner in inners)

    def change_size_at(label):
        # The change lines at the labels' size, or smaller where one would wrap in its box: a
        # line's height of room keeps each on one line (LibreOffice sets bold wider, as for the
        # figures).
        drawn = [_change(item["change"], "higher")[0] for item in items]
        return text_size(drawn, width=max(change_room(label), 1) * _FIGURE_ROOM, height=label * LINE_HEIGHT,
                         largest=label, smallest=min(9, label), bold=True)

    def need(value, label, change):
        total = value * LINE_HEIGHT + (label * LINE_HEIGHT + _gap(value) if labels else 0)
        total += max([text_height(t, label_width, max(9, label - 2)) + 4 for t in texts] or [0])
        if any_change and kind != "ledger" and not beside:
            # Under the label, clear of it (LibreOffice's lines reach a little past their height).
            total += change * LINE_HEIGHT + _gap(change)
        return total

    change_size = change_size_at(label_size)
    # Too tall for the row: the figures smaller first (to 14 pt), then the labels (to 9 pt).
    while need(value_size, label_size, change_size) > room and value_size > 14:
        value_size = max(14.0, value_size - 0.5)
    while need(value_size, label_size, change_size) > room and label_size > 9:
        label_size = max(9.0, label_size - 0.5)
        change_size = change_size_at(label_size)
    fits = need(value_size, label_size, change_size) <= room + 0.01 and value_size >= 14
    # Each change line on one line of its room: at its floor it may still be too long for it.
    drawn = [_change(item["change"], "higher")[0] for item in items]
    fits = fits and all(measure(d, change_size, bold=True) <= max(change_room(label_size), 1) * _FIGURE_ROOM
                        for d in drawn if d)
    if beside:
        fits = fits and change_size >= min(9, label_size)
    return {"value": value_size, "label": label_size, "change": change_size, "pad": pad, "beside": beside,
            "fits": fits}


def _draw(kind, items, cells, fit, emphasis, better, solid):
    shapes = []
    beside = fit["beside"]
    value_size, label_size, change_size = fit["value"], fit["label"], fit["change"]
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
        inner = _inner(cell, fit["pad"])
        stacked = kind == "cards" and not beside
        align = "center" if stacked else "left"
        size = value_size
        text_width = _text_width_in(kind, inner, item, beside)
        if kind == "hero" and i == 0:
            # The headline's figure leaves its label and change line their room below it.
            below = ((label_size * LINE_HEIGHT + _gap(min(96.0, inner.height * 0.6)) if item["label"] else 0) +
                     (change_size * LINE_HEIGHT if item["change"] else 0))
            size = text_size([item["value"]], width=min(inner.width * 0.6, text_width * _FIGURE_ROOM),
                             height=min(inner.height * 0.6, inner.height - below), largest=96, smallest=24, bold=True)
        if kind == "tiles":
            shapes.append(add_box((cell.left, cell.top, 4, cell.height), fill="primary", radius=0, name=label + ": bar"))
        top = inner.top
        if item["icon"]:
            icon_size = _icon_size_in(kind, inner, beside)
            spot = ((inner.center[0] - icon_size / 2.0, top, icon_size, icon_size) if stacked
                    else (inner.right - icon_size, inner.top, icon_size, icon_size))
            # An icon is a graphic: it reads at 3:1 on its panel, as large text does.
            shapes.append(add_icon(item["icon"], spot, color=on if fill == "primary" else
                                   legible("primary", icon_size, bold=True, fill=fill)))
            if stacked:
                top += icon_size + 6
        parts = []
        if stacked and item["label"]:
            parts.append({"text": item["label"], "size": label_size, "color": on if fill else "muted"})
        parts.append({"text": item["value"], "size": size, "bold": True,
                      "color": on if fill else ("primary" if lit else "text")})
        if not stacked and item["label"]:
            parts.append({"text": item["label"], "size": label_size, "color": on if fill else "muted",
                          "space_before": _gap(size)})
        if item["text"]:
            parts.append({"text": item["text"], "size": max(9, label_size - 2), "color": on if fill else "muted",
                          "space_before": 4})
        shapes.append(add_text((inner.left, top, text_width, inner.bottom - top), parts, align=align,
                               name=label + ": figure"))
        change, role = _change(item["change"], item["better"] or better)
        if change:
            if kind == "ledger":
                room = inner.width * 0.4
                if beside and item["icon"]:
                    room -= _icon_size_in(kind, inner, beside) + 4
                where = (inner.left + inner.width * 0.6, inner.top, room, inner.height)
            elif beside and not (kind == "hero" and i == 0):
                # On the label's line, at the right, below the figure.
                top = inner.top + size * LINE_HEIGHT + _gap(size)
                where = (inner.left, top, inner.width, max(inner.bottom - top, change_size * LINE_HEIGHT))
            else:
                where = (inner.left, inner.bottom - change_size * 1.6, inner.width, change_size * 1.6)
            shapes.append(add_text(where, change, size=change_size, bold=True, text_color=on if fill == "primary"
                                   else legible(role, change_size, bold=True, fill=fill),
                                   align="right" if kind == "ledger" or beside else align,
                                   anchor="middle" if kind == "ledger" else "bottom", name=label + ": change"))
        if kind == "ledger":
            shapes.append(add_line((cell.left, cell.bottom), (cell.right, cell.bottom), color="line", width=0.75,
                                   name=label + ": rule"))
    return shapes
