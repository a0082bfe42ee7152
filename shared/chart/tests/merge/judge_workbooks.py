"""The judge of the generated workbook runs: every workbook a run saved, read with openpyxl in one
process. For each saved step: every cell of the user's reads as it did in the workbook the run
began with, the other sheets, the sheet list, the defined names, the merged cells and the table
objects are as they were, and the chart's part names its own sheet, each series' cells holding
what its caches draw. For each refused step: the range the refusal names is the box of the
user's cells in the way (each of its edges holds one of them).

Usage: python3 judge_workbooks.py MANIFEST.json; prints {"checked": N, "failures": [...]}.
"""

import datetime
import json
import re
import sys
import warnings

import openpyxl
from lxml import etree
from openpyxl.utils import range_boundaries

warnings.simplefilter("ignore")
C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
FORMULA = re.compile(r"^(?:'((?:[^']|'')+)'|([^!']+))!(.+)$")


def defined_names(book):
    names = book.defined_names
    if hasattr(names, "definedName"):
        return sorted((d.name, d.attr_text) for d in names.definedName)
    return sorted((name, d.attr_text) for name, d in names.items())


def sheet_facts(sheet):
    tables = sorted(sheet.tables.keys()) if hasattr(sheet, "tables") else []
    return sorted(str(r) for r in sheet.merged_cells.ranges), tables


def same_value(a, b):
    if isinstance(a, float) or isinstance(b, float):
        try:
            return abs(float(a) - float(b)) <= 1e-9 * max(1.0, abs(float(a)))
        except (TypeError, ValueError):
            return False
    return a == b


def cache_points(element):
    points = {}
    for pt in element.iter(C + "pt"):
        v = pt.find(C + "v")
        points[int(pt.get("idx", "0"))] = v.text if v is not None else None
    return points


def split_union(formula):
    f = formula.strip()
    if f.startswith("="):
        f = f[1:]
    if not (f.startswith("(") and f.endswith(")")):
        return [f]
    pieces, depth, quote, start = [], 0, None, 0
    inner = f[1:-1]
    for i, ch in enumerate(inner):
        if quote:
            if ch == quote:
                quote = None
        elif ch in "'\"":
            quote = ch
        elif ch == ",":
            pieces.append(inner[start:i])
            start = i + 1
    pieces.append(inner[start:])
    return pieces


def formula_cells(case, formula, saved_values, where, failures):
    """The cells a series formula names, in order: one range, or a union of them (a category
    order's rows after a swap); each on the chart's own sheet. None, with the failure, where the
    formula names no cells or another sheet."""
    flat = []
    for piece in split_union(formula):
        match = FORMULA.match(piece.strip())
        if not match:
            failures.append("%s: the part's formula %r names no one sheet" % (where, formula))
            return None
        sheet = match.group(1).replace("''", "'") if match.group(1) else match.group(2)
        if sheet != case["chart_sheet"]:
            failures.append("%s: the part names sheet %r, the chart's is %r"
                            % (where, sheet, case["chart_sheet"]))
            return None
        cells = saved_values[sheet][match.group(3).replace("$", "")]
        if not isinstance(cells, tuple):
            cells = ((cells,),)
        flat += [c for row in cells for c in row]
    return flat


def check_part(case, step, saved_values, failures):
    where = "%s step %d %s" % (case["name"], step["index"], step["command"])
    part = etree.fromstring(open(step["part"], "rb").read())
    for ser in part.iter(C + "ser"):
        for holder in ("tx", "cat", "val", "xVal", "yVal", "bubbleSize"):
            element = ser.find(C + holder)
            if element is None:
                continue
            f = element.find(".//" + C + "f")
            if f is None or not f.text:
                continue
            flat = formula_cells(case, f.text, saved_values, where, failures)
            if flat is None:
                continue
            for idx, text in cache_points(element).items():
                if idx >= len(flat):
                    failures.append("%s: %s point %d lies past %s" % (where, holder, idx, f.text))
                    continue
                value = flat[idx].value
                if isinstance(value, (datetime.datetime, datetime.date)) or text is None:
                    continue
                # A bubble without a size: its block computes #N/A while its part draws the
                # point (the part's writer and the sheet's disagree there, apart from the gate).
                if value == "#N/A" and holder in ("xVal", "yVal", "bubbleSize"):
                    continue
                if isinstance(value, (int, float)) and not isinstance(value, bool):
                    ok = same_value(value, float(text)) if re.match(r"^-?[0-9.eE+-]+$", text) \
                        else False
                else:
                    ok = str(value) == text
                if not ok:
                    failures.append("%s: %s point %d draws %r, its cell %s holds %r"
                                    % (where, holder, idx, text, flat[idx].coordinate, value))


