"""Workbooks laid out as spreadsheet programs lay out a chart's table, and the judge of what the
chart's write-back made of them: openpyxl writes the books (LibreOffice Calc saves those asked of
it again, in one batch, with its own values for their formulas), and openpyxl reads every book
back.

Usage:
  python3 layout_books.py make SPEC.json     # writes every book of SPEC["books"]
  python3 layout_books.py judge CASES.json   # prints {"checked": N, "failures": [...]}
  python3 layout_books.py deck SOURCE OUT LAYOUT  # SOURCE's chart laid out as LAYOUT: OUT
  python3 layout_books.py cells DECK         # the deck's last chart's sheet, {"A1": value}
  python3 layout_books.py python JOB.json    # the agent's replace_data on a deck of the chart
  python3 layout_books.py serve PIPE         # the same for each job path read on a line

LAYOUT: "levels" (two-level categories: "Actual" over the first three years in A, "Forecast"
over the last two, each merged over its years, the years in B, the series from C, the part's categories one
`c:multiLvlStrRef` naming A2:B6 with a level cache each), "rows" (the series in rows), "hidden" (a series "Hidden" in column B, hidden with the
chart's filter, the chart's series right of it), "shared" (the last series its first's minus 15,
filled down and saved as one shared formula, LibreOffice computing its values).

A book: {"path", "sheets": [{"name", "cells": {"A1": 5, "B2": "=B1-3", "C1": "text"}}],
"names": {"Name": "Sheet1!$B$2:$B$6"}, "merged": [["Sheet1", "A8:B8"]], "shared": [["Sheet1",
"D2:D6"]], "calc": true}. "calc": LibreOffice saves it again (its formulas' values computed);
"shared": the formulas of that range saved as one shared formula, as the spreadsheet program
saves a filled-down column; "arrays": [["Sheet1", "D2:D6", "=B2:B6-15"]], one array formula over
the range; "hidden_rows": [["Sheet1", 4]], those rows hidden ("hidden_columns": [["Sheet1",
"C"]], those columns); "tables": [["Sheet1", "Sales",
"A1:D6"]], a table object (ListObject) over the range; "oversized": a third sheet "Raw" past the
size a chart's workbook part may hold.

A judged book holding formulas is also opened by LibreOffice (one batch), its formulas computed
anew: the cells a change wrote, and the cells the part draws, are judged on those values (a
formula reading a cell the change wrote is left to the spreadsheet program, which computes it).

A case: {"name", "original", "steps": [{"command", "workbook", "part", "changed": {"Sheet1!B2":
30}}]}: every cell of every sheet of the saved workbook (its formula and its value) reads as in
the original but those `changed` (which read the value given), the sheets, names and merged cells
are the original's, and each of the part's plotted series names cells (ranges, unions, names)
holding what its caches draw (categories in levels, a `c:multiLvlStrRef`, level by level).
"""

import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import warnings
import zipfile
from xml.sax.saxutils import escape as xml_escape

import openpyxl
from lxml import etree
from openpyxl.utils import get_column_letter, range_boundaries

from judge_workbooks import cache_points, same_value, split_union

warnings.simplefilter("ignore")
C = "{http://schemas.openxmlformats.org/drawingml/2006/chart}"
CELL = re.compile(r"^\$?([A-Z]{1,3})\$?([0-9]+)$")


def number_or_text(value):
    if isinstance(value, str) and value.startswith("="):
        return value
    return value


def write_book(book):
    wb = openpyxl.Workbook()
    wb.remove(wb.active)
    for sheet in book["sheets"]:
        ws = wb.create_sheet(sheet["name"])
        for ref, value in sheet["cells"].items():
            ws[ref] = number_or_text(value)
    for name, target in book.get("names", {}).items():
        dn = openpyxl.workbook.defined_name.DefinedName(name, attr_text=target)
        if hasattr(wb.defined_names, "append"):
            wb.defined_names.append(dn)
        elif hasattr(wb.defined_names, "add"):
            wb.defined_names.add(dn)
        else:
            wb.defined_names[name] = dn
    for sheet, ref in book.get("merged", []):
        wb[sheet].merge_cells(ref)
    for sheet, row in book.get("hidden_rows", []):
        wb[sheet].row_dimensions[row].hidden = True
    for sheet, column in book.get("hidden_columns", []):
        wb[sheet].column_dimensions[column].hidden = True
    for sheet, name, ref in book.get("tables", []):
        from openpyxl.worksheet.table import Table
        wb[sheet].add_table(Table(displayName=name, ref=ref))
    for sheet, ref, formula in book.get("arrays", []):
        array_formula(wb[sheet], ref, formula)
    wb.save(book["path"])


def array_formula(ws, ref, formula):
    """`formula` entered over `ref` as one array formula (the spreadsheet program's Ctrl+Shift+
    Enter): its first cell holds it, the others only its values."""
    min_col, min_row, max_col, max_row = range_boundaries(ref)
    for r in range(min_row, max_row + 1):
        for c in range(min_col, max_col + 1):
            ws.cell(row=r, column=c).value = None
    first = "%s%d" % (get_column_letter(min_col), min_row)
    ws[first] = formula
    ws.formula_attributes[first] = {"t": "array", "ref": ref}


