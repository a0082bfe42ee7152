"""A chart part's chart: type, legend, title, plots, series and axes."""

import datetime
import re

from lxml import etree

from pptx._missing import Covered, module_getattr
from pptx.dml.fill import FillFormat
from pptx.dml.line import LineFormat
from pptx.enum.chart import XL_CHART_TYPE as T, XL_LEGEND_POSITION, XL_LABEL_POSITION
from pptx.oxml import OxmlElement, order, parse_xml
from pptx.oxml.ns import nsdecls, qn
from pptx.text.text import Font, TextFrame

__getattr__ = module_getattr("pptx.chart.chart")

_PLOTS = ("c:barChart", "c:lineChart", "c:pieChart", "c:doughnutChart", "c:areaChart",
          "c:scatterChart", "c:radarChart", "c:bar3DChart", "c:line3DChart", "c:pie3DChart")
# The children of c:chart, in schema order.
_CHART_SEQ = ("c:title", "c:autoTitleDeleted", "c:pivotFmts", "c:view3D", "c:floor", "c:sideWall",
              "c:backWall", "c:plotArea", "c:legend", "c:plotVisOnly", "c:dispBlanksAs", "c:extLst")


def _insert_in(parent, child, sequence):
    return order.insert_child(parent, child, sequence)


def _val(element, tag, default=None):
    node = element.find(qn(tag))
    return default if node is None else node.get("val", default)


def _txpr_font(holder, before=()):
    """A Font over holder's c:txPr (made on demand) first paragraph's a:defRPr."""
    def find():
        txpr = holder.find(qn("c:txPr"))
        return None if txpr is None else txpr.find(".//" + qn("a:defRPr"))

    def make():
        txpr = holder.find(qn("c:txPr"))
        if txpr is None:
            txpr = parse_xml('<c:txPr %s><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr/></a:pPr>'
                             '<a:endParaRPr lang="en-US"/></a:p></c:txPr>' % nsdecls("c", "a"))
            for tag in before:
                anchor = holder.find(qn(tag))
                if anchor is not None:
                    anchor.addprevious(txpr)
                    break
            else:
                holder.append(txpr)
        return txpr.find(".//" + qn("a:defRPr"))
    return Font(find, make)


def attach_workbook(chart_part, chart_data):
    """Keep the chart's data in an embedded workbook that c:externalData points to."""
    from pptx.chart.workbook import workbook_blob
    from pptx.opc.constants import CONTENT_TYPE as CT, RELATIONSHIP_TYPE as RT
    space = chart_part.element
    external = space.find(qn("c:externalData"))
    if external is not None:
        rel = chart_part.rels.get(external.get(qn("r:id")))
        if rel is not None and rel.target_part is not None:
            rel.target_part.blob = workbook_blob(chart_data)
            return
        space.remove(external)
    package = chart_part.package
    name = package.next_partname("/ppt/embeddings/Microsoft_Excel_Sheet%d.xlsx")
    book = package.add_part(name, CT.SML_SHEET, blob=workbook_blob(chart_data))
    rId = chart_part.relate_to(book, RT.PACKAGE)
    external = parse_xml('<c:externalData %s r:id="%s"><c:autoUpdate val="0"/></c:externalData>'
                         % (nsdecls("c", "r"), rId))
    # c:externalData comes after c:txPr and before c:printSettings and c:userShapes.
    later = [space.find(qn(t)) for t in ("c:printSettings", "c:userShapes", "c:extLst")]
    later = [e for e in later if e is not None]
    if later:
        later[0].addprevious(external)
    else:
        space.append(external)


