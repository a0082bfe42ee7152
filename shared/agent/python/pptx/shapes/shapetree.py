"""Shapes on a slide, layout or master, and the collections that hold them."""

import copy
import hashlib
import posixpath

from pptx._missing import Covered, module_getattr
from pptx.dml.fill import FillFormat
from pptx.dml.line import LineFormat
from pptx.enum.shapes import MSO_AUTO_SHAPE_TYPE, MSO_CONNECTOR, MSO_SHAPE_TYPE, PP_PLACEHOLDER
from pptx.opc.constants import RELATIONSHIP_TYPE as RT
from pptx.oxml import OxmlElement, parse_xml
from pptx.oxml import order
from pptx.oxml.ns import nsdecls, qn
from pptx.shapes.image import Image
from pptx.text.text import TextFrame
from pptx.util import Emu

__getattr__ = module_getattr("pptx.shapes.shapetree")

_SHAPE_TAGS = tuple(qn(t) for t in ("p:sp", "p:grpSp", "p:graphicFrame", "p:cxnSp", "p:pic",
                                    "p:contentPart"))
_TABLE_URI = "http://schemas.openxmlformats.org/drawingml/2006/table"
_CHART_URI = "http://schemas.openxmlformats.org/drawingml/2006/chart"
# The master placeholder a layout placeholder takes its place from, by the layout's type; any
# other type (content, table, chart, picture, subtitle, ...) takes the body's.
_MASTER_KINDS = {"title": "title", "ctrTitle": "title", "dt": "dt", "ftr": "ftr", "sldNum": "sldNum",
                 "hdr": "hdr"}


def _role_kind(kind):
    """A placeholder kind as its role: the title, subtitle, date, footer, slide number and
    header kinds apart, every content kind (content, body, picture, table, chart...) as one."""
    return "title" if kind == "ctrTitle" else kind if kind in _MASTER_KINDS or kind == "subTitle" \
        else "content"


_DEFAULT_TABLE_STYLE = "{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}"

_STYLE_XML = (
    '<p:style %s><a:lnRef idx="1"><a:schemeClr val="accent1"/></a:lnRef>'
    '<a:fillRef idx="%d"><a:schemeClr val="accent1"/></a:fillRef>'
    '<a:effectRef idx="%d"><a:schemeClr val="accent1"/></a:effectRef>'
    '<a:fontRef idx="minor"><a:schemeClr val="%s"/></a:fontRef></p:style>')


def _style(fill_idx, effect_idx, font_color):
    return parse_xml(_STYLE_XML % (nsdecls("p", "a"), fill_idx, effect_idx, font_color))


def _nv(element):
    """The cNvPr element of any shape element."""
    for child in element:
        if child.tag.startswith("{%s}nv" % qn("p:x")[1:-2]):
            return child.find(qn("p:cNvPr"))
    return None


def _nvpr(element):
    for child in element:
        if child.tag.startswith("{%s}nv" % qn("p:x")[1:-2]):
            return child.find(qn("p:nvPr"))
    return None


def _ph(element):
    nvpr = _nvpr(element)
    return None if nvpr is None else nvpr.find(qn("p:ph"))


def _xfrm(element, create=False):
    if element.tag == qn("p:graphicFrame"):
        xfrm = element.find(qn("p:xfrm"))
        if xfrm is None and create:
            xfrm = OxmlElement("p:xfrm")
            _nv_parent = element[0]
            _nv_parent.addnext(xfrm)
        return xfrm
    props = element.find(qn("p:grpSpPr" if element.tag == qn("p:grpSp") else "p:spPr"))
    if props is None:
        if not create:
            return None
        props = OxmlElement("p:grpSpPr" if element.tag == qn("p:grpSp") else "p:spPr")
        element[0].addnext(props)
    xfrm = props.find(qn("a:xfrm"))
    if xfrm is None and create:
        xfrm = order.insert_child(props, OxmlElement("a:xfrm"))
    return xfrm