def oversized(path):
    """A third sheet "Raw" whose part inflates past the 64 MiB a chart's workbook part may hold,
    its rows of numbers as a spreadsheet program writes them."""
    with zipfile.ZipFile(path) as z:
        entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    row = "".join('<c r="%s{r}"><v>%d</v></c>' % (get_column_letter(c), c) for c in range(1, 27))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            if name == "xl/workbook.xml":
                data = data.replace(b"</sheets>",
                                    b'<sheet name="Raw" sheetId="99" r:id="rId99"/></sheets>')
                if b'xmlns:r=' not in data:
                    data = data.replace(b"<workbook ", b'<workbook xmlns:r="http://schemas.'
                                        b'openxmlformats.org/officeDocument/2006/relationships" ', 1)
            elif name == "xl/_rels/workbook.xml.rels":
                data = data.replace(b"</Relationships>", b'<Relationship Id="rId99" Type="http://'
                                    b'schemas.openxmlformats.org/officeDocument/2006/relationships/'
                                    b'worksheet" Target="worksheets/raw.xml"/></Relationships>')
            elif name == "[Content_Types].xml":
                data = data.replace(b"</Types>", b'<Override PartName="/xl/worksheets/raw.xml" '
                                    b'ContentType="application/vnd.openxmlformats-officedocument.'
                                    b'spreadsheetml.worksheet+xml"/></Types>')
            z.writestr(name, data)
        with z.open("xl/worksheets/raw.xml", "w", force_zip64=True) as raw:
            raw.write(b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?><worksheet xmlns='
                      b'"http://schemas.openxmlformats.org/spreadsheetml/2006/main"><sheetData>')
            written = 0
            r = 1
            while written < 72 << 20:
                chunk = "".join('<row r="%d">%s</row>' % (n, row.format(r=n))
                                for n in range(r, r + 1000)).encode()
                raw.write(chunk)
                written += len(chunk)
                r += 1000
            raw.write(b"</sheetData></worksheet>")


def shared_formulas(path, sheet_index, ref):
    """The formulas of `ref` (one column or row) saved as one shared formula: the first cell the
    master with the range, the others naming it."""
    min_col, min_row, max_col, max_row = range_boundaries(ref)
    inside = set()
    for r in range(min_row, max_row + 1):
        for c in range(min_col, max_col + 1):
            inside.add("%s%d" % (get_column_letter(c), r))
    master = "%s%d" % (get_column_letter(min_col), min_row)
    name = "xl/worksheets/sheet%d.xml" % sheet_index
    with zipfile.ZipFile(path) as z:
        entries = [(i, z.read(i.filename)) for i in z.infolist()]
    out = []
    for info, data in entries:
        if info.filename == name:
            text = data.decode("utf-8")

            def cell(match):
                r = match.group(2)
                if r not in inside:
                    return match.group(0)
                body = match.group(3)
                if r == master:
                    body = re.sub(r"<f(?: [^>]*)?>([^<]*)</f>",
                                  lambda m: '<f t="shared" ref="%s" si="0">%s</f>' % (ref, m.group(1)),
                                  body)
                else:
                    body = re.sub(r"<f(?: [^>]*)?>([^<]*)</f>", '<f t="shared" si="0"/>', body)
                return match.group(1) + body + "</c>"

            text = re.sub(r'(<c r="([A-Z]+[0-9]+)"[^>]*>)(.*?)</c>', cell, text)
            data = text.encode("utf-8")
        out.append((info, data))
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for info, data in out:
            z.writestr(info.filename, data)


def side_by_side(run, paths):
    """`run` on a few batches of `paths` at once (one LibreOffice each, with a profile of its
    own), their answers in a list."""
    batches = [paths[k::LIBREOFFICE_RUNS] for k in range(LIBREOFFICE_RUNS)]
    with concurrent.futures.ThreadPoolExecutor(LIBREOFFICE_RUNS) as pool:
        return list(pool.map(run, [b for b in batches if b]))


# At most as many LibreOffice runs at once; a batch under twice as many books is one run.
LIBREOFFICE_RUNS = 2


def libreoffice_save(paths, filter_name, extension):
    """Each book saved by LibreOffice Calc (a few batches side by side) in the format of
    `filter_name`, its formulas' values computed: beside the book with `extension`."""
    if not paths:
        return
    if len(paths) >= 2 * LIBREOFFICE_RUNS:
        side_by_side(lambda batch: libreoffice_save_batch(batch, filter_name, extension), paths)
    else:
        libreoffice_save_batch(paths, filter_name, extension)


def libreoffice_save_batch(paths, filter_name, extension):
    out = tempfile.mkdtemp(prefix="layout-calc-")
    profile = tempfile.mkdtemp(prefix="layout-lo-profile-")
    try:
        subprocess.run(
            ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
             "--convert-to", extension + ":" + filter_name, "--outdir", out] + paths,
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
        for path in paths:
            name = os.path.splitext(os.path.basename(path))[0] + "." + extension
            saved = os.path.join(out, name)
            if not os.path.exists(saved):
                raise SystemExit("LibreOffice didn't save %s" % path)
            shutil.move(saved, os.path.join(os.path.dirname(path), name))
    finally:
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(profile, ignore_errors=True)


