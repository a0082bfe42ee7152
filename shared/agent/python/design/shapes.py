"""Shapes on the call's slide, all without the theme's shape style: boxes with text, lines,
polygons, arcs, curves, paths and groups.

    card = add_box(box, "Growth", fill="primary-tint", line="line", shape="rounded")
    add_line((72, 300), (648, 300), color="line", dash="dash")
    add_arc((360, 270), outer=120, inner=80, start=0, end=120, fill="primary")

Positions and sizes are points; colours are roles or theme colours, which stay theme colours in
the file. Every helper records the roles it drew with, so that restyle can redo them later.
"""

import importlib.util
import math
import sys

import corvella
from design import colors, style
from design.boxes import EMU, Box

__all__ = ["add_box", "add_text", "set_paragraphs", "add_line", "add_polygon", "add_arc",
           "add_curve", "add_path", "group"]

KINDS = {"rectangle": "rect", "rounded": "roundRect", "oval": "ellipse", "chevron": "chevron",
         "pentagon": "homePlate", "triangle": "triangle", "trapezoid": "trapezoid",
         "diamond": "diamond", "hexagon": "hexagon", "arrow": "rightArrow", "donut": "donut"}
ALIGN = {"left": "l", "center": "ctr", "right": "r", "justify": "just"}
ANCHOR = {"top": "t", "middle": "ctr", "bottom": "b"}
ROUNDED_DEFAULT = 6.0
SMALLEST = 0.1


def _emu(points):
    return int(round(points * EMU))


def _record(shape, key, spec, index=None):
    """Notes on the shape how a part was drawn, for restyle (where the package has its tag
    module; without it nothing drawn can be restyled, but it is drawn all the same)."""
    tags = sys.modules.get("design.tags")
    if tags is None:
        if importlib.util.find_spec("design.tags") is None:
            return
        import design.tags as tags
    tags._note(shape, key, colors.spec_of(spec), index)


def _strip_style(shape):
    from pptx.oxml.ns import qn
    found = shape.element.find(qn("p:style"))
    if found is not None:
        shape.element.remove(found)


def _font_face(font):
    return {"heading": "+mj-lt", "body": "+mn-lt"}.get(font, font)


def _choose(name, table, what):
    if name not in table:
        raise ValueError("%s is %s, not %r" % (what, " or ".join(repr(k) for k in table), name))
    return table[name]


def _preset(kind):
    if kind in KINDS:
        return KINDS[kind]
    from pptx.enum.shapes import MSO_AUTO_SHAPE_TYPE
    try:
        member = getattr(MSO_AUTO_SHAPE_TYPE, str(kind).upper())
    except AttributeError:
        member = None
    if member is None or member.xml_value is None:
        raise ValueError("add_box: unknown shape %r; use %s, or a preset's name such as "
                         "'FLOWCHART_PROCESS'" % (kind, ", ".join(KINDS)))
    return member.xml_value


def _new_shape(box, prst):
    """A shape of that preset at the box, with no theme style."""
    from pptx.enum.shapes import MSO_AUTO_SHAPE_TYPE
    from pptx.oxml.ns import qn
    slide = corvella._need_slide()
    box = Box.of(box)
    shape = slide.shapes.add_shape(MSO_AUTO_SHAPE_TYPE.RECTANGLE, _emu(box.left), _emu(box.top),
                                   _emu(max(SMALLEST, box.width)), _emu(max(SMALLEST, box.height)))
    shape.element.find(qn("p:spPr")).find(qn("a:prstGeom")).set("prst", prst)
    _strip_style(shape)
    return shape


def _set_adjustments(shape, values):
    from pptx.oxml import OxmlElement
    from pptx.oxml.ns import qn
    geometry = shape.element.find(qn("p:spPr")).find(qn("a:prstGeom"))
    av = geometry.find(qn("a:avLst"))
    if av is None:
        av = OxmlElement("a:avLst")
        geometry.append(av)
    for gd in list(av):
        av.remove(gd)
    values = list(values)
    for i, value in enumerate(values):
        name = "adj" if len(values) == 1 else "adj%d" % (i + 1)
        av.append(OxmlElement("a:gd", {"name": name, "fmla": "val %d" % round(value * 100000)}))