def _set_xfrm(element, left, top, width, height):
    xfrm = _xfrm(element, create=True)
    off = xfrm.find(qn("a:off"))
    if off is None:
        off = OxmlElement("a:off", {"x": "0", "y": "0"})
        xfrm.insert(0, off)
    ext = xfrm.find(qn("a:ext"))
    if ext is None:
        ext = OxmlElement("a:ext", {"cx": "0", "cy": "0"})
        off.addnext(ext)
    if left is not None:
        off.set("x", str(int(left)))
    if top is not None:
        off.set("y", str(int(top)))
    if width is not None:
        ext.set("cx", str(int(width)))
    if height is not None:
        ext.set("cy", str(int(height)))


class _PlaceholderFormat(Covered):
    def __init__(self, ph):
        self._ph = ph

    @property
    def idx(self):
        return int(self._ph.get("idx", "0"))

    @property
    def type(self):
        return PP_PLACEHOLDER.from_xml(self._ph.get("type", "obj"))

    @property
    def element(self):
        return self._ph


class BaseShape(Covered):
    def __init__(self, element, parent):
        self._element = element
        self._parent = parent

    def __eq__(self, other):
        return isinstance(other, BaseShape) and self._element is other._element

    def __ne__(self, other):
        return not self == other

    def __hash__(self):
        return hash(id(self._element))

    @property
    def element(self):
        return self._element

    @property
    def part(self):
        return self._parent.part

    @property
    def shape_id(self):
        return int(_nv(self._element).get("id"))

    @property
    def name(self):
        return _nv(self._element).get("name")

    @name.setter
    def name(self, value):
        _nv(self._element).set("name", value)

    def _own_or_inherited_xfrm(self):
        xfrm = _xfrm(self._element)
        if xfrm is not None and xfrm.find(qn("a:off")) is not None:
            return xfrm
        inherited = self._inherited()
        return None if inherited is None else inherited._own_or_inherited_xfrm()

    def _inherited(self):
        """The layout's (or master's) placeholder this placeholder takes its place from."""
        ph = _ph(self._element)
        if ph is None:
            return None
        base = getattr(self.part, "_inheritance_base", None)
        base = base() if base is not None else None
        if base is None:
            return None
        return base.shapes._matching_placeholder(ph)

    def _geometry(self, tag, attr):
        xfrm = self._own_or_inherited_xfrm()
        node = None if xfrm is None else xfrm.find(qn(tag))
        return None if node is None else Emu(int(node.get(attr, "0")))

    left = property(lambda self: self._geometry("a:off", "x"),
                    lambda self, v: self._set_geometry(left=v))
    top = property(lambda self: self._geometry("a:off", "y"),
                   lambda self, v: self._set_geometry(top=v))
    width = property(lambda self: self._geometry("a:ext", "cx"),
                     lambda self, v: self._set_geometry(width=v))
    height = property(lambda self: self._geometry("a:ext", "cy"),
                      lambda self, v: self._set_geometry(height=v))

    def _set_geometry(self, left=None, top=None, width=None, height=None):
        if _xfrm(self._element) is None or _xfrm(self._element).find(qn("a:off")) is None:
            # A placeholder that inherits its place keeps it when one side is set.
            current = [self.left, self.top, self.width, self.height]
            _set_xfrm(self._element, *[0 if v is None else v for v in current])
        _set_xfrm(self._element, left, top, width, height)

    @property
    def rotation(self):
        xfrm = _xfrm(self._element)
        return 0.0 if xfrm is None else int(xfrm.get("rot", "0")) / 60000.0

    @rotation.setter
    def rotation(self, value):
        xfrm = _xfrm(self._element, create=True)
        rot = int(round((value % 360.0) * 60000))
        if rot:
            xfrm.set("rot", str(rot))
        else:
            xfrm.attrib.pop("rot", None)

    @property
    def is_placeholder(self):
        return _ph(self._element) is not None

    @property
    def placeholder_format(self):
        ph = _ph(self._element)
        if ph is None:
            raise ValueError("shape is not a placeholder")
        return _PlaceholderFormat(ph)

    @property
    def has_text_frame(self):
        return False

    @property
    def has_chart(self):
        return False

    @property
    def has_table(self):
        return False

    @property
    def shape_type(self):
        return None

    @property
    def shadow(self):
        return ShadowFormat(self._element)


