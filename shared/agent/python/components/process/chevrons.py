"""Process kind "chevrons": a row of arrows with the titles in them, the text below."""

from design import Box, add_box, component, group, text_on, text_size
from components.process.common import below, label, read, tones, where, without


@component
def chevrons(items, *, box=None, emphasis=None):
    """A row of arrows with the steps' titles in them, their texts below."""
    steps, emphasis = read(items, "chevrons", emphasis)
    n = len(steps)
    box = where(box)
    has_text = any(s["text"] or s["subtitle"] for s in steps)
    band_h = min(box.height * (0.3 if has_text else 1.0), 80.0)
    overlap = band_h * 0.3
    width = (box.width + overlap * (n - 1)) / n
    fills = tones(n, emphasis, build_up=True)
    size = text_size([s["title"] for s in steps], width=width - band_h * 0.7, height=band_h * 0.8, largest=18,
                     smallest=9, bold=True)
    shapes = []
    for i, step in enumerate(steps):
        left = box.left + i * (width - overlap)
        shapes.append(add_box((left, box.top, width, band_h), text=step["title"], fill=fills[i],
                              shape="pentagon" if i == 0 else "chevron", adjust=0.3, size=size, bold=True,
                              text_color=text_on(fills[i]), margins=(band_h * 0.3, 2, band_h * 0.3, 2),
                              name=label(i) + ": arrow"))
    if has_text:
        boxes = [Box(box.left + i * (width - overlap) + 4, box.top + band_h + 12, width - overlap - 8,
                     box.height - band_h - 12) for i in range(n)]
        shapes += below(without(steps, "title"), boxes, emphasis, align="left")
    return group(shapes, name="Process")
