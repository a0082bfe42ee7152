"""The chart part's XML for a chart type and its data."""

import datetime
from xml.sax.saxutils import escape

from pptx._missing import module_getattr
from pptx.enum.chart import XL_CHART_TYPE as T
from pptx.oxml.ns import nsdecls

__getattr__ = module_getattr("pptx.chart.xmlwriter")

_BAR = {
    T.COLUMN_CLUSTERED: ("col", "clustered"),
    T.COLUMN_STACKED: ("col", "stacked"),
    T.COLUMN_STACKED_100: ("col", "percentStacked"),
    T.BAR_CLUSTERED: ("bar", "clustered"),
    T.BAR_STACKED: ("bar", "stacked"),
    T.BAR_STACKED_100: ("bar", "percentStacked"),
}
_LINE = {
    T.LINE: ("standard", False),
    T.LINE_MARKERS: ("standard", True),
    T.LINE_STACKED: ("stacked", False),
    T.LINE_MARKERS_STACKED: ("stacked", True),
    T.LINE_STACKED_100: ("percentStacked", False),
    T.LINE_MARKERS_STACKED_100: ("percentStacked", True),
}
_PIE = {T.PIE: False, T.PIE_EXPLODED: True}
_DOUGHNUT = {T.DOUGHNUT: False, T.DOUGHNUT_EXPLODED: True}


def clean_text(value):
    """A text as XML can hold it, the rule the add-in's own chart writers follow: the C0 controls
    other than tab, line feed and carriage return dropped, a vertical tab (a soft line break) made
    a line feed, and a lone surrogate, U+FFFE or U+FFFF replaced by U+FFFD."""
    out = []
    for ch in str(value):
        code = ord(ch)
        if code == 0x0B:
            out.append("\n")
        elif code < 0x20 and ch not in "\t\n\r":
            continue
        elif 0xD800 <= code <= 0xDFFF or code in (0xFFFE, 0xFFFF):
            out.append("\ufffd")
        else:
            out.append(ch)
    return "".join(out)


def _text(value):
    return escape(clean_text(value))


def _col(n):
    name = ""
    n += 1
    while n:
        n, rem = divmod(n - 1, 26)
        name = chr(65 + rem) + name
    return name


def _number(value):
    if isinstance(value, bool):
        return "1" if value else "0"
    text = repr(float(value)) if isinstance(value, float) else str(value)
    return text[:-2] if text.endswith(".0") else text


# The format dates are written in where the chart names none of its own (python-pptx's).
DATE_FORMAT = "yyyy\\-mm\\-dd"


def are_dates(categories):
    """Whether every category is a date (a `datetime.date` or `datetime.datetime`)."""
    return bool(categories) and all(isinstance(c, datetime.date) for c in categories)


def serial_day(day):
    """A date's serial number as the workbook holds it: days from 30 December 1899."""
    if isinstance(day, datetime.datetime):
        delta = day - datetime.datetime(1899, 12, 30, tzinfo=day.tzinfo)
        return delta.days + delta.seconds / 86400
    return (day - datetime.date(1899, 12, 30)).days


def _categories_xml(n, categories, date_format):
    """The series' categories: dates as their serial numbers in `date_format`, else texts."""
    if date_format is not None:
        pts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (j, _number(serial_day(c)))
                      for j, c in enumerate(categories))
        return ('<c:cat><c:numRef><c:f>Sheet1!$A$2:$A$%d</c:f><c:numCache><c:formatCode>%s'
                '</c:formatCode><c:ptCount val="%d"/>%s</c:numCache></c:numRef></c:cat>'
                % (n + 1, _text(date_format), n, pts))
    pts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (j, _text(c))
                  for j, c in enumerate(categories))
    return ('<c:cat><c:strRef><c:f>Sheet1!$A$2:$A$%d</c:f><c:strCache><c:ptCount val="%d"/>%s'
            '</c:strCache></c:strRef></c:cat>' % (n + 1, n, pts))


def _series_xml(i, series, categories, kind, extra_before_cat="", extra_after_val="",
                date_format=None):
    n = len(categories)
    col = _col(i + 1)
    val_pts = "".join('<c:pt idx="%d"><c:v>%s</c:v></c:pt>' % (j, _number(v))
                      for j, v in enumerate(series.values) if v is not None)
    return (
        '<c:ser><c:idx val="%d"/><c:order val="%d"/><c:tx><c:strRef><c:f>Sheet1!$%s$1</c:f>'
        '<c:strCache><c:ptCount val="1"/><c:pt idx="0"><c:v>%s</c:v></c:pt></c:strCache>'
        '</c:strRef></c:tx>%s%s<c:val><c:numRef>'
        '<c:f>Sheet1!$%s$2:$%s$%d</c:f><c:numCache><c:formatCode>%s</c:formatCode>'
        '<c:ptCount val="%d"/>%s</c:numCache></c:numRef></c:val>%s</c:ser>'
        % (i, i, col, _text(series.name), extra_before_cat,
           _categories_xml(n, categories, date_format), col, col,
           n + 1, _text(series.number_format), max(n, len(series.values)), val_pts,
           extra_after_val))


