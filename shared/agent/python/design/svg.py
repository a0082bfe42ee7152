"""A drawing given as SVG, each element a freeform in theme colours.

    add_svg('<svg viewBox="0 0 100 100"><circle cx="50" cy="50" r="40" fill="primary"/></svg>',
            Box(72, 120, 200, 200))

Fill and stroke take roles and theme colours as well as SVG's own colours; a role stays a theme
colour in the file, a "#" colour stays fixed (and the model is told so). Paths, rectangles,
circles, ellipses, lines, polylines and polygons are drawn, inside svg, g, a and switch; text,
pictures, <use>, style sheets, patterns, filters, masks and clip paths are refused with the
reason.
"""

import math
import re

import corvella
from design import colors
from design.boxes import Box

__all__ = ["add_svg"]

MAX_SHAPES = 500
KAPPA = 0.5522847498
DRAWN = ("path", "rect", "circle", "ellipse", "line", "polyline", "polygon")
CONTAINERS = ("svg", "g", "a", "switch")
SKIPPED = ("defs", "title", "desc", "metadata", "marker", "symbol", "linearGradient",
           "radialGradient")
REFUSED = {
    "text": "SVG text doesn't wrap and couldn't be edited as shapes: leave it out and put "
            "add_text boxes over the drawing",
    "image": "a picture goes in with slide.shapes.add_picture",
    "use": "write each element out instead of <use>",
    "style": "give each element its fill and stroke as attributes; a <style> sheet isn't read",
    "foreignObject": "it has no shape to draw",
    "pattern": "a pattern has no freeform equivalent: use a role fill",
    "filter": "filters (blur, shadows) have no freeform equivalent",
    "mask": "masks have no freeform equivalent",
    "clipPath": "clip paths have no freeform equivalent: draw the clipped outline itself",
}
REFUSED["tspan"] = REFUSED["textPath"] = REFUSED["text"]
INHERITED = ("fill", "stroke", "stroke-width", "fill-opacity", "stroke-opacity", "stroke-linecap",
             "stroke-linejoin", "stroke-dasharray", "color", "marker-start", "marker-end",
             "visibility")
_REFERENCES = {"filter": "filter", "mask": "mask", "clip-path": "clipPath"}

# Sentences for the runner's notes: one per drawing that kept fixed colours.
_TOLD = []

_NUMBER = r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?"
_NUMBER_RE = re.compile(_NUMBER)
_LENGTH_RE = re.compile(r"^\s*(%s)\s*(px)?\s*$" % _NUMBER)
_TRANSFORM_RE = re.compile(r"\s*(matrix|translate|scale|rotate|skewX|skewY)\s*\(([^)]*)\)\s*,?")
_COMMANDS = "MmLlHhVvCcSsQqTtAaZz"
_ARITY = {"M": 2, "L": 2, "H": 1, "V": 1, "C": 6, "S": 4, "Q": 4, "T": 2, "A": 7, "Z": 0}


class _Refusal(ValueError):
    pass


def _fail(text):
    raise _Refusal(text)


def _local(element):
    return element.tag.split("}")[-1] if isinstance(element.tag, str) else None


def _describe(element):
    ident = element.get("id")
    return "<%s id=%r>" % (_local(element), ident) if ident else "<%s>" % _local(element)


def _declarations(element):
    """The element's presentation attributes, overridden by its style attribute."""
    found = {}
    for key, value in element.attrib.items():
        if isinstance(key, str) and "}" not in key:
            found[key] = value.strip()
    for declaration in (element.get("style") or "").split(";"):
        if ":" in declaration:
            key, value = declaration.split(":", 1)
            found[key.strip()] = value.strip()
    return found


# ---------------------------------------------------------------------------------------------
# Numbers, lengths and transforms


def _length(value, element, what):
    match = _LENGTH_RE.match(value)
    if not match:
        _fail("add_svg: %s's %s %r: write it as a plain number (user units)"
              % (_describe(element), what, value))
    return float(match.group(1))


