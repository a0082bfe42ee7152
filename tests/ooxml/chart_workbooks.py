"""The user's own cells in a chart's embedded workbook, written and judged by openpyxl.

craft SOURCE OUT WORKBOOK: the deck SOURCE with its one chart's workbook given the user's cells
outside the chart's table, as the spreadsheet program saves them (openpyxl writes the whole
workbook anew: shared strings, styles, its own parts), saved as OUT-caches.pptx and, with the chart
part's number and text caches taken out, OUT-none.pptx. WORKBOOK is one of
  total   a total row under the table (one row left blank), "Total" and each column's sum;
  note    a note row under the table;
  many    100,000 rows under the table;
  beside  three cells right of the table, clear of the columns a change of layout adds;
  second  a second sheet;
  near    three cells (one a formula) one blank column right of the table, where a helper block
          or a swapped table would go;
  first   the user's sheet "Notes" (A1 "Notes", B2 77) put before the chart's, as the spreadsheet
          program's insert-sheet puts it, and a note under the table.
  dates   the categories real dates (the first of five months) in the user's format "yyyy-mm",
          the part's category cache and axis as the spreadsheet program writes them then: the
          dates' serials in that format, a date axis linked to the cells.
  renamed the chart's sheet renamed "Sales & Co" (its part's formulas naming it, quoted) and the
          user's sheet "Notes" put before it.
  macro   the workbook macro-enabled: its part named ".xlsm" with the macro-enabled content
          type, as the spreadsheet program saves one.
  offset  a title in A1:A2 and the table moved to B3 (its part's formulas naming it there), as a
          chart pasted from the spreadsheet program names a table that doesn't start at A1.
A WORKBOOK ending in "+norecord" also takes the add-in's record off the chart (a chart made by the
presentation program's own tools).

shown DECK: the first series' values and the category count the deck's last chart part draws,
then "dates CODE on AXIS": the format code of its category cache's numbers ("none") and its
category axis (dateAx or catAx).

judge MANIFEST: each line of MANIFEST holds, tab-separated, a case's name, its command's class
(format, edit, edit_b2 (an edit typing 30 into B2 of the chart's sheet), kind, swap, order, paste, break), the crafted deck, the deck the command saved and the gallery's deck the crafted
one was made from (its table is the program's block). A class ending in "_dated" also asks that the
categories stay the user's dates: in their cells' format in the part's cache (or named in their
cells) and on a date axis linked to them. Prints one line "NAME<TAB>problem" for
each problem found, then "judged N". The chart's sheet is the one its part names.
"""
import datetime
import io
import re
import sys
import zipfile

import openpyxl

CHART = re.compile(r"ppt/charts/chart[0-9]+[.]xml$")
DATES = "yyyy-mm"
MACRO = "application/vnd.ms-excel.sheet.macroEnabled.12"


def chart_entries(deck):
    """The deck's last chart part's name and text, and its workbook's name and bytes."""
    with zipfile.ZipFile(deck) as z:
        names = sorted(n for n in z.namelist() if CHART.match(n))
        if not names:
            raise ValueError("no chart part")
        chart = names[-1]
        rels = z.read(chart.replace("charts/", "charts/_rels/") + ".rels").decode()
        target = re.search(r'Target="\.\./(embeddings/[^"]+\.xls[xm])"', rels)
        if not target:
            raise ValueError("no workbook of " + chart)
        book = "ppt/" + target.group(1)
        return chart, z.read(chart).decode(), book, z.read(book)


def table_extent(sheet):
    """The last row and column that hold a cell."""
    rows = cols = 0
    for row in sheet.iter_rows():
        for cell in row:
            if cell.value is not None:
                rows = max(rows, cell.row)
                cols = max(cols, cell.column)
    return rows, cols


