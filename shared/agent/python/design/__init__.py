"""Design helpers: colours by role from the deck's theme, text measured with the theme fonts,
boxes in points, and shapes with none of the theme's shape style.

    from design import content_box, add_box, text_size
    left, right = content_box().columns(2, gap=24)
    size = text_size(["Faster", "Cheaper"], left.width, 40)
    add_box(left.top_part(40)[0], "Faster", fill="primary", text_color="on-primary", size=size)

Lengths are points, angles degrees clockwise from 12 o'clock. The marks (add_harvey,
add_rating...) come from the package `marks` on first use.
"""

import importlib
import importlib.util

import corvella
from corvella import color
from design import colors, text, style, boxes, items, shapes, icons, svg
from design.colors import ROLES, contrast, rgb, ramp, text_on
from design.text import (LINE_HEIGHT, theme_fonts, measure, wrap, fits, text_size, text_height,
                         text_fit, paragraphs_size, item_texts)
from design.style import STYLE, set_style, filled, load_style, describe_style
from design.boxes import Box, content_box
from design.items import read_items, check_index, check_count, check_kind
from design.shapes import (add_box, add_text, add_line, add_polygon, add_arc, add_curve,
                           add_path, group, set_paragraphs)
from design.icons import add_icon
from design.svg import add_svg

__all__ = (
    "Box", "content_box", "add_box", "add_text", "add_line", "add_polygon", "group",
    "set_paragraphs", "color", "rgb", "ramp", "contrast", "text_on", "theme_fonts", "measure",
    "wrap", "fits", "text_size", "text_height", "text_fit", "paragraphs_size", "item_texts",
    "ROLES", "LINE_HEIGHT", "STYLE", "set_style", "filled", "read_items", "check_index",
    "check_count", "component", "add_icon", "add_svg", "add_arc", "add_curve", "add_path",
    "check_kind", "add_rating", "add_check", "add_harvey", "add_divider", "add_pin", "add_ring",
    "add_bar", "add_gauge", "add_dots", "add_score", "add_traffic_light", "add_thermometer",
    "add_callout", "add_bracket", "add_badge", "add_device", "device_screen", "restyle",
    "redraw",
)

# The marks live in their own package, which imports this one: fetched on first use.
_MARKS = ("RATINGS", "CHECKS", "add_rating", "add_check", "add_harvey", "add_divider", "add_pin",
          "add_ring", "add_bar", "add_gauge", "add_dots", "add_score", "add_traffic_light",
          "add_thermometer", "add_callout", "add_bracket", "add_badge", "add_device",
          "device_screen")
# Restyle and redraw, defined by the modules that keep the look and call tags.
_CALLS = ("component", "restyle", "redraw")


def __getattr__(name):
    if name in _MARKS:
        value = getattr(importlib.import_module("marks"), name)
        globals()[name] = value
        return value
    if name in _CALLS:
        for module_name in ("design.calls", "design.tags"):
            try:
                module = importlib.import_module(module_name)
            except ModuleNotFoundError as error:
                if error.name != module_name:
                    raise
                continue
            if hasattr(module, name):
                value = getattr(module, name)
                globals()[name] = value
                return value
    raise AttributeError("module 'design' has no attribute %r" % (name,))


# The modules below the drawing ones (restyle and redraw) import this package first.
for _later in ("tags", "calls"):
    if importlib.util.find_spec("design." + _later) is not None:
        importlib.import_module("design." + _later)
del _later

# A call that draws nothing of design's never reads the style file, nor fails on a mistake in it.
if corvella._workspace:
    load_style(corvella._workspace, corvella.prs)
