"""Fills of shapes, cells, lines and backgrounds."""

from pptx._missing import Covered, module_getattr
from pptx.dml.color import ColorFormat
from pptx.enum.dml import MSO_FILL
from pptx.oxml import order
from pptx.oxml.ns import qn

__getattr__ = module_getattr("pptx.dml.fill")

_KINDS = {
    "a:noFill": MSO_FILL.BACKGROUND,
    "a:solidFill": MSO_FILL.SOLID,
    "a:gradFill": MSO_FILL.GRADIENT,
    "a:blipFill": MSO_FILL.PICTURE,
    "a:pattFill": MSO_FILL.PATTERNED,
    "a:grpFill": MSO_FILL.GROUP,
}


class FillFormat(Covered):
    """The fill held by an element (a:spPr, a:ln, a:tcPr, p:bgPr), made on demand by get_parent."""

    def __init__(self, find_parent, make_parent):
        self._find_parent = find_parent
        self._make_parent = make_parent

    def _fill(self):
        parent = self._find_parent()
        if parent is None:
            return None
        for child in parent:
            for tag in order.FILLS:
                if child.tag == qn(tag):
                    return child
        return None

    @property
    def type(self):
        fill = self._fill()
        if fill is None:
            return None
        for tag, kind in _KINDS.items():
            if fill.tag == qn(tag):
                return kind
        return None

    def solid(self):
        fill = self._fill()
        if fill is None or fill.tag != qn("a:solidFill"):
            order.replace_fill(self._make_parent(), "a:solidFill")

    def background(self):
        order.replace_fill(self._make_parent(), "a:noFill")

    @property
    def fore_color(self):
        if self.type != MSO_FILL.SOLID:
            raise TypeError("fore_color needs a solid fill: call fill.solid() first")

        def find():
            fill = self._fill()
            return fill if fill is not None and fill.tag == qn("a:solidFill") else None
        return ColorFormat(find, find)

    def gradient(self):
        raise NotImplementedError("gradient fills aren't available in Corvella's pptx package; "
                                  "use fill.solid() with fore_color, or write a:gradFill "
                                  "through shape.element")

    def patterned(self):
        raise NotImplementedError("patterned fills aren't available in Corvella's pptx package; "
                                  "use fill.solid() with fore_color")


def solid_color(fill):
    """The fill's colour, making the fill solid first (what a line's and a font's .color give)."""
    if fill.type != MSO_FILL.SOLID:
        fill.solid()
    return fill.fore_color
