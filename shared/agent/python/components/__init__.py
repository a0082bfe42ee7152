"""The library of slide graphics: each a function named after its module.

Every component takes its items first and its options by name, draws from the design helpers
only (theme colours by role, the look's corners, shadow and panels) and gives its group, which
remembers the call so that `redraw` can draw it again. Print a component (or help(component)) for
its page: what it is for, an example call, its items and options.
"""

from design import Box, add_box, add_text, content_box, filled, item_texts, read_items


def _box(box):
    return content_box(box)


def _items(items, fields, short, name, count=None):
    from design import check_count
    read = read_items(items, fields, short, name)
    if count is not None:
        check_count(len(read), count, name)
    return read


def _panel(box, label, lit=False, pale=False, shadow=True, fill=None, line=None):
    """The panel behind an item: tinted when it stands out, a surface in the filled look."""
    if lit:
        return add_box(box, fill=fill or "primary-tint", name=label + ": panel", shadow=shadow)
    if fill or filled():
        return add_box(box, fill=fill or "surface", line=line, name=label + ": panel", shadow=shadow)
    if line:
        return add_box(box, line=line, name=label + ": panel")
    return None


def _texts(items, boxes, label_of, align="left", anchor="top", title_largest=18, colors=None,
           subtitle=True, fit=False):
    """Each item's title, subtitle and text in its box, sized alike; gives the text shapes. With
    fit, the boxes are cut to the tallest text, held at their anchor, so that a box (and the
    backing drawn to it) ends where its words do."""
    if not boxes:
        return []
    width = min(b.width for b in boxes)
    height = min(b.height for b in boxes)
    paragraphs, _ = item_texts(items, width, height, title_largest=title_largest, align=align,
                               subtitle=subtitle)
    if fit:
        from design.text import text_height
        tallest = max(text_height(paragraphs(i), width) for i in range(len(items)))
        cut = min(height, tallest + 2.0)
        boxes = [Box(b.left, b.top if anchor == "top" else b.bottom - cut if anchor == "bottom"
                     else b.top + (b.height - cut) / 2.0, b.width, cut) for b in boxes]
    shapes = []
    for i, (item, box) in enumerate(zip(items, boxes)):
        block = paragraphs(i)
        if colors and colors[i]:
            for p in block:
                p["color"] = colors[i]
        if block:
            shapes.append(add_text(box, block, anchor=anchor, align=align, name=label_of(i) + ": text"))
    return shapes


def _disc_text(text, least, most, largest):
    """(radius, size) of a round shape's text: an oval sets it in the square inscribed in it,
    inside its margins (4 and 2 pt), so the radius grows from least toward most until the
    text's longest word fits at 9 pt, and the size is the largest that fits up to largest."""
    from design import text_size
    from design.text import FULL_LINE, measure

    def sized(radius):
        side = 2 * radius * 0.7071
        return text_size([text or ""], width=max(side - 8, 1), height=max(side - 4, 1), largest=largest,
                         smallest=9, bold=True)

    size = sized(least)
    if size >= 9 or not text:
        return least, size
    widest = max(measure(word, 9, bold=True) for word in str(text).split())
    radius = min(most, max(least, (widest / FULL_LINE + 8) / (2 * 0.7071) + 0.5))
    return radius, sized(radius)


def _named(group_shape, name):
    group_shape.name = name
    return group_shape


from components.agenda import agenda  # noqa: E402
from components.bento import bento  # noqa: E402
from components.columns import columns  # noqa: E402
from components.cube import cube  # noqa: E402
from components.honeycomb import honeycomb  # noqa: E402
from components.hub import hub  # noqa: E402
from components.kpis import kpis  # noqa: E402
from components.lanes import lanes  # noqa: E402
from components.matrix import matrix  # noqa: E402
from components.nested import nested  # noqa: E402
from components.numbered import numbered  # noqa: E402
from components.process import process  # noqa: E402
from components.progress import progress  # noqa: E402
from components.pyramid import pyramid  # noqa: E402
from components.swot import swot  # noqa: E402
from components.table import table  # noqa: E402
from components.takeaway import takeaway  # noqa: E402
from components.timeline import timeline  # noqa: E402
from components.venn import venn  # noqa: E402
from components.vertical_timeline import vertical_timeline  # noqa: E402

__all__ = ["agenda", "bento", "columns", "cube", "honeycomb", "hub", "kpis", "lanes", "matrix",
           "nested", "numbered", "process", "progress", "pyramid", "swot", "table", "takeaway",
           "timeline", "venn", "vertical_timeline"]
