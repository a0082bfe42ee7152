"""Process kind "pins": a long pale arrow with a map pin standing on it for each step."""

from design import Box, add_polygon, add_text, component, group, text_on
from components.process.common import below, label, read, where


@component
def pins(items, *, box=None, emphasis=None):
    """A long pale arrow with a map pin on it for each step, the texts below."""
    from marks import add_pin
    steps, emphasis = read(items, "pins", emphasis)
    n = len(steps)
    box = where(box)
    width = box.width / n
    pin_w = min(40.0, width * 0.45, box.height * 0.2)
    arrow_y = box.top + pin_w * 1.6 + 8
    arrow_h = min(28.0, box.height * 0.1)
    shapes = [add_polygon([(box.left, arrow_y), (box.right - arrow_h, arrow_y), (box.right - arrow_h, arrow_y - 6),
                           (box.right, arrow_y + arrow_h / 2.0), (box.right - arrow_h, arrow_y + arrow_h + 6),
                           (box.right - arrow_h, arrow_y + arrow_h), (box.left, arrow_y + arrow_h)],
                          fill="primary-tint", name="Process: arrow")]
    for i, step in enumerate(steps):
        cx = box.left + (i + 0.5) * width
        fill = "primary" if emphasis in (None, i) else "muted"
        shapes.append(add_pin((cx, arrow_y + arrow_h / 2.0), pin_w, fill=fill, name=label(i) + ": pin"))
        shapes.append(add_text((cx - pin_w / 2.0, arrow_y + arrow_h / 2.0 - pin_w * 1.5, pin_w, pin_w), str(i + 1),
                               size=max(9, pin_w * 0.3), bold=True, align="center", anchor="middle",
                               text_color=text_on(fill), name=label(i) + ": number"))
    boxes = [Box(box.left + i * width + 4, arrow_y + arrow_h + 14, width - 8, box.bottom - arrow_y - arrow_h - 14)
             for i in range(n)]
    shapes += below(steps, boxes, emphasis)
    return group(shapes, name="Process")