def check_dates(case, step, saved_values, failures):
    """Categories the part names in cells that hold the user's dates are written as dates in
    those cells' format: the category cache's numbers in it, and the category axis naming it."""
    if not case.get("date_code"):
        return
    where = "%s step %d %s" % (case["name"], step["index"], step["command"])
    part = etree.fromstring(open(step["part"], "rb").read())
    ser = next(part.iter(C + "ser"), None)
    cat = None if ser is None else ser.find(C + "cat")
    f = None if cat is None else cat.find(".//" + C + "f")
    match = None if f is None or not f.text else FORMULA.match(f.text.strip())
    if not match:
        return
    sheet = match.group(1).replace("''", "'") if match.group(1) else match.group(2)
    cells = saved_values[sheet][match.group(3).replace("$", "")]
    if not isinstance(cells, tuple):
        cells = ((cells,),)
    flat = [c for row in cells for c in row]
    if len(flat) < 2 or not all(isinstance(c.value, datetime.datetime) for c in flat):
        return
    code = flat[0].number_format
    cache = next((e for e in cat.iter() if e.tag in (C + "numCache", C + "strCache")), None)
    found = None if cache is None else cache.find(C + "formatCode")
    if cache is not None and (cache.tag != C + "numCache" or found is None or found.text != code):
        failures.append("%s: the dates are cached as %s in %r, not as numbers in the cells' %r"
                        % (where, cache.tag.split("}")[1],
                           None if found is None else found.text, code))
    for axis in list(part.iter(C + "catAx")) + list(part.iter(C + "dateAx")):
        shown = axis.find(C + "numFmt")
        if shown is None or shown.get("formatCode") != code or shown.get("sourceLinked") != "1":
            failures.append("%s: the category axis shows the dates as %r, not in the cells' %r, "
                            "linked" % (where, None if shown is None else
                                        (shown.get("formatCode"), shown.get("sourceLinked")), code))


def check_refusal(case, step, failures):
    """The refused range is the box of the filled cells in its way: the user's own (the
    generator's, or those the user typed into the data sheet earlier in the run)."""
    where = "%s step %d %s" % (case["name"], step["index"], step["command"])
    left, top, right, bottom = range_boundaries(step["refused"])
    standing = openpyxl.load_workbook(step["standing"])
    if step["refused_sheet"] not in standing.sheetnames:
        failures.append("%s: the refusal names sheet %r, which the workbook lacks"
                        % (where, step["refused_sheet"]))
        return
    sheet = standing[step["refused_sheet"]]
    inside = [(c.column, c.row) for row in sheet.iter_rows(min_row=top, max_row=bottom,
                                                             min_col=left, max_col=right)
              for c in row if c.value is not None]
    if not inside:
        failures.append("%s: the refusal names %s, which holds no filled cell"
                        % (where, step["refused"]))
        return
    box = (min(c for c, _ in inside), min(r for _, r in inside),
           max(c for c, _ in inside), max(r for _, r in inside))
    if box != (left, top, right, bottom):
        failures.append("%s: the refusal names %s, the filled cells in it span %s"
                        % (where, step["refused"], box))


def main():
    manifest = json.load(open(sys.argv[1], encoding="utf-8"))
    failures = []
    checked = 0
    for case in manifest["cases"]:
        original = openpyxl.load_workbook(case["original"])
        before_values = {s.title: {(c.row, c.column): c.value for row in s.iter_rows() for c in row}
                         for s in original.worksheets}
        for step in case["steps"]:
            checked += 1
            if step.get("refused"):
                check_refusal(case, step, failures)
                continue
            where = "%s step %d %s" % (case["name"], step["index"], step["command"])
            saved = openpyxl.load_workbook(step["workbook"])
            if saved.sheetnames != original.sheetnames:
                failures.append("%s: sheets %s, were %s" % (where, saved.sheetnames,
                                                            original.sheetnames))
                continue
            if defined_names(saved) != defined_names(original):
                failures.append("%s: defined names %s, were %s"
                                % (where, defined_names(saved), defined_names(original)))
            for sheet in original.worksheets:
                now = saved[sheet.title]
                if sheet_facts(now) != sheet_facts(sheet):
                    failures.append("%s: %s's merged cells and tables %s, were %s"
                                    % (where, sheet.title, sheet_facts(now), sheet_facts(sheet)))
                if sheet.title == case["chart_sheet"]:
                    continue
                after = {(c.row, c.column): c.value for row in now.iter_rows() for c in row}
                if {k: v for k, v in after.items() if v is not None} != \
                        {k: v for k, v in before_values[sheet.title].items() if v is not None}:
                    failures.append("%s: the user's sheet %s changed" % (where, sheet.title))
            for sheet, ref in case["user_cells"]:
                was = original[sheet][ref].value
                now = saved[sheet][ref].value
                if not same_value(was, now):
                    failures.append("%s: the user's %s!%s holds %r, held %r"
                                    % (where, sheet, ref, now, was))
            values = openpyxl.load_workbook(step["workbook"], data_only=True)
            check_part(case, step, values, failures)
            check_dates(case, step, values, failures)
    if len(sys.argv) > 2:
        print("\n".join(failures), file=sys.stderr)
    print(json.dumps({"checked": checked, "failures": failures[:200],
                      "failure_count": len(failures)}))


if __name__ == "__main__":
    main()
