#!/usr/bin/env python3
"""Every edit leaves what it did not touch as the deck had it. A small deck of the user's kind (a
group whose members carry a shadow, a bevel, a highlighted run linking to a web page, an oval
tail arrow, a picture fill and an elbow connector with its caps and joins; a table with merged
cells, a linked cell and a table style; a text box holding only a slide-number field; a field
between two runs; a loose shape with a shadow) is edited by the slide tools, a drag, Ctrl+D,
Ctrl+C then Ctrl+V and edit_shapes (text, bold, colour), each edit on each of those shapes, and
saved by the program. After the save, and again after the saved deck is opened and saved once
more, every element of the slide but the edited one is byte-equal to the deck's (in canonical
form), the edited one keeps every element and attribute its edit does not change, a copy is
its original's element but for its id, name and place, and a field stays a field. LibreOffice
renders the saved decks with their texts. Arguments: hostsim_app, the sample deck (.pptx), a
scratch folder. Prints one line per check; exits 1 when one failed."""
import concurrent.futures
import os
import re
import shutil
import subprocess
import sys
import zipfile

from lxml import etree

failed = False
A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
SHADOW = ('<a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" '
          'rotWithShape="0"><a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr>'
          '</a:outerShdw></a:effectLst>')


def box(x, y, cx, cy):
    return '<a:xfrm><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></a:xfrm>' % (x, y, cx, cy)


GROUP = (
    '<p:grpSp><p:nvGrpSpPr><p:cNvPr id="50" name="Team"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
    '<p:grpSpPr><a:xfrm><a:off x="635000" y="3175000"/><a:ext cx="6350000" cy="1270000"/>'
    '<a:chOff x="635000" y="3175000"/><a:chExt cx="6350000" cy="1270000"/></a:xfrm>'
    '</p:grpSpPr>'
    '<p:sp><p:nvSpPr><p:cNvPr id="51" name="Lead"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
    + box(635000, 3175000, 2540000, 1270000) +
    '<a:prstGeom prst="roundRect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="DDEEFF"/>'
    '</a:solidFill><a:ln w="19050" cap="rnd"><a:solidFill><a:srgbClr val="223344"/></a:solidFill>'
    '<a:bevel/><a:tailEnd type="oval" w="med" len="med"/></a:ln>' + SHADOW +
    '<a:sp3d><a:bevelT w="63500" h="25400"/></a:sp3d></p:spPr><p:txBody><a:bodyPr rtlCol="0" '
    'anchor="ctr"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" sz="1800" cap="all" dirty="0">'
    '<a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:hlinkClick r:id="rId90"/></a:rPr>'
    '<a:t>Sit amet</a:t></a:r></a:p></p:txBody></p:sp>'
    '<p:sp><p:nvSpPr><p:cNvPr id="52" name="Photo"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
    + box(4445000, 3175000, 2540000, 1270000) +
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed="rId91"/>'
    '<a:stretch><a:fillRect/></a:stretch></a:blipFill>' + SHADOW + '</p:spPr><p:txBody>'
    '<a:bodyPr rtlCol="0" anchor="ctr"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0"/>'
    '<a:t>Photo</a:t></a:r></a:p></p:txBody></p:sp>'
    '<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="53" name="Elbow"/><p:cNvCxnSpPr><a:stCxn id="51" '
    'idx="3"/><a:endCxn id="52" idx="1"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr>'
    + box(3175000, 3810000, 1270000, 1) +
    '<a:prstGeom prst="bentConnector3"><a:avLst/></a:prstGeom><a:ln w="12700" cap="rnd">'
    '<a:solidFill><a:srgbClr val="223344"/></a:solidFill><a:round/><a:tailEnd type="triangle"/>'
    '</a:ln></p:spPr></p:cxnSp></p:grpSp>')


def cell(text, attributes="", run=""):
    return ('<a:tc%s><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" '
            'dirty="0">%s</a:rPr><a:t>%s</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>'
            % (attributes, run, text))


