"""Process kind "segments": a disc cut into 3 to 6 segments like a camera shutter, numbers and
subtitles in them, `center` in its middle, titles and texts around."""

import math

from design import add_arc, add_box, add_text, component, group, text_on
from components import _disc_text
from components.process.common import below, label, read, tones, where, without


@component
def segments(items, *, box=None, emphasis=None, center=None):
    """A disc cut into segments like a shutter, the steps' texts beside it."""
    steps, emphasis = read(items, "segments", emphasis)
    n = len(steps)
    box = where(box)
    art, notes = box.left_part(min(box.width * 0.5, box.height), 24)
    r = min(art.width, art.height) / 2.0
    cx, cy = art.center
    hole = r * 0.34
    fills = tones(n, emphasis, build_up=True)
    step = 360.0 / n
    shapes = []
    for i in range(n):
        start, end = i * step + 1.5, (i + 1) * step - 1.5
        shapes.append(add_arc((cx, cy), r, hole, start, end, fill=fills[i], notch=-step * 0.35, tip=step * 0.35,
                              name=label(i) + ": segment"))
        mid = math.radians((start + end) / 2.0)
        mr = (r + hole) / 2.0
        parts = [{"text": str(i + 1), "size": 16, "bold": True, "color": text_on(fills[i])}]
        if steps[i]["subtitle"]:
            parts.append({"text": steps[i]["subtitle"], "size": 9, "color": text_on(fills[i])})
        shapes.append(add_text((cx + mr * math.sin(mid) - r * 0.3, cy - mr * math.cos(mid) - r * 0.2, r * 0.6,
                                r * 0.4), parts, align="center", anchor="middle", name=label(i) + ": number"))
    # The centre's disc covers the segments' inner ends, wider where its word needs it.
    disc, size = _disc_text(center, hole, r * 0.6, 16)
    shapes.append(add_box((cx - disc, cy - disc, 2 * disc, 2 * disc), fill="background", shape="oval",
                          text=center or None, bold=True, size=size, name="Process: center"))
    shapes += below(without([dict(s, title="%d  %s" % (i + 1, s["title"])) for i, s in enumerate(steps)],
                            "subtitle"), notes.rows(n, 8), emphasis, align="left", anchor="middle")
    return group(shapes, name="Process")