def corner_geometry(shape, radius, corners="all"):
    """Gives a rectangle its corners: square at radius 0, else rounded (all, or the two at the
    top or the bottom) with the share radius / shorter side, at most a half."""
    from pptx.oxml.ns import qn
    geometry = shape.element.find(qn("p:spPr")).find(qn("a:prstGeom"))
    if radius <= 0:
        geometry.set("prst", "rect")
        _set_adjustments(shape, [])
        return
    shorter = max(SMALLEST, min(shape.width, shape.height) / float(EMU))
    share = min(0.5, radius / shorter)
    if corners == "all":
        geometry.set("prst", "roundRect")
        _set_adjustments(shape, [share])
    else:
        geometry.set("prst", "round2SameRect")
        _set_adjustments(shape, [share, 0.0] if corners == "top" else [0.0, share])


def _paint(shape, fill, line, line_width):
    if fill is not None:
        corvella.color(shape.fill, fill)
    else:
        shape.fill.background()
    if line is not None:
        corvella.color(shape.line, line)
        if str(line).strip().lower() != "none":
            shape.line.width = _emu(line_width)
    else:
        shape.line.fill.background()


def _shadow_level(shadow):
    if shadow is True:
        return style.STYLE["shadow"]
    if not shadow:
        return "none"
    level = str(shadow).lower()
    if level not in style.SHADOWS and level != "none":
        raise ValueError('unknown shadow %r: use "none", "sm", "md" or "lg"' % (shadow,))
    return level


def add_box(box, text=None, fill=None, line=None, line_width=0.75, shape="rectangle", size=14,
            bold=False, text_color="text", align="center", anchor="middle", font="body",
            margins=(4, 2, 4, 2), name=None, adjust=None, radius=None, corners="all",
            shadow=False, vertical=False):
    """A shape at the box (a Box, a shape, or (left, top, width, height) in points), with text;
    gives it. fill and line are colours (none when not given); shape is "rectangle", "rounded",
    "oval", "chevron", "pentagon", "triangle", "trapezoid", "diamond", "hexagon", "arrow",
    "donut" or a preset's name; rectangles with a fill or a line take the look's corner radius
    unless radius is given (a text alone keeps its whole box: rounded, its text would lie inset);
    corners "top" or "bottom" round only those two; shadow True takes the look's; vertical True
    runs the text up the box (a label down the side of rows), its lines as long as the box is tall.
    A text with neither fill nor line that would not read on the picture or gradient the layout
    lays under it gets a backing panel under it (see colors.backing), which group takes in."""
    if corners not in ("all", "top", "bottom"):
        raise ValueError("corners is 'all', 'top' or 'bottom', not %r" % (corners,))
    _choose(align, ALIGN, "align")
    _choose(anchor, ANCHOR, "anchor")
    prst = _preset(shape)
    drawn = _new_shape(box, prst)
    rounding = None
    painted = any(paint is not None and str(paint).strip().lower() != "none" for paint in (fill, line))
    if shape in ("rectangle", "rounded"):
        corner_radius = float(radius) if radius is not None else float(style.STYLE["radius"])
        # Unpainted, the corners would show nothing but take the text's room: the look's radius
        # insets a rounded rectangle's text by 0.29 of it a side.
        if shape == "rectangle" and radius is None and not painted:
            corner_radius = 0.0
        if shape == "rounded" and corner_radius <= 0:
            corner_radius = ROUNDED_DEFAULT
        corner_geometry(drawn, corner_radius, corners)
        rounding = corner_radius > 0
    if not rounding and adjust is not None:
        _set_adjustments(drawn, adjust if isinstance(adjust, (list, tuple)) else [adjust])
    _paint(drawn, fill, line, line_width)
    has_fill = fill is not None and str(fill).strip().lower() != "none"
    level = _shadow_level(shadow)
    if has_fill and level != "none":
        style.apply_shadow(drawn, level)
    if fill is not None:
        _record(drawn, "fill", fill)
        if shadow is True and has_fill:
            _record(drawn, "shadow", True)
    if line is not None:
        _record(drawn, "line", line)
    if shape == "rectangle" and radius is None and (fill is not None or line is not None):
        _record(drawn, "radius", corners)
    if name:
        drawn.name = name
    _text_body(drawn, anchor, margins, vertical)
    if text is not None:
        runs = set_paragraphs(drawn.text_frame, text, size, bold, text_color, align, font)
        if not painted:
            _back(drawn, runs)
    return drawn