TABLE = (
    '<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="60" name="Plan"/><p:cNvGraphicFramePr>'
    '<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
    '<p:xfrm><a:off x="635000" y="4826000"/><a:ext cx="5715000" cy="740000"/></p:xfrm>'
    '<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">'
    '<a:tbl><a:tblPr firstRow="1" bandRow="1"><a:tableStyleId>'
    '{5C22544A-7EE6-4342-B048-85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tblGrid>'
    '<a:gridCol w="1905000"/><a:gridCol w="1905000"/><a:gridCol w="1905000"/></a:tblGrid>'
    '<a:tr h="370000">' + cell("Merged", ' gridSpan="2"') + cell("", ' hMerge="1"') +
    cell("Q3") + '</a:tr><a:tr h="370000">' + cell("North") +
    cell("Report", "", '<a:hlinkClick r:id="rId90"/>') + cell("12") + '</a:tr></a:tbl>'
    '</a:graphicData></a:graphic></p:graphicFrame>')


def text_box(shape_id, name, y, paragraph):
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr txBox="1"/><p:nvPr/>'
            '</p:nvSpPr><p:spPr>%s<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/>'
            '</p:spPr><p:txBody><a:bodyPr wrap="square" rtlCol="0"><a:spAutoFit/></a:bodyPr>'
            '<a:lstStyle/><a:p>%s</a:p></p:txBody></p:sp>'
            % (shape_id, name, box(7620000, y, 1905000, 369332), paragraph))


FIELD = '<a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum"><a:rPr lang="en-GB"/>'\
        '<a:t>1</a:t></a:fld>'
NUMBER = text_box(70, "Number", 3175000, FIELD)
PAGE_LINE = text_box(71, "Page line", 3810000, '<a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Page '
                     '</a:t></a:r>' + FIELD + '<a:r><a:rPr lang="en-GB" dirty="0"/><a:t> of ten'
                     '</a:t></a:r>')
# Runs of two formats about the field: a format given to the whole paragraph makes them one.
COUNT_LINE = text_box(72, "Count line", 4445000, '<a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Slide '
                      '</a:t></a:r>' + FIELD.replace('<a:rPr lang="en-GB"/>',
                                                     '<a:rPr lang="en-GB" b="1"/>') +
                      '<a:r><a:rPr lang="en-GB" dirty="0"/><a:t> now</a:t></a:r>')
SHADOWED = (
    '<p:sp><p:nvSpPr><p:cNvPr id="80" name="Shadowed"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>'
    + box(7620000, 4826000, 1270000, 740000) +
    '<a:prstGeom prst="ellipse"><a:avLst/></a:prstGeom><a:solidFill><a:schemeClr val="accent2"/>'
    '</a:solidFill>' + SHADOW + '</p:spPr><p:txBody><a:bodyPr rtlCol="0" anchor="ctr"/>'
    '<a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0"><a:hlinkClick r:id="rId90"/></a:rPr>'
    '<a:t>Aside</a:t></a:r></a:p></p:txBody></p:sp>')
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763"
    "f8cfc0f01f0005000201e2216bc60000000049454e44ae426082")

