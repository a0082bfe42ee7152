"""The look and call tags: what a drawing remembers of how it was drawn.

Each shape a helper draws keeps, in the tag CORVELLA.LOOK, the colour roles and corners it was
drawn with and a fingerprint of how each part looked then; each component's group keeps, in the
tag CORVELLA.CALL, the call that drew it. Tags live where PowerPoint keeps them: a tags part
("/ppt/tags/tagN.xml") that the shape's non-visual properties reference, so they survive saving
and copy-paste. restyle and redraw (design.calls) read them back.

While the code runs, the helpers note what they drew (_note) and the component decorator records
its calls; the runner writes both into tags after the code (_finish_tags), and adds the notes of
text that overflows its box (overflows).
"""

import hashlib
import json
import re

from pptx.opc.constants import CONTENT_TYPE as CT, RELATIONSHIP_TYPE as RT
from pptx.oxml import OxmlElement, parse_xml
from pptx.oxml import order
from pptx.oxml.ns import nsdecls, qn

LOOK_TAG = "CORVELLA.LOOK"
CALL_TAG = "CORVELLA.CALL"
PARTS = ("fill", "line", "radius", "shadow")
# The names the components give their groups. A deck saved by another program keeps the shapes'
# names but may drop the tags: a group of one of these names whose parts are named "<item>:
# <part>" is still known as a component's drawing.
COMPONENT_GROUPS = frozenset((
    "Agenda", "Bento", "Columns", "Cube", "Honeycomb", "Hub", "KPIs", "Lanes", "Matrix", "Nested",
    "Numbered", "Process", "Progress", "Pyramid", "Funnel", "SWOT", "Table", "Takeaway", "Timeline",
    "Venn", "Vertical timeline"))

# What this call drew, kept until _finish_tags writes it: per shape element, the parts noted with
# their [spec, fingerprint] (text paragraphs under "text" by index); per group element, the call.
_notes = {}
_calls = {}
# The component calls under way: only the outermost one is recorded.
_depth = 0

_LEAVES = tuple(qn(t) for t in ("p:sp", "p:cxnSp", "p:pic", "p:graphicFrame", "p:contentPart"))
_ITEMS = _LEAVES + (qn("p:grpSp"),)
_FILL_TAGS = tuple(qn(t) for t in order.FILLS)
_EMU = 12700.0


# ---------------------------------------------------------------------------------------------
# Fingerprints


def canonical(element):
    """The element as text that ignores namespace prefixes and the order of attributes."""
    if element is None:
        return ""
    attrs = ",".join(sorted("%s=%s" % (k.split("}")[-1], v) for k, v in element.attrib.items()))
    children = "".join(canonical(c) for c in element if isinstance(c.tag, str))
    return "%s[%s](%s)" % (element.tag.split("}")[-1], attrs, children)


def fingerprint(element):
    return hashlib.sha1(canonical(element).encode("utf-8")).hexdigest()[:12]


def _props(element):
    return element.find(qn("p:spPr"))


def _first_fill(parent):
    if parent is None:
        return None
    for child in parent:
        if child.tag in _FILL_TAGS:
            return child
    return None


def paragraphs(element):
    body = element.find(qn("p:txBody"))
    return [] if body is None else body.findall(qn("a:p"))


def paragraph_text(p):
    return "".join(t.text or "" for t in p.iter(qn("a:t")))


def shape_text(element):
    return "\n".join(paragraph_text(p) for p in paragraphs(element))


def part_element(element, key, index=None):
    """The element that makes a part of the shape look as it does, or None."""
    props = _props(element)
    if key == "fill":
        return _first_fill(props)
    if key == "line":
        return _first_fill(None if props is None else props.find(qn("a:ln")))
    if key == "radius":
        return None if props is None else props.find(qn("a:prstGeom"))
    if key == "shadow":
        return None if props is None else props.find(qn("a:effectLst"))
    if key == "text":
        found = paragraphs(element)
        if index is None or not 0 <= index < len(found):
            return None
        run = found[index].find(qn("a:r"))
        rpr = None if run is None else run.find(qn("a:rPr"))
        return None if rpr is None else rpr.find(qn("a:solidFill"))
    raise ValueError("no part %r" % key)


def part_fingerprint(element, key, index=None):
    return fingerprint(part_element(element, key, index))


# ---------------------------------------------------------------------------------------------
# Recording while the code runs


def _note(shape, key, spec, index=None):
    """Records that a helper drew a part of a shape (fill, line, radius, shadow, or text
    paragraph `index`) with a spec; call it once the part is drawn."""
    element = getattr(shape, "element", shape)
    record = _notes.setdefault(element, {})
    if key == "text":
        record.setdefault("text", {})[int(index or 0)] = [spec, part_fingerprint(element, key, index)]
    else:
        record[key] = [spec, part_fingerprint(element, key)]


def record_call(group_element, call):
    _calls[group_element] = call


def forget(element):
    """Drops what was recorded about an element and everything in it."""
    for inner in element.iter():
        _notes.pop(inner, None)
        _calls.pop(inner, None)


# ---------------------------------------------------------------------------------------------
# Tags parts


def _nvpr(element):
    for child in element:
        if isinstance(child.tag, str) and child.tag.split("}")[-1].startswith("nv"):
            return child.find(qn("p:nvPr"))
    return None


def _tags_refs(element):
    nvpr = _nvpr(element)
    if nvpr is None:
        return []
    return [t for lst in nvpr.findall(qn("p:custDataLst")) for t in lst.findall(qn("p:tags"))]


