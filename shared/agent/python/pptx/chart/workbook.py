"""The small workbook a chart's data is kept in, so that the host can open the data for editing.

Written with zipfile alone: one sheet, categories in column A from row 2, each series' name in
row 1 and its values below, as the chart's formulas (Sheet1!$B$2:$B$n) point to them.
"""

import io
import zipfile
from pptx.chart.xmlwriter import _col, _number, _text

_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
_SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
_OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def _cell(col, row, value):
    ref = "%s%d" % (_col(col), row)
    if value is None:
        return ""
    if isinstance(value, (int, float)) and not isinstance(value, bool):
        return '<c r="%s"><v>%s</v></c>' % (ref, _number(value))
    return '<c r="%s" t="inlineStr"><is><t>%s</t></is></c>' % (ref, _text(value))


def workbook_blob(chart_data):
    categories = list(chart_data.categories)
    series = list(chart_data)
    rows = ["".join([_cell(0, 1, None)] + [_cell(i + 1, 1, s.name) for i, s in enumerate(series)])]
    for j, category in enumerate(categories):
        cells = [_cell(0, j + 2, category)]
        for i, s in enumerate(series):
            cells.append(_cell(i + 1, j + 2, s.values[j] if j < len(s.values) else None))
        rows.append("".join(cells))
    sheet = (_HEAD + '<worksheet xmlns="%s"><sheetData>%s</sheetData></worksheet>'
             % (_SML, "".join('<row r="%d">%s</row>' % (n + 1, cells) for n, cells in enumerate(rows))))
    files = {
        "[Content_Types].xml": _HEAD + (
            '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            '<Override PartName="/xl/workbook.xml" ContentType="application/vnd.openxmlformats-'
            'officedocument.spreadsheetml.sheet.main+xml"/><Override PartName="/xl/worksheets/sheet1.xml" '
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/></Types>'),
        "_rels/.rels": _HEAD + (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % _OD),
        "xl/workbook.xml": _HEAD + (
            '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
            '</sheets></workbook>' % (_SML, _OD)),
        "xl/_rels/workbook.xml.rels": _HEAD + (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % _OD),
        "xl/worksheets/sheet1.xml": sheet,
    }
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in files.items():
            archive.writestr(name, text.encode("utf-8"))
    return buffer.getvalue()
