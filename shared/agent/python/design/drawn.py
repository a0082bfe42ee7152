"""Words as the slide draws them, for the judge of a drawing (`design.tags.misfits`).

A run's size and colour come from the first of: the run itself, its paragraph's defaults
(`a:pPr/a:defRPr`, what `paragraph.font` sets), the shape's own list style, the shape's style
(`p:style/a:fontRef`, colour only), and then, for a placeholder, its layout's and its master's
placeholder's list styles and the master's text style of its kind (the title's, the body's or the
others'); for any other text, the presentation's default text style. A placeholder takes its place
and its body's properties (autofit, insets, anchor) from its layout's and master's placeholder
where it gives none. A table's cells are read as texts of their own, each in its cell's frame.
"""

from pptx.oxml.ns import qn

_EMU = 12700.0
# The size of a run that nothing sizes, as the program draws a text box's words.
DEFAULT_SIZE = 18.0
_TITLE_KINDS = ("title", "ctrTitle")
_OTHER_KINDS = ("dt", "ftr", "sldNum", "hdr")


def placeholder(element):
    """The element's `p:ph`, or None for a shape that is no placeholder."""
    for child in element:
        if isinstance(child.tag, str) and child.tag.split("}")[-1].startswith("nv"):
            nvpr = child.find(qn("p:nvPr"))
            return None if nvpr is None else nvpr.find(qn("p:ph"))
    return None


def _current_slide(slide):
    if slide is not None:
        return slide
    import corvella
    return corvella.slide


def inherited(element, slide=None):
    """The layout's and the master's placeholder elements a slide's placeholder takes from, nearest
    first (none for any other shape, or where the slide is not known)."""
    ph = placeholder(element)
    slide = _current_slide(slide)
    if ph is None or slide is None:
        return []
    found = []
    try:
        layout = slide.slide_layout
        for owner in (layout, layout.slide_master):
            shape = owner.shapes._matching_placeholder(ph)
            if shape is not None:
                found.append(shape.element)
    except Exception:  # a deck whose layout can't be read: the placeholder's own properties only
        return found
    return found


def _text_body(element):
    body = element.find(qn("p:txBody"))
    return body if body is not None else element.find(qn("a:txBody"))


def style_sources(element, slide=None):
    """The list styles (elements holding `a:lvlNpPr`) the element's paragraphs take their
    defaults from, nearest first."""
    sources = []
    body = _text_body(element)
    own = None if body is None else body.find(qn("a:lstStyle"))
    if own is not None:
        sources.append(own)
    slide = _current_slide(slide)
    ph = placeholder(element)
    if ph is not None:
        for base in inherited(element, slide):
            base_body = base.find(qn("p:txBody"))
            listed = None if base_body is None else base_body.find(qn("a:lstStyle"))
            if listed is not None:
                sources.append(listed)
        kind = ph.get("type", "obj")
        style = ("p:titleStyle" if kind in _TITLE_KINDS else
                 "p:otherStyle" if kind in _OTHER_KINDS else "p:bodyStyle")
        try:
            master = slide.slide_layout.slide_master.element if slide is not None else None
        except Exception:
            master = None
        found = None if master is None else master.find(qn("p:txStyles") + "/" + qn(style))
        if found is not None:
            sources.append(found)
        return sources
    import corvella
    prs = corvella.prs
    default = None if prs is None else prs.part.element.find(qn("p:defaultTextStyle"))
    if default is not None:
        sources.append(default)
    return sources


def level(p):
    """The paragraph's outline level, 1 to 9."""
    ppr = p.find(qn("a:pPr"))
    value = None if ppr is None else ppr.get("lvl")
    return min(8, int(value)) + 1 if value and value.isdigit() else 1


def _defaults(p, sources):
    """The run defaults a paragraph's runs fall back on, nearest first."""
    found = []
    ppr = p.find(qn("a:pPr"))
    own = None if ppr is None else ppr.find(qn("a:defRPr"))
    if own is not None:
        found.append(own)
    tag = qn("a:lvl%dpPr" % level(p))
    for source in sources:
        entry = source.find(tag)
        props = None if entry is None else entry.find(qn("a:defRPr"))
        if props is not None:
            found.append(props)
    return found


def run_size(run, p, sources):
    """A run's size in points as drawn (before any shrinking to fit)."""
    rpr = run.find(qn("a:rPr")) if run is not None else None
    for props in ([rpr] if rpr is not None else []) + _defaults(p, sources):
        size = props.get("sz")
        if size and size.isdigit():
            return int(size) / 100.0
    return DEFAULT_SIZE


def paragraph_size(p, sources):
    """The size a paragraph's first run is drawn at (its end mark's where it has none)."""
    run = p.find(qn("a:r"))
    if run is None:
        end = p.find(qn("a:endParaRPr"))
        if end is not None and (end.get("sz") or "").isdigit():
            return int(end.get("sz")) / 100.0
    return run_size(run, p, sources)


