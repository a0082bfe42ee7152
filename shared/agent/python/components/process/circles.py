"""Process kind "circles": a row of touching rings joined by a wave, an icon (or number) in
each, the titles and texts below."""

from design import Box, add_box, add_curve, add_icon, component, group
from components.process.common import below, label, read, where


@component
def circles(items, *, box=None, emphasis=None):
    """A row of touching rings joined by a wave, the steps' texts below."""
    steps, emphasis = read(items, "circles", emphasis)
    n = len(steps)
    box = where(box)
    d = min(box.width / n, box.height * 0.45)
    left = box.left + (box.width - d * n) / 2.0
    shapes = []
    for i, step in enumerate(steps):
        tone = "primary" if emphasis in (None, i) else "muted"
        ring = (left + i * d + 3, box.top + 3, d - 6, d - 6)
        shapes.append(add_box(ring, fill="background", line=tone, line_width=2.5, shape="oval",
                              text=None if step["icon"] else str(i + 1), size=max(9.0, d * 0.3), bold=True, text_color=tone,
                              name=label(i) + ": ring"))
        if step["icon"]:
            shapes.append(add_icon(step["icon"], Box.of(ring).inset(d * 0.28), color=tone))
        if i < n - 1:
            y = box.top + d / 2.0
            shapes.append(add_curve((left + (i + 0.5) * d, y - d / 2.0 if i % 2 == 0 else y + d / 2.0),
                                    (left + (i + 1.5) * d, y - d / 2.0 if i % 2 == 0 else y + d / 2.0),
                                    bend=0.25 if i % 2 == 0 else -0.25, color="line", width=1, arrow=False,
                                    name=label(i) + ": wave"))
    boxes = [Box(left + i * d + 2, box.top + d + 12, d - 4, box.height - d - 12) for i in range(n)]
    shapes += below(steps, boxes, emphasis)
    return group(shapes, name="Process")
