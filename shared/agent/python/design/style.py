"""The deck's look: corner radius, shadow, and "light" or "filled" panels.

The look in force comes from the workspace's style file, "style.py", written from the template
at a chat's first slide and changed by the agent to restyle every slide after. It is read as
settings and never run:

    radius = 6  # corner radius of rectangles and panels, in points: 0 square, 4-8 subtle, 12 round
    shadow = "sm"
    look = "filled"
    roles = {"primary": "Accent 2"}

`set_style` changes the look for the rest of one call.
"""

import ast
import os
import textwrap

import corvella
from design import colors

__all__ = ["STYLE", "set_style", "STYLE_FILE", "load_style", "filled", "describe_style"]

STYLE_FILE = "style.py"
STAMP_FILE = ".styles-stamp"
LOOKS = ("light", "filled")
# (blur, distance straight down, opacity): softer than a screen's, since a projector shows a
# hard shadow as a smudge.
SHADOWS = {"sm": (4.0, 1.5, 0.14), "md": (10.0, 3.0, 0.16), "lg": (20.0, 6.0, 0.18)}
_DEFAULT = {"radius": 0.0, "look": "light", "shadow": "none"}
STYLE = dict(_DEFAULT)
_SETTINGS = ("radius", "shadow", "look", "roles")
_COMMENTS = {
    "radius": "corner radius of rectangles and panels, in points: 0 square, 4-8 subtle, 12 round",
    "shadow": 'under panels and tiles: "none", "sm", "md" or "lg"',
    "look": '"light" (hairlines and white space) or "filled" (a panel behind every item)',
    "roles": 'a role to another theme color, as {"primary": "Accent 2"} or '
             '{"primary": "Accent 1, darker 25%"}',
}
_KEEP = object()

# Set when a drawing asked for the look (filled()), so that a component's call records the look
# it was drawn in; the component decorator resets it for each outermost call.
_look_asked = False


def _quoted(value):
    return repr(value)


def set_style(radius=None, look=None, shadow=_KEEP):
    """Sets the look for the rest of this call: radius in points, look "light" or "filled",
    shadow "none", "sm", "md" or "lg" (False or 0 for none)."""
    if radius is not None:
        if isinstance(radius, bool) or not isinstance(radius, (int, float)):
            raise ValueError("radius is a number of points, not %s" % _quoted(radius))
        STYLE["radius"] = max(0.0, float(radius))
    if look is not None:
        if look not in LOOKS:
            raise ValueError('unknown look %s: use "light" or "filled"' % _quoted(look))
        STYLE["look"] = look
    if shadow is not _KEEP:
        if shadow is None or shadow is False or shadow == 0:
            level = "none"
        else:
            level = str(shadow).lower()
            if level not in SHADOWS and level != "none":
                raise ValueError('unknown shadow %s: use "none", "sm", "md" or "lg"' % _quoted(shadow))
        STYLE["shadow"] = level


def filled():
    """Whether components draw a panel behind every item (the look "filled")."""
    global _look_asked
    _look_asked = True
    return STYLE["look"] == "filled"


def describe_style():
    """The look in force with the four main roles as swatches: {"radius", "shadow", "look",
    "roles": {"primary": {"name": "Accent 1", "rgb": "#4472C4"}, ...}}."""
    roles = {}
    for key in ("primary", "secondary", "tertiary", "text"):
        base, step, _ = colors.resolve(key)
        roles[key] = {"name": colors.label(base, step),
                      "rgb": colors.hex_of(colors.apply_step(colors.base_rgb(base), step))}
    return {"radius": STYLE["radius"], "shadow": STYLE["shadow"], "look": STYLE["look"],
            "roles": roles}


# ---------------------------------------------------------------------------------------------
# Shadows


def shadow_element(level):
    """The effect list of a shadow level: straight down, in Text 1 (Background 1, darker 75%
    on a dark slide), or None for "none"."""
    from pptx.oxml import parse_xml
    from pptx.oxml.ns import nsdecls
    if level not in SHADOWS:
        return None
    blur, distance, opacity = SHADOWS[level]
    dark = corvella.prs is not None and colors.is_dark()
    color = ('<a:schemeClr val="bg1"><a:lumMod val="25000"/><a:alpha val="%d"/></a:schemeClr>'
             if dark else '<a:schemeClr val="tx1"><a:alpha val="%d"/></a:schemeClr>')
    return parse_xml(
        '<a:effectLst %s><a:outerShdw blurRad="%d" dist="%d" dir="5400000" algn="t" '
        'rotWithShape="0">%s</a:outerShdw></a:effectLst>'
        % (nsdecls("a"), round(blur * 12700), round(distance * 12700),
           color % round(opacity * 100000)))


def apply_shadow(shape, level):
    """Replaces the shape's effects by the shadow of that level (none for "none")."""
    from pptx.oxml import order
    from pptx.oxml.ns import qn
    sppr = shape.element.find(qn("p:spPr"))
    order.remove_all(sppr, "a:effectLst", "a:effectDag")
    effects = shadow_element(level)
    if effects is not None:
        order.insert_child(sppr, effects)