# The shapes edited: (label, the name selected, the id edit_shapes takes, the top-level
# element's id, the ids inside it an edit of that shape may change).
SHAPES = [
    ("a group's member", "Lead", 51, 50),
    ("a group", "Team", 50, 50),
    ("a table", "Plan", 60, 60),
    ("a field", "Number", 70, 70),
    ("a field between runs", "Page line", 71, 71),
    ("a field between runs of other formats", "Count line", 72, 72),
]
FIELDS = ("a field", "a field between runs", "a field between runs of other formats")
# A connector of the group, copied without the shapes it joins: each copy edit once.
CONNECTOR = ("a group's connector", "Elbow", 53, 50)
COPY_EDITS = ("cvDuplicateRight", "Ctrl+D", "Ctrl+C, Ctrl+V")
# The edits: (label, the program's arguments for a shape's name and edit_shapes ref, what the
# log says when it ran, whether the edit makes a copy, the elements (by local name) whose
# attributes and children it may change in the edited shape). The program's text and colour
# edits leave a group and a table as they are (`LEFT_AS_THEY_WERE`): those rows check only that
# nothing else changed.
BULLETS = {"pPr"}
FILLS = {"spPr", "tcPr"}
PLACE = {"xfrm", "off", "ext", "chOff", "chExt"}
TEXTS = {"rPr", "t", "r", "fld", "p", "endParaRPr", "pPr"}
EDITS = [
    ("cvAlignLeft", lambda name, ref: ["--select", name, "--tool", "cvAlignLeft"],
     "Run cvAlignLeft -> 0x00000000", False, PLACE),
    ("cvStretchRight", lambda name, ref: ["--select", name, "--tool", "cvStretchRight"],
     "Run cvStretchRight -> 0x00000000", False, PLACE),
    ("cvWrap", lambda name, ref: ["--select", name, "--tool", "cvWrap"],
     "Run cvWrap -> 0x00000000", False, {"bodyPr"}),
    ("cvBullets", lambda name, ref: ["--select", name, "--tool", "cvBullets"],
     "Run cvBullets -> 0x00000000", False, BULLETS),
    ("cvIndent", lambda name, ref: ["--select", name, "--tool", "cvIndent"],
     "Run cvIndent -> 0x00000000", False, BULLETS),
    ("cvMarginsStep", lambda name, ref: ["--select", name, "--tool", "cvMarginsStep"],
     "Run cvMarginsStep -> 0x00000000", False, {"bodyPr", "tcPr"}),
    ("cvNoColor", lambda name, ref: ["--select", name, "--tool", "cvNoColor"],
     "Run cvNoColor -> 0x00000000", False, FILLS | {"ln", "solidFill", "blipFill"}),
    ("cvDuplicateRight", lambda name, ref: ["--select", name, "--tool", "cvDuplicateRight"],
     "Run cvDuplicateRight -> 0x00000000", True, set()),
    # Moved below the slide's other words: a move onto them is refused.
    ("move", lambda name, ref: ["--agent-tool", "edit_shapes",
                                '{"shapes":["%s"],"left":40,"top":440}' % ref],
     "Tool edit_shapes -> 0x00000000", False, PLACE),
    ("Ctrl+D", lambda name, ref: ["--slide-click", name, "--key", "Ctrl+D"],
     "key Ctrl+D", True, set()),
    ("Ctrl+C, Ctrl+V", lambda name, ref: ["--slide-click", name, "--key", "Ctrl+C", "--key",
                                          "Ctrl+V"], "key Ctrl+V", True, set()),
    ("text", lambda name, ref: ["--agent-tool", "edit_shapes",
                                '{"shapes":["%s"],"text":"Hello"}' % ref],
     "Tool edit_shapes -> 0x00000000", False, TEXTS | {"txBody", "bodyPr", "ext"}),
    ("bold", lambda name, ref: ["--agent-tool", "edit_shapes",
                                '{"shapes":["%s"],"bold":true}' % ref],
     "Tool edit_shapes -> 0x00000000", False, {"rPr", "endParaRPr"}),
    ("colour", lambda name, ref: ["--agent-tool", "edit_shapes",
                                  '{"shapes":["%s"],"text_color":"#C00000"}' % ref],
     "Tool edit_shapes -> 0x00000000", False, {"rPr", "endParaRPr", "solidFill", "srgbClr"}),
]


TEXT_EDITS = {"cvWrap", "cvBullets", "cvIndent", "cvMarginsStep", "cvNoColor", "text", "bold",
              "colour"}
LEFT_AS_THEY_WERE = {(edit, shape) for edit in TEXT_EDITS for shape in ("a group", "a table")} | {
    ("cvNoColor", shape) for shape in FIELDS}


def run_properties(element):
    return [r.find("{%s}rPr" % A) for r in element.iter("{%s}r" % A, "{%s}fld" % A)]


# What an edit of text or its format does to every run of the edited shape.
EFFECTS = {
    "text": lambda e: "".join(t.text or "" for t in e.iter("{%s}t" % A)) == "Hello",
    "bold": lambda e: all(p is not None and p.get("b") == "1" for p in run_properties(e)),
    "colour": lambda e: all(p is not None and p.find("{%s}solidFill/{%s}srgbClr" % (A, A)) is not
                            None and p.find("{%s}solidFill/{%s}srgbClr" % (A, A)).get("val") ==
                            "C00000" for p in run_properties(e)),
}