# A text's backing panel by the text's element, until group takes both in.
_backings = {}


def _back(text, runs):
    """Lays a panel under a text with no fill of its own that would not read on what is drawn
    under it (the layout's and master's shapes and pictures, the slide's shapes drawn before
    it): sized to its box, in the look's corners, of the colour and opacity colors.backing
    gives."""
    box = Box.of(text)
    if not text.text_frame.text.strip():
        return
    # What is under the text's lines is read, not what is under the rest of its box (an icon
    # in its corner, the tip of a master's shape past its last word).
    lines = _ink_box(text, runs)
    # A run that reads in a tone of its own colour takes it, and needs no panel.
    toned = colors.toned_runs(runs, lines, text.element)
    if toned is not None:
        from pptx.oxml.ns import qn
        from pptx.text.text import Font
        paragraphs = text.element.find(qn("p:txBody")).findall(qn("a:p"))
        for i, ((was, _, _), name) in enumerate(zip(runs, toned)):
            if name == was:
                continue
            for rpr in paragraphs[i].iter(qn("a:rPr")):
                corvella.color(Font(lambda rpr=rpr: rpr, lambda rpr=rpr: rpr), name)
            _record(text, "text", name, i)
        return
    fill = colors.backing(runs, lines, text.element)
    if fill is None:
        return
    panel = add_box(box, fill=fill, name=(text.name + ": backing") if text.name else None)
    text.element.addprevious(panel.element)
    _backings[text.element] = panel


def _ink_box(shape, runs):
    """The part of a text's box its lines take, as design.text wraps them: inside its insets,
    as wide as the widest line of its paragraphs at their alignment and as tall as its lines at
    its anchor, a little larger all round; the whole box for text run up the box."""
    from pptx.oxml.ns import qn
    from design import text as measuring
    box = Box.of(shape)
    body = shape.element.find(qn("p:txBody"))
    props = None if body is None else body.find(qn("a:bodyPr"))
    if props is None or props.get("vert") not in (None, "horz"):
        return box

    def inset(key):
        return int(props.get(key, "0")) / float(EMU)
    left, top = box.left + inset("lIns"), box.top + inset("tIns")
    width = box.width - inset("lIns") - inset("rIns")
    height = box.height - inset("tIns") - inset("bIns")
    if width <= 0 or height <= 0:
        return box
    spans, tall, largest = [], 0.0, 0.0
    for paragraph, (_, size, bold) in zip(body.findall(qn("a:p")), runs):
        words = "".join(t.text or "" for t in paragraph.iter(qn("a:t")))
        latin = paragraph.find(".//" + qn("a:latin"))
        font = "heading" if latin is not None and latin.get("typeface") == "+mj-lt" else "body"
        props_p = paragraph.find(qn("a:pPr"))
        before = 0.0 if props_p is None else sum(
            int(points.get("val", "0")) / 100.0 for points in props_p.iter(qn("a:spcPts")))
        lines = measuring.wrap(words, width, size, font, bold)
        widest = max(measuring.measure(line, size, font, bold) for line in lines)
        if props_p is not None and props_p.find(qn("a:buChar")) is not None:
            widest += measuring.BULLET_HANG * size
        align = "l" if props_p is None else props_p.get("algn", "l")
        widest = min(width, widest)
        start = left + (width - widest) / 2.0 if align == "ctr" else \
            left + width - widest if align == "r" else left
        spans.append((start, start + widest))
        tall += before + len(lines) * size * measuring.LINE_HEIGHT
        largest = max(largest, size)
    if not spans:
        return box
    tall = min(height, tall)
    anchor = props.get("anchor", "t")
    first = top + (height - tall) / 2.0 if anchor == "ctr" else top + height - tall if anchor == "b" else top
    pad = 2.0 + 0.25 * largest
    ink_left = max(box.left, min(a for a, _ in spans) - pad)
    ink_right = min(box.right, max(b for _, b in spans) + pad)
    ink_top = max(box.top, first - pad)
    ink_bottom = min(box.bottom, first + tall + pad)
    if ink_right <= ink_left or ink_bottom <= ink_top:
        return box
    return Box(ink_left, ink_top, ink_right - ink_left, ink_bottom - ink_top)