# ---------------------------------------------------------------------------------------------
# The style file


def _number(value):
    value = float(value)
    return str(int(value)) if value == int(value) else repr(value)


def _drawn_here(element, slide_part):
    """Whether a slide's shape is one this library drew (a look tag of its own, or inside a
    component's group with its call tag): the deck's look is the template's and the user's, and
    the library's own drawings would steer it to themselves."""
    from design import tags
    if tags.read_tag(element, slide_part, tags.LOOK_TAG) is not None:
        return True
    from pptx.oxml.ns import qn
    parent = element.getparent()
    while parent is not None and parent.tag == qn("p:grpSp"):
        if tags.read_tag(parent, slide_part, tags.CALL_TAG) is not None:
            return True
        # Without its tags (a round trip through another program drops them), a component's
        # drawing is known by the names it gave: its group's and its parts' ("Step 2: arrow").
        if tags.name_of(parent) in tags.COMPONENT_GROUPS and ": " in tags.name_of(element):
            return True
        parent = parent.getparent()
    return False


def _unfilled_text_box(element, sppr):
    """A text box without a fill or an outline: text, not a shape with corners."""
    from pptx.oxml.ns import qn
    box = element.find(qn("p:nvSpPr") + "/" + qn("p:cNvSpPr"))
    if box is None or box.get("txBox") not in ("1", "true"):
        return False
    if sppr is None:
        return True
    filled = any(sppr.find(qn("a:" + fill)) is not None
                 for fill in ("solidFill", "gradFill", "blipFill", "pattFill"))
    line = sppr.find(qn("a:ln"))
    lined = line is not None and line.find(qn("a:noFill")) is None and len(line) > 0
    return not filled and not lined


def _template_look(prs):
    """(radius, shadow, the docstring's first sentence) from the shapes the template draws: its
    masters' and layouts' and the user's own on the slides, not what this library drew there nor
    unfilled text boxes."""
    from pptx.oxml.ns import qn
    owners = []
    for master in prs.slide_masters:
        owners.append((master, None))
        owners.extend((layout, None) for layout in master.slide_layouts)
    owners.extend((slide, slide.part) for slide in prs.slides)
    count = rectangles = shadowed = 0
    radii = []
    leaf_tags = (qn("p:sp"), qn("p:cxnSp"), qn("p:pic"), qn("p:graphicFrame"))
    for owner, slide_part in owners:
        tree = owner.element.find(qn("p:cSld")).find(qn("p:spTree"))
        for element in tree.iter(*leaf_tags):
            nvpr = None
            for child in element:
                if child.tag.split("}")[-1].startswith("nv"):
                    nvpr = child.find(qn("p:nvPr"))
            if nvpr is not None and nvpr.find(qn("p:ph")) is not None:
                continue
            sppr = element.find(qn("p:spPr"))
            if _unfilled_text_box(element, sppr):
                continue
            if slide_part is not None and _drawn_here(element, slide_part):
                continue
            count += 1
            if sppr is None:
                continue
            if sppr.find(qn("a:effectLst") + "/" + qn("a:outerShdw")) is not None:
                shadowed += 1
            geometry = sppr.find(qn("a:prstGeom"))
            kind = None if geometry is None else geometry.get("prst")
            if kind not in ("rect", "roundRect"):
                continue
            rectangles += 1
            if kind != "roundRect":
                continue
            ext = sppr.find(qn("a:xfrm") + "/" + qn("a:ext"))
            if ext is None:
                continue
            adj = 16667
            for gd in geometry.iter(qn("a:gd")):
                if gd.get("name") in ("adj", "adj1"):
                    try:
                        adj = int(gd.get("fmla", "val 16667").split()[-1])
                    except ValueError:
                        pass
            shorter = min(int(ext.get("cx", "0")), int(ext.get("cy", "0"))) / 12700.0
            radii.append(adj / 100000.0 * shorter)
    rounded = len(radii) >= 2 and len(radii) >= rectangles / 2.0
    radius = 0.0
    if rounded:
        ordered = sorted(radii)
        middle = len(ordered) // 2
        median = ordered[middle] if len(ordered) % 2 else (ordered[middle - 1] + ordered[middle]) / 2
        radius = float(round(min(12.0, max(2.0, median))))
    shadow = "sm" if count and shadowed >= count / 3.0 else "none"
    if count == 0:
        said = "The template draws no shapes of its own: square corners, no shadows."
    else:
        corners = ("%d of its %d rectangles are rounded" % (len(radii), rectangles)
                   if radii else "its rectangles are square")
        said = "From the template's %d shapes: %s; %s with a shadow." % (
            count, corners, shadowed or "none")
    return radius, shadow, said


def _write_private(path, text):
    """Writes a file only its owner may read (the workspace holds the user's work)."""
    descriptor = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(descriptor, "w", encoding="utf-8") as f:
        f.write(text)


