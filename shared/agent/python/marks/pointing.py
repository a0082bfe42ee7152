"""Marks that point: dividers towards a takeaway, map pins, callouts and brackets."""

import math

from design import Box, add_box, add_line, add_polygon, add_text, text_size
from marks._common import one_or_group, square, thick_line

_DIVIDERS = ("line", "badge", "wedge", "chevron")


def _chevron(center, size, direction, color, name):
    x, y = center
    s = size / 2.0
    if direction == "right":
        points = [(x - s * 0.4, y - s), (x + s * 0.5, y), (x - s * 0.4, y + s)]
    else:
        points = [(x - s, y - s * 0.4), (x, y + s * 0.5), (x + s, y - s * 0.4)]
    return thick_line(points, max(1.25, size * 0.16), color, name=name)


def add_divider(box, kind="line", direction="right", color="primary", name=None):
    """A divider along a strip, pointing to what it divides off: "line" (a hairline with a small
    chevron in a gap), "badge" (a hairline and a disc with a chevron), "wedge" (a long narrow
    triangle), "chevron" (one bold chevron). "right" runs down the strip, "down" across it."""
    if kind not in _DIVIDERS:
        raise ValueError("add_divider: kind is 'line', 'badge', 'wedge' or 'chevron', not %r" % (kind,))
    if direction not in ("right", "down"):
        raise ValueError("add_divider: direction is 'right' or 'down', not %r" % (direction,))
    box = Box.of(box)
    cx, cy = box.center
    down = direction == "down"
    thickness = box.height if down else box.width
    mark = max(6.0, min(thickness, 18.0))
    shapes = []
    if kind in ("line", "badge"):
        gap = mark * (1.6 if kind == "badge" else 1.0)
        if down:
            shapes.append(add_line((box.left, cy), (cx - gap, cy), color="line", name="Divider: line"))
            shapes.append(add_line((cx + gap, cy), (box.right, cy), color="line", name="Divider: line"))
        else:
            shapes.append(add_line((cx, box.top), (cx, cy - gap), color="line", name="Divider: line"))
            shapes.append(add_line((cx, cy + gap), (cx, box.bottom), color="line", name="Divider: line"))
        if kind == "badge":
            shapes.append(add_box(square((cx, cy), gap * 1.6), fill=color, shape="oval", name="Divider: badge"))
            shapes.append(_chevron((cx, cy), mark * 0.7, direction, "background", "Divider: chevron"))
        else:
            shapes.append(_chevron((cx, cy), mark, direction, color, "Divider: chevron"))
    elif kind == "wedge":
        if down:
            points = [(box.left, box.top), (box.right, box.top), (cx, box.bottom)]
        else:
            points = [(box.left, box.top), (box.right, cy), (box.left, box.bottom)]
        shapes.append(add_polygon(points, fill=color, name="Divider: wedge"))
    else:
        shapes.append(_chevron((cx, cy), min(thickness, 40.0) * 1.2, direction, color, "Divider: chevron"))
    return one_or_group(shapes, name or "Divider")


def add_pin(tip, width, fill="primary", name=None):
    """A map pin whose point is at the tip: a circle `width` across, its sides running straight
    down to the point one width below its middle."""
    x, y = tip
    r = width / 2.0
    cy = y - width
    # The sides touch the circle where they leave it: 60 degrees either side of straight down,
    # since the tip is one width (two radii) below the centre.
    points = []
    for i in range(37):
        a = math.radians(150 + 240 * i / 36.0)
        points.append((x + r * math.cos(a), cy + r * math.sin(a)))
    body = add_polygon([(x, y)] + points, fill=fill, name="Pin: body")
    hole = add_box(square((x, cy), width * 0.38), fill="background", shape="oval", name="Pin: hole")
    return one_or_group([body, hole], name or "Pin")


def add_callout(box, text, point, size=None, name=None):
    """An outlined note with a hairline from its nearest side to the point and a dot there."""
    box = Box.of(box)
    size = size or text_size([str(text)], width=box.width - 12, height=box.height - 8, largest=14, smallest=8)
    px, py = point
    sides = [((box.left, box.center[1])), ((box.right, box.center[1])), ((box.center[0], box.top)),
             ((box.center[0], box.bottom))]
    start = min(sides, key=lambda s: math.hypot(s[0] - px, s[1] - py))
    leader = add_line(start, (px, py), color="muted", width=0.75, name="Callout: leader")
    dot = add_box(square((px, py), 5), fill="text", shape="oval", name="Callout: dot")
    note = add_box(box, text=str(text), fill="background", line="line", size=size, align="left",
                   margins=(6, 4, 6, 4), name="Callout: note")
    return one_or_group([leader, dot, note], name or "Callout")


def add_bracket(start, end, label=None, side="right", kind="curly", depth=12, label_size=12,
                label_width=140, name=None):
    """A curly or square bracket along the span from start to end, its point towards `side`, with
    the label beyond."""
    if kind not in ("curly", "square"):
        raise ValueError("add_bracket: kind is 'curly' or 'square', not %r" % (kind,))
    (x0, y0), (x1, y1) = start, end
    vertical = abs(x1 - x0) < abs(y1 - y0)
    allowed = ("left", "right") if vertical else ("above", "below")
    if side not in allowed:
        raise ValueError("add_bracket: side is %s for a span that runs %s, not %r"
                         % (" or ".join("'%s'" % s for s in allowed), "down" if vertical else "across", side))
    sign = 1 if side in ("right", "below") else -1
    if vertical:
        x = (x0 + x1) / 2.0
        top, bottom = min(y0, y1), max(y0, y1)
        mid = (top + bottom) / 2.0
        if kind == "curly":
            points = [(x, top), (x + sign * depth / 2.0, top + depth / 2.0), (x + sign * depth / 2.0, mid - depth / 2.0),
                      (x + sign * depth, mid), (x + sign * depth / 2.0, mid + depth / 2.0),
                      (x + sign * depth / 2.0, bottom - depth / 2.0), (x, bottom)]
        else:
            points = [(x, top), (x + sign * depth, top), (x + sign * depth, bottom), (x, bottom)]
        from design import add_path
        shapes = [add_path(points, color="muted", width=1.25, name="Bracket: line")]
        if label:
            lx = x + sign * (depth + 6) - (label_width if sign < 0 else 0)
            shapes.append(add_text((lx, mid - label_size, label_width, label_size * 2.4), str(label),
                                   size=label_size, align="right" if sign < 0 else "left", anchor="middle",
                                   name="Bracket: label"))
    else:
        y = (y0 + y1) / 2.0
        left, right = min(x0, x1), max(x0, x1)
        mid = (left + right) / 2.0
        if kind == "curly":
            points = [(left, y), (left + depth / 2.0, y + sign * depth / 2.0), (mid - depth / 2.0, y + sign * depth / 2.0),
                      (mid, y + sign * depth), (mid + depth / 2.0, y + sign * depth / 2.0),
                      (right - depth / 2.0, y + sign * depth / 2.0), (right, y)]
        else:
            points = [(left, y), (left, y + sign * depth), (right, y + sign * depth), (right, y)]
        from design import add_path
        shapes = [add_path(points, color="muted", width=1.25, name="Bracket: line")]
        if label:
            ly = y + sign * (depth + 4) - (label_size * 1.6 if sign < 0 else 0)
            shapes.append(add_text((mid - label_width / 2.0, ly, label_width, label_size * 1.6), str(label),
                                   size=label_size, align="center", name="Bracket: label"))
    return one_or_group(shapes, name or "Bracket")