def prefixed(path):
    """The book's workbook and sheets written with prefixed SpreadsheetML (`<x:sheet>`), as the
    Open XML SDK writes them."""
    main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
    with zipfile.ZipFile(path) as z:
        entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data in entries:
            if name == "xl/workbook.xml" or name.startswith("xl/worksheets/sheet"):
                text = data.decode("utf-8")
                text = re.sub(r"<(/?)([A-Za-z][A-Za-z0-9]*)(?=[\s/>])", r"<\1x:\2", text)
                text = text.replace('xmlns="%s"' % main, 'xmlns:x="%s"' % main)
                data = text.encode("utf-8")
            z.writestr(name, data)


def make(spec):
    books = spec["books"]
    for book in books:
        write_book(book)
    libreoffice_save([b["path"] for b in books if b.get("calc")], "Calc MS Excel 2007 XML",
                     "xlsx")
    libreoffice_save([b["path"] for b in books if b.get("xls")], "MS Excel 97", "xls")
    for book in books:
        if book.get("prefixed"):
            prefixed(book["path"])
    for book in books:
        names = [s["name"] for s in book["sheets"]]
        for sheet, ref in book.get("shared", []):
            shared_formulas(book["path"], names.index(sheet) + 1, ref)
    for book in books:
        if book.get("oversized"):
            oversized(book["path"])
    print(json.dumps({"made": len(books)}))


# ---- the judge ----

def sheet_and_ref(piece):
    if "!" not in piece:
        return None, piece
    sheet, ref = piece.rsplit("!", 1)
    if sheet.startswith("'") and sheet.endswith("'"):
        sheet = sheet[1:-1].replace("''", "'")
    return sheet, ref


def defined_name(book, name):
    names = book.defined_names
    if hasattr(names, "definedName"):
        for d in names.definedName:
            if d.name.lower() == name.lower():
                return d.attr_text
        return None
    for key, d in names.items():
        if key.lower() == name.lower():
            return d.attr_text
    return None


# A name growing with its data: `OFFSET(anchor,0,0,COUNT(column),1)`, the anchor's cell down as
# many rows as the column holds numbers (COUNTA: cells filled), less a count given.
OFFSET = re.compile(r"^OFFSET\(\s*([^,]+?)\s*,\s*0\s*,\s*0\s*,\s*(COUNTA?)\(([^)]+)\)\s*"
                    r"(-[0-9]+)?\s*,\s*1\s*\)$")


def offset_cells(book, formula):
    found = OFFSET.match(formula.strip())
    if not found:
        return None
    anchor, counted, column, less = found.groups()
    sheet, ref = sheet_and_ref(anchor)
    col, row, _, _ = range_boundaries(ref.replace("$", ""))
    counted_sheet, counted_ref = sheet_and_ref(column)
    letter = counted_ref.replace("$", "").split(":")[0]
    ws = book[counted_sheet or book.worksheets[0].title]
    height = 0
    for (cell,) in ws.iter_rows(min_col=range_boundaries(letter + "1")[0],
                                max_col=range_boundaries(letter + "1")[0]):
        value = cell.value
        if counted == "COUNTA":
            height += value is not None and value != ""
        else:
            height += isinstance(value, (int, float)) and not isinstance(value, bool)
    height += int(less or 0)
    return [(sheet, col, r) for r in range(row, row + height)]


def formula_cells(book, formula, depth=0):
    """The (sheet, column, row) cells a series formula names, in order."""
    cells = []
    for piece in split_union(formula):
        sheet, ref = sheet_and_ref(piece.strip())
        bounds = ref.replace("$", "")
        if not re.match(r"^[A-Z]{1,3}[0-9]+(:[A-Z]{1,3}[0-9]+)?$", bounds):
            target = defined_name(book, ref)
            grown = offset_cells(book, target) if target is not None and depth == 0 else None
            if grown is not None:
                cells += grown
                continue
            if target is None or depth > 0:
                raise ValueError("the formula %r names no cells" % formula)
            cells += formula_cells(book, target, depth + 1)
            continue
        min_col, min_row, max_col, max_row = range_boundaries(bounds)
        for r in range(min_row, max_row + 1):
            for c in range(min_col, max_col + 1):
                cells.append((sheet, c, r))
    return cells


def every_cell(book):
    out = {}
    for ws in book.worksheets:
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    out["%s!%s" % (ws.title, cell.coordinate)] = cell.value
    return out


def same(a, b):
    if isinstance(a, bool) or isinstance(b, bool):
        return a == b
    return same_value(a, b)


FORMULA_CELLS = re.compile(r"(?:('[^']+'|[A-Za-z0-9_.]+)!)?(\$?[A-Z]{1,3}\$?[0-9]+"
                           r"(?::\$?[A-Z]{1,3}\$?[0-9]+)?)")


def cell_formula(ws, c, r):
    """The formula computing the cell: its own, or the array formula whose range holds it."""
    value = ws.cell(row=r, column=c).value
    if isinstance(value, str) and value.startswith("="):
        return value
    for master, attributes in getattr(ws, "formula_attributes", {}).items():
        if attributes.get("t") != "array" or "ref" not in attributes:
            continue
        min_col, min_row, max_col, max_row = range_boundaries(attributes["ref"])
        if min_col <= c <= max_col and min_row <= r <= max_row:
            return ws[master].value
    return None


