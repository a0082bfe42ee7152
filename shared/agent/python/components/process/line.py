"""Process kind "line": numbered dots on one line, icons above, the text below."""

from design import Box, add_box, add_icon, add_line, component, group, text_on
from components.process.common import below, holds, in_rows, label, read, where


def _row(steps, first, box, emphasis, force):
    """The dots of steps first.. on a line across the box, their texts below; None when those
    would not hold at 9 pt, unless forced."""
    n = len(steps)
    width = box.width / n
    icons = any(s["icon"] for s in steps)
    y = box.top + (min(48.0, box.height * 0.2) + 12 if icons else 0) + 14
    dot = 28.0
    boxes = [Box(box.left + k * width + 4, y + dot / 2.0 + 10, width - 8, box.bottom - y - dot / 2.0 - 10)
             for k in range(n)]
    if not force and not holds(steps, boxes):
        return None
    shapes = [add_line((box.left + width / 2.0, y), (box.right - width / 2.0, y), color="line", width=1.5,
                       name="Process: line")]
    for k, step in enumerate(steps):
        i = first + k
        cx = box.left + (k + 0.5) * width
        tone = "primary" if emphasis in (None, i) else "surface-strong"
        shapes.append(add_box((cx - dot / 2.0, y - dot / 2.0, dot, dot), fill=tone, shape="oval", text=str(i + 1),
                              size=12, bold=True, text_color=text_on(tone), margins=(0, 0, 0, 0),
                              name=label(i) + ": dot"))
        if step["icon"]:
            side = min(48.0, box.height * 0.2)
            shapes.append(add_icon(step["icon"], (cx - side / 2.0, box.top, side, side),
                                   color="primary" if emphasis in (None, i) else "muted"))
    return shapes + below(steps, boxes, emphasis, first=first)


@component
def line(items, *, box=None, emphasis=None):
    """Numbered dots on one line, icons above, the steps' texts below; too many for one line at
    9 pt, two lines."""
    steps, emphasis = read(items, "line", emphasis)
    box = where(box)
    return group(in_rows(steps, box, lambda part, first, row_box, force: _row(part, first, row_box, emphasis,
                                                                               force)), name="Process")
