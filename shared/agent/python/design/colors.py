"""Colours by role, from the theme of the call's slide.

A role names what a colour is for ("primary", "muted", "surface"...); it resolves to a theme
colour and a step, so what is drawn stays a theme colour in the file and follows the template
when its theme changes:

    resolve("muted")              # ('text 1', (0.6, 0.4, 1.0), 1.0) on a light slide
    rgb("primary-tint")           # '#DAE3F3'
    text_on("primary")            # 'background': white text reads on the accent

A step is what DrawingML does to a colour's HSL lightness l and saturation s: (luminance
modulation m, luminance offset o, saturation factor f) makes l·m + o and s·f.
"""

import colorsys
import math
import re

import corvella

__all__ = ["ROLES", "contrast", "rgb", "ramp", "text_on", "color_choices"]

IDENTITY = (1.0, 0.0, 1.0)

# A role's theme colour and either a brightness (Office's: 0.4 is "lighter 40%") or a move
# towards the background ("bg") or the text ("tx") by a share. The style file may point the
# roles at other theme colours.
_DEFAULT_ROLES = {
    "primary": ("Accent 1", 0.0),
    "secondary": ("Accent 2", 0.0),
    "tertiary": ("Accent 3", 0.0),
    "text": ("Text 1", 0.0),
    "background": ("Background 1", 0.0),
    "muted": ("Text 1", "bg", 0.40),
    "subtle": ("Text 1", "bg", 0.60),
    "surface": ("Background 1", "tx", 0.05),
    "surface-strong": ("Background 1", "tx", 0.12),
    "line": ("Background 1", "tx", 0.25),
}
ROLES = dict(_DEFAULT_ROLES)

# Roles the style file set: role -> (theme colour name, step or None for the role's own move).
_SET = {}

# (brightness, saturation factor) of the variants, on a light and on a dark background.
_VARIANTS = {
    False: {"tint": (0.82, 0.55), "soft": (0.5, 0.7), "strong": (-0.25, 1.0)},
    True: {"tint": (-0.62, 0.55), "soft": (-0.35, 0.7), "strong": (0.25, 1.0)},
}
_STATUS = {"positive": (130, "#2E9E5B"), "negative": (2, "#D64545"), "warning": (40, "#E8A33D")}

FIGURE_CONTRAST = 3.0
TEXT_CONTRAST = 4.5
NEUTRAL_SATURATION = 0.12
# Over a background picture, what each neutral role has to reach against the picture.
_OVER_PICTURE = {"muted": 4.5, "subtle": 3.0, "line": 1.6}
# Over a picture or a gradient a colour aims this much above the ratio it needs: the ground
# varies within each cell it is read at, and a small text's strokes come out lighter than its
# colour where they are thinner than a pixel.
_PICTURE_MARGIN = 1.15
_FLAT_MARGIN = 1.05
# Text under this size (points) comes out lighter than its colour by more the smaller it is:
# its strokes are thinner than the pixels they are drawn on (as LibreOffice renders at 144 dpi,
# 9 pt reads down to about 0.78 of its colour's ratio, 7 pt to about 0.6). Text under it is
# asked this much more of its ratio a point below it.
_THIN_BELOW = 12.0
_THIN_STEP = 0.15

_THEME_SLOTS = {"dark 1": "dk1", "light 1": "lt1", "dark 2": "dk2", "light 2": "lt2",
                "accent 1": "accent1", "accent 2": "accent2", "accent 3": "accent3",
                "accent 4": "accent4", "accent 5": "accent5", "accent 6": "accent6",
                "hyperlink": "hlink", "followed hyperlink": "folHlink"}
# These four go through the master's colour map.
_MAPPED = {"text 1": "tx1", "background 1": "bg1", "text 2": "tx2", "background 2": "bg2"}
_MAP_DEFAULTS = {"tx1": "dk1", "bg1": "lt1", "tx2": "dk2", "bg2": "lt2"}
_FOURTEEN = ("text 1", "background 1", "text 2", "background 2", "dark 1", "light 1", "dark 2",
             "light 2", "accent 1", "accent 2", "accent 3", "accent 4", "accent 5", "accent 6")
# A scheme colour value as DrawingML writes it, back to its theme colour name.
SCHEME_NAMES = dict([(v, k) for k, v in _THEME_SLOTS.items()] + [(v, k) for k, v in _MAPPED.items()])

_HEX = re.compile(r"^#?([0-9a-fA-F]{6})$")
_SHADE = re.compile(r"^(lighter|darker)\s+(\d+(?:\.\d+)?)\s*%$")
_TRANSPARENT = re.compile(r"^(?:(\d+(?:\.\d+)?)\s*%\s+transparent|transparent\s+(\d+(?:\.\d+)?)\s*%)$")
_SATURATION = re.compile(r"^(\d+(?:\.\d+)?)\s*%\s+saturation$")

_UNKNOWN = ("unknown color %r: use a role (primary, secondary, tertiary, text, background, muted, "
            "subtle, surface, surface-strong, line, positive, negative, warning, on-<color>, "
            "<role>-tint/-soft/-strong), a theme color such as 'Accent 2, lighter 40%%', "
            "'#RRGGBB' or 'none'")
_UNKNOWN_MODIFIER = ("unknown color modifier %r in %r: use 'lighter 30%%', 'darker 25%%', "
                     "'40%% transparent' or '60%% saturation'")


# ---------------------------------------------------------------------------------------------
# Colour arithmetic


def _clamp(value):
    return min(1.0, max(0.0, value))


def brightness_step(b, factor=1.0):
    """The step of a brightness b (0.4 is "lighter 40%", -0.25 "darker 25%")."""
    return (1.0 - b, b, factor) if b >= 0 else (1.0 + b, 0.0, factor)


def then(first, second):
    """Two steps in a row as one."""
    m1, o1, f1 = first
    m2, o2, f2 = second
    return (m1 * m2, o1 * m2 + o2, f1 * f2)


def apply_step(rgb_triple, step):
    """The RGB triple after a step."""
    r, g, b = (c / 255.0 for c in rgb_triple)
    h, l, s = colorsys.rgb_to_hls(r, g, b)
    m, o, f = step
    l = _clamp(l * m + o)
    s = _clamp(s * f)
    return tuple(int(round(c * 255)) for c in colorsys.hls_to_rgb(h, l, s))


def hls(rgb_triple):
    """(hue in degrees, lightness, saturation) of an RGB triple."""
    h, l, s = colorsys.rgb_to_hls(*(c / 255.0 for c in rgb_triple))
    return h * 360.0, l, s


