"""The small workbook a chart's data is kept in, so that the host can open the data for editing.

Written with zipfile alone: one sheet, categories in column A from row 2, each series' name in
row 1 and its values below, as the chart's formulas (Sheet1!$B$2:$B$n) point to them.
"""

import io
import zipfile
import datetime

from pptx.chart.xmlwriter import DATE_FORMAT, _col, _number, _text, serial_day

_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
_SML = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
_OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"


def _cell(col, row, value):
    ref = "%s%d" % (_col(col), row)
    if value is None:
        return ""
    if isinstance(value, datetime.date):
        # A date: its serial number in the date style (the styles' second cell format).
        return '<c r="%s" s="1"><v>%s</v></c>' % (ref, _number(serial_day(value)))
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
            'ContentType="application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml"/>'
            '<Override PartName="/xl/styles.xml" ContentType="application/vnd.openxmlformats-'
            'officedocument.spreadsheetml.styles+xml"/></Types>'),
        "_rels/.rels": _HEAD + (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % _OD),
        "xl/workbook.xml": _HEAD + (
            '<workbook xmlns="%s" xmlns:r="%s"><sheets><sheet name="Sheet1" sheetId="1" r:id="rId1"/>'
            '</sheets></workbook>' % (_SML, _OD)),
        "xl/_rels/workbook.xml.rels": _HEAD + (
            '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            '<Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/>'
            '<Relationship Id="rId2" Type="%s/styles" Target="styles.xml"/></Relationships>'
            % (_OD, _OD)),
        # The default cell format, and dates in the format the chart's categories name.
        "xl/styles.xml": _HEAD + (
            '<styleSheet xmlns="%s"><numFmts count="1"><numFmt numFmtId="164" formatCode="%s"/>'
            '</numFmts><fonts count="1"><font><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill><fill>'
            '<patternFill patternType="gray125"/></fill></fills><borders count="1"><border><left/>'
            '<right/><top/><bottom/><diagonal/></border></borders><cellStyleXfs count="1">'
            '<xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            '<cellXfs count="2"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
            '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
            '</cellXfs><cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/>'
            '</cellStyles></styleSheet>' % (_SML, _text(DATE_FORMAT))),
        "xl/worksheets/sheet1.xml": sheet,
    }
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, text in files.items():
            archive.writestr(name, text.encode("utf-8"))
    return buffer.getvalue()