def _text_body(shape, anchor, margins, vertical=False):
    from pptx.oxml.ns import qn
    frame = shape.text_frame
    body_pr = frame.element.find(qn("a:bodyPr"))
    for key in list(body_pr.attrib):
        del body_pr.attrib[key]
    left, top, right, bottom = (list(margins) + [0, 0, 0, 0])[:4]
    body_pr.set("wrap", "square")
    body_pr.set("lIns", str(_emu(left)))
    body_pr.set("tIns", str(_emu(top)))
    body_pr.set("rIns", str(_emu(right)))
    body_pr.set("bIns", str(_emu(bottom)))
    body_pr.set("rtlCol", "0")
    body_pr.set("anchor", ANCHOR[anchor])
    if vertical:
        body_pr.set("vert", "vert270")
    for child in list(body_pr):
        body_pr.remove(child)
    from pptx.oxml import OxmlElement
    body_pr.append(OxmlElement("a:noAutofit"))


def add_text(box, text, size=14, bold=False, text_color="text", align="left", anchor="top",
             font="body", margins=(0, 0, 0, 0), name=None, vertical=False):
    """A text at the box with no fill or line (add_box's text options); gives the shape."""
    return add_box(box, text, size=size, bold=bold, text_color=text_color, align=align,
                   anchor=anchor, font=font, margins=margins, name=name, vertical=vertical)


def set_paragraphs(frame, text, size=14, bold=False, text_color="text", align="left", font="body"):
    """Writes text into a text frame (or a shape's), replacing what was there: a string gives a
    paragraph a line; a list gives the paragraphs, each a string or a dict with "text" and any of
    "size", "bold", "color", "font", "align", "space_before" and "bullet". Gives each
    paragraph's (colour, size, bold)."""
    from pptx.oxml import OxmlElement
    from pptx.oxml.ns import qn
    from pptx.text.text import Font
    owner = None
    if not hasattr(frame, "paragraphs") and hasattr(frame, "text_frame"):
        owner = frame
        frame = frame.text_frame
    else:
        owner = getattr(frame, "_parent", None)
    paragraphs = text if isinstance(text, (list, tuple)) else str(text).split("\n")
    body = frame.element
    existing = body.findall(qn("a:p"))
    for p in existing[1:]:
        body.remove(p)
    first = existing[0] if existing else None
    if first is None:
        first = OxmlElement("a:p")
        body.append(first)
    records = owner is not None and hasattr(owner, "element") and owner.element.tag == qn("p:sp")
    runs = []
    for i, paragraph in enumerate(paragraphs):
        spec = paragraph if isinstance(paragraph, dict) else {"text": paragraph}
        if i == 0:
            p = first
            for child in list(p):
                p.remove(child)
        else:
            p = OxmlElement("a:p")
            body.append(p)
        p_size = float(spec.get("size", size))
        p_align = spec.get("align", align)
        ppr = OxmlElement("a:pPr", {"algn": _choose(p_align, ALIGN, "align")})
        p.append(ppr)
        before = spec.get("space_before")
        if before:
            spacing = OxmlElement("a:spcBef")
            spacing.append(OxmlElement("a:spcPts", {"val": str(int(round(float(before) * 100)))}))
            ppr.append(spacing)
        if spec.get("bullet"):
            hang = _emu(0.9 * p_size)
            ppr.set("marL", str(hang))
            ppr.set("indent", str(-hang))
            ppr.append(OxmlElement("a:buFont", {"typeface": "Arial"}))
            ppr.append(OxmlElement("a:buChar", {"char": "\u2022"}))
        else:
            ppr.append(OxmlElement("a:buNone"))
        run = OxmlElement("a:r")
        rpr = OxmlElement("a:rPr", {"lang": "en-US", "sz": str(int(round(p_size * 100))),
                                    "b": "1" if spec.get("bold", bold) else "0", "dirty": "0"})
        run.append(rpr)
        t = OxmlElement("a:t")
        t.text = str(spec.get("text", ""))
        run.append(t)
        p.append(run)
        p_color = spec.get("color", text_color)
        if isinstance(p_color, colors.OnColor) and p_color.fill is not None:
            # Chosen for its fill: again at this paragraph's size, which may read at 3:1.
            p_color = colors.text_on(p_color.fill, p_size, bool(spec.get("bold", bold)))
        corvella.color(Font(lambda rpr=rpr: rpr, lambda rpr=rpr: rpr), p_color)
        face = _font_face(spec.get("font", font))
        from pptx.oxml import order
        order.insert_child(rpr, OxmlElement("a:latin", {"typeface": face}))
        if records:
            _record(owner, "text", p_color, i)
        runs.append((p_color, p_size, bool(spec.get("bold", bold))))
    return runs