def with_formula_values(saved, original, sheet_file="xl/worksheets/sheet1.xml"):
    """The saved workbook with each formula's value put back from the original, as the
    spreadsheet program computes and saves them (openpyxl writes formulas without values);
    `sheet_file` is the chart's sheet as openpyxl saved it."""
    values = {}
    cached = openpyxl.load_workbook(io.BytesIO(original), data_only=True).worksheets[0]
    for row in cached.iter_rows():
        for cell in row:
            values[cell.coordinate] = cell.value

    def value_of(match):
        ref, attributes, formula = match.group(1), match.group(2), match.group(3)
        attributes = re.sub(r'\s+t="[^"]*"', "", attributes)
        value = values.get(ref)
        if value is None or value == "#N/A":
            return '<c r="%s"%s t="e"><f>%s</f><v>#N/A</v></c>' % (ref, attributes, formula)
        if isinstance(value, str):
            text = value.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")
            return '<c r="%s"%s t="str"><f>%s</f><v>%s</v></c>' % (ref, attributes, formula, text)
        return '<c r="%s"%s><f>%s</f><v>%s</v></c>' % (ref, attributes, formula, repr(value))

    out = io.BytesIO()
    with zipfile.ZipFile(io.BytesIO(saved)) as s, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as o:
        for item in s.infolist():
            data = s.read(item.filename)
            if item.filename == sheet_file:
                data = re.sub(r'<c r="([A-Z]+[0-9]+)"([^>]*)><f>(.*?)</f>(?:<v\s*/>|<v>[^<]*</v>)?</c>',
                              value_of, data.decode()).encode()
            o.writestr(item, data)
    return out.getvalue()


def craft(source, out, workbook):
    record = not workbook.endswith("+norecord")
    workbook = workbook.replace("+norecord", "")
    chart_name, chart_xml, book_name, book = chart_entries(source)
    wb = openpyxl.load_workbook(io.BytesIO(book))
    sheet = wb.worksheets[0]
    rows, cols = table_extent(sheet)
    below = rows + 2
    if workbook == "total":
        sheet.cell(below, 1, "Total")
        for c in range(2, cols + 1):
            total = sum(v for v in (sheet.cell(r, c).value for r in range(2, rows + 1))
                        if isinstance(v, (int, float)) and not isinstance(v, bool))
            sheet.cell(below, c, total)
    elif workbook == "note":
        sheet.cell(below, 1, "Note: figures in millions, as of the year's close")
    elif workbook == "many":
        for r in range(below, below + 100000):
            sheet.cell(r, 1, r)
            sheet.cell(r, 2, r * 2)
    elif workbook == "beside":
        # Clear of the columns a kind's layout, a swap or a pasted series may add to the table.
        for r, text in enumerate(("kept", "beside", "the table"), start=1):
            sheet.cell(r, cols + 6, text)
    elif workbook == "second":
        notes = wb.create_sheet("Notes")
        notes["A1"] = "A second sheet"
        notes["B2"] = 42
    elif workbook == "near":
        sheet.cell(1, cols + 2, "kept")
        sheet.cell(2, cols + 2, "=SUM(B2:B%d)" % rows)
        sheet.cell(3, cols + 2, 5)
    elif workbook == "first":
        notes = wb.create_sheet("Notes", 0)
        notes["A1"] = "Notes"
        notes["B2"] = 77
        sheet.cell(below, 1, "Note: figures in millions, as of the year's close")
    elif workbook == "dates":
        serials = []
        for r in range(2, rows + 1):
            day = datetime.datetime(2023, r - 1, 1)
            cell = sheet.cell(r, 1, day)
            cell.number_format = DATES
            serials.append((day - datetime.datetime(1899, 12, 30)).days)
        cache = "<c:numCache><c:formatCode>%s</c:formatCode><c:ptCount val=\"%d\"/>%s</c:numCache>" % (
            DATES, len(serials), "".join('<c:pt idx="%d"><c:v>%d</c:v></c:pt>' % (i, v)
                                         for i, v in enumerate(serials)))
        chart_xml = re.sub(r"<c:cat>(?:<c:strRef>|<c:numRef>)(<c:f>[^<]*</c:f>).*?</c:cat>",
                           lambda m: "<c:cat><c:numRef>%s%s</c:numRef></c:cat>" % (m.group(1), cache),
                           chart_xml, flags=re.S)
        # Its category axis a date axis in the cells' format, linked to them, as the spreadsheet
        # program saves a chart whose categories are dates.
        def date_axis(axis):
            body = re.sub(r'<c:numFmt formatCode="[^"]*" sourceLinked="[01]"/>',
                          '<c:numFmt formatCode="%s" sourceLinked="1"/>' % DATES, axis.group(1))
            body = re.sub(r"<c:(lblAlgn|tickLblSkip|tickMarkSkip|noMultiLvlLbl) [^>]*/>", "", body)
            return "<c:dateAx>%s<c:baseTimeUnit val=\"months\"/></c:dateAx>" % body
        chart_xml = re.sub(r"<c:catAx>(.*?)</c:catAx>", date_axis, chart_xml, flags=re.S)
    elif workbook == "renamed":
        sheet.title = "Sales & Co"
        notes = wb.create_sheet("Notes", 0)
        notes["A1"] = "Notes"
        notes["B2"] = 77
        chart_xml = chart_xml.replace("<c:f>Sheet1!", "<c:f>'Sales &amp; Co'!")
    elif workbook == "macro":
        pass
    elif workbook == "offset":
        sheet.insert_rows(1, 2)
        sheet.insert_cols(1)
        sheet["A1"] = "Quarterly sales"
        sheet["A2"] = "in millions"

        def moved(match):
            return "%s%s%s%d" % (match.group(1), openpyxl.utils.get_column_letter(
                openpyxl.utils.column_index_from_string(match.group(2)) + 1), match.group(3),
                int(match.group(4)) + 2)
        chart_xml = re.sub(r"<(c|c15):f>([^<]*)</\1:f>", lambda f: "<%s:f>%s</%s:f>" % (
            f.group(1), re.sub(r"(\$?)([A-Z]{1,3})(\$?)([0-9]+)", moved, f.group(2)),
            f.group(1)), chart_xml)
    else:
        raise ValueError("no workbook " + workbook)
    written = io.BytesIO()
    wb.save(written)
    sheet_file = "xl/worksheets/sheet%d.xml" % (wb.worksheets.index(sheet) + 1)
    written = io.BytesIO(with_formula_values(written.getvalue(), book, sheet_file))
    for caches in ("caches", "none"):
        part = chart_xml
        if caches == "none":
            part = re.sub(r"<c:(numCache|strCache)>.*?</c:\1>", "", chart_xml)
            if part == chart_xml:
                raise ValueError("the part holds no caches")
        macro_name = book_name.rsplit("/", 1)[0] + "/Microsoft_Excel_Macro-Enabled_Worksheet1.xlsm"
        with zipfile.ZipFile(source) as s, zipfile.ZipFile(
                "%s-%s.pptx" % (out, caches), "w", zipfile.ZIP_DEFLATED) as o:
            for item in s.infolist():
                data = s.read(item.filename)
                if workbook == "macro" and item.filename == book_name:
                    o.writestr(macro_name, written.getvalue())
                    continue
                if workbook == "macro" and item.filename == "[Content_Types].xml":
                    data = data.decode().replace("</Types>", '<Override PartName="/%s" '
                                                 'ContentType="%s"/></Types>' % (macro_name, MACRO)).encode()
                if workbook == "macro" and item.filename.startswith("ppt/charts/_rels/"):
                    data = data.decode().replace(book_name.rsplit("/", 1)[1],
                                                 macro_name.rsplit("/", 1)[1]).encode()
                if item.filename == book_name:
                    data = written.getvalue()
                elif item.filename == chart_name:
                    data = part.encode()
                elif not record and re.match(r"ppt/slides/slide[0-9]+[.]xml$", item.filename):
                    data = re.sub(r"<p:custDataLst>.*?</p:custDataLst>", "", data.decode(),
                                  flags=re.S).encode()
                o.writestr(item, data)


