"""Process kind "stages": a card per step pointing down to a baseline, the subtitle under the
line."""

from design import Box, add_box, add_line, add_polygon, add_text, component, group
from components.process.common import below, holds, in_rows, label, read, where, without


def _row(steps, first, box, emphasis, force):
    """The cards of steps first.. in the box over their baseline; None when their texts would
    not hold at 9 pt, unless forced."""
    n = len(steps)
    cells = box.columns(n, 12)
    base_y = box.top + box.height * 0.78
    boxes = [Box(c.left + 8, c.top + 8, c.width - 16, base_y - c.top - 30) for c in cells]
    if not force and not holds(without(steps, "subtitle"), boxes):
        return None
    shapes = [add_line((box.left, base_y), (box.right, base_y), color="muted", width=1.5, name="Process: baseline")]
    for k, cell in enumerate(cells):
        i = first + k
        lit = emphasis == i
        card = Box(cell.left, cell.top, cell.width, base_y - cell.top - 14)
        fill = "primary-tint" if lit else "surface"
        shapes.append(add_box(card, fill=fill, line="primary" if lit else None, name=label(i) + ": card", shadow=True))
        cx = card.center[0]
        shapes.append(add_polygon([(cx - 8, card.bottom), (cx + 8, card.bottom), (cx, base_y - 2)], fill=fill,
                                  name=label(i) + ": point"))
        if steps[k]["subtitle"]:
            shapes.append(add_text((cell.left, base_y + 6, cell.width, box.bottom - base_y - 6), steps[k]["subtitle"],
                                   size=11, bold=True, text_color="primary" if emphasis in (None, i) else "muted",
                                   align="center", name=label(i) + ": subtitle"))
    texts = below(without(steps, "subtitle"), boxes, None if emphasis is None else emphasis - first, align="left")
    for shape, k in zip(texts, [k for k, s in enumerate(steps) if s["title"] or s["text"]]):
        shape.name = label(first + k) + ": text"
    return shapes + texts


@component
def stages(items, *, box=None, emphasis=None):
    """A card per step pointing down to a baseline, the subtitles under it; too many for one
    row at 9 pt, two rows."""
    steps, emphasis = read(items, "stages", emphasis)
    box = where(box)
    return group(in_rows(steps, box, lambda part, first, row_box, force: _row(part, first, row_box, emphasis,
                                                                               force), across=12.0), name="Process")