# ---------------------------------------------------------------------------------------------
# Freeforms


def freeform(contours, name=None):
    """A custom-geometry shape from contours of segments in points: ("M", (x, y)),
    ("L", (x, y)), ("Q", p1, p2), ("C", p1, p2, p3) and ("Z",); one geometry, so a contour
    inside another is a hole."""
    from pptx.oxml import parse_xml
    from pptx.oxml.ns import nsdecls, qn
    points = [p for contour in contours for segment in contour for p in segment[1:]]
    if not points:
        raise ValueError("a freeform needs points")
    min_x = min(x for x, _ in points)
    min_y = min(y for _, y in points)
    width = max(SMALLEST, max(x for x, _ in points) - min_x)
    height = max(SMALLEST, max(y for _, y in points) - min_y)
    tags = {"M": "a:moveTo", "L": "a:lnTo", "Q": "a:quadBezTo", "C": "a:cubicBezTo"}
    parts = []
    for contour in contours:
        for segment in contour:
            if segment[0] == "Z":
                parts.append("<a:close/>")
                continue
            tag = tags[segment[0]]
            parts.append("<%s>%s</%s>" % (tag, "".join(
                '<a:pt x="%d" y="%d"/>' % (_emu(x - min_x), _emu(y - min_y)) for x, y in segment[1:]),
                tag))
    shape = _new_shape(Box(min_x, min_y, width, height), "rect")
    sppr = shape.element.find(qn("p:spPr"))
    geometry = sppr.find(qn("a:prstGeom"))
    custom = parse_xml('<a:custGeom %s><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/>'
                       '<a:rect l="l" t="t" r="r" b="b"/><a:pathLst><a:path w="%d" h="%d">%s'
                       '</a:path></a:pathLst></a:custGeom>'
                       % (nsdecls("a"), _emu(width), _emu(height), "".join(parts)))
    geometry.addprevious(custom)
    sppr.remove(geometry)
    if name:
        shape.name = name
    return shape


def _line_ends(shape, start_arrow=False, end_arrow=False):
    from pptx.oxml import OxmlElement, order
    from pptx.oxml.ns import qn
    ln = order.get_or_add(shape.element.find(qn("p:spPr")), "a:ln")
    for tag, wanted in (("a:headEnd", start_arrow), ("a:tailEnd", end_arrow)):
        order.remove_all(ln, tag)
        if wanted:
            order.insert_child(ln, OxmlElement(tag, {"type": "triangle", "w": "med", "len": "med"}))
    return ln


def add_polygon(points, fill=None, line=None, name=None):
    """A closed freeform through the points ((x, y) in points); gives it."""
    points = [(float(x), float(y)) for x, y in points]
    if len(points) < 3:
        raise ValueError("add_polygon takes 3 points or more, (x, y) in points; you gave %d" % len(points))
    contour = [("M", points[0])] + [("L", p) for p in points[1:]] + [("Z",)]
    shape = freeform([contour], name)
    _paint(shape, fill, line, 0.75)
    if fill is not None:
        _record(shape, "fill", fill)
    if line is not None:
        _record(shape, "line", line)
    return shape


def _circle_point(center, radius, angle):
    a = math.radians(angle)
    return (center[0] + radius * math.sin(a), center[1] - radius * math.cos(a))


def add_arc(center, outer, inner=0, start=0, end=90, fill=None, line=None, tip=0, notch=0, name=None):
    """A ring segment (inner above 0) or a pie slice from start to end, degrees clockwise from
    12 o'clock; tip points the end like an arrow and notch cuts the start to fit it."""
    steps = max(2, int(round(abs(end - start) / 2.0)))
    angles = [start + (end - start) * i / float(steps) for i in range(steps + 1)]
    points = [_circle_point(center, outer, a) for a in angles]
    middle = (outer + inner) / 2.0
    if inner:
        if tip:
            points.append(_circle_point(center, middle, end + tip))
        points += [_circle_point(center, inner, a) for a in reversed(angles)]
        if notch:
            points.append(_circle_point(center, middle, start + notch))
    else:
        points.append((float(center[0]), float(center[1])))
    return add_polygon(points, fill=fill, line=line, name=name)


