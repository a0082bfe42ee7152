"""Process kind "cycle": a ring of arrows going round, the text beside it, `center` in its
middle."""

import math

from design import add_arc, add_text, component, group, text_on, text_size
from components.process.common import below, label, read, tones, where


@component
def cycle(items, *, box=None, emphasis=None, center=None):
    """A ring of arrows going round, the steps' texts beside it, `center` in the middle."""
    steps, emphasis = read(items, "cycle", emphasis)
    n = len(steps)
    box = where(box)
    art, notes = box.left_part(min(box.width * 0.5, box.height), 24)
    r = min(art.width, art.height) / 2.0
    cx, cy = art.center
    inner = r * 0.7
    fills = tones(n, emphasis, build_up=True)
    step = 360.0 / n
    shapes = []
    for i in range(n):
        start, end = i * step + 3, (i + 1) * step - 3
        shapes.append(add_arc((cx, cy), r, inner, start, end, fill=fills[i], tip=min(8.0, step * 0.25),
                              notch=min(8.0, step * 0.25) if n > 1 else 0, name=label(i) + ": arrow"))
        mid = math.radians((start + end) / 2.0)
        mr = (r + inner) / 2.0
        shapes.append(add_text((cx + mr * math.sin(mid) - 12, cy - mr * math.cos(mid) - 10, 24, 20), str(i + 1),
                               size=12, bold=True, align="center", anchor="middle", text_color=text_on(fills[i]),
                               name=label(i) + ": number"))
    if center:
        shapes.append(add_text((cx - inner * 0.7, cy - inner * 0.5, inner * 1.4, inner), center, bold=True,
                               align="center", anchor="middle",
                               size=text_size([center], width=inner * 1.3, height=inner, largest=20, smallest=9,
                                              bold=True), name="Process: center"))
    rows = notes.rows(n, 8)
    shapes += below([dict(s, title="%d  %s" % (i + 1, s["title"])) for i, s in enumerate(steps)], rows,
                    emphasis, align="left", anchor="middle")
    return group(shapes, name="Process")
