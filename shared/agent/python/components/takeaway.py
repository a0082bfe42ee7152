"""Takeaway: the conclusion in a narrow box behind a divider along the edge that faces the
analysis, pointing into it.

`side` "right" puts the box at the right of the analysis, the divider on its left edge; "below"
puts it under the analysis, the divider on its top edge. `title` is a heading in the accent.
Kinds: "line", "badge", "wedge", "chevron" (the divider's, as add_divider draws them).

Use it for the one sentence the slide should leave behind. Not for a summary of many points
(use numbered).

    takeaway("Margins recover once the new plant runs", title="So what", box=(620, 120, 280, 360))

Items: a sentence, or a list of points.
Options: box, title, kind, side = "right".
"""

from design import Box, add_text, check_kind, component, group, text_size
from components import _box

KINDS = ("line", "badge", "wedge", "chevron")


@component
def takeaway(text, *, box=None, title=None, kind="line", side="right"):
    from marks import add_divider
    check_kind(kind, KINDS, "takeaway")
    if side not in ("right", "below"):
        raise ValueError("takeaway: side is 'right' or 'below', not %r" % (side,))
    points = [text] if isinstance(text, str) else list(text or [])
    points = [str(p) for p in points if str(p).strip()]
    if not points:
        raise ValueError("takeaway needs a sentence or a list of points")
    box = _box(box)
    strip = 28.0 if kind in ("line", "badge", "chevron") else 20.0
    if side == "right":
        divider = Box(box.left, box.top, strip, box.height)
        inner = Box(box.left + strip + 12, box.top, box.width - strip - 12, box.height)
    else:
        divider = Box(box.left, box.top, box.width, strip)
        inner = Box(box.left, box.top + strip + 10, box.width, box.height - strip - 10)
    shapes = [add_divider(divider, kind=kind, direction="right" if side == "right" else "down",
                          name="Takeaway: divider")]
    parts = []
    if title:
        parts.append({"text": title, "size": 14, "bold": True, "color": "primary"})
    bullets = len(points) > 1
    size = text_size(points, width=inner.width - (14 if bullets else 0), height=inner.height / max(1, len(points)) * 0.8,
                     largest=22, smallest=11)
    for p in points:
        parts.append({"text": p, "size": size, "bullet": bullets, "space_before": 6 if parts else 0})
    shapes.append(add_text(inner, parts, anchor="middle", name="Takeaway: text"))
    return group(shapes, name="Takeaway")
