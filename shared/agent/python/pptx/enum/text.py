"""Text enumerations."""

from pptx._missing import module_getattr
from pptx.enum.base import XmlEnum

__getattr__ = module_getattr("pptx.enum.text")


class PP_PARAGRAPH_ALIGNMENT(XmlEnum):
    CENTER = (2, "ctr")
    DISTRIBUTE = (5, "dist")
    JUSTIFY = (4, "just")
    JUSTIFY_LOW = (7, "justLow")
    LEFT = (1, "l")
    RIGHT = (3, "r")
    THAI_DISTRIBUTE = (6, "thaiDist")


PP_ALIGN = PP_PARAGRAPH_ALIGNMENT


class MSO_VERTICAL_ANCHOR(XmlEnum):
    TOP = (1, "t")
    MIDDLE = (3, "ctr")
    BOTTOM = (4, "b")


MSO_ANCHOR = MSO_VERTICAL_ANCHOR


class MSO_AUTO_SIZE(XmlEnum):
    NONE = (0,)
    SHAPE_TO_FIT_TEXT = (1,)
    TEXT_TO_FIT_SHAPE = (2,)


class MSO_TEXT_UNDERLINE_TYPE(XmlEnum):
    NONE = (0, "none")
    SINGLE_LINE = (1, "sng")
    DOUBLE_LINE = (2, "dbl")
    WAVY_LINE = (3, "wavy")
    DOTTED_LINE = (4, "dotted")
    DASH_LINE = (5, "dash")


MSO_UNDERLINE = MSO_TEXT_UNDERLINE_TYPE