def _axes(bar_dir="col", number_format="General"):
    cat_pos, val_pos = ("l", "b") if bar_dir == "bar" else ("b", "l")
    return (
        '<c:catAx><c:axId val="-2068027336"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="%s"/><c:numFmt formatCode="General" sourceLinked="1"/>'
        '<c:majorTickMark val="out"/><c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/>'
        '<c:crossAx val="-2113994440"/><c:crosses val="autoZero"/><c:auto val="1"/>'
        '<c:lblAlgn val="ctr"/><c:lblOffset val="100"/><c:noMultiLvlLbl val="0"/></c:catAx>'
        '<c:valAx><c:axId val="-2113994440"/><c:scaling><c:orientation val="minMax"/></c:scaling>'
        '<c:delete val="0"/><c:axPos val="%s"/><c:majorGridlines/>'
        '<c:numFmt formatCode="%s" sourceLinked="1"/><c:majorTickMark val="out"/>'
        '<c:minorTickMark val="none"/><c:tickLblPos val="nextTo"/><c:crossAx val="-2068027336"/>'
        '<c:crosses val="autoZero"/><c:crossBetween val="between"/></c:valAx>'
        % (cat_pos, val_pos, _text(number_format)))


_AX_IDS = '<c:axId val="-2068027336"/><c:axId val="-2113994440"/>'


def plot_xml(chart_type, chart_data, date_format=None):
    """The plot element (and axes) for the chart type, and whether a legend comes with it.
    Categories that are all dates are written as dates, in `date_format` (the chart's own) or
    `DATE_FORMAT`."""
    member = T(chart_type)
    categories = list(chart_data.categories)
    series = list(chart_data)
    number_format = chart_data.number_format
    dates = (date_format or DATE_FORMAT) if are_dates(categories) else None
    if member in _BAR:
        bar_dir, grouping = _BAR[member]
        body = "".join(_series_xml(i, s, categories, "bar", '<c:invertIfNegative val="0"/>',
                                   date_format=dates)
                       for i, s in enumerate(series))
        overlap = '<c:overlap val="100"/>' if grouping != "clustered" else ""
        return ('<c:barChart><c:barDir val="%s"/><c:grouping val="%s"/><c:varyColors val="0"/>'
                '%s<c:gapWidth val="%d"/>%s%s</c:barChart>%s'
                % (bar_dir, grouping, body, 150 if grouping == "clustered" else 150, overlap,
                   _AX_IDS, _axes(bar_dir, number_format))), len(series) > 1
    if member in _LINE:
        grouping, markers = _LINE[member]
        marker = "" if markers else '<c:marker><c:symbol val="none"/></c:marker>'
        body = "".join(_series_xml(i, s, categories, "line", marker, '<c:smooth val="0"/>',
                                   date_format=dates)
                       for i, s in enumerate(series))
        return ('<c:lineChart><c:grouping val="%s"/><c:varyColors val="0"/>%s'
                '<c:marker val="1"/>%s</c:lineChart>%s'
                % (grouping, body, _AX_IDS, _axes("col", number_format))), len(series) > 1
    if member in _PIE or member in _DOUGHNUT:
        exploded = _PIE.get(member, _DOUGHNUT.get(member))
        explosion = '<c:explosion val="25"/>' if exploded else ""
        body = "".join(_series_xml(i, s, categories, "pie", explosion, date_format=dates)
                       for i, s in enumerate(series[:1] if member in _PIE else series))
        if member in _PIE:
            return ('<c:pieChart><c:varyColors val="1"/>%s<c:firstSliceAng val="0"/></c:pieChart>'
                    % body), True
        return ('<c:doughnutChart><c:varyColors val="1"/>%s<c:firstSliceAng val="0"/>'
                '<c:holeSize val="50"/></c:doughnutChart>' % body), True
    raise NotImplementedError(
        "%s charts aren't available in Corvella's pptx package; it draws the column, bar, line "
        "and pie families (XL_CHART_TYPE.COLUMN_CLUSTERED, BAR_STACKED, LINE_MARKERS, PIE, "
        "DOUGHNUT and their kin)" % member.name)


def chart_xml(chart_type, chart_data):
    plot, legend = plot_xml(chart_type, chart_data)
    legend_xml = ('<c:legend><c:legendPos val="r"/><c:overlay val="0"/></c:legend>'
                  if legend else "")
    xml = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
           '<c:chartSpace %s><c:date1904 val="0"/><c:roundedCorners val="0"/><c:chart>'
           '<c:autoTitleDeleted val="0"/><c:plotArea><c:layout/>%s</c:plotArea>%s'
           '<c:plotVisOnly val="1"/><c:dispBlanksAs val="gap"/></c:chart>'
           '<c:txPr><a:bodyPr/><a:lstStyle/><a:p><a:pPr><a:defRPr sz="1800"/></a:pPr>'
           '<a:endParaRPr lang="en-US"/></a:p></c:txPr></c:chartSpace>'
           % (nsdecls("c", "a", "r"), plot, legend_xml))
    return xml.encode("utf-8")
