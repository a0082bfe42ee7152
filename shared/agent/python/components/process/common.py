"""What the process kinds share: their items, counts, tones and names."""

from design import check_count, check_index, content_box, ramp, read_items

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


def below(items, boxes, emphasis=None, align="center", anchor="top", subtitle=True):
    """The steps' texts in their boxes, sized alike; the others grey when one stands out."""
    from components import _texts
    colors = ["muted" if emphasis is not None and i != emphasis else None for i in range(len(items))]
    return _texts(items, boxes, label, align=align, anchor=anchor, colors=colors, subtitle=subtitle)


def without(items, *keys):
    return [{k: ("" if k in keys else v) for k, v in item.items()} for item in items]