class ShadowFormat(Covered):
    def __init__(self, element):
        self._element = element

    def _props(self):
        return self._element.find(qn("p:grpSpPr" if self._element.tag == qn("p:grpSp") else "p:spPr"))

    @property
    def inherit(self):
        props = self._props()
        return props is None or props.find(qn("a:effectLst")) is None

    @inherit.setter
    def inherit(self, value):
        props = self._props()
        if value:
            if props is not None:
                order.remove_all(props, "a:effectLst")
        else:
            order.get_or_add(props, "a:effectLst")


class _OutlinedShape(BaseShape):
    """A shape with its own p:spPr, so with an outline."""

    def _sppr(self):
        return self._element.find(qn("p:spPr"))

    @property
    def line(self):
        return LineFormat(self._sppr, self._sppr)


class Shape(_OutlinedShape):
    """An auto shape, text box or freeform (p:sp)."""

    @property
    def fill(self):
        return FillFormat(self._sppr, self._sppr)

    @property
    def has_text_frame(self):
        return True

    @property
    def text_frame(self):
        body = self._element.find(qn("p:txBody"))
        if body is None:
            body = parse_xml('<p:txBody %s><a:bodyPr/><a:lstStyle/><a:p/></p:txBody>'
                             % nsdecls("p", "a"))
            self._element.append(body)
        return TextFrame(body, self, self.part)

    @property
    def text(self):
        return self.text_frame.text

    @text.setter
    def text(self, value):
        self.text_frame.text = value

    @property
    def auto_shape_type(self):
        geom = self._sppr().find(qn("a:prstGeom"))
        if geom is None:
            raise ValueError("shape is not an auto shape (it has no preset geometry)")
        return MSO_AUTO_SHAPE_TYPE.from_xml(geom.get("prst"))

    @property
    def adjustments(self):
        return Adjustments(self._sppr())

    @property
    def shape_type(self):
        if self.is_placeholder:
            return MSO_SHAPE_TYPE.PLACEHOLDER
        sppr = self._sppr()
        if sppr is not None and sppr.find(qn("a:custGeom")) is not None:
            return MSO_SHAPE_TYPE.FREEFORM
        nv = self._element.find(qn("p:nvSpPr")).find(qn("p:cNvSpPr"))
        if nv is not None and nv.get("txBox") in ("1", "true"):
            return MSO_SHAPE_TYPE.TEXT_BOX
        if sppr is not None and sppr.find(qn("a:prstGeom")) is not None:
            return MSO_SHAPE_TYPE.AUTO_SHAPE
        return None

    # Placeholders accept content whatever their type: a content placeholder ("obj") takes a
    # picture, table or chart as PowerPoint's own placeholders do.
    def insert_picture(self, image_file):
        shapes = self._parent
        pic = shapes.add_picture(image_file, self.left, self.top)
        image_w, image_h = pic.width, pic.height
        scale = min(self.width / float(image_w), self.height / float(image_h))
        pic.width = int(image_w * scale)
        pic.height = int(image_h * scale)
        pic.left = self.left + (self.width - pic.width) // 2
        pic.top = self.top + (self.height - pic.height) // 2
        self._replace_with(pic._element)
        return pic

    def insert_table(self, rows, cols):
        frame = self._parent.add_table(rows, cols, self.left, self.top, self.width, self.height)
        self._replace_with(frame._element)
        return frame

    def insert_chart(self, chart_type, chart_data):
        frame = self._parent.add_chart(chart_type, self.left, self.top, self.width, self.height,
                                       chart_data)
        self._replace_with(frame._element)
        return frame

    def _replace_with(self, new_element):
        """Put new content in this placeholder's place, keeping its placeholder link."""
        ph = copy.deepcopy(_ph(self._element))
        for key in list(ph.attrib):
            if key not in ("type", "idx"):
                del ph.attrib[key]
        if new_element.tag == qn("p:graphicFrame"):
            ph.attrib.pop("type", None) if ph.get("type") == "obj" else None
        nvpr = _nvpr(new_element)
        nvpr.insert(0, ph)
        self._element.addprevious(new_element)
        self._element.getparent().remove(self._element)


