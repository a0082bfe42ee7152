"""Bento: a mosaic of 2 to 8 tiles of different sizes, each a big figure with what it counts.

Each tile: "value" (the figure), "label" (beside the figure when there's room, else below),
"text" (a line more) and "icon"; a tile with "bars" (a breakdown as (label, number) pairs),
"trend" (numbers over time, at least two, drawn as a line with the latest point marked) or
"points" (short lines as bullets), or with "big" true, gets one of the largest places.

Seven or eight tiles in a narrow area take places no narrower than a quarter of it.

Use it for an overview page of several figures of different weight. Not for figures of equal
weight (use kpis).

    bento([("92%", "Satisfaction"), {"value": "€4.2m", "label": "Revenue", "trend": [3.1, 3.6, 4.2]},
           ("12", "New clients", "Three in Asia")])

Items: "value", "label", "text", "icon", "bars", "trend", "points", "big"; a pair (value, label),
a triple (value, label, text).
Options: box, emphasis.
"""

from design import (Box, add_box, add_icon, add_path, add_text, check_count, check_index, component,
                    group, paragraphs_size, text_on, text_size)
from components import _box, _items

FIELDS = ("value", "label", "text", "icon", "bars", "trend", "points", "big")
SHORT = {2: ("value", "label"), 3: ("value", "label", "text")}
NOT_TEXT = ("bars", "trend", "big")
TONES = ("primary-tint", "primary-soft", "primary", "primary-strong")

# Tiles on a 12 by 12 grid: (column, row, width, height), the largest first.
LAYOUTS = {
    2: [(0, 0, 7, 12), (7, 0, 5, 12)],
    3: [(0, 0, 7, 12), (7, 0, 5, 6), (7, 6, 5, 6)],
    4: [(0, 0, 6, 12), (6, 0, 6, 6), (6, 6, 3, 6), (9, 6, 3, 6)],
    5: [(0, 0, 6, 8), (6, 0, 6, 8), (0, 8, 4, 4), (4, 8, 4, 4), (8, 8, 4, 4)],
    6: [(0, 0, 6, 8), (6, 0, 3, 8), (9, 0, 3, 8), (0, 8, 4, 4), (4, 8, 4, 4), (8, 8, 4, 4)],
    7: [(0, 0, 6, 6), (6, 0, 6, 6), (0, 6, 3, 6), (3, 6, 3, 6), (6, 6, 2, 6), (8, 6, 2, 6), (10, 6, 2, 6)],
    8: [(0, 0, 6, 6), (6, 0, 3, 6), (9, 0, 3, 6), (0, 6, 3, 6), (3, 6, 3, 6), (6, 6, 2, 6), (8, 6, 2, 6),
        (10, 6, 2, 6)],
}


# Where a place of the first layout is too narrow for its tile's words at their floors (a figure
# at 14 pt, its label and text at 9), the tiles take these, no tile narrower than a quarter.
WIDER = {
    7: [(0, 0, 6, 6), (6, 0, 3, 6), (9, 0, 3, 6), (0, 6, 3, 6), (3, 6, 3, 6), (6, 6, 3, 6), (9, 6, 3, 6)],
    8: [(0, 0, 3, 6), (3, 0, 3, 6), (6, 0, 3, 6), (9, 0, 3, 6), (0, 6, 3, 6), (3, 6, 3, 6), (6, 6, 3, 6),
        (9, 6, 3, 6)],
}


def _check(items):
    for i, item in enumerate(items, 1):
        bars, trend = item["bars"], item["trend"]
        if bars != "":
            ok = isinstance(bars, (list, tuple)) and all(
                isinstance(b, (list, tuple)) and len(b) == 2 and isinstance(b[1], (int, float)) for b in bars)
            if not ok:
                raise ValueError("bento: item %d's bars are a list of (label, number); you gave %r" % (i, bars))
        if trend != "":
            if not isinstance(trend, (list, tuple)) or not all(
                    isinstance(v, (int, float)) and not isinstance(v, bool) for v in trend):
                raise ValueError("bento: item %d's trend is a list of numbers; you gave %r" % (i, trend))
            if len(trend) < 2:
                raise ValueError("bento: item %d's trend needs two numbers or more" % i)


def _rich(item):
    return bool(item["bars"] or item["trend"] or item["points"] or item["big"])


def _figure_parts(item, on):
    """A function of the figure's size giving the tile's paragraphs: the figure, its label, text
    and points."""
    def parts(size):
        found = [{"text": str(item["value"]), "size": size, "bold": True, "color": on}]
        if item["label"]:
            # LibreOffice sets a large bold figure's line taller than its size's line height, by
            # about a tenth of the size: the label keeps clear of it.
            found.append({"text": item["label"], "size": max(9, min(16, size * 0.35)), "color": on,
                          "space_before": max(2.0, 0.15 * size)})
        if item["text"]:
            found.append({"text": item["text"], "size": max(9, min(13, size * 0.3)), "color": on, "space_before": 4})
        if item["points"]:
            for point in ([item["points"]] if isinstance(item["points"], str) else item["points"]):
                found.append({"text": str(point), "size": 11, "color": on, "bullet": True, "space_before": 3})
        return found
    return parts