class Chart(Covered):
    def __init__(self, part):
        self._part = part

    @property
    def part(self):
        return self._part

    @property
    def element(self):
        return self._part.element

    def _chart(self):
        return self.element.find(qn("c:chart"))

    def _plot_area(self):
        return self._chart().find(qn("c:plotArea"))

    @property
    def chart_type(self):
        plot = self.plots[0]._element
        tag = plot.tag.split("}")[1]
        if tag == "barChart":
            direction = _val(plot, "c:barDir", "col")
            grouping = _val(plot, "c:grouping", "clustered")
            names = {"clustered": "CLUSTERED", "stacked": "STACKED", "percentStacked": "STACKED_100"}
            return T["%s_%s" % ("COLUMN" if direction == "col" else "BAR", names.get(grouping, "CLUSTERED"))]
        if tag == "lineChart":
            grouping = _val(plot, "c:grouping", "standard")
            markers = not any(s.find(qn("c:marker") + "/" + qn("c:symbol")) is not None and s.find(qn("c:marker") + "/" + qn("c:symbol")).get("val") == "none" for s in plot.findall(qn("c:ser")))
            suffix = {"standard": "", "stacked": "_STACKED", "percentStacked": "_STACKED_100"}[grouping]
            return T[("LINE_MARKERS" if markers else "LINE") + suffix]
        exploded = any(s.find(qn("c:explosion")) is not None for s in plot.findall(qn("c:ser")))
        if tag == "pieChart":
            return T.PIE_EXPLODED if exploded else T.PIE
        if tag == "doughnutChart":
            return T.DOUGHNUT_EXPLODED if exploded else T.DOUGHNUT
        raise NotImplementedError("this chart is a %s, which Corvella's pptx package doesn't read" % tag)

    @property
    def has_legend(self):
        return self._chart().find(qn("c:legend")) is not None

    @has_legend.setter
    def has_legend(self, value):
        chart = self._chart()
        legend = chart.find(qn("c:legend"))
        if value and legend is None:
            _insert_in(chart, parse_xml('<c:legend %s><c:legendPos val="r"/><c:overlay val="0"/>'
                                        '</c:legend>' % nsdecls("c")), _CHART_SEQ)
        elif not value and legend is not None:
            chart.remove(legend)

    @property
    def legend(self):
        legend = self._chart().find(qn("c:legend"))
        return None if legend is None else Legend(legend)

    @property
    def has_title(self):
        return self._chart().find(qn("c:title")) is not None

    @has_title.setter
    def has_title(self, value):
        chart = self._chart()
        title = chart.find(qn("c:title"))
        deleted = chart.find(qn("c:autoTitleDeleted"))
        if deleted is None:
            deleted = _insert_in(chart, OxmlElement("c:autoTitleDeleted"), _CHART_SEQ)
        if value:
            if title is None:
                _insert_in(chart, parse_xml('<c:title %s><c:overlay val="0"/></c:title>'
                                            % nsdecls("c")), _CHART_SEQ)
            deleted.set("val", "0")
        else:
            if title is not None:
                chart.remove(title)
            deleted.set("val", "1")

    @property
    def chart_title(self):
        if not self.has_title:
            self.has_title = True
        return ChartTitle(self._chart().find(qn("c:title")), self._part)

    @property
    def font(self):
        return _txpr_font(self.element, before=("c:externalData", "c:printSettings", "c:userShapes"))

    @property
    def plots(self):
        area = self._plot_area()
        return [Plot(e) for e in area if e.tag in [qn(t) for t in _PLOTS]]

    @property
    def series(self):
        return [s for plot in self.plots for s in plot.series]

    def _axis(self, tag, what):
        axis = self._plot_area().find(qn(tag))
        if axis is None:
            raise ValueError("this chart has no %s axis" % what)
        return Axis(axis)

    @property
    def category_axis(self):
        return self._axis("c:catAx", "category")

    @property
    def value_axis(self):
        return self._axis("c:valAx", "value")

    def replace_data(self, chart_data):
        """The chart drawn from new data: each series keeps its formatting (its fill, line,
        markers and labels), its formulas name the chart's own sheet and table where they stand,
        and its workbook is left to the program, whose one gate edits it in place when the slide
        is read back (refusing the slide rather than writing over cells of the user's)."""
        from pptx.chart.xmlwriter import are_dates, plot_xml
        # A part that is no UTF-8 text is one the program's reader refuses: the chart is left as
        # it was, on this road as on every other.
        if self._part.text_fault is not None:
            raise ValueError("the chart's workbook can't be edited here (the chart's part %s: %s): "
                             "the chart was left as it was"
                             % (self._part.partname, self._part.text_fault))
        # The part as it stands: its formulas name the table (or the program's helper block
        # beside it), which the gate finds through them.
        was = etree.tostring(self._part.element, encoding="unicode")
        area = self._plot_area()
        plot = next((child for child in area if child.tag in _PLOT_TAGS), None)
        # Dates keep the format the chart's own dates are shown in (the user's cells').
        first = None if plot is None else plot.find(qn("c:ser"))
        date_format = _cached_date_format(first)
        new_plot = parse_xml('<c:plotArea %s>%s</c:plotArea>'
                             % (nsdecls("c", "a", "r"),
                                plot_xml(self.chart_type, chart_data, date_format)[0]))
        fresh = next(child for child in new_plot if child.tag in _PLOT_TAGS)
        if plot is None:
            for child in list(area):
                if child.tag != qn("c:layout"):
                    area.remove(child)
            for child in list(new_plot):
                area.append(child)
            plot = fresh
            old = []
        else:
            old = plot.findall(qn("c:ser"))
        before = _series_table(old)
        if date_format is not None:
            before["categories"] = [_serial_text_as_date(c) for c in before["categories"]]
        sheet, column, row = _table_place(old)
        fresh_series = fresh.findall(qn("c:ser"))
        for ser in fresh_series:
            for f in ser.iter(qn("c:f")):
                f.text = _moved_formula(f.text, sheet, column, row)
        for i, ser in enumerate(fresh_series):
            if i < len(old):
                _take_data(old[i], ser)
            elif old:
                old[-1].addnext(ser)
                old.append(ser)
        for ser in old[len(fresh_series):]:
            plot.remove(ser)
        dated = are_dates(list(chart_data.categories))
        after = {"categories": [c.isoformat()[:10] if dated else str(c)
                                for c in chart_data.categories],
                 "series": [{"name": str(s.name),
                             "values": [_plain_number(v) for v in s.values]} for s in chart_data]}
        part = str(self._part.partname)
        for change in WORKBOOK_CHANGES:
            # Replaced again: one change from the part and table as they first stood.
            if change["part"] == part:
                change["after"] = after
                return
        WORKBOOK_CHANGES.append({"part": part, "before": before, "after": after, "was": was})


