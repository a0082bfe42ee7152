"""Building a custom-geometry shape from line segments."""

from pptx._missing import Covered, module_getattr
from pptx.oxml import parse_xml
from pptx.oxml.ns import nsdecls
from pptx.shapes.shapetree import _style

__getattr__ = module_getattr("pptx.shapes.freeform")


class FreeformBuilder(Covered):
    def __init__(self, shapes, start_x, start_y, x_scale, y_scale):
        self._shapes = shapes
        self._x_scale = float(x_scale)
        self._y_scale = float(y_scale)
        # Each contour: [(x, y), ...] and whether it is closed.
        self._contours = [[[(start_x, start_y)], False]]

    def add_line_segments(self, vertices, close=True):
        contour = self._contours[-1]
        contour[0].extend((x, y) for x, y in vertices)
        contour[1] = bool(close)
        return self

    def move_to(self, x, y):
        self._contours.append([[(x, y)], False])
        return self

    def _points(self):
        return [p for contour, _ in self._contours for p in contour]

    @property
    def shape_offset_x(self):
        return min(x for x, _ in self._points())

    @property
    def shape_offset_y(self):
        return min(y for _, y in self._points())

    def convert_to_shape(self, origin_x=0, origin_y=0):
        points = self._points()
        min_x = min(x for x, _ in points)
        min_y = min(y for _, y in points)
        dx = max(x for x, _ in points) - min_x
        dy = max(y for _, y in points) - min_y
        left = int(round(origin_x + min_x * self._x_scale))
        top = int(round(origin_y + min_y * self._y_scale))
        width = int(round(dx * self._x_scale))
        height = int(round(dy * self._y_scale))
        path_parts = []
        for contour, closed in self._contours:
            if len(contour) < 2:
                continue
            x, y = contour[0]
            path_parts.append('<a:moveTo><a:pt x="%d" y="%d"/></a:moveTo>'
                              % (round(x - min_x), round(y - min_y)))
            for x, y in contour[1:]:
                path_parts.append('<a:lnTo><a:pt x="%d" y="%d"/></a:lnTo>'
                                  % (round(x - min_x), round(y - min_y)))
            if closed:
                path_parts.append("<a:close/>")
        shapes = self._shapes
        shape_id = shapes._next_shape_id
        sp = parse_xml(
            '<p:sp %s><p:nvSpPr><p:cNvPr id="%d" name="Freeform %d"/><p:cNvSpPr/><p:nvPr/>'
            '</p:nvSpPr><p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>'
            '<a:custGeom><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="l" t="t" r="r" b="b"/>'
            '<a:pathLst><a:path w="%d" h="%d">%s</a:path></a:pathLst></a:custGeom></p:spPr></p:sp>'
            % (nsdecls("p", "a"), shape_id, shape_id - 1, left, top, width, height,
               max(1, round(dx)), max(1, round(dy)), "".join(path_parts)))
        sp.append(_style(3, 2, "lt1"))
        sp.append(parse_xml('<p:txBody %s><a:bodyPr rtlCol="0" anchor="ctr"/><a:lstStyle/>'
                            '<a:p><a:pPr algn="ctr"/></a:p></p:txBody>' % nsdecls("p", "a")))
        return shapes._insert(sp)