class Adjustments(Covered):
    def __init__(self, sppr):
        self._sppr = sppr

    def _gds(self):
        geom = self._sppr.find(qn("a:prstGeom"))
        av = None if geom is None else geom.find(qn("a:avLst"))
        return av, ([] if av is None else av.findall(qn("a:gd")))

    def __len__(self):
        return len(self._gds()[1])

    def __getitem__(self, i):
        gds = self._gds()[1]
        if not 0 <= i < len(gds):
            raise IndexError("this shape has %d adjustments set" % len(gds))
        fmla = gds[i].get("fmla", "val 0")
        return int(fmla.split()[-1]) / 100000.0

    def __setitem__(self, i, value):
        av, gds = self._gds()
        if av is None:
            geom = self._sppr.find(qn("a:prstGeom"))
            av = OxmlElement("a:avLst")
            geom.append(av)
        while len(gds) <= i:
            name = "adj" if not gds and i == 0 else "adj%d" % (len(gds) + 1)
            gd = OxmlElement("a:gd", {"name": name, "fmla": "val 0"})
            av.append(gd)
            gds.append(gd)
        if i > 0 and gds[0].get("name") == "adj":
            gds[0].set("name", "adj1")
        gds[i].set("fmla", "val %d" % int(round(value * 100000)))


class Picture(_OutlinedShape):

    @property
    def shape_type(self):
        return MSO_SHAPE_TYPE.PLACEHOLDER if self.is_placeholder else MSO_SHAPE_TYPE.PICTURE

    @property
    def image(self):
        blip = self._element.find(qn("p:blipFill")).find(qn("a:blip"))
        part = self.part.related_part(blip.get(qn("r:embed")))
        return Image(part.blob, posixpath.basename(part.partname))

    @property
    def auto_shape_type(self):
        geom = self._sppr().find(qn("a:prstGeom"))
        return None if geom is None else MSO_AUTO_SHAPE_TYPE.from_xml(geom.get("prst"))


