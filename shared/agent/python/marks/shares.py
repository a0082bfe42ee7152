"""Shares from 0 to 1: rings, bars, gauges, dot grids and thermometers."""

from design import Box, add_arc, add_box, add_text, text_on, text_size
from marks._common import check_share, circle_point, look_radius, one_or_group, square, thick_line


def _figure_size(box, text):
    return text_size([str(text)], width=box[2], height=box[3], largest=28, smallest=7, bold=True)


def _figure(box, text, size, color, name):
    if text in (None, ""):
        return None
    text = str(text)
    size = size or _figure_size(box, text)
    return add_text(box, text, size=size, bold=True, text_color=color, align="center",
                    anchor="middle", name=name)


def _ring_figure_box(center, size, thickness=0.12):
    return square(center, size / 2.0 * (1 - 2 * thickness) * 1.4)


def _gauge_figure_box(center, size):
    outer = size / 2.0
    return (center[0] - outer * 0.7, center[1] + outer * 0.35, outer * 1.4, outer * 0.45)


def figure_size(kind, size, text):
    """The size add_ring or add_gauge (kind "ring" or "gauge") of that size sets the figure in,
    unless given one: under 9 points, the mark is too small for the figure."""
    box = (_ring_figure_box if kind == "ring" else _gauge_figure_box)((0.0, 0.0), size)
    return _figure_size(box, text)


def add_ring(center, size, share, color="primary", text=None, text_size=None, text_color="text",
             thickness=0.12, name=None):
    """A ring filled clockwise from the top to the share over a pale track, a figure inside."""
    share = check_share("add_ring", share)
    outer = size / 2.0
    inner = outer * (1 - 2 * thickness)
    shapes = [add_arc(center, outer, inner, 0, 359.99, fill="surface-strong", name="Ring: track")]
    if share > 0:
        shapes.append(add_arc(center, outer, inner, 0, 360 * min(share, 0.9999), fill=color,
                              name="Ring: share"))
    shapes.append(_figure(_ring_figure_box(center, size, thickness), text, text_size, text_color,
                          "Ring: figure"))
    return one_or_group(shapes, name or "Ring")


def add_bar(box, share, color="primary", name=None):
    """A bar filled from the left to the share over a pale track."""
    share = check_share("add_bar", share)
    box = Box.of(box)
    radius = box.height / 2.0 if look_radius() > 0 else 0
    shapes = [add_box(box, fill="surface-strong", radius=radius, name="Bar: track")]
    if share > 0:
        shapes.append(add_box((box.left, box.top, max(0.1, box.width * share), box.height), fill=color,
                              radius=radius, name="Bar: share"))
    return one_or_group(shapes, name or "Bar")


def add_gauge(center, size, share, color="primary", text=None, text_size=None, text_color="text",
              name=None):
    """A dial over 270 degrees from the bottom left over the top, filled to the share, with a
    needle and the figure in its opening."""
    share = check_share("add_gauge", share)
    outer = size / 2.0
    inner = outer * 0.76
    start = 225
    shapes = [add_arc(center, outer, inner, start, start + 270, fill="surface-strong", name="Gauge: track")]
    if share > 0:
        shapes.append(add_arc(center, outer, inner, start, start + 270 * share, fill=color, name="Gauge: share"))
    tip = circle_point(center, inner * 0.9, start + 270 * share)
    shapes.append(thick_line([center, tip], max(1.5, size * 0.03), "text", name="Gauge: needle"))
    shapes.append(add_box(square(center, size * 0.08), fill="text", shape="oval", name="Gauge: hub"))
    shapes.append(_figure(_gauge_figure_box(center, size), text, text_size, text_color, "Gauge: figure"))
    return one_or_group(shapes, name or "Gauge")


def add_dots(box, share, color="primary", name=None):
    """100 dots in a square grid, filled from the bottom row up."""
    share = check_share("add_dots", share)
    box = Box.of(box)
    side = min(box.width, box.height)
    pitch = side / 10.0
    dot = pitch * 0.72
    left = box.left + (box.width - side) / 2.0
    top = box.top + (box.height - side) / 2.0
    count = int(round(share * 100))
    shapes = []
    for n in range(100):
        row, col = 9 - n // 10, 9 - n % 10
        x = left + col * pitch + (pitch - dot) / 2.0
        y = top + row * pitch + (pitch - dot) / 2.0
        shapes.append(add_box((x, y, dot, dot), shape="oval", fill=color if n < count else "surface-strong",
                              name="Dot %d" % (n + 1)))
    return one_or_group(shapes, name or "Dots")


def add_thermometer(box, share, text=None, color="primary", name=None):
    """A thermometer as tall as the box, filled from its bulb, the figure in the bulb."""
    share = check_share("add_thermometer", share)
    box = Box.of(box)
    bulb = min(box.width, box.height * 0.3)
    tube = bulb * 0.45
    cx = box.left + box.width / 2.0
    tube_top = box.top
    tube_bottom = box.bottom - bulb * 0.8
    shapes = [add_box((cx - tube / 2.0, tube_top, tube, tube_bottom - tube_top), fill="surface-strong",
                      shape="rounded", radius=tube / 2.0, name="Thermometer: tube")]
    height = (tube_bottom - tube_top) * share
    if height > 0:
        shapes.append(add_box((cx - tube * 0.3, tube_bottom - height, tube * 0.6, height + bulb * 0.2),
                              fill=color, name="Thermometer: level"))
    for i in range(1, 10):
        y = tube_bottom - (tube_bottom - tube_top) * i / 10.0
        shapes.append(add_box((cx + tube / 2.0 + 1, y - 0.25, tube * 0.4, 0.5), fill="line",
                              name="Thermometer: mark %d" % i))
    shapes.append(add_box((cx - bulb / 2.0, box.bottom - bulb, bulb, bulb), shape="oval", fill=color,
                          name="Thermometer: bulb"))
    shapes.append(_figure((cx - bulb / 2.0, box.bottom - bulb, bulb, bulb), text, None, text_on(color),
                          "Thermometer: figure"))
    return one_or_group(shapes, name or "Thermometer")