def cells_of(book, values=False):
    """Every cell of every sheet, as {(sheet title, row, column): value} (a formula as its text,
    or with `values` as the value the workbook caches for it), and the titles."""
    wb = openpyxl.load_workbook(io.BytesIO(book), read_only=True, data_only=values)
    out = {}
    titles = []
    for sheet in wb.worksheets:
        titles.append(sheet.title)
        for row in sheet.iter_rows():
            for cell in row:
                if cell.value is not None:
                    out[(sheet.title, cell.row, cell.column)] = cell.value
    wb.close()
    return out, titles


def named_sheet(chart_xml, titles):
    """The sheet the part's first formula names (quotes taken off), else the first."""
    f = re.search(r"<c:f>\(?('(?:[^']|'')+'|[^!<]+)!", chart_xml)
    if not f:
        return titles[0]
    name = f.group(1).replace("&lt;", "<").replace("&gt;", ">").replace("&amp;", "&")
    if name.startswith("'"):
        name = name[1:-1].replace("''", "'")
    for title in titles:
        if title.lower() == name.lower():
            return title
    return titles[0]


def formulas(chart_xml):
    return re.findall(r"<c:f>([^<]*)</c:f>", chart_xml)


def every_formula(chart_xml):
    """The part's cell references, its labels' ranges (`c15:f`) among them."""
    return re.findall(r"<(?:c|c15):f>([^<]*)</(?:c|c15):f>", chart_xml)


