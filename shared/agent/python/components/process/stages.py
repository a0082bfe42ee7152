"""Process kind "stages": a card per step pointing down to a baseline, the subtitle under the
line."""

from design import Box, add_box, add_line, add_polygon, add_text, component, group
from components.process.common import below, label, read, where, without


@component
def stages(items, *, box=None, emphasis=None):
    """A card per step pointing down to a baseline, the subtitles under it."""
    steps, emphasis = read(items, "stages", emphasis)
    n = len(steps)
    box = where(box)
    cells = box.columns(n, 12)
    base_y = box.top + box.height * 0.78
    shapes = [add_line((box.left, base_y), (box.right, base_y), color="muted", width=1.5, name="Process: baseline")]
    for i, cell in enumerate(cells):
        lit = emphasis == i
        card = Box(cell.left, cell.top, cell.width, base_y - cell.top - 14)
        fill = "primary-tint" if lit else "surface"
        shapes.append(add_box(card, fill=fill, line="primary" if lit else None, name=label(i) + ": card", shadow=True))
        cx = card.center[0]
        shapes.append(add_polygon([(cx - 8, card.bottom), (cx + 8, card.bottom), (cx, base_y - 2)], fill=fill,
                                  name=label(i) + ": point"))
        if steps[i]["subtitle"]:
            shapes.append(add_text((cell.left, base_y + 6, cell.width, box.bottom - base_y - 6), steps[i]["subtitle"],
                                   size=11, bold=True, text_color="primary" if emphasis in (None, i) else "muted",
                                   align="center", name=label(i) + ": subtitle"))
    shapes += below(without(steps, "subtitle"), [Box(c.left + 8, c.top + 8, c.width - 16, base_y - c.top - 30)
                                                 for c in cells], emphasis, align="left")
    return group(shapes, name="Process")