def _tag_parts(element, slide_part):
    parts = []
    for ref in _tags_refs(element):
        rel = slide_part.rels.get(ref.get(qn("r:id")))
        if rel is not None and rel.target_part is not None:
            parts.append(rel.target_part)
    return parts


def read_tag(element, slide_part, name):
    """The value of a shape's tag (name compared in upper case), or None."""
    wanted = name.upper()
    for part in _tag_parts(element, slide_part):
        for tag in part.element.findall(qn("p:tag")):
            if (tag.get("name") or "").upper() == wanted:
                return tag.get("val")
    return None


def read_json_tag(element, slide_part, name):
    """A tag's JSON object, or None (a tag that isn't one, as a deck may hold, counts as none)."""
    text = read_tag(element, slide_part, name)
    if text is None:
        return None
    try:
        value = json.loads(text)
    except ValueError:
        return None
    return value if isinstance(value, dict) else None


def is_entry(value):
    """Whether a look tag's part is [spec, fingerprint] as written (a shadow's spec is true)."""
    return (isinstance(value, list) and len(value) == 2 and isinstance(value[0], (str, bool)) and
            isinstance(value[1], str))


def read_look(element, slide_part):
    """A shape's look tag with only well-formed parts, or None."""
    look = read_json_tag(element, slide_part, LOOK_TAG)
    if look is None:
        return None
    clean = {key: look[key] for key in PARTS if is_entry(look.get(key))}
    texts = look.get("text")
    if isinstance(texts, list):
        clean["text"] = [entry if is_entry(entry) else None for entry in texts]
    if isinstance(look.get("said"), str):
        clean["said"] = look["said"]
    fixed = look.get("fixed")
    if isinstance(fixed, dict):
        kept = {key: value for key, value in fixed.items() if _is_fix(key, value)}
        if kept:
            clean["fixed"] = kept
    return clean


# ---------------------------------------------------------------------------------------------
# Parts the program recoloured after drawing
#
# A part recoloured by the program itself after it was drawn (the template check's fix the user
# applied, the code of a later run) is the drawing's own, not a hand edit: the look's "fixed"
# keeps it, per part ("fill", "line", "text" for every paragraph, "text:N" for paragraph N), as
# either the theme colour the check put in place of a colour ({"from": "#2E9E5B", "theme": 6,
# "brightness": -0.25}, the object model's theme colour numbers) or the part's fingerprint after
# the program's change ({"print": ...}). redraw keeps such a part silently; one changed after
# that is a hand edit again.

# The scheme colours by the object model's theme colour number (1 Dark 1 .. 16 Background 2).
_THEME_NUMBERS = ("", "dk1", "lt1", "dk2", "lt2", "accent1", "accent2", "accent3", "accent4",
                  "accent5", "accent6", "hlink", "folHlink", "tx1", "bg1", "tx2", "bg2")
_FIXED_TEXT = re.compile(r"text:(0|[1-9][0-9]{0,4})$")


def _is_number(value):
    return isinstance(value, (int, float)) and not isinstance(value, bool) and value == value


def _is_fix(key, value):
    if key not in PARTS + ("text",) and not _FIXED_TEXT.match(key):
        return False
    if not isinstance(value, dict):
        return False
    if isinstance(value.get("print"), str):
        return True
    theme = value.get("theme")
    return (isinstance(theme, int) and not isinstance(theme, bool) and 1 <= theme < len(_THEME_NUMBERS) and
            _is_number(value.get("brightness")) and isinstance(value.get("from"), str))


def fixed_key(key, index=None):
    return key if key != "text" else "text:%d" % int(index or 0)


def _brightness(choice):
    """The brightness (-1 to 1) a scheme colour's luminance steps give, as the object model's
    Brightness reads them; None for other steps."""
    mod, off = 1.0, 0.0
    for step in choice:
        if not isinstance(step.tag, str):
            continue
        name = step.tag.split("}")[-1]
        try:
            value = int(step.get("val")) / 100000.0
        except (TypeError, ValueError):
            return None
        if name == "lumMod":
            mod = value
        elif name == "lumOff":
            off = value
        elif name != "alpha":
            return None
    if off == 0:
        return mod - 1
    return off if abs(mod + off - 1) < 0.002 else None


def _has_theme_colour(made, theme, brightness):
    if made is None or made.tag != qn("a:solidFill"):
        return False
    choices = [c for c in made if isinstance(c.tag, str)]
    if len(choices) != 1 or choices[0].tag != qn("a:schemeClr"):
        return False
    if choices[0].get("val") != _THEME_NUMBERS[theme]:
        return False
    found = _brightness(choices[0])
    return found is not None and abs(found - brightness) < 0.006


def programs_own(element, look, key, index=None):
    """Whether a part that no longer matches its drawing is as the program recoloured it."""
    fixed = look.get("fixed") or {}
    own = fixed.get(fixed_key(key, index))
    if own and own.get("print") is not None:
        if own["print"] == part_fingerprint(element, key, index):
            return True
    for fix in (own, fixed.get(key) if key == "text" else None):
        if fix and "theme" in fix and _has_theme_colour(part_element(element, key, index), fix["theme"],
                                                       fix["brightness"]):
            return True
    return False


def own_part(look, key, index, element):
    """Records the part as it is now as the program's own."""
    look.setdefault("fixed", {})[fixed_key(key, index)] = {"print": part_fingerprint(element, key, index)}


