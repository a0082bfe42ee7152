"""Table: rows of cells under column headings, with marks in the cells.

A cell is "good", "mixed" or "bad" (a rating dot), "yes", "no" or "partly" or True or False (a
tick, cross or dash), "0/4" to "4/4" (a Harvey ball), a dict {"dot": ...}, {"check": ...},
{"ball": 0-4}, {"icon": name}, {"ring": share} or {"bar": share} (with "text" its figure), or a
short text or figure.

Options: optional column `groups` ((name, span) pairs) over the headings, a `corner` heading over
the row labels, a `side` label down the rows, one `highlight`ed column (index or heading) with a
band ending in an arrow and a `callout` caption under it, `emphasis` a row, and a `legend` for the
marks used (a list of marks, or a dict of mark to its meaning).

Use it to compare options on criteria. Not for many figures (use a PowerPoint table or a chart).

    table([("Price", ["good", "bad", "mixed"]), ("Speed", ["yes", "no", "3/4"])],
          ["Us", "Rival A", "Rival B"], highlight="Us", callout="Best overall")

Items: "label", "cells"; a pair (label, cells).
Options: columns (the second argument), box, groups, corner, side, highlight, callout, emphasis,
legend.
"""

from design import (Box, add_box, add_icon, add_line, add_polygon, add_text, check_index, component,
                    group, text_size)
from components import _box, _items

FIELDS = ("label", "cells")
SHORT = {2: ("label", "cells")}
NOT_TEXT = ("cells",)
_HARVEY = {"%d/4" % q: q for q in range(5)}
_DICT_FORMS = '{"dot": "good"}, {"check": "yes"}, {"ball": 0-4}, {"icon": name}, {"ring": share} or {"bar": share}'


def _kind_of(cell):
    from marks import CHECKS, RATINGS
    if cell is True or cell is False:
        return "check", cell
    if isinstance(cell, str):
        if cell in RATINGS:
            return "dot", cell
        if cell in CHECKS:
            return "check", cell
        if cell in _HARVEY:
            return "ball", _HARVEY[cell]
        return "text", cell
    if isinstance(cell, (int, float)):
        return "text", str(cell)
    if isinstance(cell, dict):
        keys = [k for k in cell if k != "text"]
        if len(keys) != 1 or keys[0] not in ("dot", "check", "ball", "icon", "ring", "bar"):
            raise ValueError("table: a cell dict is one of %s (with \"text\" its figure), not %r" % (_DICT_FORMS, cell))
        key = keys[0]
        value = cell[key]
        if key == "dot" and value not in RATINGS:
            raise ValueError("table: a dot is 'good', 'mixed' or 'bad', not %r" % (value,))
        if key == "check" and value not in CHECKS and value not in (True, False):
            raise ValueError("table: a check is 'yes', 'no' or 'partly', not %r" % (value,))
        if key == "ball" and (isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value <= 4):
            raise ValueError("table: a ball is 0 to 4 quarters, not %r" % (value,))
        if key in ("ring", "bar") and (isinstance(value, bool) or not isinstance(value, (int, float)) or
                                       not 0 <= value <= 1):
            raise ValueError("table: a %s's share is a number from 0 to 1, not %r" % (key, value))
        return key, value
    raise ValueError("table: a cell is a mark ('good', 'yes', '3/4'), a short text or figure, or one of %s; "
                     "not %r" % (_DICT_FORMS, cell))


def _draw_cell(cell, box, name, size):
    from marks import add_bar, add_check, add_harvey, add_rating, add_ring
    kind, value = _kind_of(cell)
    mark = min(box.height * 0.6, 22.0)
    center = box.center
    figure = cell.get("text") if isinstance(cell, dict) else None
    shapes = []
    if kind == "text":
        return [add_text(box, str(value), size=size, align="center", anchor="middle", name=name)]
    if figure:
        center = (box.left + box.width * 0.3, center[1])
        shapes.append(add_text((box.left + box.width * 0.45, box.top, box.width * 0.55, box.height), str(figure),
                               size=size, anchor="middle", name=name + " figure"))
    if kind == "dot":
        shapes.append(add_rating(center, mark * 0.7, value, name=name))
    elif kind == "check":
        shapes.append(add_check(center, mark, value, name=name))
    elif kind == "ball":
        shapes.append(add_harvey(center, mark, value, name=name))
    elif kind == "icon":
        shapes.append(add_icon(value, (center[0] - mark / 2.0, center[1] - mark / 2.0, mark, mark)))
    elif kind == "ring":
        shapes.append(add_ring(center, mark * 1.2, value, name=name))
    else:
        width = box.width * (0.4 if figure else 0.7)
        shapes.append(add_bar((center[0] - width / 2.0 if not figure else box.left + 6, center[1] - 4, width, 8), value,
                              name=name))
    return shapes


_LEGEND_WORDS = {"good": "Good", "mixed": "Mixed", "bad": "Bad", "yes": "Yes", "no": "No", "partly": "Partly"}


