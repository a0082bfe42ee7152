"""The helper module: what an agent's slide code has without importing it.

The runner binds it to the call's deck and slide before the code runs. A workspace module
imports the names it uses: from corvella import slide, placeholder, set_text.
"""

import copy
import os
import re

from pptx.dml.color import ColorFormat
from pptx.dml.fill import FillFormat
from pptx.dml.line import LineFormat
from pptx.oxml import OxmlElement, parse_xml
from pptx.oxml.ns import nsdecls, qn
from pptx.text.text import Font, TextFrame

__all__ = ["prs", "slide", "placeholder", "placeholders", "shape", "set_text", "color", "remove",
           "insert_table", "insert_chart", "to_markdown", "render_page"]

NO_SLIDE = ("this call has no slide: give the python tool `layout` for a new slide or `slide` for "
            "an existing one, or, to read the deck, use `prs` or `slide` in the call's own code")

prs = None
slide = None
_roles = {}
_colors = {}
_workspace = None
_attachments = None
_styles = None
_styles_stamp = None
_outlines = {}
_fonts = None

# Theme colour slots (as the job's colours give them) to the names DrawingML writes.
_SLOT_NAMES = {1: "tx1", 2: "bg1", 3: "tx2", 4: "bg2", 5: "accent1", 6: "accent2", 7: "accent3",
               8: "accent4", 9: "accent5", 10: "accent6"}
_DIRECT = {"dark 1": "dk1", "light 1": "lt1", "dark 2": "dk2", "light 2": "lt2"}


def _bind(deck, the_slide, roles, colors, workspace):
    global prs, slide, _roles, _colors, _workspace, _attachments
    prs = deck
    slide = the_slide
    _roles = dict(roles)
    _colors = dict(colors)
    _workspace = workspace
    _attachments = os.path.join(workspace, "attachments") if workspace else None


def _need_slide():
    if slide is None:
        raise RuntimeError(NO_SLIDE)
    return slide


def _role_of(element):
    nvpr = None
    for child in element:
        if child.tag.split("}")[-1].startswith("nv"):
            nvpr = child.find(qn("p:nvPr"))
    ph = None if nvpr is None else nvpr.find(qn("p:ph"))
    if ph is None:
        return None
    return _roles.get(ph.get("type", "obj"), "other")


def placeholders():
    """The slide's placeholders as (role, placeholder) pairs."""
    the_slide = _need_slide()
    return [(_role_of(sh.element), sh) for sh in the_slide.shapes if sh.is_placeholder]


def placeholder(role, n=0):
    """The slide's n-th placeholder with that role (title, subtitle, text, content, picture...), or None."""
    found = [sh for r, sh in placeholders() if r == role]
    return found[n] if 0 <= n < len(found) else None


_REFERENCE = re.compile(r"^(?:s\d+:)?(\d+)$")


def _walk(shapes):
    for sh in shapes:
        yield sh
        if sh.shape_type is not None and sh.element.tag == qn("p:grpSp"):
            yield from _walk(sh.shapes)


def shape(id):
    """The slide's shape with that id (a number, or "s<slide>:<id>") or name, inside groups too, or None."""
    the_slide = _need_slide()
    wanted = None
    if isinstance(id, int) and not isinstance(id, bool):
        wanted = id
    else:
        match = _REFERENCE.match(str(id).strip())
        if match:
            wanted = int(match.group(1))
    for sh in _walk(the_slide.shapes):
        if wanted is not None and sh.shape_id == wanted:
            return sh
        if wanted is None and sh.name == str(id):
            return sh
    return None


def remove(target):
    """Takes a shape off the slide, with the relationships to its tags parts."""
    the_slide = _need_slide()
    element = target.element
    refs = {ref.get(qn("r:id")) for ref in element.iter(qn("p:tags"))}
    element.getparent().remove(element)
    # A tags part another shape still references (a copy's) stays.
    refs -= {ref.get(qn("r:id")) for ref in the_slide.element.iter(qn("p:tags"))}
    for rId in refs:
        the_slide.part.drop_rel(rId)