def changed_parts(element, look):
    """The parts (key, index) whose fingerprint is no longer the drawing's."""
    found = []
    for key in PARTS:
        entry = look.get(key)
        if entry and entry[1] != part_fingerprint(element, key):
            found.append((key, None))
    for index, entry in enumerate(look.get("text") or []):
        if entry and entry[1] != part_fingerprint(element, "text", index):
            found.append(("text", index))
    return found


def _colour_choice(made):
    """The colour element of a solid fill, or None."""
    if made is None or made.tag != qn("a:solidFill"):
        return None
    return next((c for c in made if isinstance(c.tag, str)), None)


def own_programs_changes(slide, before):
    """Records as the program's own the check's fix that a run's code applied itself: a part of a
    drawing, as drawn (or as the program left it) when the code began (`before`: a copy of each
    shape then), that the code turned from a colour of its own (the check's finding) into a theme
    colour (its fix). Any other change the code made stays what the user asked for."""
    if slide is None:
        return
    part = slide.part
    for element, was in before.items():
        if not _on_slide(element, slide):
            continue
        look = read_look(element, part)
        if not look:
            continue
        wrote = False
        for key, index in changed_parts(element, look):
            if key not in ("fill", "line", "text") or programs_own(element, look, key, index):
                continue
            entry = look[key] if key != "text" else look["text"][index]
            then = part_element(was, key, index)
            if fingerprint(then) != entry[1] and not programs_own(was, look, key, index):
                continue
            old, new = _colour_choice(then), _colour_choice(part_element(element, key, index))
            if old is None or new is None or old.tag != qn("a:srgbClr") or new.tag != qn("a:schemeClr"):
                continue
            own_part(look, key, index, element)
            wrote = True
        if wrote:
            write_fixed(element, part, look)


def write_fixed(element, slide_part, look):
    """Writes the look's "fixed" into the shape's look tag, the rest of the tag as it is."""
    raw = read_json_tag(element, slide_part, LOOK_TAG) or {}
    raw["fixed"] = look.get("fixed") or {}
    write_json_tag(element, slide_part, LOOK_TAG, raw)


def read_call(element, slide_part):
    """A group's call tag with its fields checked, or None."""
    call = read_json_tag(element, slide_part, CALL_TAG)
    if call is None or not isinstance(call.get("component"), str):
        return None
    clean = {"component": call["component"],
             "module": call["module"] if isinstance(call.get("module"), str) else None,
             "inputs": call["inputs"] if isinstance(call.get("inputs"), dict) else {}}
    if isinstance(call.get("look"), str):
        clean["look"] = call["look"]
    for key in ("box", "drew"):
        box = call.get(key)
        if isinstance(box, list) and len(box) == 4 and all(isinstance(v, (int, float)) and not isinstance(v, bool)
                                                           for v in box):
            clean[key] = box
    shapes = call.get("shapes")
    if isinstance(shapes, list) and all(isinstance(n, str) for n in shapes):
        clean["shapes"] = shapes
    return clean


def _next_tags_name(package):
    counter = getattr(package, "_corvella_next_tag", None)
    if counter is None:
        names = {p.partname for p in package.iter_parts()} | set(package._parts)
        numbers = [int(m.group(1)) for m in (re.match(r"^/ppt/tags/tag(\d+)\.xml$", n) for n in names) if m]
        counter = max(numbers + [0]) + 1
    package._corvella_next_tag = counter + 1
    return "/ppt/tags/tag%d.xml" % counter


def write_tag(element, slide_part, name, value):
    """Writes a tag (a text) on a shape: into the tags part the shape has, the other tags there
    left as they are, else into a new part of its own."""
    wanted = name.upper()
    parts = _tag_parts(element, slide_part)
    for part in parts:
        for tag in part.element.findall(qn("p:tag")):
            if (tag.get("name") or "").upper() == wanted:
                tag.set("val", value)
                return
    if not parts:
        # A reference to a part that isn't there goes: a shape has one tags reference.
        for ref in _tags_refs(element):
            ref.getparent().remove(ref)
    if parts:
        # A shape has one tags part (PowerPoint keeps another add-in's tags there too).
        parts[0].element.append(OxmlElement("p:tag", {"name": name, "val": value}))
        return
    package = slide_part.package
    root = parse_xml('<p:tagLst %s/>' % nsdecls("p"))
    root.append(OxmlElement("p:tag", {"name": name, "val": value}))
    part = package.add_part(_next_tags_name(package), CT.PML_TAGS, element=root)
    rId = slide_part.relate_to(part, RT.TAGS)
    nvpr = _nvpr(element)
    lst = nvpr.find(qn("p:custDataLst"))
    if lst is None:
        lst = OxmlElement("p:custDataLst")
        ext = nvpr.find(qn("p:extLst"))
        if ext is not None:
            ext.addprevious(lst)
        else:
            nvpr.append(lst)
    ref = OxmlElement("p:tags", nsdecls={"r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships"})
    ref.set(qn("r:id"), rId)
    lst.append(ref)


def write_json_tag(element, slide_part, name, value):
    write_tag(element, slide_part, name, json.dumps(value, separators=(",", ":"), ensure_ascii=False))