def referenced_values(formula, cells, title):
    """The values of the cells a reference names, row by row."""
    out = []
    for part in formula.strip("()").split(","):
        refs = re.findall(r"\$?([A-Z]{1,3})\$?([0-9]+)", part.split("!")[-1])
        if not refs:
            continue
        (c0, r0), (c1, r1) = refs[0], refs[-1]
        col0 = openpyxl.utils.column_index_from_string(c0)
        col1 = openpyxl.utils.column_index_from_string(c1)
        for r in range(int(r0), int(r1) + 1):
            for c in range(col0, col1 + 1):
                out.append(cells.get((title, r, c)))
    return out


def shown(value):
    """A cached text or a cell's value as the chart reads it: numbers as numbers, no value for an
    empty cell or an error."""
    if value is None or value == "" or value == "#N/A":
        return None
    if isinstance(value, datetime.datetime):
        return float((value - datetime.datetime(1899, 12, 30)).days)
    try:
        return float(value)
    except (TypeError, ValueError):
        return str(value)


def drawn(chart_xml, cells, title):
    """Each series' name, categories and values as the part draws them: its caches, or the cells
    its references name where it holds none."""
    out = []
    for ser in re.findall(r"<c:ser>.*?</c:ser>", chart_xml, re.S):
        for element in ("tx", "cat", "val", "xVal", "yVal", "bubbleSize"):
            block = re.search(r"<c:%s>(.*?)</c:%s>" % (element, element), ser, re.S)
            if not block:
                continue
            cache = re.search(r"<c:(?:strCache|numCache)>(.*?)</c:(?:strCache|numCache)>",
                              block.group(1), re.S)
            formula = re.search(r"<c:f>([^<]*)</c:f>", block.group(1))
            if cache:
                count = re.search(r'<c:ptCount val="([0-9]+)"/>', cache.group(1))
                points = [None] * (int(count.group(1)) if count else 0)
                for idx, v in re.findall(r'<c:pt idx="([0-9]+)"><c:v>([^<]*)</c:v>', cache.group(1)):
                    if int(idx) < len(points):
                        points[int(idx)] = shown(v)
            elif formula:
                points = [shown(v) for v in referenced_values(formula.group(1), cells, title)]
            else:
                points = []
            out.append((element, points))
    return out


def named_extent(chart_xml):
    """The last row and column the part's formulas name."""
    rows = cols = 0
    for f in every_formula(chart_xml):
        for letters, digits in re.findall(r"\$?([A-Z]{1,3})\$?([0-9]+)", f.split("!")[-1]):
            col = 0
            for ch in letters:
                col = col * 26 + ord(ch) - 64
            rows, cols = max(rows, int(digits)), max(cols, col)
    return rows, cols


def category_count(chart_xml):
    """The first series' category count: its cache's count, else the rows its range names."""
    ser = re.search(r"<c:ser>.*?</c:ser>", chart_xml, re.S)
    if not ser:
        return None
    cat = re.search(r"<c:(cat|xVal)>(.*?)</c:\1>", ser.group(0), re.S)
    if not cat:
        return None
    count = re.search(r'<c:ptCount val="([0-9]+)"/>', cat.group(2))
    if count:
        return int(count.group(1))
    f = re.search(r"<c:f>[^<]*?\$?[A-Z]+\$?([0-9]+)(?::\$?[A-Z]+\$?([0-9]+))?</c:f>", cat.group(2))
    if not f:
        return None
    return int(f.group(2) or f.group(1)) - int(f.group(1)) + 1


def caches(chart_xml):
    """The part's cached points, in order: what it draws."""
    return re.findall(r'<c:pt idx="[0-9]+"><c:v>([^<]*)</c:v></c:pt>', chart_xml)


def numbers_in(cells, title, rows, cols):
    """The numbers of the table B2 to (cols, rows), sorted."""
    return sorted(float(v) for (t, r, c), v in cells.items()
                  if t == title and 2 <= r <= rows and 2 <= c <= cols
                  and isinstance(v, (int, float)) and not isinstance(v, bool))


CRAFTED = {}


GALLERY = {}


