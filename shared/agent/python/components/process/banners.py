"""Process kind "banners": a tall band of arrows with a tile standing half out of each, the
title inside, the subtitle and the points (the text's lines, each after a tick) below."""

from design import Box, add_box, add_icon, add_text, component, group, text_on, text_size
from design.colors import legible
from components.process.common import label, read, tones, where


@component
def banners(items, *, box=None, emphasis=None):
    """A band of arrows with a tile on each, the steps' points below with ticks."""
    from marks import add_check
    steps, emphasis = read(items, "banners", emphasis)
    n = len(steps)
    box = where(box)
    tile = min(44.0, box.height * 0.14, box.width / n * 0.4)
    band_top = box.top + tile / 2.0
    band_h = min(box.height * 0.3, 90.0)
    overlap = band_h * 0.25
    width = (box.width + overlap * (n - 1)) / n
    fills = tones(n, emphasis)
    size = text_size([s["title"] for s in steps], width=width - band_h * 0.6, height=band_h * 0.45, largest=16,
                     smallest=9, bold=True)
    shapes = []
    for i, step in enumerate(steps):
        left = box.left + i * (width - overlap)
        shapes.append(add_box((left, band_top, width, band_h), text=step["title"], fill=fills[i],
                              shape="pentagon" if i == 0 else "chevron", adjust=0.25, size=size, bold=True,
                              anchor="bottom", text_color=text_on(fills[i]),
                              margins=(band_h * 0.3, 2, band_h * 0.3, 8), name=label(i) + ": arrow"))
        spot = (left + (width - overlap) / 2.0 - tile / 2.0 + overlap / 2.0, box.top, tile, tile)
        shapes.append(add_box(spot, fill="background", line=fills[i], line_width=1.5,
                              text=None if step["icon"] else str(i + 1), bold=True, size=tile * 0.4,
                              text_color=legible("primary" if fills[i] == "primary" else "muted", tile * 0.4,
                                                 bold=True, fill="background", tone=True),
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
        for k, point in enumerate(p for p in str(step["text"]).split("\n") if p.strip()):
            shapes.append(add_check((column.left + 5, y + 7), 10, "yes", name="%s: tick %d" % (label(i), k + 1)))
            shapes.append(add_text((column.left + 14, y, column.width - 14, 30), point.strip(), size=10,
                                   name="%s: point %d" % (label(i), k + 1)))
            y += 32
    return group(shapes, name="Process")