# The data changes the slide code made to charts that have a workbook, which the program's one
# gate writes into each chart's own workbook when it reads the slide back: the chart part's name,
# its table before and after ({"categories": [...], "series": [{"name", "values"}]}).
WORKBOOK_CHANGES = []

_PLOT_TAGS = tuple(qn(tag) for tag in _PLOTS)
_SERIES_DATA = ("c:tx", "c:cat", "c:val")


def _cached_date_format(ser):
    """The format code of the series' category cache when it holds dates (None otherwise)."""
    cat = None if ser is None else ser.find(qn("c:cat"))
    cache = None if cat is None else cat.find(".//" + qn("c:numCache"))
    code = None if cache is None else cache.find(qn("c:formatCode"))
    if code is None or not code.text:
        return None
    # A year or a day, or a month without hours or seconds, outside quoted text and escapes.
    bare = re.sub(r'"[^"]*"|\\.|\[[^\]]*\]', "", code.text)
    if re.search(r"[yYdD]", bare) or (re.search(r"[mM]", bare) and not re.search(r"[hHsS]", bare)):
        return code.text
    return None


def _serial_text_as_date(text):
    """A cached serial day ("44927") as its date's text ("2023-01-01"), as the program reads the
    workbook's dates; any other text as it is."""
    try:
        day = float(text)
    except ValueError:
        return text
    if not 1 <= day < 2958466:
        return text
    return (datetime.date(1899, 12, 30) + datetime.timedelta(days=int(day))).isoformat()


def _plain_number(value):
    if value is None:
        return None
    value = float(value)
    return value if value == value and value not in (float("inf"), float("-inf")) else None


def _cache_points(element):
    """The points of the first cache below element, by index, as texts."""
    points = {}
    if element is None:
        return points
    for pt in element.iter(qn("c:pt")):
        v = pt.find(qn("c:v"))
        try:
            points[int(pt.get("idx", "0"))] = "" if v is None or v.text is None else v.text
        except ValueError:
            continue
    return points


_CACHES = ("c:strCache", "c:numCache", "c:strLit", "c:numLit", "c:multiLvlStrCache")


def _category_labels(cat):
    """A series' categories as its cache holds them, by `idx` and `ptCount` long (a point the
    cache leaves out, a cell the chart doesn't plot, is a blank label in its place); categories
    in levels by their innermost level's labels."""
    if cat is None:
        return []
    cache = next((e for e in cat.iter() if e.tag in [qn(c) for c in _CACHES]), None)
    if cache is None:
        return []
    points = cache
    if cache.tag == qn("c:multiLvlStrCache"):
        points = cache.find(qn("c:lvl"))
        if points is None:
            return []
    labels = {}
    for pt in points.findall(qn("c:pt")):
        try:
            idx = int(pt.get("idx", "0"))
        except ValueError:
            continue
        labels.setdefault(idx, pt.findtext(qn("c:v")) or "")
    try:
        count = int(_val(cache, "c:ptCount", "0"))
    except ValueError:
        count = 0
    count = max(count, max(labels) + 1 if labels else 0)
    return [labels.get(i, "") for i in range(count)]


