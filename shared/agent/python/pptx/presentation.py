"""The presentation: its slides, layouts, masters and slide size."""

from pptx._missing import Covered, module_getattr
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml import parse_xml
from pptx.oxml.ns import nsdecls, qn
from pptx.slide import SlideLayouts, SlideMasters, Slides
from pptx.util import Emu

__getattr__ = module_getattr("pptx.presentation")


class Presentation(Covered):
    def __init__(self, package):
        self._package = package
        self._part = package.part_related_by(RT.OFFICE_DOCUMENT)
        package._presentation_part = self._part
        package._presentation = self

    @property
    def part(self):
        return self._part

    @property
    def element(self):
        return self._part.element

    @property
    def slides(self):
        return Slides(self._part)

    @property
    def slide_masters(self):
        return SlideMasters(self._part)

    @property
    def slide_master(self):
        return self.slide_masters[0]

    @property
    def slide_layouts(self):
        return self.slide_master.slide_layouts

    def _sld_sz(self, create=False):
        node = self.element.find(qn("p:sldSz"))
        if node is None and create:
            node = parse_xml('<p:sldSz %s cx="9144000" cy="6858000"/>' % nsdecls("p"))
            anchor = self.element.find(qn("p:sldIdLst"))
            if anchor is None:
                anchor = self.element.find(qn("p:sldMasterIdLst"))
            anchor.addnext(node)
        return node

    @property
    def slide_width(self):
        node = self._sld_sz()
        return None if node is None else Emu(int(node.get("cx")))

    @slide_width.setter
    def slide_width(self, value):
        self._sld_sz(create=True).set("cx", str(int(value)))

    @property
    def slide_height(self):
        node = self._sld_sz()
        return None if node is None else Emu(int(node.get("cy")))

    @slide_height.setter
    def slide_height(self, value):
        self._sld_sz(create=True).set("cy", str(int(value)))

    @property
    def core_properties(self):
        raise NotImplementedError("core_properties isn't available in Corvella's pptx package")

    @property
    def notes_master(self):
        raise NotImplementedError("notes_master isn't available in Corvella's pptx package")

    def save(self, file):
        self._package.save(file)