def judge_case(kind, crafted, result, gallery):
    problems = []
    if gallery not in GALLERY:
        cells, titles = cells_of(chart_entries(gallery)[3])
        GALLERY[gallery] = (max([r for (t, r, c) in cells if t == titles[0]] + [0]),
                            max([c for (t, r, c) in cells if t == titles[0]] + [0]))
    if crafted not in CRAFTED:
        CRAFTED.clear()  # the cases of one crafted deck follow each other
        _, source_xml, _, source_book = chart_entries(crafted)
        CRAFTED[crafted] = (source_xml, source_book, cells_of(source_book))
    source_xml, source_book, (before, before_titles) = CRAFTED[crafted]
    _, result_xml, _, result_book = chart_entries(result)
    if result_book == source_book:
        after, after_titles = before, before_titles
    else:
        after, after_titles = cells_of(result_book)
    source_count = category_count(source_xml)
    result_count = category_count(result_xml)
    if kind.endswith("_macro"):
        # The workbook keeps its name and its content type.
        with zipfile.ZipFile(result) as z:
            types = z.read("[Content_Types].xml").decode()
        book_name = chart_entries(result)[2]
        if not book_name.endswith(".xlsm"):
            problems.append("the workbook is named %s" % book_name)
        elif not re.search(r'PartName="/%s" ContentType="%s"' % (re.escape(book_name),
                                                                 re.escape(MACRO)), types):
            problems.append("the workbook %s lost its content type" % book_name)
        kind = kind[:-len("_macro")]
    dated_kind = kind.endswith("_dated")
    if dated_kind:
        kind = kind[:-len("_dated")]
    if kind == "format":
        if result_book != source_book:
            problems.append("the workbook is not byte-equal")
        if formulas(result_xml) != formulas(source_xml):
            problems.append("ranges changed: %s to %s" % (formulas(source_xml), formulas(result_xml)))
        first = named_sheet(source_xml, before_titles)
        source_values = cells_of(source_book, True)[0]
        result_values = source_values if result_book == source_book else cells_of(result_book, True)[0]
        if drawn(result_xml, result_values, first) != drawn(source_xml, source_values, first):
            problems.append("categories or values changed: %s to %s" % (
                drawn(source_xml, source_values, first), drawn(result_xml, result_values, first)))
    if after_titles != before_titles:
        problems.append("sheets %s became %s" % (before_titles, after_titles))
    # The table the chart's ranges name, before and after, is the edited block; every other cell
    # is the user's and stays.
    old_rows, old_cols = named_extent(source_xml)
    new_rows, new_cols = named_extent(result_xml)
    rows = max(old_rows, new_rows, GALLERY[gallery][0])
    cols = max(old_cols, new_cols, GALLERY[gallery][1])
    first = named_sheet(source_xml, before_titles)
    if named_sheet(result_xml, after_titles) != first:
        problems.append("the part names sheet %s, not %s" % (named_sheet(result_xml, after_titles),
                                                             first))
    for (title, row, col), value in before.items():
        if title == first and row <= rows and col <= cols:
            continue
        if after.get((title, row, col)) != value:
            problems.append("%s!R%dC%d was %r, is %r" % (title, row, col, value,
                                                       after.get((title, row, col))))
            if len(problems) > 12:
                break
    if kind == "swap":
        if numbers_in(before, first, old_rows, old_cols) != numbers_in(after, first, new_rows, new_cols):
            problems.append("the swapped table holds other numbers: %s to %s" % (
                numbers_in(before, first, old_rows, old_cols),
                numbers_in(after, first, new_rows, new_cols)))
    if dated_kind:
        # Dates: texts that are no bare numbers, or numbers under a date's format code.
        cat = re.search(r"<c:cat>(.*?)</c:cat>", result_xml, re.S)
        texts = re.findall(r"<c:v>([^<]*)</c:v>", cat.group(1)) if cat else []
        code = re.search(r"<c:formatCode>([^<]*)</c:formatCode>", cat.group(1)) if cat else None
        dated = code is not None and re.search(r"[ymd]", re.sub(r'"[^"]*"', "", code.group(1)))
        if cat and "<c:numCache>" not in cat.group(1) and "<c:strCache>" not in cat.group(1):
            # A part written without caches: the cells it names are the user's dates.
            values = cells_of(result_book, True)[0]
            named = [referenced_values(f, values, first) for f in formulas(cat.group(1))]
            if not named or not all(isinstance(v, datetime.datetime) for v in named[0]):
                problems.append("the categories name %s, not the dates" % formulas(cat.group(1)))
        else:
            if not texts or (not dated and any(re.fullmatch(r"[0-9]+(\.[0-9]+)?", t)
                                               for t in texts)):
                problems.append("the categories are written as %s, not as dates" % texts)
            # In the workbook's own format, in the part's category cache.
            if code is None or code.group(1) != DATES:
                problems.append("the dates' cache format is %r, not the cells' %r" % (
                    code.group(1) if code else None, DATES))
        # And on the part's date axis, linked to the cells.
        axis = re.search(r"<c:dateAx>.*?<c:numFmt formatCode=\"([^\"]*)\" sourceLinked=\"([01])\"",
                         result_xml, re.S)
        if axis is None or axis.group(1) != DATES or axis.group(2) != "1":
            problems.append("the date axis' format is %r, not the cells' %r, linked" % (
                axis.groups() if axis else None, DATES))
    if kind == "edit_c4":
        # The table at B3: its first value typed as 30, the title above it kept.
        if after.get((first, 4, 3)) != 30:
            problems.append("%s!C4 is %r, not the 30 typed" % (first, after.get((first, 4, 3))))
        for at, text in (((first, 1, 1), "Quarterly sales"), ((first, 2, 1), "in millions")):
            if after.get(at) != text:
                problems.append("%s!R%dC%d is %r, not the title" % (at[0], at[1], at[2],
                                                                   after.get(at)))
        kind = "edit"
    if kind == "edit_b2":
        if after.get((first, 2, 2)) != 30:
            problems.append("%s!B2 is %r, not the 30 typed" % (first, after.get((first, 2, 2))))
        kind = "edit"
    if kind in ("kind", "order", "edit"):
        # A scatter and a bubble chart share their name, x and y columns only.
        cols_kept = 3 if "<c:xVal>" in source_xml else old_cols
        if kind != "edit" and numbers_in(before, first, old_rows, cols_kept) != numbers_in(
                after, first, old_rows, cols_kept):
            problems.append("the table's numbers changed")
        if result_count != source_count:
            problems.append("categories %s became %s" % (source_count, result_count))
    elif kind == "break":
        if numbers_in(before, first, old_rows, old_cols) != numbers_in(after, first, old_rows,
                                                                       old_cols):
            problems.append("the table's numbers changed")
        if result_count != source_count:
            problems.append("categories %s became %s" % (source_count, result_count))
    elif kind == "paste":
        if result_count != source_count:
            problems.append("categories %s became %s" % (source_count, result_count))
    return problems