def _opacity(value, element, what):
    text = value.strip()
    if text.endswith("%"):
        return max(0.0, min(1.0, _length(text[:-1], element, what) / 100.0))
    return max(0.0, min(1.0, _length(text, element, what)))


def _numbers(text):
    return [float(n) for n in _NUMBER_RE.findall(text)]


def _multiply(a, b):
    """The matrix that applies b, then a; matrices are (a, b, c, d, e, f) as SVG writes them."""
    a1, b1, c1, d1, e1, f1 = a
    a2, b2, c2, d2, e2, f2 = b
    return (a1 * a2 + c1 * b2, b1 * a2 + d1 * b2, a1 * c2 + c1 * d2, b1 * c2 + d1 * d2,
            a1 * e2 + c1 * f2 + e1, b1 * e2 + d1 * f2 + f1)


IDENTITY = (1.0, 0.0, 0.0, 1.0, 0.0, 0.0)


def _transform(text, element):
    matrix = IDENTITY
    at = 0
    bad = ("add_svg: %s's transform %r can't be read: use matrix, translate, scale, rotate, "
           "skewX or skewY" % (_describe(element), text))
    while at < len(text):
        if not text[at:].strip():
            break
        match = _TRANSFORM_RE.match(text, at)
        if not match:
            _fail(bad)
        kind, args = match.group(1), _numbers(match.group(2))
        counts = {"matrix": (6,), "translate": (1, 2), "scale": (1, 2), "rotate": (1, 3),
                  "skewX": (1,), "skewY": (1,)}[kind]
        if len(args) not in counts:
            _fail(bad)
        if kind == "matrix":
            step = tuple(args)
        elif kind == "translate":
            step = (1, 0, 0, 1, args[0], args[1] if len(args) == 2 else 0)
        elif kind == "scale":
            step = (args[0], 0, 0, args[1] if len(args) == 2 else args[0], 0, 0)
        elif kind == "rotate":
            a = math.radians(args[0])
            step = (math.cos(a), math.sin(a), -math.sin(a), math.cos(a), 0, 0)
            if len(args) == 3:
                step = _multiply(_multiply((1, 0, 0, 1, args[1], args[2]), step),
                                 (1, 0, 0, 1, -args[1], -args[2]))
        elif kind == "skewX":
            step = (1, 0, math.tan(math.radians(args[0])), 1, 0, 0)
        else:
            step = (1, math.tan(math.radians(args[0])), 0, 1, 0, 0)
        matrix = _multiply(matrix, step)
        at = match.end()
    return matrix


def _apply(matrix, point):
    a, b, c, d, e, f = matrix
    x, y = point
    return (a * x + c * y + e, b * x + d * y + f)


# ---------------------------------------------------------------------------------------------
# Geometry: contours of ("M", p), ("L", p), ("C", p1, p2, p3), ("Z",) in user units


def _path_tokens(text, element):
    tokens = []
    at = 0
    flags_wanted = 0
    arc_index = 0
    command = None
    while at < len(text):
        ch = text[at]
        if ch in " \t\r\n,":
            at += 1
            continue
        if ch in _COMMANDS:
            command = ch
            tokens.append(ch)
            arc_index = 0
            at += 1
            continue
        if command in ("A", "a") and arc_index % 7 in (3, 4) and ch in "01":
            tokens.append(float(ch))
            arc_index += 1
            at += 1
            continue
        match = _NUMBER_RE.match(text, at)
        if not match:
            _fail("add_svg: %s's path data can't be read at %r" % (_describe(element), text[at:at + 12]))
        tokens.append(float(match.group(0)))
        arc_index += 1
        at = match.end()
    del flags_wanted
    return tokens


