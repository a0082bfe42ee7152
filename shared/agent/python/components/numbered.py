"""Numbered: points each with a big number (or its icon in the number's place), a title and a
sentence, hairlines between, flowing into `column_count` columns.

Use it for a handful of reasons, principles or recommendations that don't follow from one
another. Not for steps in order (use process) or for figures (use kpis).

    numbered([("Focus", "Fewer products, done well."), ("Speed", "Decide in a week.")], column_count=2)

Items: "title", "subtitle", "text", "icon"; a string is the title, a pair (title, text), a triple
(title, subtitle, text).
Options: box, column_count = 1, emphasis.
"""

import math

from design import Box, add_icon, add_line, add_text, check_index, component, group, text_size
from components import _box, _items, _panel, _texts

FIELDS = ("title", "subtitle", "text", "icon")
SHORT = {1: ("title",), 2: ("title", "text"), 3: ("title", "subtitle", "text")}


@component
def numbered(items, *, box=None, column_count=1, emphasis=None):
    items = _items(items, FIELDS, SHORT, "numbered")
    n = len(items)
    emphasis = check_index(emphasis, n, "numbered")
    box = _box(box)
    columns = max(1, min(int(column_count or 1), n))
    # Rows too low for a title and a line of text at 9 points give way to one more column (while
    # columns stay 200 points wide or more), so that no text spills out of its row.
    from design.text import LINE_HEIGHT
    lines = 2 if any(item["text"] or item["subtitle"] for item in items) else 1
    while columns < n and box.height / math.ceil(n / float(columns)) < 12 + LINE_HEIGHT * 9 * lines \
            and (box.width - 28 * columns) / (columns + 1) >= 200:
        columns += 1
    per_column = int(math.ceil(n / float(columns)))
    column_boxes = box.columns(columns, 28)
    cells = []
    for i in range(n):
        column = column_boxes[i // per_column]
        height = column.height / per_column
        cells.append(Box(column.left, column.top + (i % per_column) * height, column.width, height))
    number_width = min(56.0, cells[0].height * 0.8, cells[0].width * 0.25)
    size = text_size(["%d" % n], width=number_width, height=cells[0].height * 0.7, largest=40, smallest=14,
                     bold=True)
    shapes = []
    text_boxes = [Box(c.left + number_width + 12, c.top + 6, c.width - number_width - 12, c.height - 12)
                  for c in cells]
    colors = ["muted" if emphasis is not None and emphasis != i else None for i in range(n)]
    for i, cell in enumerate(cells):
        label = "Point %d" % (i + 1)
        lit = emphasis == i
        panel = _panel(cell.inset(0, 2, 0, 2), label, lit=lit)
        if panel is not None:
            shapes.append(panel)
        number_box = Box(cell.left, cell.top + 6, number_width, min(number_width, cell.height - 12))
        tone = "muted" if colors[i] else "primary"
        if items[i]["icon"]:
            shapes.append(add_icon(items[i]["icon"], number_box.inset(number_width * 0.1), color=tone))
        else:
            shapes.append(add_text(number_box, str(i + 1), size=size, bold=True, text_color=tone,
                                   name=label + ": number"))
        if i % per_column and cell.top > box.top:
            shapes.append(add_line((cell.left, cell.top), (cell.right, cell.top), color="line", width=0.75,
                                   name=label + ": rule"))
    shapes += _texts(items, text_boxes, lambda i: "Point %d" % (i + 1), colors=colors)
    return group(shapes, name="Numbered")