def drop_tag_rels(element, slide_part):
    """Drops the slide's relationships to the tags parts of an element and what it holds, unless
    another shape of the slide still references them."""
    ids = {ref.get(qn("r:id")) for inner in element.iter() if isinstance(inner.tag, str)
           for ref in _tags_refs(inner)}
    if not ids:
        return
    root = slide_part.element
    # The element's own nodes, held for the walk: lxml makes a node's Python object afresh once
    # the last one is gone, so ids of objects not kept alive may name another node by then.
    inside = set(element.iter())
    for ref in root.iter(qn("p:tags")):
        if ref not in inside:
            ids.discard(ref.get(qn("r:id")))
    for rId in ids:
        slide_part.drop_rel(rId)


def remove_shape(element, slide_part):
    """Takes a shape off its slide with its tags' relationships."""
    drop_tag_rels(element, slide_part)
    forget(element)
    parent = element.getparent()
    if parent is not None:
        parent.remove(element)


# ---------------------------------------------------------------------------------------------
# Shapes and frames


def leaves(element):
    """The leaf shapes of an item (nested groups' too), in document order."""
    if element.tag != qn("p:grpSp"):
        return [element]
    found = []
    for child in element:
        if child.tag in _LEAVES:
            found.append(child)
        elif child.tag == qn("p:grpSp"):
            found.extend(leaves(child))
    return found


def items(tree):
    return [child for child in tree if child.tag in _ITEMS]


def name_of(element):
    for child in element:
        if isinstance(child.tag, str) and child.tag.split("}")[-1].startswith("nv"):
            found = child.find(qn("p:cNvPr"))
            if found is not None:
                return found.get("name", "")
    return ""


def id_of(element):
    for child in element:
        if isinstance(child.tag, str) and child.tag.split("}")[-1].startswith("nv"):
            found = child.find(qn("p:cNvPr"))
            if found is not None and (found.get("id") or "").isdigit():
                return int(found.get("id"))
    return None


def xfrm(element):
    if element.tag == qn("p:graphicFrame"):
        return element.find(qn("p:xfrm"))
    props = element.find(qn("p:grpSpPr" if element.tag == qn("p:grpSp") else "p:spPr"))
    return None if props is None else props.find(qn("a:xfrm"))


def frame(element, child=False):
    """(left, top, width, height) in points of an element's frame (a group's child frame with
    child true), or None."""
    found = xfrm(element)
    if found is None:
        return None
    off = found.find(qn("a:chOff" if child else "a:off"))
    ext = found.find(qn("a:chExt" if child else "a:ext"))
    if off is None or ext is None:
        return None
    return (int(off.get("x", "0")) / _EMU, int(off.get("y", "0")) / _EMU,
            int(ext.get("cx", "0")) / _EMU, int(ext.get("cy", "0")) / _EMU)


def _on_slide(element, slide, within=None):
    root = slide.element
    node = element
    inside = within is None
    while node is not None:
        if within is not None and node is within:
            inside = True
        if node is root:
            return inside
        node = node.getparent()
    return False


# ---------------------------------------------------------------------------------------------
# Writing the tags after the code


def _finish_tags(slide, within=None):
    """Writes the tags of this call's drawing on the slide (inside `within`, an element or a
    shape, when given); what is written is consumed."""
    if slide is None:
        return
    within = getattr(within, "element", within)
    slide_part = slide.part
    for group, call in list(_calls.items()):
        if not _on_slide(group, slide, within):
            continue
        del _calls[group]
        call = dict(call)
        call["shapes"] = [name_of(e) for e in leaves(group)]
        write_json_tag(group, slide_part, CALL_TAG, call)
    for element, record in list(_notes.items()):
        if within is not None and not _on_slide(element, slide, within):
            continue
        del _notes[element]
        if not _on_slide(element, slide):
            continue
        look = kept_look(element, record)
        if look:
            write_json_tag(element, slide_part, LOOK_TAG, look)


def kept_look(element, record):
    """The parts of a record still as the helper made them, as the look tag writes them."""
    look = {}
    for key in PARTS:
        if key in record and record[key][1] == part_fingerprint(element, key):
            look[key] = list(record[key])
    texts = record.get("text")
    if texts:
        listed = [None] * (max(texts) + 1)
        for index, (spec, print_) in texts.items():
            if print_ == part_fingerprint(element, "text", index):
                listed[index] = [spec, print_]
        if any(entry is not None for entry in listed):
            look["text"] = listed
        look["said"] = shape_text(element)
    return look


# ---------------------------------------------------------------------------------------------
# Overflow notes


def _emu_attr(element, name, default):
    value = None if element is None else element.get(name)
    return default if value is None else int(value) / _EMU


def _paragraph_font(p, sources=()):
    """(size, bold, font) of the paragraph's first run, as PowerPoint sizes the paragraph: its
    size from the run, the paragraph or the list styles `sources` (`drawn.style_sources`)."""
    from design import drawn
    run = p.find(qn("a:r"))
    rpr = None if run is None else run.find(qn("a:rPr"))
    size = drawn.paragraph_size(p, list(sources))
    bold = rpr is not None and rpr.get("b") in ("1", "true")
    latin = None if rpr is None else rpr.find(qn("a:latin"))
    face = None if latin is None else latin.get("typeface")
    font = "heading" if face == "+mj-lt" else "body" if face in (None, "", "+mn-lt") else face
    return size, bold, font


def _paragraph_need(p, width, sources=()):
    from design.text import text_height
    ppr = p.find(qn("a:pPr"))
    before = 0.0
    if ppr is not None:
        points = ppr.find(qn("a:spcBef") + "/" + qn("a:spcPts"))
        if points is not None:
            before = int(points.get("val", "0")) / 100.0
    margin = _emu_attr(ppr, "marL", 0.0)
    size, bold, font = _paragraph_font(p, sources)
    text = paragraph_text(p)
    height = text_height(text if text else " ", width=max(1.0, width - margin), size=size, font=font,
                         bold=bold)
    return before + height


