"""Process kind "hops": 1 to 5 circles alternating low and high, joined by curved arrows."""

from design import Box, add_box, add_curve, component, group, text_on, text_size
from components.process.common import below, label, read, tones, where, without


@component
def hops(items, *, box=None, emphasis=None):
    """Circles alternating low and high, joined by curved arrows, the titles inside."""
    steps, emphasis = read(items, "hops", emphasis)
    n = len(steps)
    box = where(box)
    width = box.width / n
    d = min(width * 0.62, box.height * 0.36)
    fills = tones(n, emphasis)
    size = text_size([s["title"] for s in steps], width=d * 0.75, height=d * 0.5, largest=16, smallest=9, bold=True)
    shapes = []
    centres = []
    for i, step in enumerate(steps):
        cx = box.left + (i + 0.5) * width
        cy = box.top + d / 2.0 + (box.height * 0.25 if i % 2 == 0 else 0)
        centres.append((cx, cy))
        shapes.append(add_box((cx - d / 2.0, cy - d / 2.0, d, d), fill=fills[i], shape="oval", text=step["title"],
                              size=size, bold=True, text_color=text_on(fills[i]), name=label(i) + ": circle"))
    for i in range(n - 1):
        (x0, y0), (x1, y1) = centres[i], centres[i + 1]
        shapes.append(add_curve((x0 + d * 0.45, y0 - d * 0.2), (x1 - d * 0.45, y1 - d * 0.2), bend=0.3,
                                color="muted", width=1.5, name=label(i) + ": hop"))
    boxes = [Box(cx - width / 2.0 + 4, cy + d / 2.0 + 8, width - 8, box.bottom - cy - d / 2.0 - 8)
             for cx, cy in centres]
    shapes += below(without(steps, "title"), boxes, emphasis)
    return group(shapes, name="Process")