def runs_after_their_end(slide_xml):
    """Paragraphs holding a run after their end's properties (a strict reader's damage)."""
    found = 0
    for p in etree.fromstring(slide_xml).iter("{%s}p" % A):
        names = [local(c.tag) for c in p if isinstance(c.tag, str)]
        if "endParaRPr" in names and names[-1] != "endParaRPr":
            found += 1
    return found


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what)
    failed = failed or not ok


def make_deck(sample, out):
    with zipfile.ZipFile(sample) as package:
        parts = {n: package.read(n) for n in package.namelist()}
    slide = parts["ppt/slides/slide1.xml"].decode()
    slide = slide.replace("</p:spTree>", GROUP + TABLE + NUMBER + PAGE_LINE +
                          COUNT_LINE + SHADOWED +
                          "</p:spTree>")
    parts["ppt/slides/slide1.xml"] = slide.encode()
    rels = parts["ppt/slides/_rels/slide1.xml.rels"].decode()
    rels = rels.replace("</Relationships>", (
        '<Relationship Id="rId90" Type="%shyperlink" Target="https://example.com/report" '
        'TargetMode="External"/><Relationship Id="rId91" Type="%simage" '
        'Target="../media/image90.png"/></Relationships>') % (REL, REL))
    parts["ppt/slides/_rels/slide1.xml.rels"] = rels.encode()
    parts["ppt/media/image90.png"] = PNG
    types = parts["[Content_Types].xml"].decode()
    if 'Extension="png"' not in types:
        types = types.replace("<Default ", '<Default Extension="png" ContentType="image/png"/>'
                              "<Default ", 1)
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts.items():
            package.writestr(name, data)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def shape_id(element):
    for pr in element.iter("{%s}cNvPr" % P):
        return pr.get("id")
    return None


def top_level(slide_xml):
    tree = etree.fromstring(slide_xml).find("{%s}cSld/{%s}spTree" % (P, P))
    return [e for e in tree if isinstance(e.tag, str) and local(e.tag) not in (
        "nvGrpSpPr", "grpSpPr")]


def canonical(element, targets):
    """The element's bytes in canonical form, each relationship id replaced by where it leads."""
    copy = etree.fromstring(etree.tostring(element))
    for e in copy.iter():
        for key, value in list(e.attrib.items()):
            if key.startswith("{%s}" % R):
                e.set(key, repr(targets.get(value)))
    return etree.tostring(copy, method="c14n")


def targets(package):
    rels = package.read("ppt/slides/_rels/slide1.xml.rels").decode()
    out = {}
    for rel in re.findall(r"<Relationship [^>]*>", rels):
        target = re.search(r'Target="([^"]+)"', rel).group(1)
        if "TargetMode" not in rel:
            name = "ppt/" + target.replace("../", "")
            target = package.read(name) if name in package.namelist() else None
        out[re.search(r'Id="([^"]+)"', rel).group(1)] = target
    return out


def paths(element, path=()):
    out = {}
    seen = {}
    for child in element:
        if not isinstance(child.tag, str):
            continue
        name = local(child.tag)
        name = "r" if name == "fld" else name
        key = (name, seen.get(name, 0))
        seen[name] = key[1] + 1
        out[path + (key,)] = child
        out.update(paths(child, path + (key,)))
    return out


def copied_ids(given, copy):
    """The ids of the given element's shapes (itself, its members) by those of its copy's
    shapes at the same places."""
    copy_paths = paths(copy)
    found = {}
    for path, element in list(paths(given).items()) + [((), given)]:
        twin = copy_paths.get(path) if path else copy
        if twin is None:
            continue
        pr, twin_pr = (e.find("*/{%s}cNvPr" % P) for e in (element, twin))
        if pr is not None and twin_pr is not None:
            found[pr.get("id")] = twin_pr.get("id")
    return found