def overflows(slide, before=()):
    """Notes for the text boxes and placeholders added or written since `before` (shape ids)
    whose text is taller than the box, or that hold a word wider than the box, which breaks
    inside it, and for the tables with a word wider than its column."""
    from design import drawn
    if slide is None:
        return []
    before = set(before)
    notes = []
    for element in slide.element.iter(qn("p:graphicFrame")):
        if id_of(element) in before or drawn.table(element) is None:
            continue
        drew = drawn.frame_of(element, slide)
        for cell, box, insets in ([] if drew is None else drawn.table_cells(element, drew)):
            width = box[2] - insets[0] - insets[1]
            broken = _broken_word(cell, width, drawn.style_sources(cell, slide))
            if broken:
                notes.append('%s has "%s" wider than its column (%d pt), so it breaks across two '
                             "lines. Make the column wider or the text smaller."
                             % (name_of(element), broken, round(width)))
                break
    for element in slide.element.iter(qn("p:sp")):
        if _nvpr(element) is None:
            continue
        if id_of(element) in before:
            continue
        body = element.find(qn("p:txBody"))
        if body is None or not shape_text(element).strip():
            continue
        body_pr = drawn.body_props(element, slide)
        if body_pr is not None and (body_pr.get("wrap") == "none" or
                                    body_pr.find(qn("a:spAutoFit")) is not None or
                                    body_pr.find(qn("a:normAutofit")) is not None):
            continue
        box = drawn.frame_of(element, slide)
        if box is None:
            continue
        sources = drawn.style_sources(element, slide)
        room = box[3] - _emu_attr(body_pr, "tIns", 3.6) - _emu_attr(body_pr, "bIns", 3.6)
        width = box[2] - _emu_attr(body_pr, "lIns", 7.2) - _emu_attr(body_pr, "rIns", 7.2)
        if body_pr is not None and body_pr.get("vert", "horz") not in ("horz", ""):
            # Vertical text: its lines run along the box's height and stack across its width.
            room, width = width, room
        need = sum(_paragraph_need(p, width, sources) for p in paragraphs(element))
        if need - room > max(4.0, 0.15 * room):
            notes.append("%s holds more text than fits: about %d pt tall in a box %d pt tall, so it "
                         "spills over what is under it. Make the box taller (and move what is under "
                         "it down), or shorten the text or make it smaller."
                         % (name_of(element), round(need), round(room)))
            continue
        broken = _broken_word(element, width, sources)
        if broken:
            notes.append('%s has "%s" wider than its box (%d pt), so it breaks across two lines. Make '
                         "the box wider or the text smaller." % (name_of(element), broken, round(width)))
    return notes


# The least size a component sets its words at, and how far past its box (or the slide's edge)
# a text may reach before its words stand off it: a rounding of its parts.
LEAST_SIZE = 9.0
BOX_SLACK = 1.5


def _worded_leaves(element, offset=(0.0, 0.0, 1.0, 1.0), slide=None):
    """(leaf, its frame on the slide) of every shape with words in an item, groups opened, a
    placeholder in the frame its layout or master gives it; a table's cells are its leaves,
    each in its cell's frame (rows as tall as their words need)."""
    from design import drawn
    if element.tag == qn("p:grpSp"):
        outer, inner = frame(element), frame(element, child=True)
        found = []
        for child in items(element):
            if outer is None or inner is None or not inner[2] or not inner[3]:
                scale = offset
            else:
                sx, sy = outer[2] / inner[2], outer[3] / inner[3]
                scale = (offset[0] + (outer[0] - inner[0] * sx) * offset[2],
                         offset[1] + (outer[1] - inner[1] * sy) * offset[3],
                         offset[2] * sx, offset[3] * sy)
            found.extend(_worded_leaves(child, scale, slide))
        return found
    x, y, sx, sy = offset
    if drawn.table(element) is not None:
        drew = drawn.frame_of(element, slide)
        if drew is None:
            return []
        drew = (x + drew[0] * sx, y + drew[1] * sy, drew[2] * sx, drew[3] * sy)
        return [(cell, box) for cell, box, _ in drawn.table_cells(element, drew)
                if "".join(cell.itertext()).strip()]
    if element.tag != qn("p:sp") or not shape_text(element).strip():
        return []
    drew = drawn.frame_of(element, slide)
    if drew is None:
        return []
    return [(element, (x + drew[0] * sx, y + drew[1] * sy, drew[2] * sx, drew[3] * sy))]


def _owner(leaf):
    """The shape a leaf's words belong to: a table cell's table frame, else the leaf."""
    if leaf.tag == qn("a:tc"):
        for outer in leaf.iterancestors(qn("p:graphicFrame")):
            return outer
    return leaf


def _runs(leaf):
    """(run, its paragraph) of each run with words in a shape or a table cell."""
    body = leaf.find(qn("p:txBody"))
    body = body if body is not None else leaf.find(qn("a:txBody"))
    found = []
    for p in ([] if body is None else body.findall(qn("a:p"))):
        for run in p.findall(qn("a:r")):
            if (run.findtext(qn("a:t")) or "").strip():
                found.append((run, p))
    return found