def reads_changed_cells(formulas_book, sheet, c, r, changed):
    """Whether the cell's formula names a cell the change wrote: the program, which computes no
    formula, caches what the cell held before, until the spreadsheet program computes it."""
    if formulas_book is None or not changed:
        return False
    formula = cell_formula(formulas_book[sheet], c, r)
    if not isinstance(formula, str) or not formula.startswith("="):
        return False
    for named_sheet, ref in FORMULA_CELLS.findall(formula):
        named = named_sheet.strip("'") if named_sheet else sheet
        min_col, min_row, max_col, max_row = range_boundaries(ref.replace("$", ""))
        for row in range(min_row, max_row + 1):
            for col in range(min_col, max_col + 1):
                if "%s!%s%d" % (named, get_column_letter(col), row) in changed:
                    return True
    return False


def check_levels(where, element, values_book, across, failures):
    """Categories in levels (`c:multiLvlStrRef`): the formula names one rectangle, a level a
    column (the outermost first) or, beside values running `across` a row, a row; each level's
    cached point `idx` is the text of its level's cell at `idx` (the spreadsheet program caches
    an outer level's label at its group's first cell only)."""
    ref = element.find(C + "multiLvlStrRef")
    f = ref.find(C + "f")
    sheet, bounds = sheet_and_ref(f.text.strip())
    min_col, min_row, max_col, max_row = range_boundaries(bounds.replace("$", ""))
    cache = ref.find(C + "multiLvlStrCache")
    if cache is None:
        return
    count = int(cache.find(C + "ptCount").get("val"))
    levels = cache.findall(C + "lvl")
    in_columns = max_row - min_row + 1 == count and not (across and max_col - min_col + 1 == count)
    width = (max_col - min_col + 1) if in_columns else (max_row - min_row + 1)
    if len(levels) != width:
        failures.append("%s: the part's %r caches %d levels of %d" % (where, f.text, len(levels),
                                                                       width))
    ws = values_book[sheet or values_book.worksheets[0].title]
    for j, level in enumerate(levels):
        # The cache's first level is the innermost: the rectangle's last column (row).
        for pt in level.iter(C + "pt"):
            idx = int(pt.get("idx"))
            if in_columns:
                r, c = min_row + idx, max_col - j
            else:
                r, c = max_row - j, min_col + idx
            value = ws.cell(row=r, column=c).value
            text = pt.find(C + "v").text
            if str(value if value is not None else "") != (text or ""):
                failures.append("%s: %s!%s%d holds %r, the part's level %d caches %r"
                                % (where, sheet, get_column_letter(c), r, value, j, text))



def check_part(where, part_path, values_book, failures, formulas_book=None, changed=()):
    part = etree.fromstring(open(part_path, "rb").read())
    for ser in part.iter(C + "ser"):
        for holder in ("tx", "cat", "val"):
            element = ser.find(C + holder)
            if element is None:
                continue
            if element.find(C + "multiLvlStrRef") is not None:
                vf = ser.find(C + "val").find(".//" + C + "f")
                cells = formula_cells(values_book, vf.text) if vf is not None else []
                across = len(cells) >= 2 and cells[0][2] == cells[1][2]
                check_levels(where, element, values_book, across, failures)
                continue
            f = element.find(".//" + C + "f")
            if f is None or not f.text:
                continue
            try:
                cells = formula_cells(values_book, f.text)
            except ValueError as e:
                failures.append("%s: %s" % (where, e))
                continue
            default = values_book.worksheets[0].title
            for idx, text in cache_points(element).items():
                if idx >= len(cells):
                    failures.append("%s: the part's %s %r caches point %d beyond its cells"
                                    % (where, holder, f.text, idx))
                    continue
                sheet, c, r = cells[idx]
                if reads_changed_cells(formulas_book, sheet or default, c, r, changed):
                    continue
                value = values_book[sheet or default].cell(row=r, column=c).value
                if text is None or value is None:
                    if not (text in (None, "") and value in (None, "")):
                        failures.append("%s: %s!%s%d holds %r, the part's cache %r"
                                        % (where, sheet, get_column_letter(c), r, value, text))
                    continue
                try:
                    ok = same(float(text), float(value))
                except (TypeError, ValueError):
                    ok = str(value) == text
                if not ok:
                    failures.append("%s: %s!%s%d holds %r, the part's %s %r caches %r"
                                    % (where, sheet, get_column_letter(c), r, value, holder,
                                       f.text, text))


RECALC_ALWAYS = """<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry"
 xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Calc/Formula/Load"><prop oor:name="OOXMLRecalcMode"
 oor:op="fuse"><value>0</value></prop></item>
</oor:items>
"""


def has_formulas(path):
    """Whether a sheet of the workbook holds a formula."""
    with zipfile.ZipFile(path) as z:
        for name in z.namelist():
            if name.startswith("xl/worksheets/") and re.search(rb"<(?:\w+:)?f[ >/]", z.read(name)):
                return True
    return False