def differences(given, saved, may_change, copy=False):
    """What the saved element lost or changed of the given one beyond what the edit may
    change (a copy: its id, name and place, and its connectors join the copies of the shapes
    they joined, those not copied as they were)."""
    found = []
    saved_paths = paths(saved)
    joined = copied_ids(given, saved) if copy else {}
    for path, element in paths(given).items():
        if any(name in may_change for name, _ in path[:-1]):
            continue
        twin = saved_paths.get(path)
        if twin is None:
            found.append("lost " + "/".join(n for n, _ in path))
            continue
        name = local(element.tag)
        if name in may_change or (copy and name in PLACE):
            continue
        if local(twin.tag) != name:
            found.append("%s became %s" % (name, local(twin.tag)))
        for key, value in element.attrib.items():
            if key.startswith("{%s}" % R):
                continue
            if copy and name == "cNvPr" and key in ("id", "name"):
                continue
            if copy and name in ("stCxn", "endCxn") and key == "id":
                if twin.get(key) != joined.get(value, value):
                    found.append("%s@id %r -> %r, not %r" % (name, value, twin.get(key),
                                                            joined.get(value, value)))
                continue
            if twin.get(key) != value:
                found.append("%s@%s %r -> %r" % (name, local(key), value, twin.get(key)))
        if (element.text or "") != (twin.text or "") and name != "t":
            found.append("%s text changed" % name)
    return found


def run(hostsim_app, args, timeout=240):
    result = subprocess.run([hostsim_app] + args, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=timeout, check=False)
    return result.stdout.decode("utf-8", "replace")


