"""Progress: shares from 0 to 1 (or percentages above 1), each with its label.

Kinds: "bars" (rows of bars), "rings", "dots" (a grid of 100 dots each; 1 to 4 items), "icons"
(rows of ten of the item's icon filled in tenths; each item needs an icon), "gauge" (dials; 1 to
4 items). "value" is shown in place of the percentage. Rings, dots and gauges too many for one
row (a label or figure that would break or go under 9 pt) take two rows or more.

Use it for how far things have got: targets reached, adoption, budget used. Not for figures that
aren't shares (use kpis).

    progress([("Adoption", 0.64), ("Training", 0.8, "4 of 5 teams")], kind="rings")

Items: "label", "share", "value", "text", "icon"; a pair (label, share), a triple (label, share,
value).
Options: box, kind, emphasis.
"""

from design import (Box, add_icon, add_text, check_count, check_index, check_kind, component, group,
                    text_size)
from components import _box, _items

FIELDS = ("label", "share", "value", "text", "icon")
SHORT = {2: ("label", "share"), 3: ("label", "share", "value")}
NOT_TEXT = ("share",)
KINDS = ("bars", "rings", "dots", "icons", "gauge")


def _share(value, i):
    if isinstance(value, bool) or not isinstance(value, (int, float)) or value < 0 or value > 100:
        raise ValueError("progress: item %d's share is %r; give a number from 0 to 1, or a percentage" % (i, value))
    return value / 100.0 if value > 1 else float(value)


@component
def progress(items, *, box=None, kind="bars", emphasis=None):
    from marks import add_bar, add_dots, add_gauge, add_ring
    check_kind(kind, KINDS, "progress")
    items = _items(items, FIELDS, SHORT, "progress")
    n = len(items)
    if kind in ("dots", "gauge"):
        check_count(n, (1, 4), 'progress: kind "%s"' % kind)
    for i, item in enumerate(items, 1):
        item["share"] = _share(item["share"], i)
        if kind == "icons" and not item["icon"]:
            raise ValueError("progress: kind 'icons' draws each item's icon; item %d has none (give one, such as "
                             "'user')" % i)
    emphasis = check_index(emphasis, n, "progress")
    box = _box(box)
    tone = lambda i: "primary" if emphasis in (None, i) else "muted"
    figure = lambda item: str(item["value"]) if item["value"] != "" else "%d%%" % round(item["share"] * 100)
    shapes = []
    if kind in ("bars", "icons"):
        rows = box.rows(n, 10)
        label_w = box.width * 0.28
        size = text_size([i["label"] for i in items], width=label_w, height=min(r.height for r in rows) * 0.7,
                         largest=16, smallest=9)
        for i, (item, row) in enumerate(zip(items, rows)):
            name = "Item %d" % (i + 1)
            shapes.append(add_text((row.left, row.top, label_w, row.height), item["label"], size=size, anchor="middle",
                                   name=name + ": label"))
            track = Box(row.left + label_w + 10, row.top, row.width - label_w - 80, row.height)
            if kind == "bars":
                bar_h = min(18.0, row.height * 0.5)
                shapes.append(add_bar((track.left, track.center[1] - bar_h / 2.0, track.width, bar_h), item["share"],
                                      color=tone(i), name=name + ": bar"))
            else:
                side = min(track.height * 0.8, track.width / 10.5)
                lit = int(round(item["share"] * 10))
                for k in range(10):
                    shapes.append(add_icon(item["icon"], (track.left + k * side * 1.05, track.center[1] - side / 2.0,
                                                          side, side),
                                           color=tone(i) if k < lit else "surface-strong",
                                           ))
            shapes.append(add_text((row.right - 64, row.top, 64, row.height), figure(item), size=size, bold=True,
                                   align="right", anchor="middle", text_color=tone(i), name=name + ": figure"))
        return group(shapes, name="Progress")
    cells, sizes = _cells(box, items, kind, figure)
    for i, (item, cell) in enumerate(zip(items, cells)):
        name = "Item %d" % (i + 1)
        art, rest = _parts(cell)
        side = min(art.width, art.height)
        center = art.center
        if kind == "rings":
            shapes.append(add_ring(center, side, item["share"], color=tone(i), text=figure(item), name=name + ": ring"))
        elif kind == "gauge":
            shapes.append(add_gauge(center, side, item["share"], color=tone(i), text=figure(item), name=name + ": gauge"))
        else:
            shapes.append(add_dots(art, item["share"], color=tone(i), name=name + ": dots"))
        shapes.append(add_text(rest, _label_parts(item, kind, figure, tone(i), sizes), align="center",
                               name=name + ": label"))
    return group(shapes, name="Progress")


def _parts(cell):
    """(the art's box, the label's box below it) of a cell of rings, gauges or dots."""
    return cell.top_part(min(cell.width, cell.height * 0.7), 8)


def _label_parts(item, kind, figure, tone, sizes):
    label_size, text_size_, figure_size = sizes
    parts = [{"text": item["label"], "size": label_size, "bold": True, "align": "center"}]
    if kind == "dots":
        parts.insert(0, {"text": figure(item), "size": figure_size, "bold": True, "color": tone, "align": "center"})
    if item["text"]:
        parts.append({"text": item["text"], "size": text_size_, "color": "muted", "align": "center",
                      "space_before": 3})
    return parts


def _cells(box, items, kind, figure):
    """The cells of rings, gauges or dots and the sizes of their labels, texts and (for dots)
    figures: all in one row, or in two rows (three, ...) as even as may be where a label, a text
    or a figure would not fit its cell whole at 9 pt; the fewest rows that hold them."""
    from design.text import text_height
    from marks.shares import figure_size as mark_figure_size
    n = len(items)
    labels = [item["label"] for item in items]
    texts = [item["text"] for item in items if item["text"]]
    figures = [figure(item) for item in items]
    tried = None
    for rows in range(1, n + 1):
        per = -(-n // rows)
        if rows > 1 and -(-n // (rows - 1)) == per:
            continue
        cells = box.grid(n, per, 24)
        art, rest = _parts(cells[0])
        side = min(art.width, art.height)
        label_size = text_size(labels, width=rest.width, height=rest.height, largest=14, smallest=9, bold=True)
        text_size_ = text_size(texts, width=rest.width, height=rest.height, largest=11, smallest=9)
        figure_size = text_size(figures, width=rest.width, height=rest.height, largest=18, smallest=9, bold=True)
        sizes = (label_size, text_size_, figure_size)
        tried = tried or (cells, sizes)
        if min(sizes) < 9:
            continue
        if kind in ("rings", "gauge") and min(mark_figure_size("ring" if kind == "rings" else "gauge", side, f)
                                              for f in figures) < 9:
            continue
        block = _label_parts({"label": max(labels, key=len), "text": max(texts or [""], key=len)}, kind,
                             lambda _: max(figures, key=len), None, sizes)
        if text_height(block, rest.width) > rest.height + 0.01:
            continue
        return cells, sizes
    return tried