class Connector(_OutlinedShape):

    @property
    def shape_type(self):
        return MSO_SHAPE_TYPE.LINE

    def _ends(self):
        xfrm = _xfrm(self._element, create=True)
        x, y = int(self.left or 0), int(self.top or 0)
        cx, cy = int(self.width or 0), int(self.height or 0)
        flip_h = xfrm.get("flipH") in ("1", "true")
        flip_v = xfrm.get("flipV") in ("1", "true")
        bx, ex = (x + cx, x) if flip_h else (x, x + cx)
        by, ey = (y + cy, y) if flip_v else (y, y + cy)
        return bx, by, ex, ey

    def _move(self, bx, by, ex, ey):
        xfrm = _xfrm(self._element, create=True)
        for key in ("flipH", "flipV"):
            xfrm.attrib.pop(key, None)
        if ex < bx:
            xfrm.set("flipH", "1")
        if ey < by:
            xfrm.set("flipV", "1")
        _set_xfrm(self._element, min(bx, ex), min(by, ey), abs(ex - bx), abs(ey - by))

    begin_x = property(lambda self: Emu(self._ends()[0]),
                       lambda self, v: self._move(v, *self._ends()[1:]))
    begin_y = property(lambda self: Emu(self._ends()[1]),
                       lambda self, v: self._move(self._ends()[0], v, *self._ends()[2:]))
    end_x = property(lambda self: Emu(self._ends()[2]),
                     lambda self, v: self._move(*self._ends()[:2], v, self._ends()[3]))
    end_y = property(lambda self: Emu(self._ends()[3]),
                     lambda self, v: self._move(*self._ends()[:3], v))

    def _connect(self, tag, shape, cxn_pt_idx):
        nv = self._element.find(qn("p:nvCxnSpPr")).find(qn("p:cNvCxnSpPr"))
        order_tags = [qn("a:cxnSpLocks"), qn("a:stCxn"), qn("a:endCxn")]
        for found in nv.findall(qn(tag)):
            nv.remove(found)
        node = OxmlElement(tag, {"id": str(shape.shape_id), "idx": str(cxn_pt_idx)})
        later = order_tags[order_tags.index(qn(tag)) + 1:]
        for existing in nv:
            if existing.tag in later:
                existing.addprevious(node)
                break
        else:
            nv.append(node)
        # Move the end onto the shape's connection point (top, left, bottom, right of its box).
        x, y, cx, cy = int(shape.left), int(shape.top), int(shape.width), int(shape.height)
        points = [(x + cx // 2, y), (x, y + cy // 2), (x + cx // 2, y + cy), (x + cx, y + cy // 2)]
        px, py = points[cxn_pt_idx % 4]
        bx, by, ex, ey = self._ends()
        if tag == "a:stCxn":
            self._move(px, py, ex, ey)
        else:
            self._move(bx, by, px, py)

    def begin_connect(self, shape, cxn_pt_idx):
        self._connect("a:stCxn", shape, cxn_pt_idx)

    def end_connect(self, shape, cxn_pt_idx):
        self._connect("a:endCxn", shape, cxn_pt_idx)


class GraphicFrame(BaseShape):
    def _data(self):
        graphic = self._element.find(qn("a:graphic"))
        return None if graphic is None else graphic.find(qn("a:graphicData"))

    @property
    def has_table(self):
        data = self._data()
        return data is not None and data.get("uri") == _TABLE_URI

    @property
    def has_chart(self):
        data = self._data()
        return data is not None and data.get("uri") == _CHART_URI

    @property
    def table(self):
        if not self.has_table:
            raise ValueError("shape does not contain a table")
        from pptx.table import Table
        return Table(self._data().find(qn("a:tbl")), self)

    @property
    def chart(self):
        if not self.has_chart:
            raise ValueError("shape does not contain a chart")
        from pptx.chart.chart import Chart
        rId = self._data().find(qn("c:chart")).get(qn("r:id"))
        return Chart(self.part.related_part(rId))

    @property
    def chart_part(self):
        return self.chart.part

    @property
    def shape_type(self):
        if self.has_table:
            return MSO_SHAPE_TYPE.TABLE
        if self.has_chart:
            return MSO_SHAPE_TYPE.CHART
        return MSO_SHAPE_TYPE.PLACEHOLDER if self.is_placeholder else None


class GroupShape(BaseShape):
    @property
    def shapes(self):
        return GroupShapes(self._element, self)

    @property
    def shape_type(self):
        return MSO_SHAPE_TYPE.GROUP

    @property
    def fill(self):
        props = lambda: self._element.find(qn("p:grpSpPr"))
        return FillFormat(props, props)


def shape_factory(element, parent):
    if element.tag == qn("p:sp"):
        return Shape(element, parent)
    if element.tag == qn("p:pic"):
        return Picture(element, parent)
    if element.tag == qn("p:cxnSp"):
        return Connector(element, parent)
    if element.tag == qn("p:graphicFrame"):
        return GraphicFrame(element, parent)
    if element.tag == qn("p:grpSp"):
        return GroupShape(element, parent)
    return BaseShape(element, parent)


def _base_name(member):
    return " ".join(w.capitalize() for w in member.name.split("_"))


class _BaseShapes(Covered):
    """Shapes in a shape tree (p:spTree or p:grpSp)."""

    def __init__(self, spTree, parent):
        self._spTree = spTree
        self._parent = parent

    @property
    def element(self):
        return self._spTree

    @property
    def part(self):
        return self._parent.part

    def _elements(self):
        return [child for child in self._spTree if child.tag in _SHAPE_TAGS]

    def __iter__(self):
        return (shape_factory(e, self) for e in self._elements())

    def __len__(self):
        return len(self._elements())

    def __getitem__(self, idx):
        return shape_factory(self._elements()[idx], self)

    def index(self, shape):
        return self._elements().index(shape._element)

    @property
    def _next_shape_id(self):
        root = self._spTree.getroottree().getroot()
        ids = [int(v) for v in root.xpath("//@id") if str(v).isdigit()]
        return max(ids + [0]) + 1

    def _insert(self, element):
        ext = self._spTree.find(qn("p:extLst"))
        if ext is not None:
            ext.addprevious(element)
        else:
            self._spTree.append(element)
        self._after_add()
        return shape_factory(element, self)

    def _after_add(self):
        pass

    def _matching_placeholder(self, ph):
        """The placeholder here that a placeholder ph (from a slide or layout) inherits from."""
        kind = ph.get("type", "obj")
        idx = ph.get("idx", "0")
        master = getattr(self.part, "_is_master", False)
        if master:
            # A master holds only title, body, date, footer and slide number placeholders: every
            # content kind of a layout takes its place from the body, a centred title from the title.
            kind = _MASTER_KINDS.get(kind, "body")
        by_idx = None
        by_type = None
        for element in self._elements():
            own = _ph(element)
            if own is None:
                continue
            # A placeholder of another role at the same index (a title and a content placeholder
            # a layout gives no index, both 0) is not the one it takes its place from.
            if own.get("idx", "0") == idx and by_idx is None and \
                    _role_kind(own.get("type", "obj")) == _role_kind(kind):
                by_idx = element
            if own.get("type", "obj") == kind and by_type is None:
                by_type = element
        # Masters are matched by type alone, layouts by index first.
        found = by_idx if by_idx is not None and not master else by_type
        return None if found is None else shape_factory(found, self)

    def add_shape(self, autoshape_type_id, left, top, width, height):
        member = MSO_AUTO_SHAPE_TYPE(autoshape_type_id)
        shape_id = self._next_shape_id
        sp = parse_xml(
            '<p:sp %s><p:nvSpPr><p:cNvPr id="%d" name="%s %d"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
            '<p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>'
            '<a:prstGeom prst="%s"><a:avLst/></a:prstGeom></p:spPr></p:sp>'
            % (nsdecls("p", "a"), shape_id, _base_name(member), shape_id - 1, int(left), int(top),
               int(width), int(height), member.xml_value))
        sp.append(_style(3, 2, "lt1"))
        sp.append(parse_xml('<p:txBody %s><a:bodyPr rtlCol="0" anchor="ctr"/><a:lstStyle/>'
                            '<a:p><a:pPr algn="ctr"/></a:p></p:txBody>' % nsdecls("p", "a")))
        return self._insert(sp)

    def add_textbox(self, left, top, width, height):
        shape_id = self._next_shape_id
        sp = parse_xml(
            '<p:sp %s><p:nvSpPr><p:cNvPr id="%d" name="TextBox %d"/><p:cNvSpPr txBox="1"/>'
            '<p:nvPr/></p:nvSpPr><p:spPr><a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/>'
            '</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/></p:spPr>'
            '<p:txBody><a:bodyPr wrap="none"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p/>'
            '</p:txBody></p:sp>'
            % (nsdecls("p", "a"), shape_id, shape_id - 1, int(left), int(top), int(width),
               int(height)))
        return self._insert(sp)

    def add_picture(self, image_file, left, top, width=None, height=None):
        image = Image.from_file(image_file)
        rId = self._image_rel(image)
        px_w, px_h = image.size
        native_w = int(px_w * 914400 / float(image.dpi[0] or 72))
        native_h = int(px_h * 914400 / float(image.dpi[1] or 72))
        if width is None and height is None:
            width, height = native_w, native_h
        elif width is None:
            width = int(native_w * int(height) / float(native_h))
        elif height is None:
            height = int(native_h * int(width) / float(native_w))
        shape_id = self._next_shape_id
        name = image.filename and posixpath.basename(str(image.filename).replace("\\", "/")) or "image"
        pic = parse_xml(
            '<p:pic %s><p:nvPicPr><p:cNvPr id="%d" name="Picture %d" descr=""/><p:cNvPicPr>'
            '<a:picLocks noChangeAspect="1"/></p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill>'
            '<a:blip r:embed="%s"/><a:stretch><a:fillRect/></a:stretch></p:blipFill><p:spPr>'
            '<a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom prst="rect">'
            '<a:avLst/></a:prstGeom></p:spPr></p:pic>'
            % (nsdecls("p", "a", "r"), shape_id, shape_id - 1, rId, int(left), int(top),
               int(width), int(height)))
        pic.find(qn("p:nvPicPr")).find(qn("p:cNvPr")).set("descr", name)
        return self._insert(pic)

    def _image_rel(self, image):
        part = self.part
        package = part.package
        digest = hashlib.sha1(image.blob).hexdigest()
        for existing in package.iter_parts():
            if existing.content_type == image.content_type and \
                    hashlib.sha1(existing.blob).hexdigest() == digest:
                return part.relate_to(existing, RT.IMAGE)
        partname = package.next_partname("/ppt/media/image%d." + image.ext)
        media = package.add_part(partname, image.content_type, blob=image.blob)
        return part.relate_to(media, RT.IMAGE)

    def add_table(self, rows, cols, left, top, width, height):
        if rows < 1 or cols < 1:
            raise ValueError("add_table() takes at least one row and one column")
        shape_id = self._next_shape_id
        col_w = int(width) // cols
        row_h = int(height) // rows
        widths = [col_w] * (cols - 1) + [int(width) - col_w * (cols - 1)]
        heights = [row_h] * (rows - 1) + [int(height) - row_h * (rows - 1)]
        cell = ('<a:tc><a:txBody><a:bodyPr/><a:lstStyle/><a:p/></a:txBody><a:tcPr/></a:tc>')
        xml = ('<p:graphicFrame %s><p:nvGraphicFramePr><p:cNvPr id="%d" name="Table %d"/>'
               '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/>'
               '</p:nvGraphicFramePr><p:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></p:xfrm>'
               '<a:graphic><a:graphicData uri="%s"><a:tbl><a:tblPr firstRow="1" bandRow="1">'
               '<a:tableStyleId>%s</a:tableStyleId></a:tblPr><a:tblGrid>%s</a:tblGrid>%s</a:tbl>'
               '</a:graphicData></a:graphic></p:graphicFrame>'
               % (nsdecls("p", "a"), shape_id, shape_id - 1, int(left), int(top), int(width),
                  int(height), _TABLE_URI, _DEFAULT_TABLE_STYLE,
                  "".join('<a:gridCol w="%d"/>' % w for w in widths),
                  "".join('<a:tr h="%d">%s</a:tr>' % (h, cell * cols) for h in heights)))
        return self._insert(parse_xml(xml))

    def add_chart(self, chart_type, x, y, cx, cy, chart_data):
        from pptx.chart.xmlwriter import chart_xml
        from pptx.opc.constants import CONTENT_TYPE as CT
        package = self.part.package
        partname = package.next_partname("/ppt/charts/chart%d.xml")
        chart_part = package.add_part(partname, CT.DML_CHART, blob=chart_xml(chart_type, chart_data))
        from pptx.chart.chart import attach_workbook
        attach_workbook(chart_part, chart_data)
        rId = self.part.relate_to(chart_part, RT.CHART)
        shape_id = self._next_shape_id
        xml = ('<p:graphicFrame %s><p:nvGraphicFramePr><p:cNvPr id="%d" name="Chart %d"/>'
               '<p:cNvGraphicFramePr><a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/>'
               '</p:nvGraphicFramePr><p:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></p:xfrm>'
               '<a:graphic><a:graphicData uri="%s"><c:chart %s r:id="%s"/></a:graphicData>'
               '</a:graphic></p:graphicFrame>'
               % (nsdecls("p", "a", "r"), shape_id, shape_id - 1, int(x), int(y), int(cx), int(cy),
                  _CHART_URI, nsdecls("c"), rId))
        return self._insert(parse_xml(xml))

    def add_connector(self, connector_type, begin_x, begin_y, end_x, end_y):
        member = MSO_CONNECTOR(connector_type)
        shape_id = self._next_shape_id
        cxn = parse_xml(
            '<p:cxnSp %s><p:nvCxnSpPr><p:cNvPr id="%d" name="Connector %d"/><p:cNvCxnSpPr/>'
            '<p:nvPr/></p:nvCxnSpPr><p:spPr><a:xfrm/><a:prstGeom prst="%s"><a:avLst/></a:prstGeom>'
            '</p:spPr></p:cxnSp>' % (nsdecls("p", "a"), shape_id, shape_id - 1, member.xml_value))
        style = _style(0, 0, "tx1")
        style.find(qn("a:fillRef")).set("idx", "0")
        cxn.append(style)
        connector = Connector(cxn, self)
        connector._move(int(begin_x), int(begin_y), int(end_x), int(end_y))
        return self._insert(cxn)

    def build_freeform(self, start_x=0, start_y=0, scale=1.0):
        from pptx.shapes.freeform import FreeformBuilder
        x_scale, y_scale = scale if isinstance(scale, tuple) else (scale, scale)
        return FreeformBuilder(self, start_x, start_y, x_scale, y_scale)

    def add_group_shape(self, shapes=()):
        shape_id = self._next_shape_id
        grp = parse_xml(
            '<p:grpSp %s><p:nvGrpSpPr><p:cNvPr id="%d" name="Group %d"/><p:cNvGrpSpPr/><p:nvPr/>'
            '</p:nvGrpSpPr><p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/>'
            '<a:chOff x="0" y="0"/><a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr></p:grpSp>'
            % (nsdecls("p", "a"), shape_id, shape_id - 1))
        group = self._insert(grp)
        for shape in shapes:
            grp.append(shape._element)
        group.shapes._after_add()
        return group

    def clone_layout_placeholders(self, layout):
        for placeholder in layout.iter_cloneable_placeholders():
            self.clone_placeholder(placeholder)

    def clone_placeholder(self, placeholder):
        ph = placeholder.placeholder_format
        kind = ph.element.get("type", "obj")
        shape_id = self._next_shape_id
        names = {"title": "Title", "ctrTitle": "Title", "subTitle": "Subtitle", "body": "Text Placeholder",
                 "obj": "Content Placeholder", "pic": "Picture Placeholder", "tbl": "Table Placeholder",
                 "chart": "Chart Placeholder", "dgm": "SmartArt Placeholder", "media": "Media Placeholder",
                 "clipArt": "ClipArt Placeholder"}
        new_ph = copy.deepcopy(ph.element)
        for key in list(new_ph.attrib):
            if key not in ("type", "idx", "orient", "sz"):
                del new_ph.attrib[key]
        sp = parse_xml(
            '<p:sp %s><p:nvSpPr><p:cNvPr id="%d" name="%s %d"/><p:cNvSpPr><a:spLocks noGrp="1"/>'
            '</p:cNvSpPr><p:nvPr/></p:nvSpPr><p:spPr/></p:sp>'
            % (nsdecls("p", "a"), shape_id, names.get(kind, "Placeholder"), shape_id - 1))
        sp.find(qn("p:nvSpPr")).find(qn("p:nvPr")).append(new_ph)
        if kind in ("title", "ctrTitle", "subTitle", "body", "obj"):
            sp.append(parse_xml('<p:txBody %s><a:bodyPr/><a:lstStyle/><a:p/></p:txBody>'
                                % nsdecls("p", "a")))
        return self._insert(sp)

    @property
    def placeholders(self):
        from pptx.shapes.placeholder import Placeholders
        return Placeholders(self)

    @property
    def title(self):
        for element in self._elements():
            ph = _ph(element)
            if ph is not None and ph.get("type") in ("title", "ctrTitle"):
                return shape_factory(element, self)
        return None


class SlideShapes(_BaseShapes):
    pass


class LayoutShapes(_BaseShapes):
    pass


class MasterShapes(_BaseShapes):
    pass


class GroupShapes(_BaseShapes):
    """The shapes of a group; the group's extents follow them."""

    @property
    def part(self):
        return self._parent.part

    def _after_add(self):
        boxes = []
        for element in self._elements():
            xfrm = _xfrm(element)
            if xfrm is None or xfrm.find(qn("a:off")) is None or xfrm.find(qn("a:ext")) is None:
                continue
            off, ext = xfrm.find(qn("a:off")), xfrm.find(qn("a:ext"))
            x, y = int(off.get("x")), int(off.get("y"))
            boxes.append((x, y, x + int(ext.get("cx")), y + int(ext.get("cy"))))
        if not boxes:
            return
        x0 = min(b[0] for b in boxes)
        y0 = min(b[1] for b in boxes)
        x1 = max(b[2] for b in boxes)
        y1 = max(b[3] for b in boxes)
        xfrm = self._spTree.find(qn("p:grpSpPr")).find(qn("a:xfrm"))
        for tag, a, b, va, vb in (("a:off", "x", "y", x0, y0), ("a:ext", "cx", "cy", x1 - x0, y1 - y0),
                                  ("a:chOff", "x", "y", x0, y0),
                                  ("a:chExt", "cx", "cy", x1 - x0, y1 - y0)):
            node = xfrm.find(qn(tag))
            node.set(a, str(va))
            node.set(b, str(vb))
