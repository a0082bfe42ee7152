"""Process kind "folded": panels folded like a leaflet, a big number, the title and text in
each."""

from design import Box, add_polygon, add_text, component, group
from components.process.common import below, label, read, where


@component
def folded(items, *, box=None, emphasis=None):
    """Panels folded like a leaflet, each with a big number, its title and text."""
    steps, emphasis = read(items, "folded", emphasis)
    n = len(steps)
    box = where(box)
    cells = box.columns(n, 0)
    fold = min(18.0, box.height * 0.06)
    shapes = []
    for i, cell in enumerate(cells):
        lit = emphasis == i
        up = i % 2 == 0
        points = ([(cell.left, cell.top), (cell.right, cell.top + fold), (cell.right, cell.bottom),
                   (cell.left, cell.bottom - fold)] if up else
                  [(cell.left, cell.top + fold), (cell.right, cell.top), (cell.right, cell.bottom - fold),
                   (cell.left, cell.bottom)])
        fill = "primary-tint" if lit else ("surface" if up else "surface-strong")
        shapes.append(add_polygon(points, fill=fill, name=label(i) + ": panel"))
        shapes.append(add_text((cell.left + 12, cell.top + fold + 6, cell.width - 24, 48), "%02d" % (i + 1), size=32,
                               bold=True, text_color="primary" if emphasis in (None, i) else "muted",
                               name=label(i) + ": number"))
    shapes += below(steps, [Box(c.left + 12, c.top + fold + 60, c.width - 24, c.height - 2 * fold - 66)
                            for c in cells], emphasis, align="left")
    return group(shapes, name="Process")
