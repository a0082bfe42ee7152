"""Process kind "banners": a tall band of arrows with a tile standing half out of each, the
title inside, the subtitle and the points (the text's lines, each after a tick) below."""

from design import Box, add_box, add_icon, add_text, component, group, text_on, text_size
from design.colors import legible
from components.process.common import label, read, tones, where


def _row(steps, first, box, fills, force=False):
    """The band of steps first.. in the box with their tiles and points; None when a title's
    word would not fit its arrow at 9 pt, unless forced."""
    from marks import add_check
    n = len(steps)
    tile = min(44.0, box.height * 0.14, box.width / n * 0.4)
    band_top = box.top + tile / 2.0
    band_h = min(box.height * 0.3, 90.0)
    overlap = band_h * 0.25
    width = (box.width + overlap * (n - 1)) / n
    # A chevron sets its text between its points (the adjustment times its shorter side in
    # from each end), inside the margins.
    size = text_size([s["title"] for s in steps], width=width - 2 * 0.25 * min(width, band_h) - 8,
                     height=band_h * 0.45, largest=16, smallest=9, bold=True)
    # The points below, each beside its tick, sized alike: 10 pt, or smaller to 9 where a word
    # would not fit its column.
    points = [p.strip() for step in steps for p in str(step["text"]).split("\n") if p.strip()]
    point_size = text_size(points, width=width - overlap - 8 - 14, height=30, largest=10, smallest=9)
    if (size < 9 or point_size < 9) and not force:
        return None
    shapes = []
    for k, step in enumerate(steps):
        i = first + k
        left = box.left + k * (width - overlap)
        shapes.append(add_box((left, band_top, width, band_h), text=step["title"], fill=fills[i],
                              shape="pentagon" if i == 0 else "chevron", adjust=0.25, size=size, bold=True,
                              anchor="bottom", text_color=text_on(fills[i]),
                              margins=(4, 2, 4, 8), name=label(i) + ": arrow"))
        spot = (left + (width - overlap) / 2.0 - tile / 2.0 + overlap / 2.0, box.top, tile, tile)
        shapes.append(add_box(spot, fill="background", line=fills[i], line_width=1.5,
                              text=None if step["icon"] else str(i + 1), bold=True, size=max(9.0, tile * 0.4),
                              text_color=legible("primary" if fills[i] == "primary" else "muted",
                                                 max(9.0, tile * 0.4), bold=True, fill="background",
                                                 tone=True),
                              name=label(i) + ": tile"))
        if step["icon"]:
            shapes.append(add_icon(step["icon"], Box.of(spot).inset(tile * 0.2),
                                   color="primary" if fills[i] == "primary" else "muted"))
        column = Box(left + 4, band_top + band_h + 10, width - overlap - 8, box.bottom - band_top - band_h - 10)
        y = column.top
        if step["subtitle"]:
            shapes.append(add_text((column.left, y, column.width, 18), step["subtitle"], size=11, bold=True,
                                   text_color="primary", name=label(i) + ": subtitle"))
            y += 22
        for p, point in enumerate(p for p in str(step["text"]).split("\n") if p.strip()):
            shapes.append(add_check((column.left + 5, y + 7), 10, "yes", name="%s: tick %d" % (label(i), p + 1)))
            shapes.append(add_text((column.left + 14, y, column.width - 14, 30), point.strip(), size=point_size,
                                   name="%s: point %d" % (label(i), p + 1)))
            y += 32
    return shapes


@component
def banners(items, *, box=None, emphasis=None):
    """A band of arrows with a tile on each, the steps' points below with ticks; too many for
    one band at 9 pt, two bands."""
    steps, emphasis = read(items, "banners", emphasis)
    n = len(steps)
    box = where(box)
    fills = tones(n, emphasis)
    shapes = _row(steps, 0, box, fills)
    if shapes is None and n > 1:
        half = (n + 1) // 2
        high = (box.height - 12) / 2.0
        upper = _row(steps[:half], 0, Box(box.left, box.top, box.width, high), fills)
        lower = _row(steps[half:], half, Box(box.left, box.top + high + 12, box.width, high), fills)
        if upper is not None and lower is not None:
            shapes = upper + lower
    if shapes is None:
        shapes = _row(steps, 0, box, fills, force=True)
    return group(shapes, name="Process")
