"""Process kind "pins": a long pale arrow with a map pin standing on it for each step."""

from design import Box, add_polygon, add_text, component, group, text_on
from components.process.common import below, holds, in_rows, label, read, where


def _row(steps, first, box, emphasis, force):
    """The arrow across the box with the pins of steps first.., their texts below; None when
    those would not hold at 9 pt, unless forced."""
    from marks import add_pin
    n = len(steps)
    width = box.width / n
    pin_w = min(40.0, width * 0.45, box.height * 0.2)
    arrow_y = box.top + pin_w * 1.6 + 8
    arrow_h = min(28.0, box.height * 0.1)
    boxes = [Box(box.left + k * width + 4, arrow_y + arrow_h + 14, width - 8, box.bottom - arrow_y - arrow_h - 14)
             for k in range(n)]
    if not force and not holds(steps, boxes):
        return None
    shapes = [add_polygon([(box.left, arrow_y), (box.right - arrow_h, arrow_y), (box.right - arrow_h, arrow_y - 6),
                           (box.right, arrow_y + arrow_h / 2.0), (box.right - arrow_h, arrow_y + arrow_h + 6),
                           (box.right - arrow_h, arrow_y + arrow_h), (box.left, arrow_y + arrow_h)],
                          fill="primary-tint", name="Process: arrow")]
    for k, step in enumerate(steps):
        i = first + k
        cx = box.left + (k + 0.5) * width
        fill = "primary" if emphasis in (None, i) else "muted"
        shapes.append(add_pin((cx, arrow_y + arrow_h / 2.0), pin_w, fill=fill, name=label(i) + ": pin"))
        shapes.append(add_text((cx - pin_w / 2.0, arrow_y + arrow_h / 2.0 - pin_w * 1.5, pin_w, pin_w), str(i + 1),
                               size=max(9, pin_w * 0.3), bold=True, align="center", anchor="middle",
                               text_color=text_on(fill), name=label(i) + ": number"))
    return shapes + below(steps, boxes, emphasis, first=first)


@component
def pins(items, *, box=None, emphasis=None):
    """A long pale arrow with a map pin on it for each step, the texts below; too many for one
    arrow at 9 pt, two arrows."""
    steps, emphasis = read(items, "pins", emphasis)
    box = where(box)
    return group(in_rows(steps, box, lambda part, first, row_box, force: _row(part, first, row_box, emphasis,
                                                                               force)), name="Process")