def _small_run(element, slide=None):
    """(text, size) of the first run with words under LEAST_SIZE in the shape as it is drawn, or
    None: its size (its own, else its paragraph's, list style's, placeholder's or master's),
    times the share a text shrunk to fit its box is drawn at (`_shrink`)."""
    from design import drawn
    shrink = _shrink(element, slide)
    sources = drawn.style_sources(element, slide)
    for run, p in _runs(element):
        points = drawn.run_size(run, p, sources)
        if points * shrink < LEAST_SIZE - 0.005:
            return run.findtext(qn("a:t")), round(points * shrink, 2)
    return None


# The size of a run that nothing sizes, as the program draws a text box's words.
_DEFAULT_SIZE = 18.0


def _shrink(element, slide=None):
    """The share of its size a text shrunk to fit its box (`a:normAutofit`, its own or its
    placeholder's) is drawn at: the scale written (`fontScale`), else what lets its lines fit the
    box's height as the presentation program shrinks them; 1 for any other text."""
    from design import drawn
    if element.find(qn("p:txBody")) is None:
        return 1.0
    props = drawn.body_props(element, slide)
    fit = None if props is None else props.find(qn("a:normAutofit"))
    if fit is None:
        return 1.0
    # A scale its layout or master wrote was worked out for their sample text, not for this one.
    own = element.find(qn("p:txBody") + "/" + qn("a:bodyPr") + "/" + qn("a:normAutofit"))
    scale = None if own is None else own.get("fontScale")
    if scale and scale.isdigit():
        return max(0.01, int(scale) / 100000.0)
    box = drawn.frame_of(element, slide)
    if box is None:
        return 1.0
    from design.text import text_height
    sources = drawn.style_sources(element, slide)
    room = box[3] - _emu_attr(props, "tIns", 3.6) - _emu_attr(props, "bIns", 3.6)
    width = max(1.0, box[2] - _emu_attr(props, "lIns", 7.2) - _emu_attr(props, "rIns", 7.2))

    def need(share):
        total = 0.0
        for p in paragraphs(element):
            size, bold, font = _paragraph_font(p, sources)
            text = paragraph_text(p) or " "
            total += text_height(text, width=width, size=(size or _DEFAULT_SIZE) * share, font=font, bold=bold)
        return total
    if need(1.0) <= room:
        return 1.0
    low, high = 0.01, 1.0
    for _ in range(20):
        middle = (low + high) / 2
        low, high = (middle, high) if need(middle) <= room else (low, middle)
    return low


# Words whose colour reads below this ratio on what is under them hardly show.
FAINT_CONTRAST = 2.0
HALF_GROUND = 0.5


def _faint(element, drew, slide=None, ink=None):
    """The contrast of the first run whose colour as drawn (its own, its paragraph's, its list
    style's, the shape style's, its placeholder's or master's, a theme colour as the theme
    resolves it) hardly shows on what is drawn under its box (the shape's own fill, else what
    the slide draws under it: its background, the layout's shapes and pictures and the slide's
    shapes before it, read under its lines `ink` where they are given), or None. A table's cells
    are not judged here (their table style fills them)."""
    from design import colors, drawn
    if element.tag != qn("p:sp"):
        return None
    # Colours the design package gave the words are its own to read (`colors.legible`,
    # `colors.backing`): what is judged here is what the code coloured itself.
    if any(inner in _notes for inner in element.iter()) or \
            any(outer in _calls or outer in _notes for outer in element.iterancestors()):
        return None
    # The shape's own fill where it hides what is under it (a colour of any kind, its style's, a
    # gradient's): the words stand on that.
    try:
        own = colors._shape_colors(element)
    except Exception:  # a colour the theme can't name: not judged on it
        own = None
    sources = drawn.style_sources(element, slide)
    under = None
    for run, p in _runs(element):
        given = drawn.run_fill(run, p, sources, element)
        if given is None:
            continue
        try:
            text = _automatic_colour(slide) if given == "default" else colors._fill_color(given)
        except Exception:  # a colour the theme can't name: not judged on it
            text = None
        if text is None:
            continue
        if under is None:
            if own:
                under = list(own)
            else:
                import corvella
                from design.boxes import Box
                under = []
                for line in (ink or [drew]):
                    area = Box(max(0.0, line[0]), max(0.0, line[1]), max(1.0, line[2]), max(1.0, line[3]))
                    try:
                        found = _ground_under(corvella.slide, area, element)
                    except Exception:  # a slide whose background can't be read: not judged
                        found = None
                    if not found:
                        under = []
                        break
                    under += found
        if not under:
            return None
        # On a ground of one colour, the words read as they read on it; on one of many (a
        # picture, a gradient, shapes of the layout that may or may not lie under them), they
        # hardly show where they hardly show on half of it.
        share = 0.0 if own or len(set(under)) == 1 else HALF_GROUND
        worst = colors.contrast_of(text, colors._worst(under, text, share))
        if worst < FAINT_CONTRAST:
            return worst
    return None


def _automatic_colour(slide):
    """The colour of words nothing colours: black or white, whichever reads on the slide's
    background where it is of one colour (as the presentation programs draw automatic text),
    else the theme's first text colour."""
    from design import colors
    theme_text = colors.theme().color("text 1")
    slide = slide if slide is not None else __import__("corvella").slide
    try:
        ground = None if slide is None else colors._background_color(slide.slide_layout)
    except Exception:  # a background that can't be read: the theme's text colour
        ground = None
    if ground is None:
        return theme_text
    if colors.contrast_of(theme_text, ground) >= FAINT_CONTRAST:
        return theme_text
    black, white = (0, 0, 0), (255, 255, 255)
    return black if colors.contrast_of(black, ground) >= colors.contrast_of(white, ground) else white


