"""What the process kinds share: their items, counts, tones and names."""

from design import Box, check_count, check_index, content_box, item_texts, ramp, read_items

FIELDS = ("title", "subtitle", "text", "icon")
SHORT = {1: ("title",), 2: ("title", "text"), 3: ("title", "subtitle", "text")}
COUNTS = {"chevrons": (1, 7), "banners": (1, 7), "circles": (1, 7), "line": (1, 7), "stages": (1, 7),
          "cycle": (1, 7), "segments": (3, 6), "folded": (1, 7), "hops": (1, 5), "pins": (1, 7),
          "threads": (1, 7)}
# Each step of "threads" in a colour of its own.
THREADS = ("primary", "secondary", "tertiary", "Accent 4", "Accent 5", "Accent 6", "primary-strong")


def read(items, kind, emphasis=None):
    """The steps as dicts, their number checked for the kind, and the emphasis checked."""
    steps = read_items(items, FIELDS, SHORT, "process")
    check_count(len(steps), COUNTS[kind], 'process kind "%s"' % kind)
    return steps, check_index(emphasis, len(steps), "process")


def where(box):
    return content_box(box)


def tones(n, emphasis, build_up=False):
    """A fill per step: the emphasis in the accent and the others grey; without one, all in the
    accent, or building up from pale to the full accent."""
    if emphasis is not None:
        return ["primary" if i == emphasis else "surface-strong" for i in range(n)]
    return ramp(n, "primary", 0.6) if build_up and n > 1 else ["primary"] * n


def label(i):
    return "Step %d" % (i + 1)


def below(items, boxes, emphasis=None, align="center", anchor="top", subtitle=True, first=0):
    """The steps' texts in their boxes, sized alike; the others grey when one stands out. The
    items are the steps from first on (a row of them), named by their place among all."""
    from components import _texts
    colors = ["muted" if emphasis is not None and first + i != emphasis else None for i in range(len(items))]
    return _texts(items, boxes, lambda i: label(first + i), align=align, anchor=anchor, colors=colors,
                  subtitle=subtitle)


def without(items, *keys):
    return [{k: ("" if k in keys else v) for k, v in item.items()} for item in items]


def holds(items, boxes, subtitle=True):
    """Whether the steps' texts fit their boxes as below sets them: every part at 9 pt or more
    (none with a word wider than its line) and the tallest within its box."""
    if not boxes or not any(item["title"] or item["subtitle"] or item["text"] for item in items):
        return True
    width, height = min(b.width for b in boxes), min(b.height for b in boxes)
    if width <= 0 or height <= 0:
        return False
    paragraphs, tallest = item_texts(items, width, height, subtitle=subtitle)
    sizes = [p["size"] for i in range(len(items)) for p in paragraphs(i)]
    return min(sizes or [9.0]) >= 9 and tallest <= height + 0.5


def in_rows(steps, box, row, gap=12.0, across=0.0):
    """The shapes of the steps in one row, row(steps, first, box, force) drawing those from
    first in the box or giving None when their texts would not hold; else in two rows (the
    first the longer), each half the box's height, the second's steps as wide as the first's
    (across: the gap between two steps) and in the middle; else one row, forced."""
    shapes = row(steps, 0, box, False)
    n = len(steps)
    if shapes is None and n > 1:
        half = (n + 1) // 2
        high = (box.height - gap) / 2.0
        width = (box.width + across) * (n - half) / half - across
        upper = row(steps[:half], 0, Box(box.left, box.top, box.width, high), False)
        lower = row(steps[half:], half, Box(box.left + (box.width - width) / 2.0, box.top + high + gap, width,
                                            high), False)
        if upper is not None and lower is not None:
            shapes = upper + lower
    if shapes is None:
        shapes = row(steps, 0, box, True)
    return shapes