def main():
    hostsim_app, sample, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    deck = os.path.join(scratch, "given.pptx")
    make_deck(sample, deck)
    with zipfile.ZipFile(deck) as package:
        given_slide = package.read("ppt/slides/slide1.xml")
        given_targets = targets(package)
        slide_id = re.search(rb'<p:sldId id="(\d+)"', package.read("ppt/presentation.xml")).group(1)
    given = {shape_id(e): e for e in top_level(given_slide)}
    given_bytes = {k: canonical(e, given_targets) for k, e in given.items()}

    rows = []
    for edit in EDITS:
        for shape in SHAPES:
            label = "%s on %s" % (edit[0], shape[0])
            out_deck = os.path.join(scratch, re.sub(r"\W+", "_", label) + ".pptx")
            rows.append((label, edit, shape, out_deck))
    for edit in [e for e in EDITS if e[0] in COPY_EDITS]:
        label = "%s on %s" % (edit[0], CONNECTOR[0])
        rows.append((label, edit, CONNECTOR, os.path.join(scratch, re.sub(r"\W+", "_", label) + ".pptx")))

    def save(row):
        label, (_, args, ran, _, _), (_, name, member, _), out_deck = row
        ref = "s%s:%d" % (slide_id.decode(), member)
        profile = os.path.join(scratch, "profile-" + os.path.basename(out_deck)[:-5])
        out = run(hostsim_app, [deck] + args(name, ref) + ["--save", out_deck, "--profile",
                                                          profile])
        again = out_deck[:-5] + "-again.pptx"
        out_again = ""
        if os.path.exists(out_deck):
            out_again = run(hostsim_app, [out_deck, "--save", again, "--profile", profile])
        return out, out_again

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        outs = list(pool.map(save, rows))

    saved = []
    for (label, edit, shape, out_deck), (out, out_again) in zip(rows, outs):
        _, _, ran, copies, may_change = edit
        _, name, member, top = shape
        check("%s ran and the deck was saved" % label, ran in out and "error:" not in out and
              os.path.exists(out_deck))
        if not os.path.exists(out_deck):
            print(out[-2000:])
            continue
        saved.append(out_deck)
        check("%s: no shape written whole from the model" % label, "written whole" not in out)
        for which, path in (("saved", out_deck), ("saved again", out_deck[:-5] + "-again.pptx")):
            if not os.path.exists(path):
                check("%s: the saved deck opens and saves again" % label, False)
                continue
            with zipfile.ZipFile(path) as package:
                slide = package.read("ppt/slides/slide1.xml")
                now_targets = targets(package)
            now = {}
            extra = []  # elements under an id another one has
            for e in top_level(slide):
                if shape_id(e) in now:
                    extra.append(e)
                else:
                    now[shape_id(e)] = e
            # Elements the deck gave, but the edited one, come back byte-equal.
            others = [k for k in given_bytes if k != str(top) or copies]
            changed = [k for k in others
                       if k not in now or canonical(now[k], now_targets) != given_bytes[k]]
            check("%s, %s: every other element byte-equal (%s)" % (
                label, which, ", ".join(changed) or "all"), not changed)
            edited = now.get(str(top))
            if edited is None:
                check("%s, %s: the edited shape is there" % (label, which), False)
                continue
            if (edit[0], shape[0]) not in LEFT_AS_THEY_WERE:
                check("%s, %s: the edit made a change" % (label, which),
                      sorted(now) != sorted(given) or canonical(edited, now_targets) !=
                      given_bytes[str(top)])
            if copies:
                # A copy of the group stands on the slide; a member's, in the group beside it.
                members = {shape_id(m): m for m in given[str(top)] if isinstance(m.tag, str)
                           and local(m.tag) not in ("nvGrpSpPr", "grpSpPr")}
                fresh = [e for k, e in now.items() if k not in given] + extra
                if local(edited.tag) == "grpSp":
                    fresh += [m for m in edited if isinstance(m.tag, str) and
                              local(m.tag) not in ("nvGrpSpPr", "grpSpPr") and
                              shape_id(m) not in members]
                copy = fresh[0] if len(fresh) == 1 else None
                original = given[str(top)]
                if copy is not None and member != top and local(copy.tag) != "grpSp":
                    original = members[str(member)]
                lost = differences(original, copy, set(), True) if copy is not None \
                    else ["%d copies" % len(fresh)]
                check("%s, %s: the copy is the original but its id, name and place (%s)" % (
                    label, which, "; ".join(lost) or "all"), not lost)
            else:
                lost = differences(given[str(top)], edited, may_change)
                if member != top:
                    # The members the edit did not touch stay byte-equal.
                    lost += ["member %s changed" % shape_id(m) for m in edited
                             if isinstance(m.tag, str) and shape_id(m) not in (None, str(member))
                             and local(m.tag) not in ("nvGrpSpPr", "grpSpPr") and
                             canonical(m, now_targets) != canonical(
                                 [g for g in given[str(top)] if shape_id(g) == shape_id(m)][0],
                                 given_targets)]
                check("%s, %s: the edited shape keeps all its edit leaves (%s)" % (
                    label, which, "; ".join(lost) or "all"), not lost)
            if edit[0] in EFFECTS and (edit[0], shape[0]) not in LEFT_AS_THEY_WERE:
                target = edited if member == top else [
                    m for m in edited if shape_id(m) == str(member)][0]
                check("%s, %s: every run of the shape took it" % (label, which),
                      EFFECTS[edit[0]](target))
            fields = slide.count(b"<a:fld ")
            check("%s, %s: the fields stay fields (%d)" % (label, which, fields),
                  fields >= (2 if edit[0] == "text" and shape[0] in FIELDS else 3))
            check("%s, %s: every paragraph's end stands last" % (label, which),
                  runs_after_their_end(slide) == 0)
            ids = {e.get("id") for e in etree.fromstring(slide).iter("{%s}cNvPr" % P)}
            ends = [(local(e.tag), e.get("id")) for e in etree.fromstring(slide).iter(
                "{%s}stCxn" % A, "{%s}endCxn" % A)]
            check("%s, %s: every connector joins a shape of the slide (%d ends)" % (label, which, len(ends)),
                  bool(ends) and all(i in ids for _, i in ends))
    # LibreOffice renders the saved decks with their texts.
    pdfs = os.path.join(scratch, "pdf")
    os.makedirs(pdfs)
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pdf", "--outdir", pdfs, deck] + saved,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)

    def rendered(path):
        pdf = os.path.join(pdfs, os.path.basename(path)[:-5] + ".pdf")
        return subprocess.run(["pdftotext", "-l", "1", pdf, "-"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=False).stdout.decode()
    words = [w for w in ("Photo", "Merged", "Report", "Aside", "Page") if w in rendered(deck)]
    check("LibreOffice renders the deck given with its words (%s)" % ", ".join(words),
          len(words) >= 4)
    for (label, edit, shape, path) in rows:
        if path not in saved:
            continue
        text = rendered(path)
        # A new text stands in the edited shape's words.
        expected = ["HELLO"] if edit[0] == "text" and (edit[0], shape[0]) not in \
            LEFT_AS_THEY_WERE else words
        check("LibreOffice renders %s with its words (%s)" % (label, ", ".join(expected)),
              all(w.upper() in text.upper() for w in expected))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