def libreoffice_recalculated(paths, out):
    """Each workbook opened by LibreOffice Calc (a few batches side by side), every formula
    computed anew from the cells as saved, and saved again into `out`: {path: the recalculated
    book's path}."""
    if not paths:
        return {}
    if len(paths) < 2 * LIBREOFFICE_RUNS:
        return libreoffice_recalculated_batch(paths, out)
    found = {}
    for batch in side_by_side(lambda batch: libreoffice_recalculated_batch(batch, out), paths):
        found.update(batch)
    return found


def libreoffice_recalculated_batch(paths, out):
    profile = tempfile.mkdtemp(prefix="layout-lo-recalc-")
    try:
        os.makedirs(os.path.join(profile, "user"))
        with open(os.path.join(profile, "user", "registrymodifications.xcu"), "w") as f:
            f.write(RECALC_ALWAYS)
        subprocess.run(
            ["soffice", "-env:UserInstallation=file://" + profile, "--headless",
             "--convert-to", "xlsx:Calc MS Excel 2007 XML", "--outdir", out] + paths,
            check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=240)
    finally:
        shutil.rmtree(profile, ignore_errors=True)
    found = {}
    for path in paths:
        saved = os.path.join(out, os.path.basename(path))
        if not os.path.exists(saved):
            raise SystemExit("LibreOffice didn't recalculate %s" % path)
        found[path] = saved
    return found


def judge(cases):
    # The saved workbooks holding formulas, as LibreOffice computes them: the values the part's
    # caches are judged against.
    recalc_folder = tempfile.mkdtemp(prefix="layout-recalc-")
    try:
        recalculated = libreoffice_recalculated(
            [step["workbook"] for case in cases["cases"] for step in case["steps"]
             if "workbook" in step and has_formulas(step["workbook"])], recalc_folder)
        judge_steps(cases, recalculated)
    finally:
        shutil.rmtree(recalc_folder, ignore_errors=True)


def judge_steps(cases, recalculated):
    failures = []
    checked = 0
    for case in cases["cases"]:
        original = openpyxl.load_workbook(case["original"])
        original_values = openpyxl.load_workbook(case["original"], data_only=True)
        before = every_cell(original)
        before_values = every_cell(original_values)
        for step in case["steps"]:
            where = "%s %s" % (case["name"], step["command"])
            if "workbook" not in step:
                continue
            checked += 1
            saved = openpyxl.load_workbook(step["workbook"])
            saved_values = openpyxl.load_workbook(step["workbook"], data_only=True)
            after = every_cell(saved)
            after_values = every_cell(saved_values)
            changed = step.get("changed", {})
            computed = saved_values
            if step["workbook"] in recalculated:
                computed = openpyxl.load_workbook(recalculated[step["workbook"]], data_only=True)
                # What the change wrote, as LibreOffice computes the book: a cell of an array
                # formula's range written alone reads the array's value again.
                computed_values = every_cell(computed)
                for ref, value in changed.items():
                    if not same(computed_values.get(ref), value):
                        failures.append("%s: %s reads %r computed, the change wrote %r"
                                        % (where, ref, computed_values.get(ref), value))
            if [ws.title for ws in saved.worksheets] != [ws.title for ws in original.worksheets]:
                failures.append("%s: the sheets are %r" % (where, saved.sheetnames))
            for ws in original.worksheets:
                was = sorted(str(r) for r in ws.merged_cells.ranges)
                now = sorted(str(r) for r in saved[ws.title].merged_cells.ranges)
                if ws.title in saved.sheetnames and was != now:
                    failures.append("%s: %s's merged cells are %r, were %r" % (where, ws.title,
                                                                              now, was))
            for ref in sorted(set(before) | set(after)):
                if ref in changed:
                    if not same(after_values.get(ref), changed[ref]):
                        failures.append("%s: %s holds %r, the change wrote %r"
                                        % (where, ref, after_values.get(ref), changed[ref]))
                    continue
                if not same(before.get(ref), after.get(ref)):
                    failures.append("%s: %s was %r, now %r" % (where, ref, before.get(ref),
                                                               after.get(ref)))
                elif (not str(before.get(ref)).startswith("=")
                      and not same(before_values.get(ref), after_values.get(ref))):
                    failures.append("%s: %s read %r, now %r" % (where, ref, before_values.get(ref),
                                                                after_values.get(ref)))
            for ref in changed:
                if ref not in after:
                    failures.append("%s: %s wasn't written" % (where, ref))
            if "part" in step:
                check_part(where, step["part"], computed, failures, saved, changed)
    print(json.dumps({"checked": checked, "recalculated": len(recalculated),
                      "failure_count": len(failures), "failures": failures[:40]}))


# ---- a deck's chart laid out as a spreadsheet program lays it out ----

CHART_PART = re.compile(r"ppt/charts/chart[0-9]+[.]xml$")


def deck_chart(deck):
    with zipfile.ZipFile(deck) as z:
        chart = sorted(n for n in z.namelist() if CHART_PART.match(n))[-1]
        rels = z.read(chart.replace("charts/", "charts/_rels/") + ".rels").decode()
        book = "ppt/" + re.search(r'Target="\.\./(embeddings/[^"]+\.xlsx)"', rels).group(1)
        return chart, book


def texts_of(element):
    return [v.text for v in element.iter(C + "v")]


OUTER = [(0, "Actual"), (3, "Forecast")]


