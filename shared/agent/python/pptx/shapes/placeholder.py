"""Placeholders of a slide, layout or master, by their idx."""

from pptx._missing import Covered, module_getattr
from pptx.shapes.shapetree import Shape, shape_factory, _ph

__getattr__ = module_getattr("pptx.shapes.placeholder")

SlidePlaceholder = Shape
LayoutPlaceholder = Shape
MasterPlaceholder = Shape
PicturePlaceholder = Shape
TablePlaceholder = Shape
ChartPlaceholder = Shape


class Placeholders(Covered):
    def __init__(self, shapes):
        self._shapes = shapes

    def _elements(self):
        return [e for e in self._shapes._elements() if _ph(e) is not None]

    def __iter__(self):
        return (shape_factory(e, self._shapes) for e in self._elements())

    def __len__(self):
        return len(self._elements())

    def __getitem__(self, idx):
        for element in self._elements():
            if int(_ph(element).get("idx", "0")) == idx:
                return shape_factory(element, self._shapes)
        raise KeyError("no placeholder with idx %r on this slide" % (idx,))

    def get(self, idx=None, type=None, default=None):
        for element in self._elements():
            ph = _ph(element)
            if idx is not None and int(ph.get("idx", "0")) == idx:
                return shape_factory(element, self._shapes)
            if type is not None and ph.get("type", "obj") == getattr(type, "xml_value", type):
                return shape_factory(element, self._shapes)
        return default
