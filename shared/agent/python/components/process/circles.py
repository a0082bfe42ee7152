"""Process kind "circles": a row of touching rings joined by a wave, an icon (or number) in
each, the titles and texts below."""

from design import Box, add_box, add_curve, add_icon, component, group
from components.process.common import below, holds, in_rows, label, read, where


def _row(steps, first, box, emphasis, force):
    """The rings of steps first.. across the box, their texts below; None when those would not
    hold at 9 pt, unless forced."""
    n = len(steps)
    d = min(box.width / n, box.height * 0.45)
    left = box.left + (box.width - d * n) / 2.0
    boxes = [Box(left + k * d + 2, box.top + d + 12, d - 4, box.height - d - 12) for k in range(n)]
    if not force and not holds(steps, boxes):
        return None
    shapes = []
    for k, step in enumerate(steps):
        i = first + k
        tone = "primary" if emphasis in (None, i) else "muted"
        ring = (left + k * d + 3, box.top + 3, d - 6, d - 6)
        shapes.append(add_box(ring, fill="background", line=tone, line_width=2.5, shape="oval",
                              text=None if step["icon"] else str(i + 1), size=max(9.0, d * 0.3), bold=True, text_color=tone,
                              name=label(i) + ": ring"))
        if step["icon"]:
            shapes.append(add_icon(step["icon"], Box.of(ring).inset(d * 0.28), color=tone))
        if k < n - 1:
            y = box.top + d / 2.0
            shapes.append(add_curve((left + (k + 0.5) * d, y - d / 2.0 if i % 2 == 0 else y + d / 2.0),
                                    (left + (k + 1.5) * d, y - d / 2.0 if i % 2 == 0 else y + d / 2.0),
                                    bend=0.25 if i % 2 == 0 else -0.25, color="line", width=1, arrow=False,
                                    name=label(i) + ": wave"))
    return shapes + below(steps, boxes, emphasis, first=first)


@component
def circles(items, *, box=None, emphasis=None):
    """A row of touching rings joined by a wave, the steps' texts below; too many for one row
    at 9 pt, two rows."""
    steps, emphasis = read(items, "circles", emphasis)
    box = where(box)
    return group(in_rows(steps, box, lambda part, first, row_box, force: _row(part, first, row_box, emphasis,
                                                                               force)), name="Process")