def add_path(points, color="primary", width=1.5, arrow=False, name=None):
    """An open line through the points, with round joins and an arrow at the end when asked."""
    from pptx.oxml import OxmlElement, order
    points = [(float(x), float(y)) for x, y in points]
    if len(points) < 2:
        raise ValueError("add_path takes 2 points or more, (x, y) in points; you gave %d" % len(points))
    shape = freeform([[("M", points[0])] + [("L", p) for p in points[1:]]], name)
    shape.fill.background()
    corvella.color(shape.line, color)
    shape.line.width = _emu(width)
    ln = _line_ends(shape, end_arrow=bool(arrow))
    order.remove_all(ln, "a:round", "a:bevel", "a:miter")
    order.insert_child(ln, OxmlElement("a:round"))
    _record(shape, "line", color)
    return shape


def add_curve(start, end, bend=0.3, color="primary", width=1.5, arrow=True, name=None):
    """An arc of a circle from start to end that rises bend times the chord at its middle (to
    the left of the way it goes for a positive bend); an arrow at the end by default."""
    bend = max(-0.45, min(0.45, float(bend)))
    (ax, ay), (bx, by) = (float(start[0]), float(start[1])), (float(end[0]), float(end[1]))
    chord = math.hypot(bx - ax, by - ay)
    if chord < 1 or abs(bend) < 0.01:
        return add_path([(ax, ay), (bx, by)], color, width, arrow, name)
    rise = abs(bend) * chord
    radius = (chord * chord / 4 + rise * rise) / (2 * rise)
    side = 1.0 if bend > 0 else -1.0
    # The left of the way it goes, y growing downwards.
    nx, ny = (by - ay) / chord * side, -(bx - ax) / chord * side
    mx, my = (ax + bx) / 2, (ay + by) / 2
    cx, cy = mx - nx * (radius - rise), my - ny * (radius - rise)
    a0 = math.atan2(ay - cy, ax - cx)
    a1 = math.atan2(by - cy, bx - cx)
    sweep = (a1 - a0 + math.pi) % (2 * math.pi) - math.pi
    points = [(cx + radius * math.cos(a0 + sweep * i / 32.0), cy + radius * math.sin(a0 + sweep * i / 32.0))
              for i in range(33)]
    points[0], points[-1] = (ax, ay), (bx, by)
    return add_path(points, color, width, arrow, name)


def add_line(start, end, color="line", width=1, dash=None, arrow=False, name=None):
    """A straight connector between two points; dash "dash" or "dot"; an arrow at the end."""
    from pptx.enum.shapes import MSO_CONNECTOR
    from pptx.oxml import OxmlElement, order
    from pptx.oxml.ns import qn
    slide = corvella._need_slide()
    if dash not in (None, "dash", "dot"):
        raise ValueError("dash is 'dash', 'dot' or None, not %r" % (dash,))
    connector = slide.shapes.add_connector(MSO_CONNECTOR.STRAIGHT, _emu(start[0]), _emu(start[1]),
                                           _emu(end[0]), _emu(end[1]))
    _strip_style(connector)
    corvella.color(connector.line, color)
    connector.line.width = _emu(width)
    ln = connector.element.find(qn("p:spPr")).find(qn("a:ln"))
    if dash:
        order.insert_child(ln, OxmlElement("a:prstDash", {"val": "dash" if dash == "dash" else "sysDot"}))
    if arrow:
        order.insert_child(ln, OxmlElement("a:tailEnd", {"type": "triangle", "w": "med", "len": "med"}))
    if name:
        connector.name = name
    _record(connector, "line", color)
    return connector


def group(shapes, name=None):
    """Groups shapes of the call's slide; gives the group."""
    slide = corvella._need_slide()
    shapes = list(shapes)
    if not shapes:
        raise ValueError("group takes a list of the slide's shapes; it is empty")
    # A text's backing goes into the group just under it, so that the two move as one.
    with_backings = []
    for shape in shapes:
        panel = _backings.pop(shape.element, None)
        if panel is not None and panel.element.getparent() is not None:
            with_backings.append(panel)
        with_backings.append(shape)
    shapes = with_backings
    drawn = slide.shapes.add_group_shape(shapes)
    if name:
        drawn.name = name
    return drawn