@component
def table(items, columns, *, box=None, groups=None, corner=None, side=None, highlight=None, callout=None,
          emphasis=None, legend=None):
    if not columns or isinstance(columns, str):
        raise ValueError("table needs its columns' headings")
    columns = [str(c) for c in columns]
    m = len(columns)
    rows = _items(items, FIELDS, SHORT, "table")
    for r, row in enumerate(rows, 1):
        cells = row["cells"]
        if not isinstance(cells, (list, tuple)) or len(cells) != m:
            count = len(cells) if isinstance(cells, (list, tuple)) else 0
            raise ValueError("table: row %d has %d cells; give one for each of the %d columns" % (r, count, m))
        for cell in cells:
            _kind_of(cell)
    if groups is not None:
        span = sum(int(g[1]) for g in groups)
        if span != m:
            raise ValueError("table: the groups span %d columns; the table has %d" % (span, m))
    if highlight is not None:
        if isinstance(highlight, str) and highlight in columns:
            highlight = columns.index(highlight)
        elif isinstance(highlight, bool) or not isinstance(highlight, int) or not 0 <= highlight < m:
            raise ValueError("table: highlight is a column, 0 to %d or its heading, not %r" % (m - 1, highlight))
    if callout is not None and highlight is None:
        raise ValueError("table: callout is the caption of the highlighted column; give highlight= too")
    if legend is not None:
        marks = list(legend.keys()) if isinstance(legend, dict) else list(legend)
        for mark in marks:
            if mark not in _LEGEND_WORDS and mark not in _HARVEY:
                raise ValueError("table: the legend explains marks ('good', 'yes', '3/4', ...), not %r" % (mark,))
    n = len(rows)
    emphasis = check_index(emphasis, n, "table")
    box = _box(box)
    shapes = []
    group_h = 24.0 if groups else 0.0
    foot_h = (30.0 if callout else 0.0) + (24.0 if legend else 0.0)
    head_h = min(40.0, box.height * 0.15)
    row_h = min(56.0, (box.height - group_h - head_h - foot_h) / n)
    # The side label runs down the rows: where a word of it would break along them even at 9
    # points, the table goes without it.
    side_size = 11.0
    if side:
        side_size = text_size([side], width=n * row_h - 14.4, height=26.0 - 6 - 7.2, largest=11, smallest=9,
                              bold=True)
        if side_size < 9:
            side = None
    side_w = 26.0 if side else 0.0
    label_w = (box.width - side_w) * 0.3
    col_w = (box.width - side_w - label_w) / m
    top = box.top + group_h + head_h
    left = box.left + side_w + label_w
    size = text_size([row["label"] for row in rows], width=label_w - 8, height=row_h * 0.8, largest=14, smallest=9)
    head_size = text_size(columns, width=col_w - 8, height=head_h * 0.8, largest=14, smallest=9, bold=True)
    if highlight is not None:
        x = left + highlight * col_w
        bottom = top + n * row_h
        shapes.append(add_polygon([(x + 2, box.top + group_h), (x + col_w - 2, box.top + group_h), (x + col_w - 2, bottom),
                                   (x + col_w / 2.0, bottom + 10), (x + 2, bottom)], fill="primary-tint",
                                  name="Table: highlight"))
        if callout:
            shapes.append(add_text((x - col_w / 2.0, bottom + 12, col_w * 2, 18), callout, size=11, bold=True,
                                   text_color="primary", align="center", name="Table: callout"))
    if groups:
        x = left
        for g, (name, span) in enumerate(groups):
            w = col_w * int(span)
            shapes.append(add_text((x + 2, box.top, w - 4, group_h - 4), str(name), size=11, bold=True, align="center",
                                   anchor="middle", text_color="muted", name="Group %d" % (g + 1)))
            shapes.append(add_line((x + 4, box.top + group_h - 2), (x + w - 4, box.top + group_h - 2), color="line",
                                   name="Group %d: rule" % (g + 1)))
            x += w
    if corner:
        shapes.append(add_text((box.left + side_w, box.top + group_h, label_w, head_h), corner, size=head_size, bold=True,
                               anchor="bottom", name="Table: corner"))
    for c, heading in enumerate(columns):
        shapes.append(add_text((left + c * col_w + 4, box.top + group_h, col_w - 8, head_h), heading, size=head_size,
                               bold=True, align="center", anchor="bottom",
                               text_color="primary" if c == highlight else "text", name="Column %d" % (c + 1)))
    shapes.append(add_line((box.left + side_w, top), (box.right, top), color="muted", width=1, name="Table: header rule"))
    if side:
        shapes.append(add_box((box.left, top, side_w - 6, n * row_h), text=side, fill="surface", size=side_size,
                              bold=True, name="Table: side", vertical=True))
    for r, row in enumerate(rows):
        y = top + r * row_h
        name = "Row %d" % (r + 1)
        if emphasis == r:
            shapes.append(add_box((box.left + side_w, y, box.width - side_w, row_h), fill="surface",
                                  name=name + ": panel"))
        shapes.append(add_text((box.left + side_w + 4, y, label_w - 8, row_h), row["label"], size=size, bold=emphasis == r,
                               anchor="middle", name=name + ": label"))
        for c, cell in enumerate(row["cells"]):
            shapes += _draw_cell(cell, Box(left + c * col_w, y, col_w, row_h), "%s cell %d" % (name, c + 1), size)
        shapes.append(add_line((box.left + side_w, y + row_h), (box.right, y + row_h), color="line", width=0.5,
                               name=name + ": rule"))
    if legend:
        y = box.bottom - 22
        entries = legend.items() if isinstance(legend, dict) else [(m, _LEGEND_WORDS.get(m, m)) for m in legend]
        x = box.left + side_w
        for k, (mark, meaning) in enumerate(entries):
            shapes += _draw_cell(mark, Box(x, y, 22, 20), "Legend %d" % (k + 1), 10)
            shapes.append(add_text((x + 24, y, 90, 20), str(meaning), size=10, anchor="middle", text_color="muted",
                                   name="Legend %d: text" % (k + 1)))
            x += 120
    return group(shapes, name="Table")