def _series_table(series):
    """The table the series' caches hold: categories, each series' name and values."""
    table = {"categories": [], "series": []}
    if not series:
        return table
    categories = dict(enumerate(_category_labels(series[0].find(qn("c:cat")))))
    count = max(categories) + 1 if categories else 0
    for ser in series:
        values = _cache_points(ser.find(qn("c:val")))
        if values:
            count = max(count, max(values) + 1)
    table["categories"] = [categories.get(i, "") for i in range(count)]
    for ser in series:
        name = _cache_points(ser.find(qn("c:tx")))
        values = _cache_points(ser.find(qn("c:val")))
        numbers = []
        for i in range(count):
            try:
                numbers.append(_plain_number(values[i]) if i in values else None)
            except ValueError:
                numbers.append(None)
        table["series"].append({"name": name.get(0, ""), "values": numbers})
    return table


_REFERENCE = re.compile(r"(\$?)([A-Z]{1,3})(\$?)([0-9]+)")


def _column_number(letters):
    number = 0
    for letter in letters:
        number = number * 26 + ord(letter) - 64
    return number


def _column_letters(number):
    letters = ""
    while number:
        number, rest = divmod(number - 1, 26)
        letters = chr(65 + rest) + letters
    return letters


def _table_place(series):
    """The sheet (as the formulas write it) and the table's top-left corner (columns left of it,
    rows above it) that the first series' formulas name: its categories one row below the
    header, in the table's first column."""
    for tag, left in (("c:cat", 1), ("c:val", 2)):
        holder = series[0].find(qn(tag)) if series else None
        f = None if holder is None else holder.find(".//" + qn("c:f"))
        if f is None or not f.text or "!" not in f.text:
            continue
        sheet, _, cells = f.text.strip().lstrip("(").rpartition("!")
        found = _REFERENCE.search(cells.upper())
        if not found:
            continue
        return sheet, max(_column_number(found.group(2)) - left, 0), max(int(found.group(4)) - 2, 0)
    return "Sheet1", 0, 0


def _moved_formula(text, sheet, column, row):
    """A formula written for Sheet1 from A1, naming the sheet and table instead."""
    if not text:
        return text
    _, _, cells = text.rpartition("!")

    def moved(found):
        return "%s%s%s%d" % (found.group(1), _column_letters(_column_number(found.group(2)) + column),
                             found.group(3), int(found.group(4)) + row)
    return "%s!%s" % (sheet, _REFERENCE.sub(moved, cells))


def _take_data(series, fresh):
    """The series keeps its own formatting and takes the fresh series' name, categories and
    values."""
    for tag in _SERIES_DATA:
        new = fresh.find(qn(tag))
        current = series.find(qn(tag))
        if new is None:
            if current is not None:
                series.remove(current)
            continue
        if current is not None:
            current.addprevious(new)
            series.remove(current)
        elif tag == "c:val":
            series.append(new)
        else:
            later = [series.find(qn(t)) for t in ("c:val", "c:smooth", "c:extLst")]
            later = [e for e in later if e is not None]
            if tag == "c:tx":
                spot = series.find(qn("c:order"))
                if spot is not None:
                    spot.addnext(new)
                    continue
            if later:
                later[0].addprevious(new)
            else:
                series.append(new)


class ChartTitle(Covered):
    def __init__(self, title, part):
        self._title = title
        self._part = part

    @property
    def has_text_frame(self):
        return self._title.find(qn("c:tx")) is not None

    @property
    def text_frame(self):
        tx = self._title.find(qn("c:tx"))
        if tx is None:
            tx = parse_xml('<c:tx %s><c:rich><a:bodyPr/><a:lstStyle/><a:p/></c:rich></c:tx>'
                           % nsdecls("c", "a"))
            self._title.insert(0, tx)
        return TextFrame(tx.find(qn("c:rich")), self, self._part)

    @property
    def font(self):
        return self.text_frame.paragraphs[0].font