def _ground_under(slide, area, element):
    """The colours under a text's line: what the slide draws there (`colors._drawn_under`), or
    the colours of the gradient its layout lays under the slide there."""
    from design import colors
    if slide is None:
        return None
    layout = slide.slide_layout
    if not colors._backdrop_cells(layout):
        gradient = colors._gradient_under(layout, area)
        if gradient:
            return list(gradient)
    return colors._drawn_under(slide, area, element)


def _outside(drew, area, slack=BOX_SLACK):
    return (drew[0] < area[0] - slack or drew[1] < area[1] - slack or
            drew[0] + drew[2] > area[0] + area[2] + slack or
            drew[1] + drew[3] > area[1] + area[3] + slack)


def _over(a, b):
    """Whether two frames share more than BOX_SLACK each way."""
    return (min(a[0] + a[2], b[0] + b[2]) - max(a[0], b[0]) > BOX_SLACK and
            min(a[1] + a[3], b[1] + b[3]) - max(a[1], b[1]) > BOX_SLACK)


def _ink(element, drew, slide=None):
    """Where a worded leaf whose frame on the slide is `drew` draws its lines: a box a
    paragraph, inside its insets, as wide as its widest line at its alignment and as tall as its
    lines, all at its anchor, as design.text wraps them. The whole frame for text run up the box
    and for a table's cell."""
    from design import drawn
    from design.text import LINE_HEIGHT, wrap, measure
    if element.find(qn("p:txBody")) is None:
        return [drew]
    props = drawn.body_props(element, slide)
    if props is None or props.get("vert", "horz") not in ("horz", ""):
        return [drew]
    sources = drawn.style_sources(element, slide)
    shrink = _shrink(element, slide)
    left = drew[0] + _emu_attr(props, "lIns", 7.2)
    top = drew[1] + _emu_attr(props, "tIns", 3.6)
    width = drew[2] - _emu_attr(props, "lIns", 7.2) - _emu_attr(props, "rIns", 7.2)
    height = drew[3] - _emu_attr(props, "tIns", 3.6) - _emu_attr(props, "bIns", 3.6)
    if width <= 0 or height <= 0:
        return [drew]
    boxes, tall = [], 0.0
    for p in paragraphs(element):
        size, bold, font = _paragraph_font(p, sources)
        size *= shrink
        ppr = p.find(qn("a:pPr"))
        margin = _emu_attr(ppr, "marL", 0.0)
        points = None if ppr is None else ppr.find(qn("a:spcBef") + "/" + qn("a:spcPts"))
        tall += 0.0 if points is None else int(points.get("val", "0")) / 100.0
        text = paragraph_text(p)
        lines = wrap(text, max(1.0, width - margin), size, font, bold) if text.strip() else [""]
        high = len(lines) * size * LINE_HEIGHT
        if text.strip():
            widest = min(width - margin, max(measure(line, size, font, bold) for line in lines))
            align = "l" if ppr is None else ppr.get("algn", "l")
            start = left + margin + ((width - margin - widest) / 2.0 if align == "ctr" else
                                     width - margin - widest if align == "r" else 0.0)
            boxes.append([start, tall, widest, high])
        tall += high
    # Lines taller than the box run on from its anchor: down from the top, up from the foot,
    # both ways from the middle.
    anchor = props.get("anchor", "t")
    shift = top + ((height - tall) / 2.0 if anchor == "ctr" else
                   height - tall if anchor == "b" else 0.0)
    return [(b[0], b[1] + shift, b[2], b[3]) for b in boxes] or [drew]


def _is_title(element):
    nvpr = _nvpr(element)
    ph = None if nvpr is None else nvpr.find(qn("p:ph"))
    return ph is not None and ph.get("type") in ("title", "ctrTitle")


def _pictures(element, offset=(0.0, 0.0, 1.0, 1.0), slide=None):
    """(picture, its frame on the slide) of each picture in an item, groups opened."""
    from design import drawn
    if element.tag == qn("p:grpSp"):
        outer, inner = frame(element), frame(element, child=True)
        found = []
        for child in items(element):
            scale = offset
            if outer is not None and inner is not None and inner[2] and inner[3]:
                sx, sy = outer[2] / inner[2], outer[3] / inner[3]
                scale = (offset[0] + (outer[0] - inner[0] * sx) * offset[2],
                         offset[1] + (outer[1] - inner[1] * sy) * offset[3],
                         offset[2] * sx, offset[3] * sy)
            found.extend(_pictures(child, scale, slide))
        return found
    if element.tag != qn("p:pic"):
        return []
    drew = drawn.frame_of(element, slide)
    if drew is None:
        return []
    x, y, sx, sy = offset
    return [(element, (x + drew[0] * sx, y + drew[1] * sy, drew[2] * sx, drew[3] * sy))]


