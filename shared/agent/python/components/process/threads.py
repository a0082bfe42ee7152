"""Process kind "threads": numbered discs on a line, each step in a colour of its own, a thread
running round them; `reached` the step reached (from 0), the later ones grey."""

from design import Box, add_box, add_path, check_index, component, group, text_on
from components.process.common import THREADS, holds, in_rows, label, read, where


def _row(steps, first, box, reached, force):
    """The discs of steps first.. on a thread across the box, their texts below; None when
    those would not hold at 9 pt, unless forced."""
    from components import _texts
    n = len(steps)
    width = box.width / n
    d = min(36.0, width * 0.4)
    y = box.top + d
    boxes = [Box(box.left + k * width + 4, y + d / 2.0 + 12, width - 8, box.bottom - y - d / 2.0 - 12)
             for k in range(n)]
    if not force and not holds(steps, boxes):
        return None
    points = []
    for k in range(n):
        cx = box.left + (k + 0.5) * width
        points += [(cx - width / 2.0, y), (cx - d * 0.7, y), (cx, y - d), (cx + d * 0.7, y)]
    points.append((box.right, y))
    shapes = [add_path(points, color="line", width=1.5, name="Process: thread")]
    colors = []
    for k, step in enumerate(steps):
        i = first + k
        cx = box.left + (k + 0.5) * width
        fill = THREADS[i % len(THREADS)] if reached is None or i <= reached else "surface-strong"
        colors.append(None if reached is None or i <= reached else "muted")
        shapes.append(add_box((cx - d / 2.0, y - d / 2.0, d, d), fill=fill, shape="oval", text=str(i + 1), size=12,
                              bold=True, text_color=text_on(fill), margins=(0, 0, 0, 0), name=label(i) + ": disc"))
    return shapes + _texts(steps, boxes, lambda k: label(first + k), align="center", colors=colors)


@component
def threads(items, *, box=None, reached=None):
    """Numbered discs on a line, each in its own colour; steps after `reached` grey; too many
    for one line at 9 pt, two lines."""
    steps, _ = read(items, "threads")
    reached = check_index(reached, len(steps), "process", "reached")
    box = where(box)
    return group(in_rows(steps, box, lambda part, first, row_box, force: _row(part, first, row_box, reached,
                                                                               force)), name="Process")
