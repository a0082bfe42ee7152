"""Phosphor icons as freeforms in a role's colour.

    add_icon("rocket-launch", Box(72, 120, 48, 48), color="primary")

The outlines come with the call: the python tool sends those of every icon name written whole
in quotes in the code, so an icon's name built from parts isn't found.
"""

import corvella
from design import colors
from design.boxes import Box

__all__ = ["add_icon"]

STYLES = ("regular", "light", "bold", "fill", "duotone")
BACK_TRANSPARENCY = 80


def _outline(name, icon_style):
    icons = (corvella._outlines or {}).get("icons") or {}
    key = str(name).strip().lower()
    if key not in icons:
        raise ValueError("no icon %r here: write a Phosphor icon's name in quotes in your code, "
                         "whole, not built from parts" % (name,))
    styles = icons[key]
    if icon_style not in styles or icon_style not in STYLES:
        raise ValueError("unknown style %r: use regular, light, bold, fill or duotone" % (icon_style,))
    return key, styles[icon_style], float((corvella._outlines or {}).get("grid") or 256)


def _paint(shape, spec):
    from design.shapes import _record
    corvella.color(shape.fill, spec)
    shape.line.fill.background()
    _record(shape, "fill", spec)


def add_icon(icon, box, color="primary", style="regular"):
    """A Phosphor icon, the largest square that fits the box, centred; style "regular",
    "light", "bold", "fill" or "duotone". Gives the shape (a group for duotone)."""
    slide = corvella._need_slide()
    name, paths, grid = _outline(icon, style)
    box = Box.of(box)
    side = min(box.width, box.height)
    left = box.left + (box.width - side) / 2.0
    top = box.top + (box.height - side) / 2.0
    paths = [p for p in paths if p and p.strip()]
    drawn = []
    two_tone = style == "duotone" and len(paths) == 2
    for i, path in enumerate(paths):
        shape = corvella._outline_shape(slide, path, grid, left, top, side)
        if two_tone and i == 0:
            _paint(shape, "%s, %d%% transparent" % (colors.spec_of(color), BACK_TRANSPARENCY))
        else:
            _paint(shape, color)
        if two_tone:
            shape.name = "Icon: %s (%s)" % (name, "back" if i == 0 else "front")
        drawn.append(shape)
    if not drawn:
        raise ValueError("icon %r has no outline in style %r" % (name, style))
    result = drawn[0] if len(drawn) == 1 else slide.shapes.add_group_shape(drawn)
    result.name = "Icon: " + name
    from pptx.oxml.ns import qn
    result.element[0].find(qn("p:cNvPr")).set("descr", name.replace("-", " "))
    return result
