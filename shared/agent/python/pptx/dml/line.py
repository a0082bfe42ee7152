"""Outlines of shapes and connectors."""

from pptx._missing import Covered, module_getattr
from pptx.dml.fill import FillFormat, solid_color
from pptx.enum.dml import MSO_LINE_DASH_STYLE
from pptx.oxml import order
from pptx.oxml.ns import qn
from pptx.util import Emu

__getattr__ = module_getattr("pptx.dml.line")


class LineFormat(Covered):
    def __init__(self, find_sppr, make_sppr):
        self._find_sppr = find_sppr
        self._make_sppr = make_sppr

    def _ln(self):
        sppr = self._find_sppr()
        return None if sppr is None else sppr.find(qn("a:ln"))

    def _make_ln(self):
        return order.get_or_add(self._make_sppr(), "a:ln")

    @property
    def fill(self):
        return FillFormat(self._ln, self._make_ln)

    @property
    def color(self):
        return solid_color(self.fill)

    @property
    def width(self):
        ln = self._ln()
        return Emu(int(ln.get("w"))) if ln is not None and ln.get("w") else Emu(0)

    @width.setter
    def width(self, emu):
        ln = self._make_ln()
        if emu is None:
            ln.attrib.pop("w", None)
        else:
            ln.set("w", str(int(emu)))

    @property
    def dash_style(self):
        ln = self._ln()
        dash = None if ln is None else ln.find(qn("a:prstDash"))
        return None if dash is None else MSO_LINE_DASH_STYLE.from_xml(dash.get("val"))

    @dash_style.setter
    def dash_style(self, value):
        ln = self._make_ln()
        order.remove_all(ln, "a:prstDash", "a:custDash")
        if value is not None:
            order.get_or_add(ln, "a:prstDash", val=MSO_LINE_DASH_STYLE(value).xml_value)
