"""Columns: side-by-side points, each a heading over its text.

Kinds: "rules" (a header on an accent rule over text; the emphasis on a tinted panel; the filled
look draws cards), "cards" (each column a card, its title in an accent band over a white panel in
a thin accent outline; with emphasis the others grey), "pillars" (columns under a roof with
`roof` text, standing on a base with `base` text), "split" (2 to 4 columns parted by hairlines,
each with a chevron pointing on to the next).

Use it for options, pillars of a strategy or parts of an offer. Not for steps (use process).

    columns([("Grow", "New markets"), ("Keep", "Existing clients")], kind="cards")
    columns(["People", "Process", "Tools"], kind="pillars", roof="Operating model", base="Values")

Items: "title", "subtitle", "text", "icon"; a string is the title, a pair (title, text), a triple
(title, subtitle, text).
Options: box, emphasis, kind, roof, base (the last two for "pillars").
"""

from design import (Box, add_box, add_icon, add_line, add_polygon, add_text, check_count, check_index,
                    check_kind, component, group, text_on, text_size)
from components import _box, _items, _panel, _texts

FIELDS = ("title", "subtitle", "text", "icon")
SHORT = {1: ("title",), 2: ("title", "text"), 3: ("title", "subtitle", "text")}
NOT_TEXT = ()
KINDS = ("rules", "cards", "pillars", "split")


@component
def columns(items, *, box=None, emphasis=None, kind="rules", roof=None, base=None):
    check_kind(kind, KINDS, "columns")
    if kind != "pillars" and (roof is not None or base is not None):
        raise ValueError('columns: roof and base are for kind "pillars"')
    items = _items(items, FIELDS, SHORT, "columns")
    n = len(items)
    if kind == "split":
        check_count(n, (2, 4), 'columns: kind "split"')
    emphasis = check_index(emphasis, n, "columns")
    box = _box(box)
    shapes = []
    label = lambda i: "Column %d" % (i + 1)
    if kind == "pillars":
        roof_h = min(56.0, box.height * 0.16) if roof else 0.0
        base_h = min(40.0, box.height * 0.12) if base else 0.0
        if roof:
            top = box.top
            shapes.append(add_polygon([(box.left, top + roof_h), (box.center[0], top), (box.right, top + roof_h)],
                                      fill="primary", name="Columns: roof"))
            shapes.append(add_text((box.left + box.width * 0.25, top + roof_h * 0.35, box.width * 0.5, roof_h * 0.65),
                                   roof, size=text_size([roof], width=box.width * 0.5, height=roof_h * 0.6,
                                                        largest=18, smallest=9, bold=True),
                                   bold=True, text_color=text_on("primary"), align="center", anchor="middle",
                                   name="Columns: roof text"))
        if base:
            shapes.append(add_box((box.left, box.bottom - base_h, box.width, base_h), text=base, fill="primary",
                                  text_color=text_on("primary"), bold=True,
                                  size=text_size([base], width=box.width, height=base_h * 0.7, largest=16,
                                                 smallest=9, bold=True), name="Columns: base"))
        inner = Box(box.left + box.width * 0.04, box.top + roof_h + 6, box.width * 0.92,
                    box.height - roof_h - base_h - 12)
        cells = inner.columns(n, 14)
        for i, cell in enumerate(cells):
            lit = emphasis == i
            shapes.append(add_box(cell, fill="primary-tint" if lit or emphasis is None else "surface",
                                  name=label(i) + ": pillar"))
        shapes += _texts(items, [c.inset(8) for c in cells], label, align="center")
        return group(shapes, name="Columns")
    cells = box.columns(n, 24 if kind != "split" else 36)
    if kind == "cards":
        for i, cell in enumerate(cells):
            grey = emphasis is not None and emphasis != i
            band_h = min(48.0, cell.height * 0.2)
            accent = "muted" if grey else "primary"
            shapes.append(add_box(cell, fill="background", line=accent, name=label(i) + ": card", shadow=True))
            title = items[i]["title"]
            shapes.append(add_box((cell.left, cell.top, cell.width, band_h), text=title, fill=accent,
                                  text_color=text_on(accent), bold=True,
                                  size=text_size([t["title"] for t in items], width=cells[0].width - 12,
                                                 height=band_h * 0.8, largest=18, smallest=9, bold=True),
                                  name=label(i) + ": title"))
        rest = [dict(item, title="") for item in items]
        text_boxes = [Box(c.left + 10, c.top + min(48.0, c.height * 0.2) + 10, c.width - 20,
                          c.height - min(48.0, c.height * 0.2) - 20) for c in cells]
        shapes += _texts(rest, text_boxes, label, align="left")
        return group(shapes, name="Columns")
    top_pad = 0.0
    for i, cell in enumerate(cells):
        lit = emphasis == i
        panel = _panel(cell, label(i), lit=lit)
        if panel is not None:
            shapes.append(panel)
        if kind == "rules":
            shapes.append(add_line((cell.left + 8, cell.top + 4), (cell.right - 8, cell.top + 4), color="primary",
                                   width=2.5, name=label(i) + ": rule"))
        elif i < n - 1:
            x = cell.right + 18
            shapes.append(add_line((x, cell.top), (x, cell.bottom), color="line", width=0.75,
                                   name=label(i) + ": hairline"))
            cy = cell.top + cell.height * 0.5
            shapes.append(add_polygon([(x - 5, cy - 9), (x + 6, cy), (x - 5, cy + 9)], fill="primary",
                                      name=label(i) + ": chevron"))
        if items[i]["icon"]:
            shapes.append(add_icon(items[i]["icon"], (cell.left + 8, cell.top + 14, 28, 28)))
    has_icon = any(item["icon"] for item in items)
    top_pad = 14 + (36 if has_icon else 0)
    text_boxes = [Box(c.left + 8, c.top + top_pad, c.width - 16, c.height - top_pad - 8) for c in cells]
    shapes += _texts(items, text_boxes, label,
                     colors=["muted" if emphasis is not None and emphasis != i else None for i in range(n)])
    return group(shapes, name="Columns")