def levels_sheet(ws, names, categories, values):
    """The table with two-level categories: the outer labels in A (blank below each), the
    categories in B, series k in column C + k; each series' formulas."""
    n = len(categories)
    for j, (i, text) in enumerate(OUTER):
        ws.cell(row=i + 2, column=1, value=text)
        # Each outer label merged over its group, as the spreadsheet programs' users lay it out.
        last = OUTER[j + 1][0] - 1 if j + 1 < len(OUTER) else n - 1
        ws.merge_cells("A%d:A%d" % (i + 2, last + 2))
    formulas = []
    for i, c in enumerate(categories):
        ws.cell(row=i + 2, column=2, value=c)
    for k, name in enumerate(names):
        letter = get_column_letter(3 + k)
        ws.cell(row=1, column=3 + k, value=name)
        for i, v in enumerate(values[k]):
            ws.cell(row=i + 2, column=3 + k, value=v)
        formulas.append(("Sheet1!$%s$1" % letter, "Sheet1!$A$2:$B$%d" % (n + 1),
                         "Sheet1!$%s$2:$%s$%d" % (letter, letter, n + 1)))
    return formulas


def levels_element(cat, categories):
    """A series' `c:cat` made the two levels as the spreadsheet programs write them: the
    innermost level's cache first, an outer label at its group's first point only."""
    n = len(categories)
    for child in list(cat):
        cat.remove(child)
    ref = etree.SubElement(cat, C + "multiLvlStrRef")
    etree.SubElement(ref, C + "f").text = "Sheet1!$A$2:$B$%d" % (n + 1)
    cache = etree.SubElement(ref, C + "multiLvlStrCache")
    etree.SubElement(cache, C + "ptCount").set("val", str(n))
    for level in ([(i, c) for i, c in enumerate(categories)], OUTER):
        lvl = etree.SubElement(cache, C + "lvl")
        for i, text in level:
            pt = etree.SubElement(lvl, C + "pt")
            pt.set("idx", str(i))
            etree.SubElement(pt, C + "v").text = text


def deck(source, out, layout):
    chart_name, book_name = deck_chart(source)
    with zipfile.ZipFile(source) as z:
        part = etree.fromstring(z.read(chart_name))
    series = list(part.iter(C + "ser"))
    names = [texts_of(s.find(C + "tx"))[0] for s in series]
    categories = texts_of(series[0].find(C + "cat"))
    values = [[float(v) for v in texts_of(s.find(C + "val"))] for s in series]
    wb = openpyxl.Workbook()
    ws = wb.active
    ws.title = "Sheet1"
    formulas = []
    n = len(categories)
    if layout == "levels":
        formulas = levels_sheet(ws, names, categories, values)
    elif layout == "rows":
        for i, c in enumerate(categories):
            ws.cell(row=1, column=i + 2, value=c)
        for k, name in enumerate(names):
            ws.cell(row=k + 2, column=1, value=name)
            for i, v in enumerate(values[k]):
                ws.cell(row=k + 2, column=i + 2, value=v)
            last = get_column_letter(n + 1)
            formulas.append(("Sheet1!$A$%d" % (k + 2), "Sheet1!$B$1:$%s$1" % last,
                             "Sheet1!$B$%d:$%s$%d" % (k + 2, last, k + 2)))
    else:
        first = 3 if layout == "hidden" else 2
        for i, c in enumerate(categories):
            ws.cell(row=i + 2, column=1, value=c)
        if layout == "hidden":
            ws.cell(row=1, column=2, value="Hidden")
            for i in range(n):
                ws.cell(row=i + 2, column=2, value=999)
        if layout == "shared":
            values[-1] = [v - 15 for v in values[0]]
        for k, name in enumerate(names):
            col = first + k
            letter = get_column_letter(col)
            ws.cell(row=1, column=col, value=name)
            for i, v in enumerate(values[k]):
                shared = layout == "shared" and k == len(names) - 1
                ws.cell(row=i + 2, column=col,
                        value="=B%d-15" % (i + 2) if shared else v)
            formulas.append(("Sheet1!$%s$1" % letter, "Sheet1!$A$2:$A$%d" % (n + 1),
                             "Sheet1!$%s$2:$%s$%d" % (letter, letter, n + 1)))
    tmp = tempfile.mkdtemp(prefix="layout-deck-")
    try:
        path = os.path.join(tmp, "book.xlsx")
        wb.save(path)
        if layout == "shared":
            libreoffice_save([path], "Calc MS Excel 2007 XML", "xlsx")
            letter = get_column_letter(1 + len(names))
            shared_formulas(path, 1, "%s2:%s%d" % (letter, letter, n + 1))
        book = open(path, "rb").read()
    finally:
        shutil.rmtree(tmp, ignore_errors=True)
    # The part names those cells; its caches hold what they do.
    for k, s in enumerate(series):
        for holder, formula in zip(("tx", "cat", "val"), formulas[k]):
            f = s.find(C + holder).find(".//" + C + "f")
            f.text = formula
        if layout == "shared" and k == len(series) - 1:
            for pt in s.find(C + "val").iter(C + "pt"):
                pt.find(C + "v").text = "%g" % values[k][int(pt.get("idx"))]
    if layout == "levels":
        for s in series:
            levels_element(s.find(C + "cat"), categories)
    if layout == "hidden":
        bar = next(part.iter(C + "barChart"))
        ext = etree.fromstring(
            '<c:extLst xmlns:c="http://schemas.openxmlformats.org/drawingml/2006/chart">'
            '<c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}" '
            'xmlns:c15="http://schemas.microsoft.com/office/drawing/2012/chart">'
            '<c15:filteredBarSeries><c15:ser><c:idx val="9"/><c:order val="9"/><c:tx><c:strRef>'
            '<c:extLst><c:ext uri="{02D57815-91ED-43cb-92C2-25804820EDAC}"><c15:formulaRef>'
            '<c15:sqref>Sheet1!$B$1</c15:sqref></c15:formulaRef></c:ext></c:extLst><c:strCache>'
            '<c:ptCount val="1"/><c:pt idx="0"><c:v>Hidden</c:v></c:pt></c:strCache></c:strRef>'
            '</c:tx></c15:ser></c15:filteredBarSeries></c:ext></c:extLst>')
        bar.append(ext)
    text = etree.tostring(part, xml_declaration=True, encoding="UTF-8", standalone=True)
    with zipfile.ZipFile(source) as z, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as w:
        for info in z.infolist():
            data = z.read(info.filename)
            if info.filename == chart_name:
                data = text
            elif info.filename == book_name:
                data = book
            w.writestr(info, data)
    print(json.dumps({"names": names, "categories": categories, "values": values}))