class Legend(Covered):
    def __init__(self, legend):
        self._legend = legend

    @property
    def position(self):
        return XL_LEGEND_POSITION.from_xml(_val(self._legend, "c:legendPos", "r"))

    @position.setter
    def position(self, value):
        node = self._legend.find(qn("c:legendPos"))
        if node is None:
            node = OxmlElement("c:legendPos")
            self._legend.insert(0, node)
        node.set("val", XL_LEGEND_POSITION(value).xml_value)

    @property
    def include_in_layout(self):
        return _val(self._legend, "c:overlay", "0") in ("1", "true")

    @include_in_layout.setter
    def include_in_layout(self, value):
        node = self._legend.find(qn("c:overlay"))
        if node is None:
            node = OxmlElement("c:overlay")
            layout = self._legend.find(qn("c:layout"))
            (layout if layout is not None else self._legend.find(qn("c:legendPos"))).addnext(node)
        node.set("val", "1" if value else "0")

    @property
    def font(self):
        return _txpr_font(self._legend)


class Plot(Covered):
    def __init__(self, element):
        self._element = element

    @property
    def element(self):
        return self._element

    @property
    def series(self):
        return [Series(s) for s in self._element.findall(qn("c:ser"))]

    @property
    def categories(self):
        series = self._element.find(qn("c:ser"))
        if series is None:
            return ()
        return tuple(_category_labels(series.find(qn("c:cat"))))

    @property
    def vary_by_categories(self):
        return _val(self._element, "c:varyColors", "1") in ("1", "true")

    @vary_by_categories.setter
    def vary_by_categories(self, value):
        node = self._element.find(qn("c:varyColors"))
        node.set("val", "1" if value else "0")

    def _scalar(self, tag, default):
        return int(_val(self._element, tag, default))

    def _set_scalar(self, tag, value, after):
        node = self._element.find(qn(tag))
        if node is None:
            node = OxmlElement(tag)
            anchor = self._element.findall(qn(after))
            anchor[-1].addnext(node)
        node.set("val", str(int(value)))

    gap_width = property(lambda self: self._scalar("c:gapWidth", "150"),
                         lambda self, v: self._set_scalar("c:gapWidth", v, "c:ser"))
    overlap = property(lambda self: self._scalar("c:overlap", "0"),
                       lambda self, v: self._set_scalar("c:overlap", v, "c:gapWidth"))

    @property
    def has_data_labels(self):
        return self._element.find(qn("c:dLbls")) is not None

    @has_data_labels.setter
    def has_data_labels(self, value):
        existing = self._element.find(qn("c:dLbls"))
        if value and existing is None:
            labels = parse_xml(
                '<c:dLbls %s><c:showLegendKey val="0"/><c:showVal val="1"/><c:showCatName val="0"/>'
                '<c:showSerName val="0"/><c:showPercent val="0"/><c:showBubbleSize val="0"/>'
                '</c:dLbls>' % nsdecls("c"))
            self._element.findall(qn("c:ser"))[-1].addnext(labels)
        elif not value and existing is not None:
            self._element.remove(existing)

    @property
    def data_labels(self):
        labels = self._element.find(qn("c:dLbls"))
        if labels is None:
            raise ValueError("set plot.has_data_labels = True before using data_labels")
        return DataLabels(labels)


class DataLabels(Covered):
    def __init__(self, element):
        self._element = element

    def _flag(self, tag):
        return _val(self._element, tag, "0") in ("1", "true")

    def _set_flag(self, tag, value):
        node = self._element.find(qn(tag))
        if node is None:
            node = OxmlElement(tag)
            self._element.append(node)
        node.set("val", "1" if value else "0")

    show_value = property(lambda self: self._flag("c:showVal"), lambda self, v: self._set_flag("c:showVal", v))
    show_percentage = property(lambda self: self._flag("c:showPercent"),
                               lambda self, v: self._set_flag("c:showPercent", v))
    show_category_name = property(lambda self: self._flag("c:showCatName"),
                                  lambda self, v: self._set_flag("c:showCatName", v))

    @property
    def number_format(self):
        node = self._element.find(qn("c:numFmt"))
        return "General" if node is None else node.get("formatCode")

    @number_format.setter
    def number_format(self, value):
        node = self._element.find(qn("c:numFmt"))
        if node is None:
            node = OxmlElement("c:numFmt")
            self._element.insert(0, node)
        node.set("formatCode", value)
        node.set("sourceLinked", "0")

    @property
    def position(self):
        value = _val(self._element, "c:dLblPos")
        return None if value is None else XL_LABEL_POSITION.from_xml(value)

    @position.setter
    def position(self, value):
        node = self._element.find(qn("c:dLblPos"))
        if node is None:
            node = OxmlElement("c:dLblPos")
            self._element.find(qn("c:showLegendKey")).addprevious(node)
        node.set("val", XL_LABEL_POSITION(value).xml_value)

    @property
    def font(self):
        return _txpr_font(self._element, before=("c:dLblPos", "c:showLegendKey"))