def luminance(rgb_triple):
    """WCAG relative luminance."""
    def channel(c):
        c /= 255.0
        return c / 12.92 if c <= 0.03928 else ((c + 0.055) / 1.055) ** 2.4
    r, g, b = (channel(c) for c in rgb_triple)
    return 0.2126 * r + 0.7152 * g + 0.0722 * b


def contrast_of(first, second):
    """The WCAG contrast ratio of two RGB triples."""
    a, b = luminance(first), luminance(second)
    return (max(a, b) + 0.05) / (min(a, b) + 0.05)


def hex_of(rgb_triple):
    """An RGB triple as "#RRGGBB"."""
    return "#%02X%02X%02X" % tuple(rgb_triple)


def triple(hex_text):
    """"#RRGGBB" (or six digits) as an RGB triple."""
    text = hex_text.lstrip("#")
    return (int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


# ---------------------------------------------------------------------------------------------
# The theme of the call's slide


class Theme:
    """A master's theme: its colour slots as RGB, its colour map, fonts and title colour."""

    def __init__(self, master):
        from pptx.opc.constants import RELATIONSHIP_TYPE as RT
        from pptx.oxml.ns import qn
        self.master = master
        theme = master.part.part_related_by(RT.THEME).element
        scheme = theme.find(".//" + qn("a:clrScheme"))
        self.slots = {}
        for slot in ("dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
                     "accent5", "accent6", "hlink", "folHlink"):
            node = None if scheme is None else scheme.find(qn("a:" + slot))
            value = None
            if node is not None and len(node):
                choice = node[0]
                value = choice.get("lastClr") if choice.tag == qn("a:sysClr") else choice.get("val")
            if not value or not _HEX.match(value):
                value = "000000" if slot in ("dk1", "dk2") else "FFFFFF"
            self.slots[slot] = triple(value)
        clr_map = master.element.find(qn("p:clrMap"))
        self.map = {key: (clr_map.get(key) if clr_map is not None and clr_map.get(key) else default)
                    for key, default in _MAP_DEFAULTS.items()}
        fonts = theme.find(".//" + qn("a:fontScheme"))
        self.fonts = {}
        for key, tag in (("heading", "a:majorFont"), ("body", "a:minorFont")):
            latin = None if fonts is None else fonts.find(qn(tag) + "/" + qn("a:latin"))
            face = latin.get("typeface") if latin is not None else None
            self.fonts[key] = face or "Calibri"
        self.title_color = _title_color(master)

    def color(self, name):
        """The RGB of a theme colour name ("accent 1", "text 1")."""
        key = name.lower()
        if key in _MAPPED:
            return self.slots[self.map[_MAPPED[key]]]
        return self.slots[_THEME_SLOTS[key]]

    @property
    def dark(self):
        return luminance(self.color("background 1")) < luminance(self.color("text 1"))


def _title_color(master):
    """The master's title colour as (base, step) when it is solid, else None."""
    from pptx.oxml.ns import qn
    fill = master.element.find("/".join(qn(t) for t in (
        "p:txStyles", "p:titleStyle", "a:lvl1pPr", "a:defRPr", "a:solidFill")))
    if fill is None or not len(fill):
        return None
    choice = fill[0]
    if choice.tag == qn("a:srgbClr") and _HEX.match(choice.get("val", "")):
        return "#" + choice.get("val").upper(), IDENTITY
    if choice.tag == qn("a:schemeClr") and choice.get("val") in SCHEME_NAMES:
        mod = choice.find(qn("a:lumMod"))
        off = choice.find(qn("a:lumOff"))
        step = (int(mod.get("val")) / 100000.0 if mod is not None else 1.0,
                int(off.get("val")) / 100000.0 if off is not None else 0.0, 1.0)
        return SCHEME_NAMES[choice.get("val")], step
    return None


_themes = {}


def _master():
    if corvella.slide is not None:
        return corvella.slide.slide_layout.slide_master
    if corvella.prs is not None:
        return corvella.prs.slide_masters[0]
    raise RuntimeError(corvella.NO_SLIDE)


def theme():
    """The theme of the call's slide's master (the deck's first master without a slide)."""
    master = _master()
    # Keyed by the part itself: another deck's part may reuse a freed one's id.
    cached = _themes.get(id(master.part))
    if cached is None or cached[0] is not master.part:
        cached = _themes[id(master.part)] = (master.part, Theme(master))
    return cached[1]


def theme_names():
    """The theme colour names a colour may name: the job's, else the fourteen."""
    names = [n for n in (corvella._colors or {}) if n in _MAPPED or n in _THEME_SLOTS]
    return names or list(_FOURTEEN)


# ---------------------------------------------------------------------------------------------
# A background picture under the slide


_backdrops = {}

# The picture is read at this many cells; a text's ground is the colour of the cell under its
# area that this share of them read worse against.
_GRID = (64, 36)
_WORST_SHARE = 0.05


def backdrop():
    """The colour of a picture laid over most of the slide by its layout or master (a picture
    shape or the background in effect) that text over the content area has to read on, or
    None."""
    ground = ground_roles()
    return ground[0] if ground is not None and ground[3] else None


def _backdrop_cells(layout):
    """The picture's cells (_GRID, row by row, RGB), or None when no picture lies under the
    slide."""
    cached = _backdrops.get(id(layout.part))
    if cached is None or cached[0] is not layout.part:
        cached = _backdrops[id(layout.part)] = (layout.part, _picture_backdrop(layout))
    return cached[1]


def _picture_backdrop(layout):
    from pptx.oxml.ns import qn
    area = float(corvella.prs.slide_width) * float(corvella.prs.slide_height)
    try:
        for owner in (layout, layout.slide_master):
            for pic in owner.shapes:
                if pic.element.tag != qn("p:pic") or pic.is_placeholder:
                    continue
                if pic.width is None or float(pic.width) * float(pic.height) < 0.8 * area:
                    continue
                return _decode_backdrop(pic.image.blob)
        # The background in effect: the layout's own, else its master's.
        for owner in (layout, layout.slide_master):
            background = owner.element.find("/".join(qn(t) for t in ("p:cSld", "p:bg")))
            if background is None:
                continue
            blip = background.find("/".join(qn(t) for t in ("p:bgPr", "a:blipFill", "a:blip")))
            embed = None if blip is None else blip.get(qn("r:embed"))
            return _decode_backdrop(owner.part.related_part(embed).blob) if embed else None
    except Exception:
        return None
    return None


def _decode_backdrop(blob):
    import io
    from PIL import Image
    with Image.open(io.BytesIO(blob)) as picture:
        return list(picture.convert("RGB").resize(_GRID).getdata())


def _picture_under(slide):
    """The colours under the layout's content area: the picture's cells there, else those of
    the shape of a gradient the layout or its master lays under most of it; None when neither
    lies there."""
    from design import boxes
    return _colors_under(slide, boxes.layout_area(slide))


def _colors_under(slide, area):
    """The colours of the picture or the gradient the layout lays under a box, as
    _picture_under reads them."""
    cells = _backdrop_cells(slide.slide_layout)
    if not cells:
        return _gradient_under(slide.slide_layout, area)
    width = float(corvella.prs.slide_width) / 12700.0
    height = float(corvella.prs.slide_height) / 12700.0
    columns, rows = _GRID

    def span(low, high, whole, count):
        first = min(count - 1, max(0, int(low / whole * count)))
        return range(first, max(first + 1, min(count, math.ceil(high / whole * count))))
    under = [cells[row * columns + column]
             for row in span(area.top, area.bottom, height, rows)
             for column in span(area.left, area.right, width, columns)]
    return under or cells


# A gradient is read at this many colours between each two of its stops.
_GRADIENT_STEPS = 8

# What is drawn under a text's box is read at points about this far apart (points), at least
# and at most this many across and down it.
_SAMPLE_PITCH = 8.0
_SAMPLES = (8, 4)
_MOST_SAMPLES = (16, 8)
# The colours a point may show are kept to this many: the darkest and lightest of them.
_MOST_AT_A_POINT = 24
# A picture drawn by the layout or its master is read at cells about this size (points).
_PICTURE_CELL = 3.0


def _drawn_under(slide, area, element=None):
    """The colours drawn under a box, read at points across it: at each point the background
    (its colour, or the picture laid under the slide), then, bottom to top, every shape there of
    the layout and its master (groups walked) and, with an element, every shape of the slide
    drawn before it: a fill of one colour or a gradient (each of its colours) blended at its
    opacity, a picture at its pixel there. A shape that fills its frame (a rectangle, rounded or
    not, a picture) hides what is under it; one of another outline (a triangle of a pattern, an
    arc) may or may not be over the point, so both are taken. None when the slide has no layout
    to read."""
    layout = getattr(slide, "slide_layout", None)
    if layout is None or area.width <= 0 or area.height <= 0:
        return None
    from design import boxes
    layers = [layer for layer in _layout_layers(layout) if boxes._overlap(layer[0], area) > 0]
    if element is not None:
        layers += [layer for layer in _layers_before(element) if boxes._overlap(layer[0], area) > 0]
    cells = _backdrop_cells(layout)
    ground = _background_color(layout) or theme().color("background 1")
    width = float(corvella.prs.slide_width) / 12700.0
    height = float(corvella.prs.slide_height) / 12700.0
    columns, rows = _GRID
    across = int(min(_MOST_SAMPLES[0], max(_SAMPLES[0], math.ceil(area.width / _SAMPLE_PITCH))))
    down = int(min(_MOST_SAMPLES[1], max(_SAMPLES[1], math.ceil(area.height / _SAMPLE_PITCH))))
    under = []
    for j in range(down):
        for i in range(across):
            x = area.left + area.width * (i + 0.5) / across
            y = area.top + area.height * (j + 0.5) / down
            if cells:
                column = min(columns - 1, max(0, int(x / width * columns)))
                row = min(rows - 1, max(0, int(y / height * rows)))
                shown = [cells[row * columns + column]]
            else:
                shown = [ground]
            for frame, kind, data, opacity, outline in layers:
                if not (frame.left <= x <= frame.right and frame.top <= y <= frame.bottom):
                    continue
                # An outline not read (None) may or may not be over the point.
                if callable(outline) and not outline(x, y):
                    continue
                full = outline is not None
                if kind == "picture":
                    pixel = _picture_pixel(data, frame, x, y)
                    if pixel is None:
                        continue
                    colors, opacity = [pixel[:3]], opacity * pixel[3] / 255.0
                else:
                    colors = data
                over = [_blend(color, below, opacity) for color in colors for below in shown]
                shown = _extremes(over if full else shown + over)
            under += shown
    return under or None


def _blend(top, below, opacity):
    return tuple(int(round(t * opacity + b * (1 - opacity))) for t, b in zip(top, below))


def _extremes(colors):
    """The colours, each once; past _MOST_AT_A_POINT only the darkest and the lightest."""
    unique = sorted(set(colors), key=luminance)
    if len(unique) <= _MOST_AT_A_POINT:
        return unique
    half = _MOST_AT_A_POINT // 2
    return unique[:half] + unique[-half:]


_layers = {}


def _layout_layers(layout):
    """What the layout and its master draw, bottom to top, as _drawn_under reads it: (frame,
    "colors" or "picture", the colours or the picture's cells, opacity, whether it fills its
    frame)."""
    cached = _layers.get(id(layout.part))
    if cached is None or cached[0] is not layout.part:
        from design import boxes
        found = []
        for shape, owner in reversed(boxes.layout_shapes(layout)):
            found += _element_layers(shape.element, owner.part, (0.0, 0.0, 1.0, 1.0))
        cached = _layers[id(layout.part)] = (layout.part, found)
    return cached[1]


def _layers_before(element):
    """What the slide draws before the element (its siblings before it, and theirs up the
    groups it is in), bottom to top, as _layout_layers gives it."""
    import corvella as helper
    from pptx.oxml.ns import qn
    part = helper.slide.part if helper.slide is not None else None
    found = []
    node = element
    while node is not None and node.tag != qn("p:spTree"):
        found = [layer for sibling in reversed(list(node.itersiblings(preceding=True)))
                 for layer in _element_layers(sibling, part, _group_transform(node.getparent()))] + found
        node = node.getparent()
    return found


def _group_transform(group):
    """(dx, dy, sx, sy) from a group's child space to the slide's, in points; the identity for
    the shape tree and for groups of no child space."""
    from pptx.oxml.ns import qn
    transform = (0.0, 0.0, 1.0, 1.0)
    chain = []
    node = group
    while node is not None and node.tag == qn("p:grpSp"):
        chain.append(node)
        node = node.getparent()
    for grp in reversed(chain):
        transform = _then_group(transform, grp)
    return transform


def _then_group(transform, grp):
    from pptx.oxml.ns import qn
    xfrm = grp.find("/".join(qn(t) for t in ("p:grpSpPr", "a:xfrm")))
    parts = None if xfrm is None else [xfrm.find(qn("a:" + t)) for t in ("off", "ext", "chOff", "chExt")]
    if parts is None or any(part is None for part in parts):
        return transform
    off, ext, ch_off, ch_ext = parts
    kx = int(ext.get("cx", "0")) / float(max(1, int(ch_ext.get("cx", "1"))))
    ky = int(ext.get("cy", "0")) / float(max(1, int(ch_ext.get("cy", "1"))))
    gx = (int(off.get("x", "0")) - int(ch_off.get("x", "0")) * kx) / 12700.0
    gy = (int(off.get("y", "0")) - int(ch_off.get("y", "0")) * ky) / 12700.0
    dx, dy, sx, sy = transform
    return (dx + sx * gx, dy + sy * gy, sx * kx, sy * ky)


def _element_layers(element, part, transform):
    """The layers one shape element draws (a group's, its shapes'), bottom to top."""
    from pptx.oxml.ns import qn
    from design import boxes
    if element.tag == qn("p:grpSp"):
        inner = _then_group(transform, element)
        return [layer for child in element for layer in _element_layers(child, part, inner)]
    if element.tag not in (qn("p:sp"), qn("p:pic")):
        return []
    if element.find(".//" + qn("p:ph")) is not None:
        return []
    props = element.find(qn("p:spPr"))
    xfrm = None if props is None else props.find(qn("a:xfrm"))
    off = None if xfrm is None else xfrm.find(qn("a:off"))
    ext = None if xfrm is None else xfrm.find(qn("a:ext"))
    if off is None or ext is None:
        return []
    dx, dy, sx, sy = transform
    frame = boxes.Box(dx + sx * int(off.get("x", "0")) / 12700.0, dy + sy * int(off.get("y", "0")) / 12700.0,
                      sx * int(ext.get("cx", "0")) / 12700.0, sy * int(ext.get("cy", "0")) / 12700.0)
    if frame.width <= 0 or frame.height <= 0:
        return []
    blip = element.find(".//" + qn("a:blip"))
    if element.tag == qn("p:pic") or (props.find(qn("a:blipFill")) is not None and blip is not None):
        embed = None if blip is None else blip.get(qn("r:embed"))
        picture = _picture_cells(part, embed, frame) if embed and part is not None else None
        return [(frame, "picture", picture, 1.0, True)] if picture else []
    fill = _layer_fill(element)
    if fill is None:
        return []
    colors, opacity = fill
    return [(frame, "colors", colors, opacity, _outline(element, frame))]


def _outline(element, frame):
    """How a shape's outline lies in its frame: True when it fills it (a rectangle, rounded or
    not), a test of a point (x, y) for an oval and for a drawn outline of straight lines, None
    for any other (the point may or may not be in it)."""
    from pptx.oxml.ns import qn
    if _fills_frame(element):
        return True
    props = element.find(qn("p:spPr"))
    geometry = None if props is None else props.find(qn("a:prstGeom"))
    if geometry is not None and geometry.get("prst") == "ellipse":
        cx, cy = frame.left + frame.width / 2.0, frame.top + frame.height / 2.0
        return lambda x, y: ((x - cx) / (frame.width / 2.0)) ** 2 + ((y - cy) / (frame.height / 2.0)) ** 2 <= 1.0
    custom = None if props is None else props.find(qn("a:custGeom"))
    if custom is None:
        return None
    polygons = []
    for path in custom.iter(qn("a:path")):
        w = float(path.get("w", "0") or 0) or frame.width * 12700.0
        h = float(path.get("h", "0") or 0) or frame.height * 12700.0
        points = []
        for step in path:
            if step.tag not in (qn("a:moveTo"), qn("a:lnTo"), qn("a:close")):
                return None
            if step.tag == qn("a:moveTo") and points:
                polygons.append(points)
                points = []
            for pt in step.findall(qn("a:pt")):
                points.append((frame.left + float(pt.get("x", "0")) / w * frame.width,
                               frame.top + float(pt.get("y", "0")) / h * frame.height))
        if points:
            polygons.append(points)
    polygons = [polygon for polygon in polygons if len(polygon) >= 3]
    if not polygons:
        return None
    return lambda x, y: sum(_inside(polygon, x, y) for polygon in polygons) % 2 == 1


def _inside(polygon, x, y):
    """Whether the point is inside the polygon (even-odd)."""
    inside = False
    for (x1, y1), (x2, y2) in zip(polygon, polygon[1:] + polygon[:1]):
        if (y1 > y) != (y2 > y) and x < x1 + (y - y1) * (x2 - x1) / (y2 - y1):
            inside = not inside
    return inside


def _layer_fill(element):
    """(colours, opacity) of a shape's fill as drawn: one colour (its own fill's or its
    style's) or a gradient's; None for no fill, a picture, a pattern or a fill from its group
    (and for anything but a shape, a solid fill of its own aside)."""
    from pptx.oxml.ns import qn
    from design import boxes
    props = element.find(qn("p:spPr"))
    if props is not None and props.find(qn("a:noFill")) is not None:
        return None
    solid = boxes.solid_fill(element)
    if solid is not None:
        color = _fill_color(solid)
        return ([color], _opacity(solid)) if color is not None else None
    if element.tag != qn("p:sp"):
        return None
    gradient = None if props is None else props.find(qn("a:gradFill"))
    if gradient is not None:
        colors = _gradient_colors(gradient)
        return (colors, 1.0) if colors else None
    if props is not None and any(props.find(qn(t)) is not None for t in ("a:blipFill", "a:pattFill",
                                                                          "a:grpFill")):
        return None
    style = element.find(qn("p:style"))
    ref = None if style is None else style.find(qn("a:fillRef"))
    if ref is not None and ref.get("idx", "0") != "0" and len(ref):
        color = _fill_color(ref)
        return ([color], 1.0) if color is not None else None
    return None


_pictures = {}


def _picture_cells(part, embed, frame):
    """A picture part's pixels at about _PICTURE_CELL points a cell over its frame, as
    (columns, rows, RGBA pixels), or None when it can't be read."""
    try:
        image_part = part.related_part(embed)
    except Exception:
        return None
    columns = int(min(160, max(1, round(frame.width / _PICTURE_CELL))))
    rows = int(min(160, max(1, round(frame.height / _PICTURE_CELL))))
    key = (id(image_part), columns, rows)
    cached = _pictures.get(key)
    if cached is None or cached[0] is not image_part:
        import io
        try:
            from PIL import Image
            with Image.open(io.BytesIO(image_part.blob)) as picture:
                pixels = list(picture.convert("RGBA").resize((columns, rows), Image.BOX).getdata())
            cells = (columns, rows, pixels)
        except Exception:
            cells = None
        cached = _pictures[key] = (image_part, cells)
    return cached[1]


def _picture_pixel(cells, frame, x, y):
    columns, rows, pixels = cells
    column = min(columns - 1, max(0, int((x - frame.left) / frame.width * columns)))
    row = min(rows - 1, max(0, int((y - frame.top) / frame.height * rows)))
    return pixels[row * columns + column]


def _fills_frame(element):
    """Whether the shape's outline fills its frame (a rectangle, rounded or not)."""
    from pptx.oxml.ns import qn
    props = element.find(qn("p:spPr"))
    geometry = None if props is None else props.find(qn("a:prstGeom"))
    return geometry is not None and geometry.get("prst") in ("rect", "roundRect")


def _shape_colors(element):
    """The colours an opaque shape of the layout shows: its solid fill's (or its style's), or
    its gradient's stops and the colours between; None for a shape that lets through what is
    under it (no fill, one all but see-through, a picture's frame)."""
    from pptx.oxml.ns import qn
    if element.tag != qn("p:sp"):
        return None
    fill = _layer_fill(element)
    return fill[0] if fill is not None and fill[1] >= 0.5 else None


def _background_color(layout):
    """The colour of the background in effect (the layout's own, else its master's) when it is
    of one colour, else Background 1 where no background is given; None for a picture or a
    gradient."""
    from pptx.oxml.ns import qn
    for owner in (layout, layout.slide_master):
        background = owner.element.find("/".join(qn(t) for t in ("p:cSld", "p:bg")))
        if background is None:
            continue
        props = background.find(qn("p:bgPr"))
        if props is not None:
            fill = props.find(qn("a:solidFill"))
            return _fill_color(fill) if fill is not None and len(fill) else None
        ref = background.find(qn("p:bgRef"))
        if ref is not None and len(ref):
            return _fill_color(ref)
        return None
    return theme().color("background 1")


def _gradient_under(layout, area):
    """The colours of the gradient of the topmost layout or master shape under most of the area
    (each stop and the colours between), or None when that shape is of one colour or there is
    none. A shape without a fill, or one all but see-through (a haze of rays), lets through
    what is under it."""
    from pptx.oxml.ns import qn
    from design import boxes
    for shape, _ in boxes.layout_shapes(layout):
        if shape.width is None or shape.height is None:
            continue
        if boxes._overlap(boxes.Box.of(shape), area) < 0.5 * boxes._area(area):
            continue
        props = shape.element.find(qn("p:spPr"))
        gradient = None if props is None else props.find(qn("a:gradFill"))
        solid = boxes.solid_fill(shape.element)
        if solid is not None and _opacity(solid) >= 0.5:
            return None
        if gradient is None:
            continue
        return _gradient_colors(gradient)
    return None


def _gradient_colors(gradient):
    """The colours of an a:gradFill: each stop whose colour is read, in the order of their
    positions, and _GRADIENT_STEPS colours between each two; None when no stop's colour is."""
    from pptx.oxml.ns import qn
    stops = []
    for stop in gradient.iter(qn("a:gs")):
        color = _fill_color(stop) if len(stop) else None
        if color is not None:
            stops.append((int(stop.get("pos", "0")), color))
    stops.sort()
    if not stops:
        return None
    colors = [stops[0][1]]
    for (_, first), (_, second) in zip(stops, stops[1:]):
        colors += [tuple(int(round(a + (b - a) * k / _GRADIENT_STEPS)) for a, b in zip(first, second))
                   for k in range(1, _GRADIENT_STEPS + 1)]
    return colors


def _opacity(fill):
    """The opacity (0 to 1) of an a:solidFill's colour."""
    from pptx.oxml.ns import qn
    alpha = fill[0].find(qn("a:alpha"))
    return 1.0 if alpha is None else int(alpha.get("val", "100000")) / 100000.0


def _worst(cells, text, share=_WORST_SHARE):
    """The cell text reads worst on but for the worst-reading share (_WORST_SHARE) left out."""
    ordered = sorted(cells, key=lambda cell: contrast_of(text, cell))
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def _thin_margin(size, bold=False):
    """How much more than its ratio text of that size asks of its colour, for its thin strokes:
    1 for large text and from _THIN_BELOW points up."""
    if size is None or is_large(size, bold):
        return 1.0
    return 1.0 + _THIN_STEP * max(0.0, _THIN_BELOW - float(size))


# ---------------------------------------------------------------------------------------------
# What the layout lays under its content area


_grounds = {}


def _fill_color(fill):
    """The RGB of an a:solidFill's colour (a hex or a theme colour with its lightness), or None."""
    base_step = _fill_base(fill)
    return None if base_step is None else apply_step(base_rgb(base_step[0]), base_step[1])


def _fill_base(fill):
    """(base, step) of an a:solidFill's colour, or None when it is of another kind."""
    from pptx.oxml.ns import qn
    choice = fill[0]
    if choice.tag == qn("a:srgbClr") and _HEX.match(choice.get("val", "")):
        return "#" + choice.get("val").upper(), IDENTITY
    if choice.tag == qn("a:schemeClr") and choice.get("val") in SCHEME_NAMES:
        mod = choice.find(qn("a:lumMod"))
        off = choice.find(qn("a:lumOff"))
        return SCHEME_NAMES[choice.get("val")], (
            int(mod.get("val")) / 100000.0 if mod is not None else 1.0,
            int(off.get("val")) / 100000.0 if off is not None else 0.0, 1.0)
    return None


def _layout_ground(slide):
    """The RGB of the colour the layout or its master lays under most of the layout's content
    area (a shape of one colour, else their own background's colour), or None."""
    from pptx.oxml.ns import qn
    from design import boxes
    layout = slide.slide_layout
    area = boxes.layout_area(slide)
    for shape, _ in boxes.layout_shapes(layout):
        fill = boxes.solid_fill(shape.element)
        if fill is None or shape.width is None or shape.height is None:
            continue
        if boxes._overlap(boxes.Box.of(shape), area) >= 0.5 * boxes._area(area):
            return _fill_color(fill)
    for owner in (layout, layout.slide_master):
        background = owner.element.find("/".join(qn(t) for t in ("p:cSld", "p:bg", "p:bgPr")))
        if background is not None:
            fill = background.find(qn("a:solidFill"))
            return _fill_color(fill) if fill is not None and len(fill) else None
    return None


def _layout_text(slide):
    """(base, step) of the colour of the layout's own title text: its title placeholder's, its
    master's, the master's title style; or None."""
    from pptx.oxml.ns import qn
    layout = slide.slide_layout
    for owner in (layout, layout.slide_master):
        for shape in owner.placeholders:
            if shape.placeholder_format.element.get("type") not in ("title", "ctrTitle"):
                continue
            body = shape.element.find(qn("p:txBody"))
            for tag in ("a:rPr", "a:defRPr", "a:endParaRPr"):
                for props in ([] if body is None else body.iter(qn(tag))):
                    fill = props.find(qn("a:solidFill"))
                    if fill is not None and len(fill) and _fill_base(fill) is not None:
                        return _fill_base(fill)
    return theme().title_color


def _ground_roles(slide):
    """(ground RGB, text base and step, background base, over a picture) when a picture lies
    under the slide or the colour the layout lays under its content area is one Text 1 doesn't
    read on: the text roles take the layout's own text colour (its titles') when that reads on
    it, else whichever of Text 1 and Background 1 reads better, and the background roles the
    other. None when Text 1 reads there."""
    the_theme = theme()
    under = _picture_under(slide)
    if under is not None:
        # Over a picture the text takes whichever of Text 1 and Background 1 reads better on the
        # colours under the content area, and the ground is where it reads worst.
        text_rgb, background_rgb = the_theme.color("text 1"), the_theme.color("background 1")
        on_text, on_background = _worst(under, text_rgb), _worst(under, background_rgb)
        if contrast_of(text_rgb, on_text) >= contrast_of(background_rgb, on_background):
            return on_text, ("text 1", IDENTITY), "background 1", True
        return on_background, ("background 1", IDENTITY), "text 1", True
    ground = _layout_ground(slide)
    if ground is None:
        return None
    text_rgb = the_theme.color("text 1")
    if contrast_of(text_rgb, ground) >= TEXT_CONTRAST:
        return None
    background_rgb = the_theme.color("background 1")
    if contrast_of(background_rgb, ground) <= contrast_of(text_rgb, ground):
        return None
    own = _layout_text(slide)
    if own is not None and contrast_of(apply_step(base_rgb(own[0]), own[1]), ground) >= TEXT_CONTRAST:
        text = own
    else:
        text = ("background 1", IDENTITY)
    return ground, text, "text 1", False


def ground_roles():
    """What the call's slide's layout lays under its content area, as _ground_roles gives it."""
    if corvella.slide is None or corvella.prs is None:
        return None
    layout = corvella.slide.slide_layout
    cached = _grounds.get(id(layout.part))
    if cached is None or cached[0] is not layout.part:
        cached = _grounds[id(layout.part)] = (layout.part, _ground_roles(corvella.slide))
    return cached[1]


def is_dark():
    """Whether what the call's slide's content stands on is darker than its text."""
    ground = ground_roles()
    if ground is None:
        return theme().dark
    return luminance(ground[0]) < luminance(apply_step(base_rgb(ground[1][0]), ground[1][1]))


def ground_rgb():
    """The RGB of what the call's slide's content stands on: the layout's ground or Background 1."""
    ground = ground_roles()
    return ground[0] if ground is not None else theme().color("background 1")


def _on_ground(base, step):
    """A role's (base, step) on the layout's ground: Text 1 becomes the text colour it takes and
    Background 1 the other of the pair."""
    ground = ground_roles()
    if ground is None or base.startswith("#"):
        return base, step
    if base == "text 1":
        return ground[1][0], then(ground[1][1], step)
    if base == "background 1":
        return ground[2], step
    return base, step


# ---------------------------------------------------------------------------------------------
# Resolving names


def resolve(name):
    """(base, step, opacity) of a colour name: base "#RRGGBB" or a theme colour name in lower
    case, step as above, opacity 0 to 1."""
    text = str(name)
    parts = [p.strip() for p in text.split(",")]
    head = parts[0].lower()
    hex_match = _HEX.match(head)
    if hex_match:
        base, step = "#" + hex_match.group(1).upper(), IDENTITY
    elif head in theme_names():
        base, step = head, IDENTITY
    else:
        found = role(head)
        if found is None:
            raise ValueError(_UNKNOWN % text)
        base, step = found
    opacity = 1.0
    for part in parts[1:]:
        lowered = part.lower()
        shade = _SHADE.match(lowered)
        transparent = _TRANSPARENT.match(lowered)
        saturation = _SATURATION.match(lowered)
        if shade:
            share = min(100.0, float(shade.group(2))) / 100.0
            step = then(step, brightness_step(share if shade.group(1) == "lighter" else -share))
        elif transparent:
            share = min(100.0, float(transparent.group(1) or transparent.group(2))) / 100.0
            opacity = 1.0 - share
        elif saturation:
            step = then(step, (1.0, 0.0, min(400.0, float(saturation.group(1))) / 100.0))
        else:
            raise ValueError(_UNKNOWN_MODIFIER % (part, text))
    return base, step, opacity


def base_rgb(base):
    """The RGB triple of a resolved base: "#RRGGBB" or a theme colour name."""
    return triple(base) if base.startswith("#") else theme().color(base)


def rgb_of(name):
    """The RGB triple of a colour name, transparency ignored."""
    base, step, _ = resolve(name)
    return apply_step(base_rgb(base), step)


def role(name, _seen=()):
    """(base, step) of a role, or None when the name is no role."""
    key = name.lower()
    if key in _seen:
        return None
    seen = _seen + (key,)
    if key in _SET and _SET[key][1] is not None:
        return _SET[key][0].lower(), _SET[key][1]
    if key in ("primary", "secondary", "tertiary"):
        base = ROLES[key][0].lower()
        if key in _SET:
            return base, IDENTITY
        return readable(key, base, brightness_step(ROLES[key][1]))[:2]
    if key in ROLES:
        entry = ROLES[key]
        if len(entry) == 3:
            return _move(key, entry)
        return _on_ground(entry[0].lower(), brightness_step(entry[1]))
    if key.startswith("on-"):
        return _on_ground("background 1" if text_on(key[3:]) == "background" else "text 1", IDENTITY)
    if key in _STATUS:
        return _status(key)
    for suffix in ("-tint", "-soft", "-strong"):
        if key.endswith(suffix):
            head = key[:-len(suffix)]
            if head in theme_names():
                found = head, IDENTITY
            else:
                found = role(head, seen)
            if found is None:
                return None
            b, factor = _VARIANTS[is_dark()][suffix[1:]]
            return found[0], then(found[1], brightness_step(b, factor))
    return None


def _neutral_factor(base_triple):
    _, _, s = hls(base_triple)
    return 1.0 if s <= NEUTRAL_SATURATION or s == 0 else NEUTRAL_SATURATION / s


def _move_step(direction, share, dark, factor):
    # Towards the background is lighter on a light slide and darker on a dark one.
    lighter = (direction == "bg") != dark
    return brightness_step(share if lighter else -share, factor)


def _move(key, entry):
    base, direction, share = entry
    base, first = _on_ground(base.lower(), IDENTITY)
    dark = is_dark()
    base_triple = apply_step(base_rgb(base), first)
    factor = _neutral_factor(base_triple)
    step = _move_step(direction, share, dark, factor)
    picture = backdrop() if key in _OVER_PICTURE else None
    if picture is not None:
        # Over a photo the neutral roles move towards the text until they read on it.
        towards_text = -0.05 if direction == "bg" else 0.05
        for _ in range(20):
            if contrast_of(apply_step(base_triple, step), picture) >= \
                    _OVER_PICTURE[key] * _PICTURE_MARGIN:
                break
            share = _clamp(share + towards_text)
            step = _move_step(direction, share, dark, factor)
    return base, then(first, step)


def readable(key, base, step, threshold=FIGURE_CONTRAST, use_title=True):
    """(base, step, how) of a colour that reads on what the content stands on (Background 1 or
    the layout's ground): as it is ("as is"), the master's title colour for primary ("title"), or
    the nearest tone that reads ("tone")."""
    the_theme = theme()
    background = ground_rgb()
    if backdrop() is not None:
        threshold *= _PICTURE_MARGIN
    base_triple = base_rgb(base)
    if contrast_of(apply_step(base_triple, step), background) >= threshold:
        return base, step, "as is"
    if use_title and key == "primary" and the_theme.title_color is not None:
        title_base, title_step = the_theme.title_color
        title = apply_step(base_rgb(title_base), title_step)
        _, lightness, saturation = hls(title)
        if saturation > 0.3 and 0.12 <= lightness <= 0.88 and \
                contrast_of(title, background) >= threshold:
            return title_base, title_step, "title"
    sign = 1.0 if is_dark() else -1.0
    tried = step
    for i in range(1, 20):
        tried = then(step, brightness_step(sign * 0.05 * i))
        if contrast_of(apply_step(base_triple, tried), background) >= threshold:
            break
    return base, tried, "tone"


def _status(key):
    hue, fixed = _STATUS[key]
    the_theme = theme()
    best = None
    for i in range(1, 7):
        name = "accent %d" % i
        h, lightness, saturation = hls(the_theme.color(name))
        gap = min(abs(h - hue), 360 - abs(h - hue))
        if saturation > 0.35 and 0.25 <= lightness <= 0.85 and gap < 22:
            if best is None or gap < best[0]:
                best = (gap, name)
    base = best[1] if best else fixed
    # Status colours are small text's (a change line): they aim a little above 4.5:1, as the
    # strokes of small text come out lighter than their colour.
    return readable(key, base, IDENTITY, threshold=TEXT_CONTRAST * _FLAT_MARGIN, use_title=False)[:2]


# ---------------------------------------------------------------------------------------------
# The public helpers


class OnColor(str):
    """text_on's answer, which remembers the fill it was chosen for (restyle chooses again)."""

    fill = None


def contrast(a, b):
    """The WCAG contrast ratio of two colours (as color takes them), 1 to 21."""
    return contrast_of(rgb_of(a), rgb_of(b))


def is_large(size, bold=False):
    """Whether text of that size (points) is large: 18 pt, or 14 pt bold."""
    return size >= 18 or (bold and size >= 14)


def legible(name, size, bold=False, fill=None, tone=False):
    """The colour name for text of that size: as given when it reads on the fill (or, without
    one, on what the content stands on) at 4.5:1, 3:1 for large text; else the text colour that
    reads there, or with tone the colour itself darkened (or lightened) until it reads ("primary,
    darker 20%"). A role toned to read at 3:1 (primary) holds a large date, not a small one."""
    need = FIGURE_CONTRAST if is_large(size, bold) else TEXT_CONTRAST
    if fill is None:
        against, instead = ground_rgb(), "text"
        if backdrop() is not None:
            need *= _PICTURE_MARGIN
    else:
        against, instead = rgb_of(fill), text_on(fill)
    if contrast_of(rgb_of(name), against) >= need:
        return name
    return _toned_to_read(name, against, need) if tone else instead


def backing(runs, box, element=None):
    """The fill ("background" or "text", with the transparency it can keep) of a panel a text at
    the box needs under it on the call's slide, or None when it needs none: when a run's colour
    doesn't read at the ratio legible asks on the worst of the colours drawn under the box
    (_drawn_under: the background, the layout's and master's shapes and pictures and, given the
    text's element, the slide's shapes drawn before it): every one where they are flat, but for
    the worst-reading twentieth over a picture or a gradient. The box is where the text's lines
    lie (shapes._ink_box). runs are (colour name, size, bold) of the text's paragraphs. Of the two, the panel takes the colour the text's runs read best on,
    as little of it as lets them read on every colour under the box."""
    if corvella.slide is None or corvella.prs is None or not runs:
        return None
    # A picture or gradient is read with a margin; colours drawn flat are read as they are.
    over_picture = bool(_colors_under(corvella.slide, box))
    margin = _PICTURE_MARGIN if over_picture else 1.0
    under = _drawn_under(corvella.slide, box, element)
    if not under:
        return None
    texts = [(rgb_of(name), (FIGURE_CONTRAST if is_large(size, bold) else TEXT_CONTRAST) *
              margin) for name, size, bold in runs]
    # Colours drawn flat are exact: a text reads on every one of them, however few of the
    # points of its box show it (the first words of a line over the tip of a master's shape).
    share = _WORST_SHARE if over_picture else 0.0

    def reads(ground):
        return all(contrast_of(text, ground) >= need for text, need in texts)
    if reads(_worst_for(under, texts, share)):
        return None
    # The panel itself is laid with a small margin over flat colours too: the strokes of small
    # text come out a little lighter than their colour.
    if not over_picture:
        texts = [(text, need * _FLAT_MARGIN) for text, need in texts]
    panel_role = max(("background", "text"),
                     key=lambda role: min(contrast_of(text, rgb_of(role)) / need for text, need in texts))
    panel = rgb_of(panel_role)
    # Runs of colours no one panel reads under (a light title over a dark line) take none: a
    # panel would hide one to show the other.
    worst_now = min(contrast_of(text, _worst_for(under, texts, share)) / need for text, need in texts)
    if min(contrast_of(text, panel) / need for text, need in texts) <= worst_now:
        return None
    # The least share of the panel over the worst cell; the whole panel when no less will do.
    for percent in range(10, 101, 5):
        share = percent / 100.0
        if all(reads(tuple(p * share + c * (1 - share) for p, c in zip(panel, cell)))
               for cell in under):
            break
    return panel_role if percent == 100 else "%s, %d%% transparent" % (panel_role, 100 - percent)


def toned_runs(runs, box, element=None):
    """The colour names a text's runs (as backing takes them) read in on what is drawn under
    the box, each darkened where it is darker than the colour it reads worst on (lightened
    where lighter) by the least step of 5 % that reads on every colour there; None when every
    run reads as it is or when one can't be toned to read (a panel must go under it). A run
    under 12 pt aims at the more _thin_margin asks where a tone of it reaches that, else at its
    ratio: the margin darkens a grey, it lays no panel over a tile white text reads on."""
    if corvella.slide is None or corvella.prs is None or not runs:
        return None
    over_picture = bool(_colors_under(corvella.slide, box))
    under = _drawn_under(corvella.slide, box, element)
    if not under:
        return None
    margin = _PICTURE_MARGIN if over_picture else 1.0
    share = _WORST_SHARE if over_picture else 0.0
    names, changed = [], False
    for name, size, bold in runs:
        need = (FIGURE_CONTRAST if is_large(size, bold) else TEXT_CONTRAST) * margin
        thin = need * _thin_margin(size, bold)
        color = rgb_of(name)
        worst = _worst(under, color, share)
        if contrast_of(color, worst) >= thin:
            names.append(name)
            continue
        direction = "lighter" if luminance(color) > luminance(worst) else "darker"
        toned = _tone_to(name, direction, thin, under, over_picture)
        if toned is None and contrast_of(color, worst) >= need:
            names.append(name)
            continue
        if toned is None:
            toned = _tone_to(name, direction, need, under, over_picture)
        if toned is None:
            return None
        names.append(toned)
        changed = True
    return names if changed else None


def _tone_to(name, direction, need, under, over_picture):
    """The colour darkened (or lightened) by the least step of 5 % that reads at the ratio on
    every colour under the text, a little above it over flat colours (small strokes come out
    lighter); None when no step does."""
    aim = need if over_picture else need * _FLAT_MARGIN
    for percent in range(5, 101, 5):
        toned = "%s, %s %d%%" % (name, direction, percent)
        if all(contrast_of(rgb_of(toned), cell) >= aim for cell in under):
            return toned
    return None


def _worst_for(cells, texts, share=_WORST_SHARE):
    """Of the cells, the one the text colours read worst on but for the worst-reading share
    left out."""
    ordered = sorted(cells, key=lambda cell: min(contrast_of(t, cell) / need for t, need in texts))
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


def rgb(name):
    """The colour as "#RRGGBB" (upper case) in this deck's theme, transparency ignored."""
    return hex_of(rgb_of(name))


def text_on(fill, size=None, bold=False):
    """The colour for text on that fill: "background" when it reads there at 4.5:1 (3:1 for
    text of a size that is large, see is_large), else "text" when that does; when neither does,
    the one that reads better lightened or darkened until it reaches the ratio ("text, darker
    40%"), else the other so toned. Without a size the text is taken as small. set_paragraphs chooses again at each
    paragraph's size."""
    fill_triple = rgb_of(fill)
    need = FIGURE_CONTRAST if size is not None and is_large(size, bold) else TEXT_CONTRAST
    ratios = {role: contrast_of(rgb_of(role), fill_triple) for role in ("background", "text")}
    if ratios["background"] >= need:
        answer = "background"
    elif ratios["text"] >= need:
        answer = "text"
    else:
        # The better of the two toned, else the other (white can't be lightened).
        tried = [_toned_to_read(role, fill_triple, need) for role in sorted(ratios, key=ratios.get, reverse=True)]
        answer = next((name for name in tried if contrast_of(rgb_of(name), fill_triple) >= need), tried[0])
    chosen = OnColor(answer)
    chosen.fill = str(fill)
    return chosen


def _toned_to_read(role_name, ground, need):
    """The role, lighter where it is lighter than the ground and darker where it is darker, by
    the least step of 5 % that reads on the ground at the ratio (the whole way, white or black,
    where none less does)."""
    lighter = luminance(rgb_of(role_name)) >= luminance(ground)
    for percent in range(5, 101, 5):
        name = "%s, %s %d%%" % (role_name, "lighter" if lighter else "darker", percent)
        if contrast_of(rgb_of(name), ground) >= need:
            return name
    return name


def ramp(n, role="primary", lightest=0.6):
    """n colours from pale to the full role: ramp(4) begins "primary, lighter 60%, 45%
    saturation" and ends "primary"."""
    shade = "darker" if is_dark() else "lighter"
    colors = []
    for i in range(n):
        b = 0.0 if n == 1 else lightest * (1 - i / float(n - 1))
        if b == 0:
            colors.append(role)
        else:
            colors.append("%s, %s %d%%, %d%% saturation"
                          % (role, shade, round(100 * b), round(100 * max(0.45, 1 - 1.4 * b))))
    return colors


def label(base, step):
    """A colour as color writes it: "Accent 1, darker 45%"."""
    head = base if base.startswith("#") else " ".join(w.capitalize() for w in base.split())
    mod, off, _ = step
    if off > 0.0005:
        return "%s, lighter %d%%" % (head, round(off * 100))
    if mod < 0.9995:
        return "%s, darker %d%%" % (head, round((1 - mod) * 100))
    return head


def _slot_label(base):
    return " ".join(w.capitalize() for w in base.split())


def color_choices():
    """Sentences on what primary, secondary and tertiary are on the call's slide when the
    theme's slot didn't read on the background."""
    sentences = []
    dark = is_dark()
    for key in ("primary", "secondary", "tertiary"):
        if key in _SET:
            continue
        slot = ROLES[key][0].lower()
        base, step, how = readable(key, slot, brightness_step(ROLES[key][1]))
        if how == "as is":
            continue
        sentences.append("%s is %s (%s): %s (%s) is too %s to read on the background" % (
            key, label(base, step), "the titles' color" if how == "title" else "a tone of it that reads",
            _slot_label(slot), hex_of(theme().color(slot)), "dark" if dark else "light"))
    return sentences


def reset_roles():
    """The role table as the template gives it, before a style file is read."""
    ROLES.clear()
    ROLES.update(_DEFAULT_ROLES)
    _SET.clear()


def set_role(name, theme_color, step):
    """Points a role at a theme colour, with a step or (None) its own move; the style file's."""
    entry = ROLES[name]
    ROLES[name] = (theme_color,) + tuple(entry[1:])
    _SET[name] = (theme_color, step)


def is_theme_color(name):
    """Whether the name is one of the theme colour names."""
    return name.lower() in theme_names()


def spec_of(value):
    """How a colour was asked for, as restyle records it: "on:" + the fill for text_on's."""
    if isinstance(value, OnColor) and value.fill is not None:
        return "on:" + value.fill
    return value
