"""Tables in graphic frames."""

from pptx._missing import Covered, module_getattr
from pptx.dml.fill import FillFormat
from pptx.enum.text import MSO_ANCHOR
from pptx.oxml import OxmlElement, order
from pptx.oxml.ns import qn
from pptx.text.text import TextFrame
from pptx.util import Emu

__getattr__ = module_getattr("pptx.table")


def _flag(name):
    def get(self):
        return self._tbl_pr().get(name) in ("1", "true")

    def put(self, value):
        self._tbl_pr().set(name, "1" if value else "0")
    return property(get, put)


class Table(Covered):
    def __init__(self, tbl, graphic_frame):
        self._tbl = tbl
        self._graphic_frame = graphic_frame

    @property
    def element(self):
        return self._tbl

    @property
    def part(self):
        return self._graphic_frame.part

    def _tbl_pr(self):
        pr = self._tbl.find(qn("a:tblPr"))
        if pr is None:
            pr = OxmlElement("a:tblPr")
            self._tbl.insert(0, pr)
        return pr

    first_row = _flag("firstRow")
    first_col = _flag("firstCol")
    last_row = _flag("lastRow")
    last_col = _flag("lastCol")
    horz_banding = _flag("bandRow")
    vert_banding = _flag("bandCol")

    @property
    def rows(self):
        return _Rows(self)

    @property
    def columns(self):
        return _Columns(self)

    def cell(self, row_idx, col_idx):
        return self.rows[row_idx].cells[col_idx]

    def iter_cells(self):
        for row in self.rows:
            for cell in row.cells:
                yield cell


class _Cell(Covered):
    def __init__(self, tc, table):
        self._tc = tc
        self._table = table

    @property
    def element(self):
        return self._tc

    def _tc_pr(self):
        pr = self._tc.find(qn("a:tcPr"))
        if pr is None:
            pr = OxmlElement("a:tcPr")
            self._tc.append(pr)
        return pr

    @property
    def text_frame(self):
        body = self._tc.find(qn("a:txBody"))
        if body is None:
            body = OxmlElement("a:txBody")
            body.append(OxmlElement("a:bodyPr"))
            body.append(OxmlElement("a:lstStyle"))
            body.append(OxmlElement("a:p"))
            self._tc.insert(0, body)
        return TextFrame(body, self, self._table.part)

    @property
    def text(self):
        return self.text_frame.text

    @text.setter
    def text(self, value):
        self.text_frame.text = value

    @property
    def fill(self):
        return FillFormat(lambda: self._tc.find(qn("a:tcPr")), self._tc_pr)

    def _margin(self, name, default):
        value = self._tc_pr().get(name)
        return Emu(default if value is None else int(value))

    margin_left = property(lambda self: self._margin("marL", 91440),
                           lambda self, v: self._tc_pr().set("marL", str(int(v))))
    margin_right = property(lambda self: self._margin("marR", 91440),
                            lambda self, v: self._tc_pr().set("marR", str(int(v))))
    margin_top = property(lambda self: self._margin("marT", 45720),
                          lambda self, v: self._tc_pr().set("marT", str(int(v))))
    margin_bottom = property(lambda self: self._margin("marB", 45720),
                             lambda self, v: self._tc_pr().set("marB", str(int(v))))

    @property
    def vertical_anchor(self):
        value = self._tc_pr().get("anchor")
        return None if value is None else MSO_ANCHOR.from_xml(value)

    @vertical_anchor.setter
    def vertical_anchor(self, value):
        self._tc_pr().set("anchor", MSO_ANCHOR(value).xml_value)

    @property
    def is_merge_origin(self):
        return int(self._tc.get("gridSpan", "1")) > 1 or int(self._tc.get("rowSpan", "1")) > 1

    @property
    def is_spanned(self):
        return self._tc.get("hMerge") in ("1", "true") or self._tc.get("vMerge") in ("1", "true")

    @property
    def span_width(self):
        return int(self._tc.get("gridSpan", "1"))

    @property
    def span_height(self):
        return int(self._tc.get("rowSpan", "1"))

    def merge(self, other_cell):
        rows = list(self._table.rows)
        positions = {}
        for r, row in enumerate(rows):
            for c, cell in enumerate(row.cells):
                positions[id(cell._tc)] = (r, c)
        r0, c0 = positions[id(self._tc)]
        r1, c1 = positions[id(other_cell._tc)]
        top, bottom = min(r0, r1), max(r0, r1)
        left, right = min(c0, c1), max(c0, c1)
        if bottom == top and right == left:
            raise ValueError("merge() takes another cell than this one")
        for r in range(top, bottom + 1):
            for c in range(left, right + 1):
                tc = rows[r].cells[c]._tc
                for key in ("gridSpan", "rowSpan", "hMerge", "vMerge"):
                    tc.attrib.pop(key, None)
                if r == top and c == left:
                    if right > left:
                        tc.set("gridSpan", str(right - left + 1))
                    if bottom > top:
                        tc.set("rowSpan", str(bottom - top + 1))
                else:
                    if c > left:
                        tc.set("hMerge", "1")
                    if r > top:
                        tc.set("vMerge", "1")


class _Row(Covered):
    def __init__(self, tr, table):
        self._tr = tr
        self._table = table

    @property
    def cells(self):
        return tuple(_Cell(tc, self._table) for tc in self._tr.findall(qn("a:tc")))

    @property
    def height(self):
        return Emu(int(self._tr.get("h", "0")))

    @height.setter
    def height(self, value):
        self._tr.set("h", str(int(value)))


class _Column(Covered):
    def __init__(self, grid_col):
        self._grid_col = grid_col

    @property
    def width(self):
        return Emu(int(self._grid_col.get("w", "0")))

    @width.setter
    def width(self, value):
        self._grid_col.set("w", str(int(value)))


class _Rows(Covered):
    def __init__(self, table):
        self._table = table

    def _trs(self):
        return self._table._tbl.findall(qn("a:tr"))

    def __len__(self):
        return len(self._trs())

    def __iter__(self):
        return (_Row(tr, self._table) for tr in self._trs())

    def __getitem__(self, idx):
        return _Row(self._trs()[idx], self._table)


class _Columns(Covered):
    def __init__(self, table):
        self._table = table

    def _cols(self):
        return self._table._tbl.find(qn("a:tblGrid")).findall(qn("a:gridCol"))

    def __len__(self):
        return len(self._cols())

    def __iter__(self):
        return (_Column(c) for c in self._cols())

    def __getitem__(self, idx):
        return _Column(self._cols()[idx])


