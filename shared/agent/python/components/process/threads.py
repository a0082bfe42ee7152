"""Process kind "threads": numbered discs on a line, each step in a colour of its own, a thread
running round them; `reached` the step reached (from 0), the later ones grey."""

from design import Box, add_box, add_path, check_index, component, group, text_on
from components.process.common import THREADS, label, read, where


@component
def threads(items, *, box=None, reached=None):
    """Numbered discs on a line, each in its own colour; steps after `reached` grey."""
    steps, _ = read(items, "threads")
    n = len(steps)
    reached = check_index(reached, n, "process", "reached")
    box = where(box)
    width = box.width / n
    d = min(36.0, width * 0.4)
    y = box.top + d
    points = []
    for i in range(n):
        cx = box.left + (i + 0.5) * width
        points += [(cx - width / 2.0, y), (cx - d * 0.7, y), (cx, y - d), (cx + d * 0.7, y)]
    points.append((box.right, y))
    shapes = [add_path(points, color="line", width=1.5, name="Process: thread")]
    colors = []
    for i, step in enumerate(steps):
        cx = box.left + (i + 0.5) * width
        fill = THREADS[i % len(THREADS)] if reached is None or i <= reached else "surface-strong"
        colors.append(None if reached is None or i <= reached else "muted")
        shapes.append(add_box((cx - d / 2.0, y - d / 2.0, d, d), fill=fill, shape="oval", text=str(i + 1), size=12,
                              bold=True, text_color=text_on(fill), margins=(0, 0, 0, 0), name=label(i) + ": disc"))
    from components import _texts
    boxes = [Box(box.left + i * width + 4, y + d / 2.0 + 12, width - 8, box.bottom - y - d / 2.0 - 12)
             for i in range(n)]
    shapes += _texts(steps, boxes, label, align="center", colors=colors)
    return group(shapes, name="Process")
