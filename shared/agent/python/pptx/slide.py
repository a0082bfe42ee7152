"""Slides, slide layouts and slide masters."""

from pptx._missing import Covered, module_getattr
from pptx.dml.fill import FillFormat
from pptx.opc.constants import CONTENT_TYPE as CT, RELATIONSHIP_TYPE as RT
from pptx.oxml import parse_xml
from pptx.oxml.ns import nsdecls, qn
from pptx.shapes.shapetree import LayoutShapes, MasterShapes, SlideShapes, _ph

__getattr__ = module_getattr("pptx.slide")

_NOT_CLONED = ("dt", "ftr", "sldNum")


class _BaseSlide(Covered):
    def __init__(self, part):
        self._part = part
        part._inheritance_base = self._inheritance_base

    def _inheritance_base(self):
        return None

    @property
    def part(self):
        return self._part

    @property
    def element(self):
        return self._part.element

    def _c_sld(self):
        return self.element.find(qn("p:cSld"))

    @property
    def name(self):
        return self._c_sld().get("name", "")

    @name.setter
    def name(self, value):
        self._c_sld().set("name", value)

    @property
    def background(self):
        return _Background(self._c_sld())

    def __eq__(self, other):
        return isinstance(other, _BaseSlide) and self._part is other._part

    def __hash__(self):
        return hash(id(self._part))


class _Background(Covered):
    def __init__(self, c_sld):
        self._c_sld = c_sld

    def _find_bg_pr(self):
        bg = self._c_sld.find(qn("p:bg"))
        return None if bg is None else bg.find(qn("p:bgPr"))

    def _make_bg_pr(self):
        bg = self._c_sld.find(qn("p:bg"))
        if bg is None:
            bg = parse_xml('<p:bg %s/>' % nsdecls("p"))
            self._c_sld.insert(0, bg)
        bg_pr = bg.find(qn("p:bgPr"))
        if bg_pr is None:
            for child in list(bg):
                bg.remove(child)
            bg_pr = parse_xml('<p:bgPr %s><a:noFill/><a:effectLst/></p:bgPr>' % nsdecls("p", "a"))
            bg.append(bg_pr)
        return bg_pr

    @property
    def fill(self):
        return FillFormat(self._find_bg_pr, self._make_bg_pr)


class Slide(_BaseSlide):
    @property
    def shapes(self):
        return SlideShapes(self._c_sld().find(qn("p:spTree")), self)

    @property
    def placeholders(self):
        return self.shapes.placeholders

    @property
    def slide_layout(self):
        return SlideLayout(self._part.part_related_by(RT.SLIDE_LAYOUT))

    def _inheritance_base(self):
        return self.slide_layout

    @property
    def slide_id(self):
        for sld_id in self._part.package._presentation_part.element.iter(qn("p:sldId")):
            rel = self._part.package._presentation_part.rels.get(sld_id.get(qn("r:id")))
            if rel is not None and rel.target_part is self._part:
                return int(sld_id.get("id"))
        return None

    @property
    def has_notes_slide(self):
        return any(r.reltype == RT.NOTES_SLIDE for r in self._part.rels)

    @property
    def notes_slide(self):
        for rel in self._part.rels:
            if rel.reltype == RT.NOTES_SLIDE:
                return NotesSlide(rel.target_part)
        raise NotImplementedError("adding notes slides isn't available in Corvella's pptx "
                                  "package; slide.has_notes_slide tells whether one exists")

    @property
    def follow_master_background(self):
        return self._c_sld().find(qn("p:bg")) is None


class NotesSlide(_BaseSlide):
    @property
    def shapes(self):
        return SlideShapes(self._c_sld().find(qn("p:spTree")), self)

    @property
    def notes_text_frame(self):
        for shape in self.shapes:
            ph = _ph(shape.element)
            if ph is not None and ph.get("type") == "body":
                return shape.text_frame
        return None


