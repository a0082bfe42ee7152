"""Process kind "chevrons": a row of arrows with the titles in them, the text below."""

from design import Box, add_box, component, group, text_on, text_size
from components.process.common import below, holds, label, read, tones, where, without


def _row(steps, first, box, fills, emphasis, force=False):
    """The arrows of steps first.. in the box, their texts below; None when a title's word
    would not fit its arrow at 9 pt or their texts would not hold below, unless forced."""
    n = len(steps)
    has_text = any(s["text"] or s["subtitle"] for s in steps)
    band_h = min(box.height * (0.3 if has_text else 1.0), 80.0)
    overlap = band_h * 0.3
    width = (box.width + overlap * (n - 1)) / n
    # A chevron sets its text between its points (the adjustment times its shorter side in
    # from each end), inside the margins.
    size = text_size([s["title"] for s in steps], width=width - 2 * 0.3 * min(width, band_h) - 8,
                     height=band_h * 0.8, largest=18, smallest=9, bold=True)
    boxes = [Box(box.left + k * (width - overlap) + 4, box.top + band_h + 12, width - overlap - 8,
                 box.height - band_h - 12) for k in range(n)]
    if not force and (size < 9 or (has_text and not holds(without(steps, "title"), boxes))):
        return None
    shapes = []
    for k, step in enumerate(steps):
        i = first + k
        left = box.left + k * (width - overlap)
        shapes.append(add_box((left, box.top, width, band_h), text=step["title"], fill=fills[i],
                              shape="pentagon" if i == 0 else "chevron", adjust=0.3, size=size, bold=True,
                              text_color=text_on(fills[i]), margins=(4, 2, 4, 2),
                              name=label(i) + ": arrow"))
    if has_text:
        texts = below(without(steps, "title"), boxes, [None if emphasis is None else emphasis - first][0],
                      align="left")
        for shape, k in zip(texts, [k for k, s in enumerate(steps) if s["text"] or s["subtitle"]]):
            shape.name = label(first + k) + ": text"
        shapes += texts
    return shapes


@component
def chevrons(items, *, box=None, emphasis=None):
    """A row of arrows with the steps' titles in them, their texts below; too many for one row
    at 9 pt, two rows."""
    steps, emphasis = read(items, "chevrons", emphasis)
    n = len(steps)
    box = where(box)
    fills = tones(n, emphasis, build_up=True)
    shapes = _row(steps, 0, box, fills, emphasis)
    if shapes is None and n > 1:
        half = (n + 1) // 2
        high = (box.height - 12) / 2.0
        upper = _row(steps[:half], 0, Box(box.left, box.top, box.width, high), fills, emphasis)
        lower = _row(steps[half:], half, Box(box.left, box.top + high + 12, box.width, high), fills, emphasis)
        if upper is not None and lower is not None:
            shapes = upper + lower
    if shapes is None:
        shapes = _row(steps, 0, box, fills, emphasis, force=True)
    return group(shapes, name="Process")