def _write_style_file(path, prs):
    radius, shadow, said = _template_look(prs)
    look = "light"
    user = corvella._styles or {}
    roles = dict(user.get("roles") or {})
    if user.get("radius") is not None:
        radius = float(user["radius"])
    if user.get("shadow"):
        shadow = user["shadow"]
    if user.get("look"):
        look = user["look"]
    paragraphs = [said]
    chosen = [k for k in ("radius", "shadow", "look") if user.get(k) is not None] + list(roles)
    if chosen:
        paragraphs.append("The user's Colors & Styles set %s: keep them unless the user asks "
                          "otherwise." % ", ".join(chosen))
    paragraphs.append("The colors and fonts are always the template's theme: the roles pick "
                      "theme colors, so every slide follows the template.")
    if corvella.slide is not None:
        sentences = [s for s in colors.color_choices() if s.split(" ", 1)[0] not in roles]
        if sentences:
            paragraphs.append("On a slide like the first one, " + "; ".join(sentences) + ".")
    text = "\n\n".join(textwrap.fill(p, 99, break_long_words=False) for p in paragraphs)
    lines = ['"""' + text + '\n"""',
             "radius = %s  # %s" % (_number(radius), _COMMENTS["radius"]),
             "shadow = \"%s\"  # %s" % (shadow, _COMMENTS["shadow"]),
             "look = \"%s\"  # %s" % (look, _COMMENTS["look"]),
             "roles = %r  # %s" % (roles, _COMMENTS["roles"])]
    _write_private(path, "\n".join(lines) + "\n")


def _read_settings(text):
    try:
        tree = ast.parse(text, STYLE_FILE)
    except SyntaxError as error:
        raise ValueError("style.py, line %s: %s" % (error.lineno, error.msg))
    settings = {}
    for i, statement in enumerate(tree.body):
        if i == 0 and isinstance(statement, ast.Expr) and isinstance(statement.value, ast.Constant) \
                and isinstance(statement.value.value, str):
            continue
        line = statement.lineno
        if not (isinstance(statement, ast.Assign) and len(statement.targets) == 1
                and isinstance(statement.targets[0], ast.Name)):
            raise ValueError("style.py, line %d: only settings, as name = value (radius, shadow, "
                             "look, roles)" % line)
        name = statement.targets[0].id
        if name not in _SETTINGS:
            raise ValueError("style.py, line %d: no setting %r; the settings are radius, shadow, "
                             "look, roles" % (line, name))
        try:
            settings[name] = ast.literal_eval(statement.value)
        except ValueError:
            raise ValueError("style.py, line %d: %s is a plain value (a number, a string or a dict)"
                             % (line, name))
    return settings


def _apply_roles(roles):
    if not isinstance(roles, dict):
        raise ValueError('style.py: roles is a dict of a role and a theme color, {"primary": "Accent 2"}')
    for key, value in roles.items():
        if key not in colors.ROLES:
            raise ValueError("style.py: no role %s; the roles are %s"
                             % (_quoted(key), ", ".join(colors.ROLES)))
        not_theme = ("style.py: %s is a theme color ('Accent 2', 'Text 1', 'Accent 1, darker "
                     "25%%'...), not %s: the colors stay the template's" % (key, _quoted(value)))
        if not isinstance(value, str):
            raise ValueError(not_theme)
        head = value.split(",")[0].strip()
        if not colors.is_theme_color(head):
            raise ValueError(not_theme)
        try:
            base, step, _ = colors.resolve(value)
        except ValueError:
            raise ValueError(not_theme)
        shaded = "," in value
        colors.set_role(key, " ".join(w.capitalize() for w in head.split()), step if shaded else None)


def reset():
    """The look before any style file: square, light, no shadow, the template's roles."""
    STYLE.clear()
    STYLE.update(_DEFAULT)
    colors.reset_roles()


def load_style(workspace, prs=None):
    """Reads (and first writes, from the template and the user's Colors & Styles) the
    workspace's style file."""
    reset()
    if not workspace:
        return
    path = os.path.join(workspace, STYLE_FILE)
    stamp_path = os.path.join(workspace, STAMP_FILE)
    stamp = corvella._styles_stamp
    if prs is not None and stamp and os.path.exists(path):
        try:
            with open(stamp_path, encoding="utf-8") as f:
                written_from = f.read().strip()
        except OSError:
            written_from = None
        if written_from != stamp:
            # The user's Colors & Styles changed since the file was written.
            os.remove(path)
    if not os.path.exists(path):
        if prs is None:
            return
        _write_style_file(path, prs)
        if stamp:
            _write_private(stamp_path, stamp + "\n")
    with open(path, encoding="utf-8") as f:
        settings = _read_settings(f.read())
    try:
        set_style(radius=settings.get("radius"), look=settings.get("look"),
                  shadow=settings.get("shadow", _KEEP))
    except ValueError as error:
        raise ValueError("style.py: " + str(error))
    if "roles" in settings:
        _apply_roles(settings["roles"])
