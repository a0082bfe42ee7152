"""Agenda: the parts of a meeting as numbered rows, the subtitle (a time, a speaker, a page) at
the right.

Use it for a meeting's or a document's agenda, and again before each part with `emphasis` set to
that part: the part is a tinted row, the others pale. Not for steps that lead to one another (use
process) or for dated milestones (use timeline).

    agenda(["Welcome", ("Results", "10 min"), ("Plans", "Anna"), "Questions"], emphasis=1)

Items: "title", "subtitle"; a string is the title, a pair (title, subtitle).
Options: box, emphasis (an item's index from 0, or None).
"""

from design import Box, add_line, add_text, check_index, component, group, text_size
from design.text import measure
from components import _box, _items, _panel

FIELDS = ("title", "subtitle")
SHORT = {1: ("title",), 2: ("title", "subtitle")}


@component
def agenda(items, *, box=None, emphasis=None):
    items = _items(items, FIELDS, SHORT, "agenda")
    n = len(items)
    emphasis = check_index(emphasis, n, "agenda")
    box = _box(box)
    row_height = min(box.height / n, 64.0)
    rows = [Box(box.left, box.top + i * row_height, box.width, row_height) for i in range(n)]
    number_width = min(row_height * 0.9, 48.0)
    sub_width = box.width * 0.25 if any(i["subtitle"] for i in items) else 0.0
    title_width = box.width - number_width - sub_width - 24
    size = text_size([i["title"] for i in items], width=title_width, height=row_height * 0.8, largest=22,
                     smallest=10)
    # A number never breaks across lines: its box is as wide as its digits at the size with a
    # quarter more (another reader's digits may be wider), the title taking what is left.
    needed = 1.25 * measure("%02d" % n, size, "body", True)
    if number_width < needed:
        number_width = needed
        title_width = box.width - number_width - sub_width - 24
    sub_size = text_size([i["subtitle"] for i in items], width=max(sub_width, 1), height=row_height * 0.8,
                         largest=min(size, 16), smallest=9)
    shapes = []
    for i, (item, row) in enumerate(zip(items, rows)):
        label = "Agenda %d" % (i + 1)
        lit = emphasis == i
        pale = emphasis is not None and not lit
        panel = _panel(row.inset(0, 2, 0, 2), label, lit=lit)
        if panel is not None:
            shapes.append(panel)
        text = "muted" if pale else "text"
        shapes.append(add_text((row.left + 8, row.top, number_width, row.height), "%02d" % (i + 1), size=size,
                               bold=True, text_color="muted" if pale else "primary", anchor="middle",
                               name=label + ": number"))
        shapes.append(add_text((row.left + number_width + 16, row.top, title_width, row.height), item["title"],
                               size=size, bold=lit, text_color=text, anchor="middle", name=label + ": title"))
        if item["subtitle"]:
            shapes.append(add_text((row.right - sub_width - 8, row.top, sub_width, row.height), item["subtitle"],
                                   size=sub_size, text_color="muted", align="right", anchor="middle",
                                   name=label + ": subtitle"))
        if i < n - 1:
            shapes.append(add_line((row.left, row.bottom), (row.right, row.bottom), color="line", width=0.75,
                                   name=label + ": rule"))
    return group(shapes, name="Agenda")