def host_decks(jobs):
    """Decks for the presentation program: each the gallery deck (`jobs["gallery"]`, one chart
    the program made, "Chart 2") with its chart's part, workbook and record those of a generated
    chart's package (`package`, `record`), saved as `out`; then each deck's workbook and part
    written beside it (`out` less ".pptx", "-book.xlsx" and "-part.xml")."""
    gallery = jobs["gallery"]
    chart_name, book_name = deck_chart(gallery)
    with zipfile.ZipFile(gallery) as z:
        chart_rels = z.read(chart_name.replace("charts/", "charts/_rels/") + ".rels").decode()
    book_id = re.search(r'Id="([^"]+)"[^>]*Target="\.\./embeddings/', chart_rels).group(1)
    for job in jobs["decks"]:
        with zipfile.ZipFile(job["package"]) as p:
            names = p.namelist()
            part = p.read("clipboard/charts/chart1.xml")
            rels = p.read("clipboard/charts/_rels/chart1.xml.rels").decode()
            book = p.read(next(n for n in names if n.startswith("clipboard/embeddings/")))
        own_id = re.search(r'Id="([^"]+)"[^>]*Target="[^"]*embeddings/', rels)
        if own_id and own_id.group(1) != book_id and part.startswith(b"<"):
            part = part.replace(b'r:id="%s"' % own_id.group(1).encode(),
                                b'r:id="%s"' % book_id.encode())
        with zipfile.ZipFile(gallery) as z, zipfile.ZipFile(job["out"], "w",
                                                            zipfile.ZIP_DEFLATED) as w:
            for info in z.infolist():
                data = z.read(info.filename)
                if info.filename == chart_name:
                    data = part
                elif info.filename == book_name:
                    data = book
                elif info.filename.startswith("ppt/tags/") and b"CORVELLA.CHART" in data:
                    data = re.sub(rb'val="[^"]*"', lambda _: b'val="%s"' % xml_escape(
                        job["record"], {'"': "&quot;"}).encode(), data, count=1)
                w.writestr(info, data)
    print(json.dumps({"decks": len(jobs["decks"])}))


def deck_parts(jobs):
    """Each saved deck's chart part and workbook written beside it (`saved` less ".pptx",
    "-book.xlsx" and "-part.xml"), as the judge reads them."""
    for saved in jobs["saved"]:
        if not os.path.exists(saved):
            continue
        chart_name, book_name = deck_chart(saved)
        stem = saved[:-len(".pptx")]
        with zipfile.ZipFile(saved) as z:
            open(stem + "-part.xml", "wb").write(z.read(chart_name))
            open(stem + "-book.xlsx", "wb").write(z.read(book_name))
    print(json.dumps({"saved": len(jobs["saved"])}))


def cells(deck_path):
    _, book_name = deck_chart(deck_path)
    with zipfile.ZipFile(deck_path) as z:
        data = z.read(book_name)
    tmp = tempfile.mkdtemp(prefix="layout-cells-")
    try:
        path = os.path.join(tmp, "book.xlsx")
        open(path, "wb").write(data)
        book = openpyxl.load_workbook(path)
        values = openpyxl.load_workbook(path, data_only=True)
        ws, wv = book["Sheet1"], values["Sheet1"]
        out = {}
        for row in ws.iter_rows():
            for cell in row:
                if cell.value is not None:
                    out[cell.coordinate] = [cell.value if isinstance(cell.value, str) else None,
                                            wv[cell.coordinate].value]
        print(json.dumps(out, sort_keys=True))
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


# ---- the agent's slide code on a deck holding the chart ----