def _leaf_reason(leaf, owner, drew, ink, slide, slide_area, titles):
    """(rank, reason) of the gravest way a worded leaf drawn at `drew` does not fit (0 the
    gravest: words too small; then a colour that hardly shows, the leaf off the slide, its lines
    off the slide, over the slide's title), or None."""
    small = _small_run(leaf, slide)
    if small:
        words = small[0] if len(small[0]) <= 40 else small[0][:37].rstrip() + "..."
        return 0, '%s sets "%s" at %g pt' % (name_of(owner), words, small[1])
    faint = _faint(leaf, drew, slide, ink)
    if faint is not None:
        return 1, ("%s sets its words in a colour that hardly shows on what is under them (%.1f:1)"
                   % (name_of(owner), faint))
    # A placeholder in the place its layout gives it stands where the template put it: only its
    # lines are the code's.
    placed = owner is not leaf or frame(leaf) is not None
    if slide_area and placed and _outside(drew, slide_area):
        if owner is not leaf:
            return 2, "%s runs its rows off the slide" % name_of(owner)
        return 2, "%s stands off the slide" % name_of(owner)
    if slide_area and any(_outside(line, slide_area, 0.0) for line in ink):
        # A box on the slide whose lines run on past its edge loses them there: the slide's
        # edge cuts them where they pass it by any amount (a line of 9 pt words 1.1 pt past the
        # foot lost its words in LibreOffice's render), so no rounding is allowed them.
        return 3, "%s runs its words off the slide" % name_of(owner)
    if any(_over(drew, title) for shape, title in titles if shape is not owner):
        return 4, "%s stands over the slide's title" % name_of(owner)
    return None


def misfits(slide, before=(), over_kept=False):
    """Why what was drawn or written since `before` (shape ids) does not fit where it stands, at
    its floors, read as the slide draws it (placeholders and tables' cells too): a run under
    LEAST_SIZE, a text taller than its box or with a word wider than its line (`overflows`), a
    text off the slide or whose lines (a table's rows) run off it, over the slide's title, with
    its lines over another text's, or a picture laid over words drawn before it (with
    `over_kept`, an edit's judge, the texts of the items in `before` too, which are not judged
    themselves). Empty when it fits."""
    if slide is None:
        return []
    import corvella
    before = set(before)
    tree = slide.element.find(qn("p:cSld") + "/" + qn("p:spTree"))
    added = [element for element in items(tree) if id_of(element) not in before]
    found = []
    slide_area = None
    if corvella.prs is not None:
        slide_area = (0.0, 0.0, corvella.prs.slide_width / _EMU, corvella.prs.slide_height / _EMU)
    # The title where the slide shows it (a placeholder inherits its place from the layout).
    titles = [(shape.element, (shape.left / _EMU, shape.top / _EMU, shape.width / _EMU,
                               shape.height / _EMU))
              for shape in slide.shapes if _is_title(shape.element) and shape.width is not None]
    inks = []
    # Each shape's one reason, the gravest its leaves (a table's cells) give: (rank, text).
    reasons = {}
    order = []
    for element in added:
        for leaf, drew in _worded_leaves(element, slide=slide):
            owner = _owner(leaf)
            ink = _ink(leaf, drew, slide)
            inks.append((owner, ink))
            if owner not in reasons:
                order.append(owner)
                reasons[owner] = None
            told = reasons[owner]
            if told is not None and told[0] == 0:
                continue
            reason = _leaf_reason(leaf, owner, drew, ink, slide, slide_area, titles)
            if reason is not None and (told is None or reason[0] < told[0]):
                reasons[owner] = reason
    found.extend(reasons[owner][1] for owner in order if reasons[owner] is not None)
    kept = []
    if over_kept:
        for element in items(tree):
            if id_of(element) in before:
                kept.extend((_owner(leaf), _ink(leaf, drew, slide))
                            for leaf, drew in _worded_leaves(element, slide=slide))
    # Words drawn over other words: each text once, with the first it lies over.
    over = set()
    for i, (owner, ink) in enumerate(inks):
        if owner in over:
            continue
        under = next((other for other, other_ink in kept + inks[:i]
                      if other is not owner and any(_over(a, b) for a in ink for b in other_ink)), None)
        if under is not None:
            over.add(owner)
            found.append("%s stands over the words of %s" % (name_of(owner), name_of(under)))
    # A picture laid over words drawn before it hides them: the words of every item under it
    # (the code's or not) where the picture is the code's.
    drawn_before = []
    added_ids = set(id(element) for element in added)
    for element in items(tree):
        if id(element) in added_ids:
            for picture, drew in _pictures(element, slide=slide):
                under = next((other for other, other_ink in drawn_before
                              if any(_over(drew, b) for b in other_ink)), None)
                if under is not None:
                    found.append("%s stands over the words of %s" % (name_of(picture), name_of(under)))
        drawn_before.extend((_owner(leaf), _ink(leaf, drew, slide))
                            for leaf, drew in _worded_leaves(element, slide=slide))
    found.extend(overflows(slide, before))
    return found


def unreadable(reason):
    """Whether a reason misfits gives leaves words unreadable: a run under LEAST_SIZE, or words
    drawn over another text's."""
    return bool(re.search(r' sets ".*" at [0-9.]+ pt$', reason)) or " stands over the words of " in reason \
        or " in a colour that hardly shows " in reason


def _broken_word(element, width, sources=()):
    """The first word of the shape's (or table cell's) text wider than its line, as its
    paragraph's first run sizes it, or None: PowerPoint breaks such a word inside it."""
    from design.text import measure
    body = element.find(qn("p:txBody"))
    body = body if body is not None else element.find(qn("a:txBody"))
    for p in ([] if body is None else body.findall(qn("a:p"))):
        size, bold, font = _paragraph_font(p, sources)
        room = max(1.0, width - _emu_attr(p.find(qn("a:pPr")), "marL", 0.0))
        for word in paragraph_text(p).split():
            if measure(word, size, font, bold) > room:
                return word
    return None