def set_text(target, text):
    """Replaces a shape's or text frame's text and keeps its formatting; tabs at a line's start
    give its list level."""
    frame = target if isinstance(target, TextFrame) else target.text_frame
    body = frame.element
    lines = str(text).split("\n")
    paragraphs = body.findall(qn("a:p"))
    if not paragraphs:
        body.append(OxmlElement("a:p"))
        paragraphs = body.findall(qn("a:p"))
    for i, line in enumerate(lines):
        if i < len(paragraphs):
            p = paragraphs[i]
        else:
            p = copy.deepcopy(paragraphs[-1])
            body.findall(qn("a:p"))[-1].addnext(p)
        level = len(line) - len(line.lstrip("\t"))
        content = line.lstrip("\t")
        runs = p.findall(qn("a:r"))
        for extra in runs[1:] + p.findall(qn("a:br")) + p.findall(qn("a:fld")):
            p.remove(extra)
        if runs:
            t = runs[0].find(qn("a:t"))
            if t is None:
                t = OxmlElement("a:t")
                runs[0].append(t)
            t.text = content
        else:
            r = OxmlElement("a:r")
            t = OxmlElement("a:t")
            t.text = content
            r.append(t)
            end = p.find(qn("a:endParaRPr"))
            if end is not None:
                end.addprevious(r)
            else:
                p.append(r)
        if level:
            ppr = p.find(qn("a:pPr"))
            if ppr is None:
                ppr = OxmlElement("a:pPr")
                p.insert(0, ppr)
            ppr.set("lvl", str(level))
    for p in body.findall(qn("a:p"))[len(lines):]:
        body.remove(p)


def _color_holder(target):
    """(find, make) of the element that holds the colour choice, and whether 'none' is allowed."""
    if isinstance(target, ColorFormat):
        return target._find_holder, target._make_holder, False
    if isinstance(target, (FillFormat, LineFormat, Font)):
        fill = target if isinstance(target, FillFormat) else target.fill

        def make():
            fill.solid()
            return fill._fill()
        return fill._fill, make, not isinstance(target, Font)
    raise TypeError("color() takes shape.fill, shape.line, a font or a ColorFormat")


def color(target, name):
    """Colours a fill, a line, a font or a colour format by role ("primary"), theme colour
    ("Accent 2, lighter 40%"), "#RRGGBB" or "none"."""
    find, make, none_allowed = _color_holder(target)
    if str(name).strip().lower() == "none":
        if not none_allowed:
            raise ValueError("only a fill or a line can be 'none'")
        (target if isinstance(target, FillFormat) else target.fill).background()
        return
    from design.colors import resolve
    base, step, opacity = resolve(name)
    holder = make()
    for child in list(holder):
        holder.remove(child)
    if base.startswith("#"):
        choice = OxmlElement("a:srgbClr", {"val": base[1:].upper()})
    else:
        key = base.lower()
        slot = _DIRECT.get(key) or _SLOT_NAMES[_colors[key]]
        choice = OxmlElement("a:schemeClr", {"val": slot})
    holder.append(choice)
    mod, off, sat = step
    if mod != 1 or off != 0:
        choice.append(OxmlElement("a:lumMod", {"val": str(int(round(mod * 100000)))}))
        if off != 0:
            choice.append(OxmlElement("a:lumOff", {"val": str(int(round(off * 100000)))}))
    if sat != 1:
        choice.append(OxmlElement("a:satMod", {"val": str(int(round(sat * 100000)))}))
    if opacity < 1:
        choice.append(OxmlElement("a:alpha", {"val": str(int(round(opacity * 100000)))}))


def _default_table_style():
    for rel in prs.part.rels:
        if rel.reltype.endswith("/tableStyles") and rel.target_part is not None:
            return rel.target_part.element.get("def")
    return None


def insert_table(placeholder_shape, rows, cols):
    """Fills a placeholder (any content placeholder) with a table in the deck's default table
    style; gives the graphic frame."""
    _need_slide()
    frame = placeholder_shape.insert_table(rows, cols)
    style = _default_table_style()
    if style:
        frame.element.find(".//" + qn("a:tableStyleId")).text = style
    return frame


def insert_chart(placeholder_shape, chart_type, chart_data):
    """Fills a placeholder (any content placeholder) with a chart; gives the graphic frame."""
    _need_slide()
    return placeholder_shape.insert_chart(chart_type, chart_data)