# scripts/icons.py converts arcs alike for the icon index; the sandbox's package cannot reach a build
# script, and this one also draws the degenerate arcs (a point, a line) that SVG input may hold.
def _arc_curves(start, rx, ry, angle, large, sweep, end):
    """An elliptical arc as cubic segments (SVG's end points to centre, then quarter pieces)."""
    x1, y1 = start
    x2, y2 = end
    if (x1, y1) == (x2, y2):
        return []
    rx, ry = abs(rx), abs(ry)
    if rx == 0 or ry == 0:
        return [("L", end)]
    phi = math.radians(angle % 360)
    cos_phi, sin_phi = math.cos(phi), math.sin(phi)
    dx, dy = (x1 - x2) / 2.0, (y1 - y2) / 2.0
    x1p = cos_phi * dx + sin_phi * dy
    y1p = -sin_phi * dx + cos_phi * dy
    scale = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry)
    if scale > 1:
        rx *= math.sqrt(scale)
        ry *= math.sqrt(scale)
    numerator = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p
    denominator = rx * rx * y1p * y1p + ry * ry * x1p * x1p
    factor = math.sqrt(max(0.0, numerator / denominator)) if denominator else 0.0
    if bool(large) == bool(sweep):
        factor = -factor
    cxp = factor * rx * y1p / ry
    cyp = -factor * ry * x1p / rx
    cx = cos_phi * cxp - sin_phi * cyp + (x1 + x2) / 2.0
    cy = sin_phi * cxp + cos_phi * cyp + (y1 + y2) / 2.0

    def angle_of(ux, uy, vx, vy):
        return math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)
    theta1 = angle_of(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry)
    delta = angle_of((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry)
    if not sweep and delta > 0:
        delta -= 2 * math.pi
    elif sweep and delta < 0:
        delta += 2 * math.pi
    pieces = max(1, int(math.ceil(abs(delta) / (math.pi / 2) - 1e-9)))
    piece = delta / pieces
    k = 4.0 / 3.0 * math.tan(piece / 4.0)

    def point(t):
        return (cx + rx * math.cos(t) * cos_phi - ry * math.sin(t) * sin_phi,
                cy + rx * math.cos(t) * sin_phi + ry * math.sin(t) * cos_phi)

    def tangent(t):
        return (-rx * math.sin(t) * cos_phi - ry * math.cos(t) * sin_phi,
                -rx * math.sin(t) * sin_phi + ry * math.cos(t) * cos_phi)
    segments = []
    t = theta1
    for i in range(pieces):
        t2 = t + piece
        p0, p3 = point(t), point(t2)
        d0, d3 = tangent(t), tangent(t2)
        c1 = (p0[0] + k * d0[0], p0[1] + k * d0[1])
        c2 = (p3[0] - k * d3[0], p3[1] - k * d3[1])
        segments.append(("C", c1, c2, end if i == pieces - 1 else p3))
        t = t2
    return segments


def _path_contours(data, element):
    tokens = _path_tokens(data, element)
    contours = []
    contour = None
    current = (0.0, 0.0)
    start = (0.0, 0.0)
    last_cubic = last_quad = None
    i = 0
    command = None
    while i < len(tokens):
        if isinstance(tokens[i], str):
            command = tokens[i]
            i += 1
        elif command is None:
            _fail("add_svg: %s's path data starts with a number, not a command" % _describe(element))
        upper = command.upper()
        relative = command != upper
        if upper == "Z":
            if contour is not None:
                contour.append(("Z",))
            current = start
            contour = None
            last_cubic = last_quad = None
            continue
        n = _ARITY[upper]
        args = tokens[i:i + n]
        if len(args) < n or any(isinstance(a, str) for a in args):
            _fail("add_svg: %s's path data has a %s with too few numbers" % (_describe(element), command))
        i += n
        ox, oy = current if relative else (0.0, 0.0)

        def at(x, y):
            return (x + ox, y + oy)
        if upper == "M":
            current = start = at(*args)
            contour = [("M", current)]
            contours.append(contour)
            command = "l" if relative else "L"
            last_cubic = last_quad = None
            continue
        if contour is None:
            contour = [("M", current)]
            contours.append(contour)
            start = current
        if upper == "L":
            current = at(*args)
            contour.append(("L", current))
            last_cubic = last_quad = None
        elif upper == "H":
            current = (args[0] + (ox if relative else 0.0), current[1])
            contour.append(("L", current))
            last_cubic = last_quad = None
        elif upper == "V":
            current = (current[0], args[0] + (oy if relative else 0.0))
            contour.append(("L", current))
            last_cubic = last_quad = None
        elif upper == "C":
            c1, c2, end = at(args[0], args[1]), at(args[2], args[3]), at(args[4], args[5])
            contour.append(("C", c1, c2, end))
            last_cubic, last_quad, current = c2, None, end
        elif upper == "S":
            c1 = (2 * current[0] - last_cubic[0], 2 * current[1] - last_cubic[1]) if last_cubic else current
            c2, end = at(args[0], args[1]), at(args[2], args[3])
            contour.append(("C", c1, c2, end))
            last_cubic, last_quad, current = c2, None, end
        elif upper in ("Q", "T"):
            if upper == "Q":
                q, end = at(args[0], args[1]), at(args[2], args[3])
            else:
                q = (2 * current[0] - last_quad[0], 2 * current[1] - last_quad[1]) if last_quad else current
                end = at(args[0], args[1])
            c1 = (current[0] + 2.0 / 3 * (q[0] - current[0]), current[1] + 2.0 / 3 * (q[1] - current[1]))
            c2 = (end[0] + 2.0 / 3 * (q[0] - end[0]), end[1] + 2.0 / 3 * (q[1] - end[1]))
            contour.append(("C", c1, c2, end))
            last_cubic, last_quad, current = None, q, end
        elif upper == "A":
            end = at(args[5], args[6])
            contour.extend(_arc_curves(current, args[0], args[1], args[2], args[3], args[4], end))
            current = end
            last_cubic = last_quad = None
    return [c for c in contours if len(c) > 1]


def _ellipse(cx, cy, rx, ry):
    kx, ky = rx * KAPPA, ry * KAPPA
    return [[("M", (cx, cy - ry)),
             ("C", (cx + kx, cy - ry), (cx + rx, cy - ky), (cx + rx, cy)),
             ("C", (cx + rx, cy + ky), (cx + kx, cy + ry), (cx, cy + ry)),
             ("C", (cx - kx, cy + ry), (cx - rx, cy + ky), (cx - rx, cy)),
             ("C", (cx - rx, cy - ky), (cx - kx, cy - ry), (cx, cy - ry)), ("Z",)]]


def _rect(x, y, w, h, rx, ry):
    if rx <= 0 or ry <= 0:
        return [[("M", (x, y)), ("L", (x + w, y)), ("L", (x + w, y + h)), ("L", (x, y + h)), ("Z",)]]
    kx, ky = rx * KAPPA, ry * KAPPA
    return [[("M", (x + rx, y)), ("L", (x + w - rx, y)),
             ("C", (x + w - rx + kx, y), (x + w, y + ry - ky), (x + w, y + ry)),
             ("L", (x + w, y + h - ry)),
             ("C", (x + w, y + h - ry + ky), (x + w - rx + kx, y + h), (x + w - rx, y + h)),
             ("L", (x + rx, y + h)),
             ("C", (x + rx - kx, y + h), (x, y + h - ry + ky), (x, y + h - ry)),
             ("L", (x, y + ry)),
             ("C", (x, y + ry - ky), (x + rx - kx, y), (x + rx, y)), ("Z",)]]


def _points_attr(element):
    values = _numbers(element.get("points") or "")
    if len(values) < 4 or len(values) % 2:
        _fail("add_svg: %s's points are pairs of numbers, at least two" % _describe(element))
    return [(values[i], values[i + 1]) for i in range(0, len(values), 2)]


def _geometry(element, kind):
    def number(name, default=0.0):
        value = element.get(name)
        return default if value is None else _length(value, element, name)
    if kind == "path":
        return _path_contours(element.get("d") or "", element)
    if kind == "rect":
        w, h = number("width"), number("height")
        if w <= 0 or h <= 0:
            return []
        rx_given, ry_given = element.get("rx"), element.get("ry")
        rx = number("rx") if rx_given is not None else None
        ry = number("ry") if ry_given is not None else None
        rx = ry if rx is None else rx
        ry = rx if ry is None else ry
        rx = min(max(0.0, rx or 0.0), w / 2.0)
        ry = min(max(0.0, ry or 0.0), h / 2.0)
        return _rect(number("x"), number("y"), w, h, rx, ry)
    if kind == "circle":
        r = number("r")
        return _ellipse(number("cx"), number("cy"), r, r) if r > 0 else []
    if kind == "ellipse":
        rx, ry = number("rx"), number("ry")
        return _ellipse(number("cx"), number("cy"), rx, ry) if rx > 0 and ry > 0 else []
    if kind == "line":
        return [[("M", (number("x1"), number("y1"))), ("L", (number("x2"), number("y2")))]]
    points = _points_attr(element)
    contour = [("M", points[0])] + [("L", p) for p in points[1:]]
    if kind == "polygon":
        contour.append(("Z",))
    return [contour]


# ---------------------------------------------------------------------------------------------
# Colours


_FUNCTIONAL = re.compile(r"^rgba?\(([^)]*)\)$", re.IGNORECASE)


def _channel(text):
    text = text.strip()
    if text.endswith("%"):
        return max(0, min(255, int(round(float(text[:-1]) * 2.55))))
    return max(0, min(255, int(round(float(text)))))


def _paint(value, state, element, what):
    """(colour spec or None, opacity factor) of a fill or stroke value."""
    text = value.strip()
    lowered = text.lower()
    if lowered in ("none", "transparent"):
        return None, 1.0
    if lowered.startswith("url("):
        _fail("add_svg: %s's %s: gradients and patterns aren't drawn; use a role, shaded with "
              "', lighter 30%%' or ', darker 25%%'" % (_describe(element), what))
    if lowered == "currentcolor":
        text = state["color"]
        if text.strip().lower() == "currentcolor":
            text = state["helper_color"]
        return _paint(text, state, element, what)
    if lowered in ("black", "white"):
        return ("#000000" if lowered == "black" else "#FFFFFF"), 1.0
    if re.match(r"^#[0-9a-fA-F]{3}$", text):
        return "#" + "".join(c * 2 for c in text[1:]).upper(), 1.0
    functional = _FUNCTIONAL.match(text)
    if functional:
        parts = [p for p in re.split(r"[\s,/]+", functional.group(1).strip()) if p]
        try:
            channels = [_channel(p) for p in parts[:3]]
            alpha = _opacity(parts[3], element, what) if len(parts) > 3 else 1.0
        except (ValueError, _Refusal):
            channels = []
        if len(channels) == 3:
            return "#%02X%02X%02X" % tuple(channels), alpha
    try:
        colors.resolve(text)
    except ValueError:
        _fail("add_svg: %s's %s %r isn't a color here: use a role (\"primary\", \"muted\"...), "
              "'#RRGGBB' or 'none'" % (_describe(element), what, text))
    return text, 1.0


def _with_opacity(spec, opacity):
    if opacity < 0.999:
        return "%s, %d%% transparent" % (spec, round((1 - opacity) * 100))
    return spec


# ---------------------------------------------------------------------------------------------
# Reading the drawing


def _read_markup(svg):
    text = str(svg)
    if not text.lstrip().startswith("<"):
        try:
            with open(text, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as error:
            _fail("add_svg takes SVG markup or an .svg file's path; can't read %r: %s"
                  % (str(svg), getattr(error, "strerror", None) or error))
    from lxml import etree
    parser = etree.XMLParser(resolve_entities=False, no_network=True, remove_comments=True,
                             load_dtd=False, huge_tree=False)
    try:
        root = etree.fromstring(text.encode("utf-8"), parser)
    except etree.XMLSyntaxError as error:
        _fail("add_svg: the SVG isn't well-formed XML: %s" % error)
    if _local(root) != "svg":
        _fail("add_svg: the markup's root is <%s>, not <svg>" % _local(root))
    return root


def _collect(element, state, matrix, opacity, found):
    kind = _local(element)
    if kind is None or kind in SKIPPED:
        return
    own = _declarations(element)
    if own.get("display", "").lower() == "none":
        return
    if kind in REFUSED:
        _fail("add_svg can't draw %s: %s" % (_describe(element), REFUSED[kind]))
    if kind not in DRAWN and kind not in CONTAINERS:
        _fail("add_svg can't draw %s: it draws path, rect, circle, ellipse, line, polyline and "
              "polygon, in g" % _describe(element))
    for attribute, refused in _REFERENCES.items():
        if own.get(attribute) and own[attribute].lower() != "none":
            _fail("add_svg can't draw %s: %s" % (_describe(element), REFUSED[refused]))
    if own.get("marker-mid") and own["marker-mid"].lower() != "none":
        _fail("add_svg can't draw %s: only marker-start and marker-end, as arrowheads" % _describe(element))
    state = dict(state)
    for key in INHERITED:
        if key in own and own[key].lower() != "inherit":
            state[key] = own[key]
    if "opacity" in own:
        opacity *= _opacity(own["opacity"], element, "opacity")
    if element.get("transform"):
        matrix = _multiply(matrix, _transform(element.get("transform"), element))
    if kind in CONTAINERS:
        for child in element:
            _collect(child, state, matrix, opacity, found)
        return
    if state["visibility"].lower() in ("hidden", "collapse"):
        return
    contours = _geometry(element, kind)
    if not contours:
        return
    found.append((element, kind, state, matrix, opacity, contours))


def _viewport(root, found, box, keep):
    """The matrix from user units to points in the box."""
    view = root.get("viewBox")
    if view is not None:
        values = _numbers(view)
        if len(values) != 4 or values[2] <= 0 or values[3] <= 0:
            _fail("add_svg: viewBox %r is four numbers: min-x, min-y, width, height" % view)
        min_x, min_y, width, height = values
    else:
        width = height = None
        if root.get("width") and root.get("height"):
            try:
                width = _length(root.get("width"), root, "width")
                height = _length(root.get("height"), root, "height")
            except _Refusal:
                width = height = None
        if width and height and width > 0 and height > 0:
            min_x = min_y = 0.0
        else:
            points = [_apply(matrix, p) for _, _, _, matrix, _, contours in found
                      for contour in contours for segment in contour for p in segment[1:]]
            min_x = min(x for x, _ in points)
            min_y = min(y for _, y in points)
            width = max(1e-6, max(x for x, _ in points) - min_x)
            height = max(1e-6, max(y for _, y in points) - min_y)
    if keep == "meet":
        scale = min(box.width / width, box.height / height)
        sx = sy = scale
    else:
        sx, sy = box.width / width, box.height / height
    left = box.left + (box.width - width * sx) / 2.0
    top = box.top + (box.height - height * sy) / 2.0
    return (sx, 0.0, 0.0, sy, left - min_x * sx, top - min_y * sy)


# ---------------------------------------------------------------------------------------------
# Drawing


def _stroke_style(shape, state, element, width):
    from pptx.oxml import OxmlElement, order
    from pptx.oxml.ns import qn
    ln = order.get_or_add(shape.element.find(qn("p:spPr")), "a:ln")
    cap = {"butt": "flat", "round": "rnd", "square": "sq"}.get(state["stroke-linecap"].lower(), "flat")
    ln.set("cap", cap)
    dashes = state["stroke-dasharray"].strip().lower()
    if dashes and dashes != "none":
        values = [v for v in _numbers(dashes) if v >= 0]
        if len(values) % 2:
            values = values * 2
        if values and any(values) and width > 0:
            custom = order.insert_child(ln, OxmlElement("a:custDash"))
            for i in range(0, len(values), 2):
                custom.append(OxmlElement("a:ds", {
                    "d": str(int(round(values[i] / width * 100000))),
                    "sp": str(int(round(values[i + 1] / width * 100000)))}))
    join = state["stroke-linejoin"].lower()
    tag = {"round": "a:round", "arcs": "a:round", "bevel": "a:bevel"}.get(join, "a:miter")
    order.insert_child(ln, OxmlElement(tag))
    for key, tag in (("marker-start", "a:headEnd"), ("marker-end", "a:tailEnd")):
        if state[key] and state[key].lower() != "none":
            order.insert_child(ln, OxmlElement(tag, {"type": "triangle", "w": "med", "len": "med"}))


def _draw(item, viewport, name, counters, fixed):
    from design.shapes import _record, freeform
    element, kind, state, matrix, opacity, contours = item
    whole = _multiply(viewport, matrix)
    placed = [[(segment[0],) + tuple(_apply(whole, p) for p in segment[1:]) for segment in contour]
              for contour in contours]
    counters[kind] = counters.get(kind, 0) + 1
    label = element.get("id") or "%s %d" % (kind, counters[kind])
    shape = freeform(placed, "%s: %s" % (name, label))
    fill_spec, fill_alpha = (None, 1.0) if kind == "line" else _paint(state["fill"], state, element, "fill")
    stroke_spec, stroke_alpha = _paint(state["stroke"], state, element, "stroke")
    scale = math.sqrt(abs(whole[0] * whole[3] - whole[1] * whole[2]))
    stroke_width = _length(state["stroke-width"], element, "stroke-width") * scale
    if fill_spec is not None:
        spec = _with_opacity(fill_spec, opacity * fill_alpha *
                             _opacity(state["fill-opacity"], element, "fill-opacity"))
        corvella.color(shape.fill, spec)
        _record(shape, "fill", spec)
        if fill_spec.startswith("#"):
            fixed.add(fill_spec.upper())
    else:
        shape.fill.background()
    if stroke_spec is not None and stroke_width > 0:
        spec = _with_opacity(stroke_spec, opacity * stroke_alpha *
                             _opacity(state["stroke-opacity"], element, "stroke-opacity"))
        corvella.color(shape.line, spec)
        shape.line.width = int(round(stroke_width * 12700))
        _stroke_style(shape, state, element, stroke_width / scale if scale else stroke_width)
        _record(shape, "line", spec)
        if stroke_spec.startswith("#"):
            fixed.add(stroke_spec.upper())
    else:
        shape.line.fill.background()
    return shape


def add_svg(svg, box, color="text", name="Drawing", keep="meet"):
    """An SVG drawing (markup, or an .svg file's path) fitted into the box as grouped freeforms;
    fill and stroke take roles ("primary", "muted") as well as colours; keep "meet" keeps the
    proportions, "none" stretches. Gives the group, or the one shape."""
    slide = corvella._need_slide()
    if keep not in ("meet", "none"):
        _fail("add_svg: keep is 'meet' (keep proportions, the default) or 'none' (stretch), not %r"
              % (keep,))
    box = Box.of(box)
    root = _read_markup(svg)
    state = {"fill": "currentColor", "stroke": "none", "stroke-width": "1", "fill-opacity": "1",
             "stroke-opacity": "1", "stroke-linecap": "butt", "stroke-linejoin": "miter",
             "stroke-dasharray": "none", "color": str(color), "marker-start": "",
             "marker-end": "", "visibility": "visible", "helper_color": str(colors.spec_of(color))}
    found = []
    _collect(root, state, IDENTITY, 1.0, found)
    if not found:
        _fail("add_svg: the SVG draws nothing: give it path, rect, circle, ellipse, line, "
              "polyline or polygon elements")
    if len(found) > MAX_SHAPES:
        _fail("add_svg draws at most %d shapes; this SVG has %d: merge paths that share a color "
              "into one" % (MAX_SHAPES, len(found)))
    viewport = _viewport(root, found, box, keep)
    counters = {}
    fixed = set()
    drawn = [_draw(item, viewport, name, counters, fixed) for item in found]
    result = drawn[0] if len(drawn) == 1 else slide.shapes.add_group_shape(drawn)
    result.name = name
    title = next((child for child in root if _local(child) == "title"), None)
    if title is not None and (title.text or "").strip():
        from pptx.oxml.ns import qn
        result.element[0].find(qn("p:cNvPr")).set("descr", title.text.strip())
    if fixed:
        _TOLD.append("%s has fixed colors (%s), which won't follow the template: give fill and "
                     "stroke a role (\"primary\", \"muted\"...) unless the color must stay"
                     % (name, ", ".join(sorted(fixed))))
    return result
