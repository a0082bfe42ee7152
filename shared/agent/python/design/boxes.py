"""Rectangles on the slide in points, and where a component goes.

    left, right = content_box().columns(2, gap=24)
    head, body = left.top_part(40, gap=8)

A `Box` is (left, top, width, height) in points; it is made from four numbers, a shape or
placeholder, or another Box.
"""

import corvella
from design import text

__all__ = ["Box", "content_box"]

EMU = 12700
TITLE_GAP = 12.0
# A component keeps this far from the master's pictures, which it leaves alone when they reach
# into less than PICTURE_TRIFLE of its box, and stands over when clear of them it would have
# less than PICTURE_ROOM of the box.
PICTURE_GAP = 12.0
PICTURE_TRIFLE = 0.05
PICTURE_ROOM = 0.35
_INSETS = {"lIns": 7.2, "rIns": 7.2, "tIns": 3.6, "bIns": 3.6}

# The first box content_box gave inside a component's call, for redraw; the component
# decorator resets it for each outermost call.
_first_box = None


def _points(emu):
    return float(emu) / EMU


class Box(tuple):
    """A rectangle on the slide in points: Box(left, top, width, height)."""

    def __new__(cls, left, top, width, height):
        return tuple.__new__(cls, (float(left), float(top), float(width), float(height)))

    @classmethod
    def of(cls, value):
        """A Box from a Box, a shape or placeholder, or (left, top, width, height) in points."""
        if isinstance(value, Box):
            return value
        if hasattr(value, "element") and hasattr(value, "left") and hasattr(value, "width"):
            if value.left is not None and value.width is not None:
                return cls(_points(value.left), _points(value.top), _points(value.width),
                           _points(value.height))
        elif isinstance(value, (tuple, list)) and len(value) == 4 and all(
                isinstance(v, (int, float)) and not isinstance(v, bool) for v in value):
            return cls(*value)
        raise TypeError("box is a Box, a shape or placeholder, or (left, top, width, height) in "
                        "points, not %r; e.g. box=content_box().columns(2, 24)[0]" % (value,))

    left = property(lambda self: self[0])
    top = property(lambda self: self[1])
    width = property(lambda self: self[2])
    height = property(lambda self: self[3])

    @property
    def right(self):
        return self[0] + self[2]

    @property
    def bottom(self):
        return self[1] + self[3]

    @property
    def center(self):
        """(x, y) of the middle."""
        return (self[0] + self[2] / 2.0, self[1] + self[3] / 2.0)

    def __repr__(self):
        return "Box(%s)" % ", ".join("%.1f" % v for v in self)

    __str__ = __repr__

    def inset(self, left, top=None, right=None, bottom=None):
        """A smaller box: inset(12) on every side, inset(12, 6) across and down, or each side."""
        top = left if top is None else top
        right = left if right is None else right
        bottom = top if bottom is None else bottom
        return Box(self[0] + left, self[1] + top, self[2] - left - right, self[3] - top - bottom)

    def _cut(self, n, gap, weights, length):
        if n < 1:
            raise ValueError("a box is cut into 1 part or more, not %r" % (n,))
        weights = list(weights) if weights is not None else [1.0] * n
        if len(weights) != n:
            raise ValueError("%d weights for %d parts; give one weight a part" % (len(weights), n))
        free = length - gap * (n - 1)
        total = float(sum(weights)) or 1.0
        sizes = [free * w / total for w in weights]
        starts = []
        at = 0.0
        for size in sizes:
            starts.append(at)
            at += size + gap
        return list(zip(starts, sizes))

    def columns(self, n, gap=0, weights=None):
        """n boxes side by side, gap points apart, equal or in proportion to weights."""
        return [Box(self[0] + start, self[1], size, self[3])
                for start, size in self._cut(n, gap, weights, self[2])]

    def rows(self, n, gap=0, weights=None):
        """n boxes one under the other, gap points apart, equal or in proportion to weights."""
        return [Box(self[0], self[1] + start, self[2], size)
                for start, size in self._cut(n, gap, weights, self[3])]

    def grid(self, n, per_row, gap=0, row_gap=None):
        """n boxes in rows of per_row, gap points apart (row_gap between the rows, gap when not
        given), each row as high as the others; a last row of fewer stands in the middle."""
        per_row = max(1, min(int(per_row), n))
        rows = -(-n // per_row)
        cells = []
        for r, row in enumerate(self.rows(rows, gap if row_gap is None else row_gap)):
            count = min(per_row, n - r * per_row)
            parts = row.columns(per_row, gap)[:count]
            shift = (per_row - count) * (parts[0].width + gap) / 2.0 if parts else 0.0
            cells += [Box(p.left + shift, p.top, p.width, p.height) for p in parts]
        return cells

    def top_part(self, height, gap=0):
        """(the top part of that height, the rest below the gap)."""
        return (Box(self[0], self[1], self[2], height),
                Box(self[0], self[1] + height + gap, self[2], self[3] - height - gap))

    def left_part(self, width, gap=0):
        """(the left part of that width, the rest after the gap)."""
        return (Box(self[0], self[1], width, self[3]),
                Box(self[0] + width + gap, self[1], self[2] - width - gap, self[3]))


# ---------------------------------------------------------------------------------------------
# Where a component goes


def _role(shape):
    return corvella._role_of(shape.element) if shape.is_placeholder else None


def _area(box):
    return box[2] * box[3]


def _largest(candidates):
    """The largest box: of those within 98 % of the greatest area, the first in reading order."""
    if not candidates:
        return None
    greatest = max(_area(Box.of(c)) for c in candidates)
    near = [c for c in candidates if _area(Box.of(c)) >= 0.98 * greatest]
    return min(near, key=lambda c: (Box.of(c)[1], Box.of(c)[0]))


def _main_areas(layout):
    return [s for s in layout.placeholders if _role(s) in ("content", "text") and s.width is not None]


def _is_empty(shape):
    from pptx.oxml.ns import qn
    if shape.element.tag != qn("p:sp"):
        return False
    return not shape.text_frame.text.strip()


def _title(slide):
    for shape in slide.shapes:
        if shape.is_placeholder and _role(shape) == "title" and shape.width is not None:
            return shape
    return None


def _inherited_elements(shape):
    """The placeholder's element and those it inherits from (layout, master)."""
    elements = [shape.element]
    current = shape
    for _ in range(2):
        inherited = getattr(current, "_inherited", None)
        current = inherited() if inherited is not None else None
        if current is None:
            break
        elements.append(current.element)
    return elements


def _title_size(slide, elements):
    from pptx.oxml.ns import qn
    for element in elements:
        body = element.find(qn("p:txBody"))
        if body is None:
            continue
        for tag in ("a:rPr", "a:defRPr", "a:endParaRPr"):
            for props in body.iter(qn(tag)):
                if props.get("sz"):
                    return int(props.get("sz")) / 100.0
    master = slide.slide_layout.slide_master
    if master is not None:
        props = master.element.find("/".join(qn(t) for t in (
            "p:txStyles", "p:titleStyle", "a:lvl1pPr", "a:defRPr")))
        if props is not None and props.get("sz"):
            return int(props.get("sz")) / 100.0
    return 44.0


def _body_property(elements, name, default):
    from pptx.oxml.ns import qn
    for element in elements:
        body = element.find(qn("p:txBody"))
        props = None if body is None else body.find(qn("a:bodyPr"))
        if props is not None and props.get(name) is not None:
            return props.get(name)
    return default


def title_bottom(slide):
    """Where the slide's title ends, with the part of its text that overflows the placeholder."""
    title = _title(slide)
    if title is None:
        return None
    frame = Box.of(title)
    said = "\n".join(p.text for p in title.text_frame.paragraphs) if title.text_frame.text else ""
    if not said.strip():
        return frame.bottom
    elements = _inherited_elements(title)
    insets = {k: int(_body_property(elements, k, str(int(v * EMU)))) / float(EMU)
              for k, v in _INSETS.items()}
    size = _title_size(slide, elements)
    width = frame.width - insets["lIns"] - insets["rIns"]
    need = text.text_height(said, width, size, "heading")
    room = frame.height - insets["tIns"] - insets["bIns"]
    overflow = max(0.0, need - room)
    anchor = _body_property(elements, "anchor", "t")
    share = {"t": 1.0, "ctr": 0.5, "b": 0.0}.get(anchor, 1.0)
    return frame.bottom + overflow * share


def add_title():
    """The slide's title placeholder; on a slide that has none (a blank layout's), the master's
    title placeholder placed on it where the master has it, empty."""
    slide = corvella._need_slide()
    title = _title(slide)
    if title is not None:
        return title
    master = slide.slide_layout.slide_master
    for shape in master.placeholders:
        if shape.placeholder_format.element.get("type") in ("title", "ctrTitle") \
                and shape.width is not None:
            slide.shapes.clone_placeholder(shape)
            added = next(s for s in slide.shapes if s.is_placeholder and
                         s.placeholder_format.element.get("type") in ("title", "ctrTitle"))
            added.left, added.top, added.width, added.height = (shape.left, shape.top,
                                                                shape.width, shape.height)
            return added
    return None


def _master_body(slide):
    master = slide.slide_layout.slide_master
    for shape in master.placeholders:
        if shape.is_placeholder and shape.placeholder_format.element.get("type") == "body" \
                and shape.width is not None:
            return Box.of(shape)
    return None


def _below_title(slide, title_end):
    width = _points(corvella.prs.slide_width)
    height = _points(corvella.prs.slide_height)
    top = title_end + TITLE_GAP if title_end is not None else 0.2 * height
    return Box(0.05 * width, top, 0.9 * width, 0.92 * height - top)


def _remember(box):
    global _first_box
    if _first_box is None:
        _first_box = box
    return box


def content_box(target=None):
    """Where a component goes when given no box: the given box or shape; else the slide's
    largest empty content placeholder (removed, since the component takes its place); else the
    layout's main area, the master's body area, or the slide below its title."""
    if isinstance(target, Box) or (isinstance(target, (tuple, list)) and len(target) == 4):
        return _remember(Box.of(target))
    slide = corvella._need_slide()
    if target is not None:
        box = Box.of(target)
        if target.is_placeholder and _is_empty(target):
            corvella.remove(target)
        return _remember(_clear_of_title(slide, box))
    layout = slide.slide_layout
    main = _largest(_main_areas(layout))
    main_area = _area(Box.of(main)) if main is not None else 0.0
    empty = [s for s in slide.shapes if s.is_placeholder and _role(s) in ("content", "text")
             and s.width is not None and _is_empty(s) and _area(Box.of(s)) >= 0.5 * main_area]
    chosen = _largest(empty)
    if chosen is not None:
        box = Box.of(chosen)
        corvella.remove(chosen)
    elif main is not None:
        box = Box.of(main)
    else:
        box = _master_body(slide) or _below_title(slide, title_bottom(slide))
    return _remember(_clear_of_pictures(slide, _clear_of_title(slide, _on_slide(box))))


# How far inside the slide's edges a component's area keeps: the last line of a text set at the
# area's foot draws a little below its line, and would leave the slide.
EDGE_MARGIN = 6.0


def _on_slide(box):
    """The part of the box on the slide, EDGE_MARGIN inside its edges (a template's body area
    may run on to or past them); the box itself when none of it is."""
    width = _points(corvella.prs.slide_width)
    height = _points(corvella.prs.slide_height)
    left, top = max(box.left, EDGE_MARGIN), max(box.top, EDGE_MARGIN)
    right, bottom = min(box.right, width - EDGE_MARGIN), min(box.bottom, height - EDGE_MARGIN)
    if right <= left or bottom <= top:
        return box
    return Box(left, top, right - left, bottom - top)


def layout_area(slide):
    """Where the slide's layout puts its content: its main area, the master's body area, or the
    slide below the title."""
    main = _largest(_main_areas(slide.slide_layout))
    if main is not None:
        return Box.of(main)
    return _master_body(slide) or _below_title(slide, title_bottom(slide))


def _overlap(a, b):
    width = min(a.right, b.right) - max(a.left, b.left)
    height = min(a.bottom, b.bottom) - max(a.top, b.top)
    return width * height if width > 0 and height > 0 else 0.0


def layout_shapes(layout):
    """The layout's own shapes and, when it shows them, its master's: (shape, owner) pairs, the
    one drawn on top first."""
    owners = [layout]
    if layout.element.get("showMasterSp") not in ("0", "false"):
        owners.append(layout.slide_master)
    found = []
    for owner in owners:
        found += [(shape, owner) for shape in reversed(list(owner.shapes)) if not shape.is_placeholder]
    return found


def solid_fill(element):
    """The a:solidFill of a shape's own shape properties, or None."""
    from pptx.oxml.ns import qn
    props = element.find(qn("p:spPr"))
    fill = None if props is None else props.find(qn("a:solidFill"))
    return fill if fill is not None and len(fill) else None


def _fill_colour(element):
    """The colour of the shape's own solid fill, its transparency left out, as comparable text;
    None for any other fill."""
    from lxml import etree
    from pptx.oxml.ns import qn
    fill = solid_fill(element)
    if fill is None:
        return None
    colour = etree.fromstring(etree.tostring(fill[0]))
    for alpha in colour.findall(qn("a:alpha")):
        colour.remove(alpha)
    return etree.tostring(colour, method="c14n")


def _opaque(element):
    from pptx.oxml.ns import qn
    fill = solid_fill(element)
    return fill is not None and all(a.get("val") == "100000" for a in fill[0].findall(qn("a:alpha")))


def _unlined(element):
    from pptx.oxml.ns import qn
    props = element.find(qn("p:spPr"))
    line = None if props is None else props.find(qn("a:ln"))
    if line is not None:
        return line.find(qn("a:noFill")) is not None
    ref = element.find(qn("p:style") + "/" + qn("a:lnRef"))
    return ref is None or ref.get("idx") == "0"


def _draws_nothing(element):
    from pptx.oxml.ns import qn
    props = element.find(qn("p:spPr"))
    return props is not None and props.find(qn("a:noFill")) is not None and _unlined(element)


def _unseen_in(shape, below, box):
    """Whether what the shape draws in the box is lost on what lies under it (below: the shapes
    drawn under it, the nearest first): an unlined shape of one colour whose part in the box lies
    wholly on an opaque shape of that colour, with nothing drawn between (the faint white lights
    of a dark band that run on over the white panel below it)."""
    colour = _fill_colour(shape.element)
    if colour is None or not _unlined(shape.element):
        return False
    frame = Box.of(shape)
    left, top = max(frame.left, box.left), max(frame.top, box.top)
    right, bottom = min(frame.right, box.right), min(frame.bottom, box.bottom)
    if right <= left or bottom <= top:
        return False
    part = Box(left, top, right - left, bottom - top)
    for under in below:
        if under.width is None or under.height is None or _overlap(Box.of(under), part) <= 0 \
                or _draws_nothing(under.element):
            continue
        ground = Box.of(under)
        return _opaque(under.element) and _fill_colour(under.element) == colour and \
            ground.left <= left and ground.top <= top and ground.right >= right and ground.bottom >= bottom
    return False


def _pictures(slide, box, words_only=False):
    """The frames of the layout's and master's pictures and drawings that reach into the box by
    more than a trifle (or with words of their own, however little), pieces within PICTURE_GAP
    of each other taken as one: neither a backdrop
    over most of the slide nor a shape of one colour laid under most of the box (what the
    component stands on)."""
    slide_area = _points(corvella.prs.slide_width) * _points(corvella.prs.slide_height)
    frames, worded = [], []
    shapes = layout_shapes(slide.slide_layout)
    for at, (shape, _) in enumerate(shapes):
        if shape.width is None or shape.height is None:
            continue
        frame = Box.of(shape)
        if _area(frame) >= 0.8 * slide_area:
            continue
        if solid_fill(shape.element) is not None and _overlap(frame, box) >= 0.5 * _area(box):
            continue
        if _unseen_in(shape, [below for below, _ in shapes[at + 1:]], box):
            continue
        if getattr(shape, "has_text_frame", False) and shape.text_frame.text.strip():
            worded.append(frame)
        else:
            frames.append(frame)
    # A drawing of many pieces (a bulb and its rays) is kept clear of as a whole.
    merged = True
    while merged:
        merged = False
        for i, a in enumerate(frames):
            near = a.inset(-PICTURE_GAP)
            for j in range(i + 1, len(frames)):
                b = frames[j]
                if near.left <= b.right and b.left <= near.right and near.top <= b.bottom \
                        and b.top <= near.bottom:
                    left, top = min(a.left, b.left), min(a.top, b.top)
                    frames[i] = Box(left, top, max(a.right, b.right) - left,
                                    max(a.bottom, b.bottom) - top)
                    del frames[j]
                    merged = True
                    break
            if merged:
                break
    # Words of the template's own (a credit line), each on its own, are no trifle: a
    # component's words would run over them.
    worded = [frame for frame in worded if _overlap(frame, box) > 0]
    if words_only:
        return worded
    return [frame for frame in frames if _overlap(frame, box) >= PICTURE_TRIFLE * _area(box)] + worded


def _parts_beside(box, frame):
    """The parts of the box left of, right of, above and below the frame."""
    parts = [Box(box.left, box.top, frame.left - box.left, box.height),
             Box(frame.right, box.top, box.right - frame.right, box.height),
             Box(box.left, box.top, box.width, frame.top - box.top),
             Box(box.left, frame.bottom, box.width, box.bottom - frame.bottom)]
    return [p for p in parts if p.width > 0 and p.height > 0]


def _clear_of_pictures(slide, box):
    """The largest part of the box that keeps PICTURE_GAP points clear of the layout's and
    master's pictures reaching into it; where that part would be under PICTURE_ROOM of it (a
    component that small reads worse than one over a picture), the largest part clear of their
    words alone, else the box itself."""
    for frames in (_pictures(slide, box), _pictures(slide, box, words_only=True)):
        best = _largest_clear(box, [frame.inset(-PICTURE_GAP) for frame in frames])
        if best is not None and _area(best) >= PICTURE_ROOM * _area(box):
            return best
    return box


def _largest_clear(box, frames):
    """The largest part of the box clear of the frames (the box when there are none)."""
    if not frames:
        return box
    free = [box]
    for frame in frames:
        parts = []
        for part in free:
            parts += _parts_beside(part, frame) if _overlap(part, frame) > 0 else [part]
        # Only the parts no other part holds.
        free = [p for i, p in enumerate(parts)
                if not any(j != i and q.left <= p.left and q.top <= p.top and q.right >= p.right
                           and q.bottom >= p.bottom and (q != p or j < i) for j, q in enumerate(parts))]
    return max(free, key=lambda p: (_area(p), -p.top, -p.left), default=None)


def _clear_of_title(slide, box):
    """Moves the box's top to 12 points below a title that reaches into it, never past the
    box's middle (a title that long needs shortening, not a squeezed graphic)."""
    end = title_bottom(slide)
    if end is None or box.top >= end + TITLE_GAP or end >= box.bottom:
        return box
    top = min(end + TITLE_GAP, box.top + box.height / 2.0)
    return Box(box.left, top, box.width, box.bottom - top)