def _draw_icons(icons):
    """insert_icon's icons: each outline drawn as filled freeforms at its own place and size."""
    the_slide = _need_slide()
    drawn = []
    for icon in icons:
        name = icon["name"]
        grid = float(icon["grid"])
        size = float(icon["size"])
        paths = list(icon["paths"])
        shapes = []
        for i, path in enumerate(paths):
            sp = _outline_shape(the_slide, path, grid, icon["left"], icon["top"], size)
            color(sp.fill, icon["color"])
            sp.line.fill.background()
            if len(paths) == 2:
                sp.name = "Icon: %s (%s)" % (name, "back" if i == 0 else "front")
                if i == 0:
                    alpha = OxmlElement("a:alpha", {"val": "20000"})
                    sp.element.find(qn("p:spPr")).find(qn("a:solidFill"))[0].append(alpha)
            shapes.append(sp)
        if len(shapes) == 1:
            result = shapes[0]
        else:
            result = the_slide.shapes.add_group_shape(shapes)
        result.name = "Icon: " + name
        result.element[0].find(qn("p:cNvPr")).set("descr", name.replace("-", " "))
        drawn.append(result)
    return drawn


_COMMAND = re.compile(r"([MLQCZmlqcz])|(-?\d+(?:\.\d+)?)")


def _outline_shape(the_slide, path, grid, left, top, size):
    emu = 12700
    sp = the_slide.shapes.add_shape(1, int(left * emu), int(top * emu), int(size * emu), int(size * emu))
    sppr = sp.element.find(qn("p:spPr"))
    style = sp.element.find(qn("p:style"))
    if style is not None:
        sp.element.remove(style)
    geometry = sppr.find(qn("a:prstGeom"))
    parts = []
    tokens = _COMMAND.findall(path)
    command = None
    numbers = []

    def flush():
        pts = ["<a:pt x=\"%d\" y=\"%d\"/>" % (round(float(numbers[i])), round(float(numbers[i + 1])))
               for i in range(0, len(numbers) - 1, 2)]
        tags = {"M": ("a:moveTo", 1), "L": ("a:lnTo", 1), "Q": ("a:quadBezTo", 2), "C": ("a:cubicBezTo", 3)}
        if command in tags:
            tag, n = tags[command]
            for i in range(0, len(pts) - n + 1, n):
                parts.append("<%s>%s</%s>" % (tag, "".join(pts[i:i + n]), tag))
    for letter, number in tokens:
        if letter:
            if command:
                flush()
            command, numbers = letter.upper(), []
            if command == "Z":
                parts.append("<a:close/>")
                command = None
        else:
            numbers.append(number)
    if command:
        flush()
    cust = parse_xml('<a:custGeom %s><a:avLst/><a:gdLst/><a:ahLst/><a:cxnLst/><a:rect l="l" t="t" r="r" b="b"/>'
                     '<a:pathLst><a:path w="%d" h="%d">%s</a:path></a:pathLst></a:custGeom>'
                     % (nsdecls("a"), grid, grid, "".join(parts)))
    geometry.addprevious(cust)
    sppr.remove(geometry)
    locks = sp.element.find(qn("p:nvSpPr")).find(qn("p:cNvSpPr"))
    locks.append(OxmlElement("a:spLocks", {"noChangeAspect": "1"}))
    return sp


# ---------------------------------------------------------------------------------------------
# Reading files


def _find_file(path):
    if os.path.exists(path):
        return path
    if _attachments:
        candidate = os.path.join(_attachments, path)
        if os.path.exists(candidate):
            return candidate
    attached = sorted(os.listdir(_attachments)) if _attachments and os.path.isdir(_attachments) else []
    raise FileNotFoundError("no file %r; attached: %s" % (path, ", ".join(attached) or "none"))


def _cell(text):
    return " ".join(str(text).split()).replace("|", "\\|")


def markdown_table(rows):
    """Rows of cells as a Markdown table; the first row is the header."""
    if not rows:
        return ""
    width = max(len(r) for r in rows)
    cells = [[_cell(c) for c in r] + [""] * (width - len(r)) for r in rows]
    lines = ["| " + " | ".join(cells[0]) + " |", "|" + "---|" * width]
    lines += ["| " + " | ".join(r) + " |" for r in cells[1:]]
    return "\n".join(lines)


_TEXT_EXTENSIONS = (".txt", ".md", ".csv", ".tsv", ".json", ".xml", ".html", ".htm")


def to_markdown(path, pages=None):
    """The text of an attached or workspace file as Markdown (PDF, Word, Excel, PowerPoint, text)."""
    found = _find_file(path)
    ext = os.path.splitext(found)[1].lower()
    if ext == ".pdf":
        return _pdf_markdown(found, pages)
    if ext in (".docx", ".docm", ".dotx"):
        return _docx_markdown(found)
    if ext in (".xlsx", ".xlsm", ".xltx"):
        return _xlsx_markdown(found)
    if ext in (".pptx", ".pptm", ".potx"):
        return _pptx_markdown(found)
    if ext in _TEXT_EXTENSIONS:
        with open(found, "rb") as f:
            data = f.read()
        if data.startswith(b"\xef\xbb\xbf"):
            data = data[3:]
        return data.decode("utf-8", "replace")
    raise ValueError("to_markdown can't read %s files; open(%r, 'rb') gives the bytes"
                     % (ext or "extensionless", found))