def run_fill(run, p, sources, element):
    """The element that gives a run's colour as drawn (an `a:solidFill`, or a `a:fontRef` of the
    shape's style), or None where its words are not of one colour (a gradient, no fill) or
    nothing colours them; "default" where nothing gives them a colour (the theme's first text
    colour draws them)."""
    body = _text_body(element)
    own = None if body is None else body.find(qn("a:lstStyle"))
    rpr = run.find(qn("a:rPr"))
    near = ([rpr] if rpr is not None else []) + _defaults(p, [own] if own is not None else [])
    style = element.find(qn("p:style"))
    font_ref = None if style is None else style.find(qn("a:fontRef"))
    far = _defaults(p, [source for source in sources if source is not own])
    for props in near + [font_ref] + far:
        if props is font_ref:
            if font_ref is not None and len(font_ref):
                return font_ref
            continue
        found = _colour_of(props)
        if found is not None:
            return found if found != "none" else None
    return "default"


def _colour_of(props):
    for child in props:
        tag = child.tag
        if tag == qn("a:solidFill"):
            return child if len(child) else "none"
        if tag in (qn("a:noFill"), qn("a:gradFill"), qn("a:pattFill"), qn("a:blipFill")):
            return "none"
    return None


def body_props(element, slide=None):
    """The element's `a:bodyPr` as drawn: for a placeholder, its own attributes over its layout's
    and its master's, and the first autofit one of them gives. A copy where it inherits."""
    body = _text_body(element)
    own = None if body is None else body.find(qn("a:bodyPr"))
    bases = []
    for base in inherited(element, slide):
        base_body = base.find(qn("p:txBody"))
        found = None if base_body is None else base_body.find(qn("a:bodyPr"))
        if found is not None:
            bases.append(found)
    if not bases:
        return own
    from lxml import etree
    merged = etree.Element(qn("a:bodyPr"))
    fits = (qn("a:noAutofit"), qn("a:normAutofit"), qn("a:spAutoFit"))
    fit = None
    for props in ([own] if own is not None else []) + bases:
        for key, value in props.attrib.items():
            if merged.get(key) is None:
                merged.set(key, value)
        if fit is None:
            fit = next((child for child in props if child.tag in fits), None)
    if fit is not None:
        import copy
        merged.append(copy.deepcopy(fit))
    return merged


def frame_of(element, slide=None):
    """(left, top, width, height) in points of a shape's frame, a placeholder's from its layout
    or master where it gives none; None where nothing places it."""
    from design.tags import frame
    drew = frame(element)
    if drew is not None:
        return drew
    for base in inherited(element, slide):
        drew = frame(base)
        if drew is not None:
            return drew
    return None


# ---------------------------------------------------------------------------------------------
# Tables


def table(element):
    """A graphic frame's `a:tbl`, or None."""
    if element.tag != qn("p:graphicFrame"):
        return None
    return element.find(qn("a:graphic") + "/" + qn("a:graphicData") + "/" + qn("a:tbl"))


def _cell_insets(cell):
    props = cell.find(qn("a:tcPr"))

    def inset(name, default):
        value = None if props is None else props.get(name)
        return int(value) / _EMU if value and value.lstrip("-").isdigit() else default
    return inset("marL", 7.2), inset("marR", 7.2), inset("marT", 3.6), inset("marB", 3.6)


def table_cells(element, drew):
    """(cell, its frame on the slide, its insets (left, right, top, bottom)) of each cell of a
    table frame drawn at `drew`, rows as tall as their words need where the row is lower (a row
    grows to hold its cells' lines), merged cells left out where another covers them."""
    tbl = table(element)
    if tbl is None:
        return []
    grid = tbl.find(qn("a:tblGrid"))
    widths = [int(col.get("w", "0")) / _EMU for col in ([] if grid is None else grid.findall(qn("a:gridCol")))]
    cells = []
    top = drew[1]
    for row in tbl.findall(qn("a:tr")):
        height = int(row.get("h", "0")) / _EMU
        row_cells = []
        left = drew[0]
        for at, cell in enumerate(row.findall(qn("a:tc"))):
            span = int(cell.get("gridSpan", "1")) if (cell.get("gridSpan") or "1").isdigit() else 1
            width = sum(widths[at:at + max(1, span)]) if at < len(widths) else 0.0
            if cell.get("hMerge") not in ("1", "true") and cell.get("vMerge") not in ("1", "true"):
                row_cells.append((cell, left, width))
            left += widths[at] if at < len(widths) else 0.0
        need = height
        for cell, left, width in row_cells:
            insets = _cell_insets(cell)
            need = max(need, cell_need(cell, width - insets[0] - insets[1]) + insets[2] + insets[3])
        for cell, left, width in row_cells:
            cells.append((cell, (left, top, width, need), _cell_insets(cell)))
        top += need
    return cells


def cell_need(cell, width):
    """The height a cell's paragraphs need at `width`, as design.text wraps them."""
    from design.text import text_height
    from design.tags import paragraph_text
    body = _text_body(cell)
    if body is None:
        return 0.0
    sources = style_sources(cell)
    total = 0.0
    for p in body.findall(qn("a:p")):
        text = paragraph_text(p)
        total += text_height(text if text.strip() else " ", width=max(1.0, width),
                             size=paragraph_size(p, sources), font="body")
    return total