def _holds(text_box, size, parts):
    """Whether a tile's figure stands at 14 pt or more and no word of its paragraphs is wider
    than their line."""
    from design.text import BULLET_HANG, FULL_LINE, measure
    if size < 14:
        return False
    for part in parts(size):
        room = (text_box.width - (BULLET_HANG * part["size"] if part.get("bullet") else 0)) * FULL_LINE
        if any(measure(word, part["size"], bold=part.get("bold", False)) > room for word in part["text"].split()):
            return False
    return True


@component
def bento(items, *, box=None, emphasis=None):
    items = _items(items, FIELDS, SHORT, "bento")
    n = len(items)
    check_count(n, (2, 8), "bento")
    _check(items)
    emphasis = check_index(emphasis, n, "bento")
    box = _box(box)
    gap = 10.0
    unit_w, unit_h = (box.width + gap) / 12.0, (box.height + gap) / 12.0
    # The rich tiles take the largest places, the others follow in order.
    order = sorted(range(n), key=lambda i: (not _rich(items[i]), i))

    def laid(places):
        """Each tile's (item index, cell, inner box, figure box, figure size, parts at a size)."""
        tiles = []
        for place_index, i in enumerate(order):
            col, row, w, h = places[place_index]
            cell = Box(box.left + col * unit_w, box.top + row * unit_h, w * unit_w - gap, h * unit_h - gap)
            inner = cell.inset(12)
            size = text_size([items[i]["value"]], width=inner.width * 0.9, height=min(inner.height * 0.4, 72.0),
                             largest=60, smallest=14, bold=True)
            rich = items[i]["bars"] or items[i]["trend"]
            text_box = inner.top_part(inner.height * (0.5 if rich else 1.0))[0]
            parts = _figure_parts(items[i], text_on(tone(i)))
            # Over bars or a trend the figure has the upper half: the value steps down until
            # the label and text fit there too, rather than run into the chart.
            if rich:
                size = paragraphs_size(parts, inner.width, text_box.height, largest=size, smallest=14)
            tiles.append((i, cell, inner, text_box, size, parts))
        return tiles

    tone = lambda i: "primary" if emphasis == i else TONES[i % len(TONES)] if emphasis is None else "surface"
    tiles = laid(LAYOUTS[n])
    if n in WIDER and not all(_holds(*tile[3:]) for tile in tiles):
        wider = laid(WIDER[n])
        if all(_holds(*tile[3:]) for tile in wider):
            tiles = wider
    shapes = []
    for i, cell, inner, text_box, size, figure_parts in tiles:
        item = items[i]
        label = "Tile %d" % (i + 1)
        on = text_on(tone(i))
        shapes.append(add_box(cell, fill=tone(i), name=label + ": panel", shadow=True))
        shapes.append(add_text(text_box, figure_parts(size), name=label + ": figure"))
        if item["icon"]:
            side = min(28.0, inner.width * 0.2)
            shapes.append(add_icon(item["icon"], (inner.right - side, inner.top, side, side), color=on))
        chart = Box(inner.left, inner.top + inner.height * 0.55, inner.width, inner.height * 0.45)
        # Marks read in the accent on a pale tile, in the text's colour on a strong one.
        ink = "primary" if on == "text" else on
        if item["bars"]:
            bars = list(item["bars"])
            biggest = max(abs(b[1]) for b in bars) or 1
            for k, (name, number) in enumerate(bars):
                row_box = chart.rows(len(bars), 4)[k]
                label_w = row_box.width * 0.35
                shapes.append(add_text((row_box.left, row_box.top, label_w, row_box.height), str(name), size=9,
                                       text_color=on, anchor="middle", name="%s: bar %d label" % (label, k + 1)))
                shapes.append(add_box((row_box.left + label_w, row_box.top + row_box.height * 0.2,
                                       max(0.5, (row_box.width - label_w) * abs(number) / biggest),
                                       row_box.height * 0.6), fill=ink, name="%s: bar %d" % (label, k + 1)))
        elif item["trend"]:
            values = list(item["trend"])
            low, high = min(values), max(values)
            span = (high - low) or 1
            points = [(chart.left + chart.width * k / (len(values) - 1),
                       chart.bottom - chart.height * (v - low) / span) for k, v in enumerate(values)]
            shapes.append(add_path(points, color=ink, width=2, name=label + ": trend"))
            x, y = points[-1]
            shapes.append(add_box((x - 4, y - 4, 8, 8), fill=ink, shape="oval", name=label + ": latest"))
    return group(shapes, name="Bento")
