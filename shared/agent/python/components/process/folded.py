"""Process kind "folded": panels folded like a leaflet, a big number, the title and text in
each."""

from design import Box, add_polygon, add_text, component, group
from components.process.common import below, holds, in_rows, label, read, where


def _row(steps, first, box, emphasis, force):
    """The panels of steps first.. in the box; None when their texts would not hold at 9 pt,
    unless forced."""
    n = len(steps)
    cells = box.columns(n, 0)
    fold = min(18.0, box.height * 0.06)
    # The number takes its 48 points of a full panel, less in a low one (a row of two).
    number_h = min(48.0, box.height * 0.3)
    boxes = [Box(c.left + 12, c.top + fold + number_h + 12, c.width - 24, c.height - 2 * fold - number_h - 18)
             for c in cells]
    if not force and not holds(steps, boxes):
        return None
    shapes = []
    for k, cell in enumerate(cells):
        i = first + k
        lit = emphasis == i
        up = i % 2 == 0
        points = ([(cell.left, cell.top), (cell.right, cell.top + fold), (cell.right, cell.bottom),
                   (cell.left, cell.bottom - fold)] if up else
                  [(cell.left, cell.top + fold), (cell.right, cell.top), (cell.right, cell.bottom - fold),
                   (cell.left, cell.bottom)])
        fill = "primary-tint" if lit else ("surface" if up else "surface-strong")
        shapes.append(add_polygon(points, fill=fill, name=label(i) + ": panel"))
        shapes.append(add_text((cell.left + 12, cell.top + fold + 6, cell.width - 24, number_h), "%02d" % (i + 1),
                               size=number_h * 2.0 / 3.0, bold=True,
                               text_color="primary" if emphasis in (None, i) else "muted",
                               name=label(i) + ": number"))
    texts = below(steps, boxes, None if emphasis is None else emphasis - first, align="left")
    for shape, k in zip(texts, [k for k, s in enumerate(steps) if s["title"] or s["subtitle"] or s["text"]]):
        shape.name = label(first + k) + ": text"
    return shapes + texts


@component
def folded(items, *, box=None, emphasis=None):
    """Panels folded like a leaflet, each with a big number, its title and text; too many for
    one row at 9 pt, two rows."""
    steps, emphasis = read(items, "folded", emphasis)
    box = where(box)
    return group(in_rows(steps, box, lambda part, first, row_box, force: _row(part, first, row_box, emphasis,
                                                                               force), across=0.0), name="Process")