def judge(manifest):
    judged = 0
    with open(manifest) as lines:
        for line in lines:
            name, kind, crafted, result, gallery = line.rstrip("\n").split("\t")
            judged += 1
            try:
                problems = judge_case(kind, crafted, result, gallery)
            except Exception as error:  # a deck that cannot be read is a problem of its case
                problems = ["unreadable: %s" % error]
            for p in problems:
                print(name + "\t" + p)
    print("judged %d" % judged)


def shown_values(deck):
    """The deck's last chart part as it draws: the first series' cached values, then the category
    count, one line each (a deck another program saved)."""
    with zipfile.ZipFile(deck) as z:
        names = sorted(n for n in z.namelist() if CHART.match(n))
        chart_xml = z.read(names[-1]).decode()
    ser = re.search(r"<c:ser>.*?</c:ser>", chart_xml, re.S).group(0)
    val = re.search(r"<c:val>(.*?)</c:val>", ser, re.S).group(1)
    values = [shown(v) for v in re.findall(r'<c:pt idx="[0-9]+"><c:v>([^<]*)</c:v>', val)]
    print("values " + " ".join("%g" % v if isinstance(v, float) else str(v) for v in values))
    print("categories %s" % category_count(chart_xml))
    # The categories as dates: the cache's format code (its escapes taken off) and the axis.
    cat = re.search(r"<c:cat>(.*?)</c:cat>", ser, re.S)
    code = re.search(r"<c:numCache><c:formatCode>([^<]*)</c:formatCode>", cat.group(1)) if cat else None
    axis = "dateAx" if "<c:dateAx>" in chart_xml else "catAx"
    print("dates %s on %s" % (re.sub(r"\\(.)", r"\1", code.group(1)) if code else "none", axis))


def main():
    if sys.argv[1] == "craft":
        craft(sys.argv[2], sys.argv[3], sys.argv[4])
    elif sys.argv[1] == "shown":
        shown_values(sys.argv[2])
    elif sys.argv[1] == "judge":
        judge(sys.argv[2])
    else:
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main())