# What the agent's code does to the chart it finds on the slide, as an agent writes it: the data
# the chart draws, read through the pptx package, changed (one value, a category more, or the
# categories passed last first, each with its values) and given back with `replace_data`.
AGENT_CODE = """
from pptx.chart.data import CategoryChartData
chart = next(s for s in slide.shapes if s.has_chart).chart
plot = chart.plots[0]
data = CategoryChartData()
categories = [str(c) for c in plot.categories]
series = [(s.name, list(s.values)) for s in plot.series]
if "edit" in job:
    k, i, value = job["edit"]
    series[k][1][i] = value
if "grow" in job:
    name, value = job["grow"]
    categories.append(name)
    for _, values in series:
        values.append(value)
if "reverse" in job:
    categories.reverse()
    for _, values in series:
        values.reverse()
data.categories = categories
for name, values in series:
    data.add_series(name, values)
chart.replace_data(data)
"""


def python_road(job, quiet=False):
    """The chart (its part, relationships and parts) put on a slide of a deck the pptx package
    made, the agent's code run on that slide as the sandbox runs it, the deck saved: `job["out"]`
    and the listed changes beside it (chart_workbooks.json)."""
    if job["python"] not in sys.path:
        sys.path.insert(0, job["python"])
    from pptx import Presentation
    from pptx.chart import chart as chart_module
    from pptx.chart.data import CategoryChartData
    from pptx.enum.chart import XL_CHART_TYPE
    from pptx.util import Inches
    prs = Presentation()
    slide = prs.slides.add_slide(prs.slide_layouts[6])
    data = CategoryChartData()
    data.categories = ["a"]
    data.add_series("s", [1])
    slide.shapes.add_chart(XL_CHART_TYPE.COLUMN_CLUSTERED, Inches(1), Inches(1), Inches(6),
                           Inches(4), data)
    made = os.path.join(os.path.dirname(job["out"]), "made.pptx")
    prs.save(made)
    # The chart's own part, relationships and parts in place of the made chart's.
    rels = open(job["rels"], encoding="utf-8").read()
    parts = {}
    for target, path in job["parts"].items():
        base = os.path.basename(target)
        parts["ppt/embeddings/" + base] = open(path, "rb").read()
        rels = re.sub(r'Target="[^"]*%s"' % re.escape(base),
                      'Target="../embeddings/%s"' % base, rels)
    with zipfile.ZipFile(made) as z:
        entries = [(i.filename, z.read(i.filename)) for i in z.infolist()]
    deck = os.path.join(os.path.dirname(job["out"]), "deck.pptx")
    with zipfile.ZipFile(deck, "w", zipfile.ZIP_DEFLATED) as z:
        for name, data_bytes in entries:
            if name.startswith("ppt/embeddings/"):
                continue
            if name == "ppt/charts/chart1.xml":
                data_bytes = open(job["part"], "rb").read()
            elif name == "ppt/charts/_rels/chart1.xml.rels":
                data_bytes = rels.encode("utf-8")
            elif name == "[Content_Types].xml":
                text = data_bytes.decode("utf-8")
                for ext, kind in (("xlsx", "application/vnd.openxmlformats-officedocument."
                                           "spreadsheetml.sheet"),
                                  ("xls", "application/vnd.ms-excel")):
                    if 'Extension="%s"' % ext not in text:
                        text = text.replace("<Default ", '<Default Extension="%s" ContentType='
                                            '"%s"/><Default ' % (ext, kind), 1)
                data_bytes = text.encode("utf-8")
            z.writestr(name, data_bytes)
        for name, data_bytes in parts.items():
            z.writestr(name, data_bytes)
    prs = Presentation(deck)
    del chart_module.WORKBOOK_CHANGES[:]
    exec(AGENT_CODE, {"slide": prs.slides[0], "prs": prs, "job": job})
    prs.save(job["out"])
    with open(os.path.join(os.path.dirname(job["out"]), "chart_workbooks.json"), "w",
              encoding="utf-8") as handle:
        json.dump({"changes": chart_module.WORKBOOK_CHANGES}, handle, ensure_ascii=False)
    if not quiet:
        print(json.dumps({"saved": job["out"]}))


def serve(replies):
    """The agent's code on each job whose path comes on a line of standard input, one line on
    `replies` (a pipe) for each: what `python` prints, or the failure."""
    with open(replies, "w", buffering=1) as out:
        for line in sys.stdin:
            try:
                with open(line.strip()) as f:
                    job = json.load(f)
                python_road(job, quiet=True)
                out.write(json.dumps({"saved": job["out"]}) + "\n")
            except Exception as e:  # the case fails with it, the next runs
                out.write(json.dumps({"failed": "%s: %s" % (type(e).__name__, e)}) + "\n")


def main():
    mode, path = sys.argv[1], sys.argv[2]
    if mode == "python":
        with open(path) as f:
            python_road(json.load(f))
        return
    if mode == "serve":
        serve(path)
        return
    if mode == "deck":
        deck(path, sys.argv[3], sys.argv[4])
        return
    if mode == "cells":
        cells(path)
        return
    if mode in ("decks", "parts"):
        with open(path) as f:
            (host_decks if mode == "decks" else deck_parts)(json.load(f))
        return
    with open(path) as f:
        spec = json.load(f)
    if mode == "make":
        make(spec)
    else:
        judge(spec)


if __name__ == "__main__":
    main()