class SlideLayout(_BaseSlide):
    @property
    def shapes(self):
        return LayoutShapes(self._c_sld().find(qn("p:spTree")), self)

    @property
    def placeholders(self):
        return self.shapes.placeholders

    @property
    def slide_master(self):
        return SlideMaster(self._part.part_related_by(RT.SLIDE_MASTER))

    def _inheritance_base(self):
        return self.slide_master

    def iter_cloneable_placeholders(self):
        for shape in self.shapes:
            ph = _ph(shape.element)
            if ph is not None and ph.get("type", "obj") not in _NOT_CLONED:
                yield shape

    @property
    def used_by_slides(self):
        presentation = self._part.package._presentation
        return tuple(s for s in presentation.slides if s.slide_layout == self)


class SlideMaster(_BaseSlide):
    def __init__(self, part):
        super().__init__(part)
        part._is_master = True

    @property
    def shapes(self):
        return MasterShapes(self._c_sld().find(qn("p:spTree")), self)

    @property
    def placeholders(self):
        return self.shapes.placeholders

    @property
    def slide_layouts(self):
        return SlideLayouts(self._part)


class _PartList(Covered):
    """Parts listed by relationship id in one element of an owner part (p:sldIdLst and the like)."""

    _list_tag = None
    _item = None

    def __init__(self, owner_part):
        self._owner = owner_part

    def _parts(self):
        lst = self._owner.element.find(qn(self._list_tag))
        parts = []
        for entry in ([] if lst is None else lst):
            rel = self._owner.rels.get(entry.get(qn("r:id")))
            if rel is not None and rel.target_part is not None:
                parts.append(rel.target_part)
        return parts

    def __len__(self):
        return len(self._parts())

    def __iter__(self):
        return (type(self)._item(p) for p in self._parts())

    def __getitem__(self, idx):
        return type(self)._item(self._parts()[idx])


class SlideLayouts(_PartList):
    _list_tag = "p:sldLayoutIdLst"
    _item = SlideLayout

    def get_by_name(self, name, default=None):
        for layout in self:
            if layout.name == name:
                return layout
        return default

    def index(self, slide_layout):
        return [p for p in self._parts()].index(slide_layout.part)


class SlideMasters(_PartList):
    _list_tag = "p:sldMasterIdLst"
    _item = SlideMaster


class Slides(_PartList):
    _list_tag = "p:sldIdLst"
    _item = Slide

    def __init__(self, presentation_part):
        super().__init__(presentation_part)
        self._prs_part = presentation_part

    def _sld_id_lst(self, create=False):
        prs = self._prs_part.element
        lst = prs.find(qn("p:sldIdLst"))
        if lst is None and create:
            lst = parse_xml('<p:sldIdLst %s/>' % nsdecls("p"))
            master_lst = prs.find(qn("p:sldMasterIdLst"))
            anchors = [prs.find(qn(t)) for t in ("p:handoutMasterIdLst", "p:notesMasterIdLst")]
            anchors = [a for a in anchors if a is not None]
            (anchors[-1] if anchors else master_lst).addnext(lst)
        return lst

    def index(self, slide):
        return self._parts().index(slide.part)

    def get(self, slide_id, default=None):
        for slide in self:
            if slide.slide_id == slide_id:
                return slide
        return default

    def add_slide(self, slide_layout):
        package = self._prs_part.package
        partname = package.next_partname("/ppt/slides/slide%d.xml")
        element = parse_xml(
            '<p:sld %s><p:cSld><p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/>'
            '<p:nvPr/></p:nvGrpSpPr><p:grpSpPr/></p:spTree></p:cSld><p:clrMapOvr>'
            '<a:masterClrMapping/></p:clrMapOvr></p:sld>' % nsdecls("a", "p", "r"))
        part = package.add_part(partname, CT.PML_SLIDE, element=element)
        part.relate_to(slide_layout.part, RT.SLIDE_LAYOUT)
        slide = Slide(part)
        slide.shapes.clone_layout_placeholders(slide_layout)
        rId = self._prs_part.relate_to(part, RT.SLIDE)
        lst = self._sld_id_lst(create=True)
        ids = [int(e.get("id")) for e in lst if e.get("id", "").isdigit()]
        next_id = max(ids + [255]) + 1
        entry = parse_xml('<p:sldId %s id="%d" r:id="%s"/>' % (nsdecls("p", "r"), next_id, rId))
        lst.append(entry)
        return slide