class Series(Covered):
    def __init__(self, element):
        self._element = element

    @property
    def element(self):
        return self._element

    @property
    def name(self):
        return self._element.findtext(".//" + qn("c:tx") + "//" + qn("c:v"))

    @property
    def index(self):
        return int(_val(self._element, "c:idx", "0"))

    @property
    def values(self):
        val = self._element.find(qn("c:val"))
        cache = val.find(".//" + qn("c:numCache"))
        count = int(_val(cache, "c:ptCount", "0"))
        values = [None] * count
        for pt in cache.findall(qn("c:pt")):
            values[int(pt.get("idx"))] = float(pt.findtext(qn("c:v")))
        return tuple(values)

    def _sppr(self):
        return self._element.find(qn("c:spPr"))

    def _make_sppr(self):
        sppr = self._sppr()
        if sppr is None:
            sppr = OxmlElement("c:spPr")
            self._element.find(qn("c:tx")).addnext(sppr)
        return sppr

    @property
    def format(self):
        return _ChartFormat(self._sppr, self._make_sppr)

    @property
    def smooth(self):
        return _val(self._element, "c:smooth", "0") in ("1", "true")

    @smooth.setter
    def smooth(self, value):
        node = self._element.find(qn("c:smooth"))
        if node is None:
            node = OxmlElement("c:smooth")
            self._element.append(node)
        node.set("val", "1" if value else "0")


class _ChartFormat(Covered):
    def __init__(self, find, make):
        self._find = find
        self._make = make

    @property
    def fill(self):
        return FillFormat(self._find, self._make)

    @property
    def line(self):
        return LineFormat(self._find, self._make)


class Axis(Covered):
    def __init__(self, element):
        self._element = element

    @property
    def has_major_gridlines(self):
        return self._element.find(qn("c:majorGridlines")) is not None

    @has_major_gridlines.setter
    def has_major_gridlines(self, value):
        node = self._element.find(qn("c:majorGridlines"))
        if value and node is None:
            self._element.find(qn("c:axPos")).addnext(OxmlElement("c:majorGridlines"))
        elif not value and node is not None:
            self._element.remove(node)

    @property
    def visible(self):
        return _val(self._element, "c:delete", "0") not in ("1", "true")

    @visible.setter
    def visible(self, value):
        self._element.find(qn("c:delete")).set("val", "0" if value else "1")

    def _scale(self, tag):
        value = _val(self._element.find(qn("c:scaling")), tag)
        return None if value is None else float(value)

    def _set_scale(self, tag, value):
        scaling = self._element.find(qn("c:scaling"))
        for found in scaling.findall(qn(tag)):
            scaling.remove(found)
        if value is None:
            return
        node = OxmlElement(tag, {"val": repr(float(value))})
        # c:scaling holds logBase, orientation, max, min in that order.
        if tag == "c:max":
            scaling.find(qn("c:orientation")).addnext(node)
        else:
            scaling.append(node)

    maximum_scale = property(lambda self: self._scale("c:max"), lambda self, v: self._set_scale("c:max", v))
    minimum_scale = property(lambda self: self._scale("c:min"), lambda self, v: self._set_scale("c:min", v))

    @property
    def tick_labels(self):
        return _TickLabels(self._element)


class _TickLabels(Covered):
    def __init__(self, axis):
        self._axis = axis

    @property
    def font(self):
        return _txpr_font(self._axis, before=("c:crossAx",))

    @property
    def number_format(self):
        node = self._axis.find(qn("c:numFmt"))
        return "General" if node is None else node.get("formatCode")

    @number_format.setter
    def number_format(self, value):
        node = self._axis.find(qn("c:numFmt"))
        if node is None:
            node = OxmlElement("c:numFmt")
            self._axis.find(qn("c:majorTickMark")).addprevious(node)
        node.set("formatCode", value)
        node.set("sourceLinked", "0")