def _pdf_markdown(found, pages):
    import fitz
    with fitz.open(found) as document:
        count = document.page_count
        wanted = range(1, count + 1) if pages is None else [p for p in pages if 1 <= p <= count]
        blocks = []
        for number in wanted:
            text = document[number - 1].get_text().strip()
            blocks.append("## Page %d of %d\n\n%s" % (number, count,
                                                      text or "(no text: a scanned page or a picture)"))
    return "\n\n".join(blocks)


def _docx_markdown(found):
    import docx
    document = docx.Document(found)
    blocks = []
    body = document.element.body
    for child in body.iterchildren():
        tag = child.tag.split("}")[-1]
        if tag == "p":
            from docx.text.paragraph import Paragraph
            paragraph = Paragraph(child, document)
            text = paragraph.text.strip()
            if not text:
                continue
            style = paragraph.style.name if paragraph.style is not None else ""
            heading = re.match(r"^Heading (\d+)$", style or "")
            numbered = child.find(".//{http://schemas.openxmlformats.org/wordprocessingml/2006/main}numPr") is not None
            if style == "Title":
                blocks.append("# " + text)
            elif heading:
                blocks.append("#" * (int(heading.group(1)) + 1) + " " + text)
            elif "List" in (style or "") or numbered:
                blocks.append("- " + text)
            else:
                blocks.append(text)
        elif tag == "tbl":
            from docx.table import Table
            table = Table(child, document)
            blocks.append(markdown_table([[c.text for c in row.cells] for row in table.rows]))
    return "\n\n".join(blocks)


def _xlsx_markdown(found):
    import openpyxl
    book = openpyxl.load_workbook(found, read_only=True, data_only=True)
    blocks = []
    try:
        for sheet in book.worksheets:
            rows = [["" if v is None else str(v) for v in row] for row in sheet.iter_rows(values_only=True)]
            while rows and not any(rows[-1]):
                rows.pop()
            width = max([max([i + 1 for i, v in enumerate(r) if v] or [0]) for r in rows] or [0])
            rows = [r[:width] for r in rows]
            more = len(rows) - 200
            shown = rows[:200]
            table = markdown_table(shown) if shown and width else "(empty)"
            block = "## Sheet %s\n\n%s" % (sheet.title, table)
            if more > 0:
                block += "\n\n(%d more rows; read the rest with openpyxl)" % more
            blocks.append(block)
    finally:
        book.close()
    return "\n\n".join(blocks)


def _pptx_markdown(found):
    import slide_code
    deck = slide_code.open_deck(found)
    blocks = []
    for number, s in enumerate(deck.slides, 1):
        title = s.shapes.title
        parts = ["## Slide %d" % number + (": " + title.text_frame.text.strip()
                                           if title is not None and title.text_frame.text.strip() else "")]
        for sh in s.shapes:
            if title is not None and sh == title:
                continue
            if sh.has_text_frame and sh.text_frame.text.strip():
                parts.append(sh.text_frame.text.strip())
            elif sh.has_table:
                parts.append(markdown_table([[c.text for c in row.cells] for row in sh.table.rows]))
        if s.has_notes_slide:
            frame = s.notes_slide.notes_text_frame
            if frame is not None and frame.text.strip():
                parts.append("Notes: " + frame.text.strip())
        blocks.append("\n\n".join(parts))
    return "\n\n".join(blocks)


def render_page(path, page, scale=1.5):
    """Saves a PDF page (from 1) as a PNG in the workspace's pages folder; gives its path."""
    import fitz
    found = _find_file(path)
    with fitz.open(found) as document:
        if not 1 <= page <= document.page_count:
            raise ValueError("%s has %d pages" % (path, document.page_count))
        folder = os.path.join(_workspace or ".", "pages")
        os.makedirs(folder, exist_ok=True)
        out = os.path.join(folder, "%s-%d.png" % (os.path.splitext(os.path.basename(found))[0], page))
        pixmap = document[page - 1].get_pixmap(matrix=fitz.Matrix(scale, scale))
        pixmap.save(out)
    return out
