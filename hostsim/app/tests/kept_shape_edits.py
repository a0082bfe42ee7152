#!/usr/bin/env python3
"""Shapes of a deck that name parts of their own, edited by the slide tools and edit_shapes and
saved by the program: a shape whose run links to a web page (with a shadow, a bevel, a text warp,
paragraph spacing, a bullet colour, tab stops, a highlight, three fonts and an oval tail arrow),
a shape filled with a picture, and a shape of the library's (its tags, a shadow). Each edit
changes only what it touches: every other element and attribute of the shape stays as the deck
had it, its relationships name the same page, picture and tags, the saved deck opens again in
the program, and LibreOffice renders every edited deck with the shapes' texts. Arguments:
hostsim_app, the sample deck (.pptx), a scratch folder. Prints one line per check; exits 1 when
one failed."""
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

LINKED = (
    '<p:sp><p:nvSpPr><p:cNvPr id="40" name="Linked"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
    '<p:spPr><a:xfrm><a:off x="635000" y="3175000"/><a:ext cx="3810000" cy="1270000"/></a:xfrm>'
    '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:solidFill><a:srgbClr val="DDEEFF"/>'
    '</a:solidFill><a:ln w="19050"><a:solidFill><a:srgbClr val="223344"/></a:solidFill>'
    '<a:round/><a:tailEnd type="oval" w="med" len="med"/></a:ln><a:effectLst><a:outerShdw '
    'blurRad="40000" dist="23000" dir="5400000" rotWithShape="0"><a:srgbClr val="000000">'
    '<a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst><a:sp3d><a:bevelT w="63500" '
    'h="25400"/></a:sp3d></p:spPr><p:txBody><a:bodyPr wrap="square" lIns="91440" tIns="45720" '
    'rIns="91440" bIns="45720" rtlCol="0"><a:prstTxWarp prst="textArchUp"><a:avLst/>'
    '</a:prstTxWarp><a:noAutofit/></a:bodyPr><a:lstStyle/><a:p><a:pPr marL="285750" '
    'indent="-285750"><a:spcBef><a:spcPts val="600"/></a:spcBef><a:buClr><a:srgbClr '
    'val="C00000"/></a:buClr><a:buFont typeface="Arial"/><a:buChar char="&#8226;"/><a:tabLst>'
    '<a:tab pos="914400" algn="l"/></a:tabLst></a:pPr><a:r><a:rPr lang="en-GB" sz="1800" '
    'spc="50" dirty="0"><a:highlight><a:srgbClr val="FFFF00"/></a:highlight><a:latin '
    'typeface="Caladea"/><a:ea typeface="Noto Sans"/><a:cs typeface="Noto Sans"/><a:hlinkClick '
    'r:id="rId90"/></a:rPr><a:t>Linked</a:t></a:r></a:p></p:txBody></p:sp>')
PICTURED = (
    '<p:sp><p:nvSpPr><p:cNvPr id="41" name="Pictured"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr>'
    '<p:spPr><a:xfrm><a:off x="5080000" y="3175000"/><a:ext cx="2540000" cy="1270000"/>'
    '</a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:blipFill><a:blip r:embed="rId91"/>'
    '<a:stretch><a:fillRect/></a:stretch></a:blipFill></p:spPr><p:txBody><a:bodyPr rtlCol="0" '
    'anchor="ctr"/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Pictured</a:t>'
    '</a:r></a:p></p:txBody></p:sp>')
LIBRARY = (
    '<p:sp><p:nvSpPr><p:cNvPr id="42" name="KPI 1: change"/><p:cNvSpPr txBox="1"/><p:nvPr>'
    '<p:custDataLst><p:tags r:id="rId92"/></p:custDataLst></p:nvPr></p:nvSpPr><p:spPr><a:xfrm>'
    '<a:off x="635000" y="5080000"/><a:ext cx="3810000" cy="635000"/></a:xfrm><a:prstGeom '
    'prst="rect"><a:avLst/></a:prstGeom><a:noFill/><a:effectLst><a:outerShdw blurRad="25400" '
    'dist="12700" dir="2700000"><a:srgbClr val="000000"><a:alpha val="40000"/></a:srgbClr>'
    '</a:outerShdw></a:effectLst></p:spPr><p:txBody><a:bodyPr lIns="0" tIns="0" rIns="0" bIns="0" '
    'rtlCol="0"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" sz="1400" '
    'spc="-20" dirty="0"><a:solidFill><a:srgbClr val="1F4E79"/></a:solidFill><a:latin '
    'typeface="Carlito"/></a:rPr><a:t>+XX% vs QX</a:t></a:r></a:p></p:txBody></p:sp>')
TAGS = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:tagLst xmlns:p="%s">'
        '<p:tag name="CORVELLA.LIBRARY" val="kpis"/></p:tagLst>' % P)
PNG = bytes.fromhex(
    "89504e470d0a1a0a0000000d4948445200000001000000010802000000907753de0000000c4944415408d763"
    "f8cfc0f01f0005000201e2216bc60000000049454e44ae426082")
SHAPES = {"Linked": LINKED, "Pictured": PICTURED, "KPI 1: change": LIBRARY}

# The edits, each with what it may change: elements it may bring in or take away and the
# elements whose attributes it may set (by local name), and whether it changes the paragraphs.
BULLETS = {"buNone", "buChar", "buAutoNum", "buFont", "buFontTx", "buSzPct", "buSzTx"}
FILLS = {"solidFill", "noFill", "gradFill", "blipFill", "pattFill", "srgbClr", "schemeClr",
         "blip", "stretch", "fillRect", "alpha"}
TOOLS = [
    ("cvWrap", {"tool": "cvWrap"}, set(), {"bodyPr"}),
    ("cvBullets", {"tool": "cvBullets"}, BULLETS, {"pPr"}),
    ("cvNumbering", {"tool": "cvNumbering"}, BULLETS, {"pPr", "buAutoNum"}),
    ("cvIndent", {"tool": "cvIndent"}, set(), {"pPr"}),
    ("cvFitText", {"tool": "cvFitText"}, {"noAutofit", "normAutofit", "spAutoFit"},
     {"bodyPr", "rPr", "xfrm", "off", "ext"}),
    ("cvNoColor", {"tool": "cvNoColor"}, FILLS | {"ln"}, {"ln"}),
    ("cvMarginsStep", {"tool": "cvMarginsStep"}, set(), {"bodyPr"}),
    ("edit_shapes fill", {"edit": '"fill":"#336699"'}, FILLS, set()),
]


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what)
    failed = failed or not ok


def make_deck(sample, out):
    with zipfile.ZipFile(sample) as package:
        parts = {n: package.read(n) for n in package.namelist()}
    slide = parts["ppt/slides/slide1.xml"].decode()
    slide = slide.replace("</p:spTree>", LINKED + PICTURED + LIBRARY + "</p:spTree>")
    parts["ppt/slides/slide1.xml"] = slide.encode()
    rels = parts["ppt/slides/_rels/slide1.xml.rels"].decode()
    rels = rels.replace("</Relationships>", (
        '<Relationship Id="rId90" Type="%shyperlink" Target="https://example.com/report" '
        'TargetMode="External"/><Relationship Id="rId91" Type="%simage" '
        'Target="../media/image90.png"/><Relationship Id="rId92" Type="%stags" '
        'Target="../tags/tag90.xml"/></Relationships>') % (REL, REL, REL))
    parts["ppt/slides/_rels/slide1.xml.rels"] = rels.encode()
    parts["ppt/media/image90.png"] = PNG
    parts["ppt/tags/tag90.xml"] = TAGS.encode()
    types = parts["[Content_Types].xml"].decode()
    if 'Extension="png"' not in types:
        types = types.replace("<Default ", '<Default Extension="png" ContentType="image/png"/>'
                              "<Default ", 1)
    types = types.replace("</Types>", '<Override PartName="/ppt/tags/tag90.xml" ContentType="'
                          'application/vnd.openxmlformats-officedocument.presentationml.tags+xml"'
                          "/></Types>")
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts.items():
            package.writestr(name, data)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def shape_of(slide_xml, name):
    root = etree.fromstring(slide_xml)
    for sp in root.iter("{%s}sp" % P):
        pr = sp.find("{%s}nvSpPr/{%s}cNvPr" % (P, P))
        if pr is not None and pr.get("name") == name:
            return sp
    return None


def paths(element, path=()):
    """Each element below (and with) this one by its path of (name, place among its siblings of
    that name), with its attributes."""
    out = {path + ((element.tag, 0),): element} if not path else {}
    seen = {}
    for child in element:
        if not isinstance(child.tag, str):
            continue
        key = (child.tag, seen.get(child.tag, 0))
        seen[child.tag] = key[1] + 1
        out[path + (key,)] = child
        out.update(paths(child, path + (key,)))
    return out


def differences(given, saved, may_go, may_set):
    """What the saved shape lost or changed of the given one beyond what the edit may change."""
    found = []
    saved_paths = paths(saved)
    for path, element in paths(given).items():
        name = local(element.tag)
        if any(local(tag) in may_go for tag, _ in path):
            continue
        twin = saved_paths.get(path)
        if twin is None:
            found.append("lost %s" % "/".join(local(t) for t, _ in path))
            continue
        if name in may_set:
            continue
        for key, value in element.attrib.items():
            if key.startswith("{%s}" % R):
                continue  # an id may be numbered afresh; where it leads is checked apart
            if twin.get(key) != value:
                found.append("%s@%s %r -> %r" % (name, local(key), value, twin.get(key)))
        if (element.text or "") != (twin.text or "") and name != "t":
            found.append("%s text changed" % name)
    return found


def targets(package, part):
    folder, _, leaf = part.rpartition("/")
    rels = package.read("%s/_rels/%s.rels" % (folder, leaf)).decode()
    out = {}
    for rel in re.findall(r"<Relationship [^>]*>", rels):
        out[re.search(r'Id="([^"]+)"', rel).group(1)] = (
            re.search(r'Type="([^"]+)"', rel).group(1).rsplit("/", 1)[-1],
            re.search(r'Target="([^"]+)"', rel).group(1))
    return out


def links_kept(package, shape):
    """What the shape's relationship ids lead to, as (kind, target or the part's text)."""
    rels = targets(package, "ppt/slides/slide1.xml")
    found = []
    for element in shape.iter():
        for key, value in element.attrib.items():
            if not key.startswith("{%s}" % R):
                continue
            kind, target = rels.get(value, (None, None))
            if kind in ("image", "tags") and target is not None:
                name = "ppt/" + target.replace("../", "")
                data = package.read(name) if name in package.namelist() else b""
                found.append((kind, data if kind == "image" else
                              re.findall(rb'<p:tag name="[^"]*" val="[^"]*"/>', data)))
            else:
                found.append((kind, target))
    return sorted(found, key=repr)


def main():
    hostsim_app, sample, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    deck = os.path.join(scratch, "Linked.pptx")
    make_deck(sample, deck)
    with zipfile.ZipFile(deck) as package:
        given_slide = package.read("ppt/slides/slide1.xml")
        slide_id = re.search(rb'<p:sldId id="(\d+)"', package.read("ppt/presentation.xml")).group(1)
        given = {name: shape_of(given_slide, name) for name in SHAPES}
        given_links = {name: links_kept(package, shape) for name, shape in given.items()}
    profile = os.path.join(scratch, "profile")
    saved = []
    for label, how, may_go, may_set in TOOLS:
        for name, xml in SHAPES.items():
            out_deck = os.path.join(scratch, "%s-%s.pptx" % (
                label.replace(" ", "_"), re.sub(r"\W", "", name)))
            if "tool" in how:
                args = ["--select", name, "--tool", how["tool"]]
                ran = "Run %s -> 0x00000000" % how["tool"]
            else:
                shape_id = re.search(r'id="(\d+)"', xml).group(1)
                args = ["--agent-tool", "edit_shapes", '{"shapes":["s%s:%s"],%s}' % (
                    slide_id.decode(), shape_id, how["edit"])]
                ran = "Tool edit_shapes -> 0x00000000"
            result = subprocess.run([hostsim_app, deck] + args + ["--save", out_deck, "--profile",
                                                                   profile],
                                    stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                                    check=False)
            out = result.stdout.decode("utf-8", "replace")
            what = "%s on %s" % (label, name)
            check("%s ran and the deck was saved" % what, ran in out and os.path.exists(out_deck))
            if not os.path.exists(out_deck):
                print(out[-2000:])
                continue
            saved.append(out_deck)
            check("%s: the program wrote no shape whole" % what, "written whole" not in out)
            with zipfile.ZipFile(out_deck) as package:
                slide = package.read("ppt/slides/slide1.xml")
                shape = shape_of(slide, name)
                if shape is None:
                    check("%s: the shape is saved" % what, False)
                    continue
                before = etree.tostring(given[name])
                check("%s made a change" % what, etree.tostring(shape) != before)
                lost = differences(given[name], shape, may_go, may_set)
                check("%s kept every other element and attribute (%s)" % (what, "; ".join(lost)
                                                                          or "all"), not lost)
                links = links_kept(package, shape)
                check("%s: the shape's links lead where they led (%s)" % (
                    what, ", ".join(kind or "none" for kind, _ in links)),
                      links == given_links[name] or (name == "Pictured" and links == [] and
                                                     label in ("cvNoColor", "edit_shapes fill")))
                for other in SHAPES:
                    if other == name:
                        continue
                    kept = shape_of(slide, other)
                    check("%s left %s as it was" % (what, other), kept is not None and
                          not differences(given[other], kept, set(), set()) and
                          links_kept(package, kept) == given_links[other])
            again = subprocess.run([hostsim_app, out_deck, "--save",
                                    os.path.join(scratch, "again.pptx"), "--profile", profile],
                                   stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                                   check=False).stdout.decode("utf-8", "replace")
            check("%s: the saved deck opens again in the program" % what,
                  "can't read" not in again and os.path.exists(os.path.join(scratch, "again.pptx")))
            os.remove(os.path.join(scratch, "again.pptx")) if os.path.exists(
                os.path.join(scratch, "again.pptx")) else None

    # A text edit of a run that links: the deck opens again with the new text.
    text_deck = os.path.join(scratch, "text.pptx")
    out = subprocess.run([hostsim_app, deck, "--agent-tool", "edit_shapes",
                          '{"shapes":["s%s:40","s%s:42"],"text":"Hello"}' % (slide_id.decode(),
                                                                             slide_id.decode()),
                          "--save", text_deck, "--profile", profile],
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                         check=False).stdout.decode("utf-8", "replace")
    check("edit_shapes put a new text in and the deck was saved",
          "Tool edit_shapes -> 0x00000000" in out and os.path.exists(text_deck))
    if os.path.exists(text_deck):
        saved.append(text_deck)
        with zipfile.ZipFile(text_deck) as package:
            slide = package.read("ppt/slides/slide1.xml")
        texts = [["".join(t.text or "" for t in shape_of(slide, n).iter("{%s}t" % A))]
                 for n in ("Linked", "KPI 1: change")]
        check("both shapes show the new text (%s)" % texts, texts == [["Hello"], ["Hello"]])

    # LibreOffice renders every deck saved with the shapes' texts it renders in the deck given
    # (a warped text is drawn, not set as text).
    pdfs = os.path.join(scratch, "pdf")
    os.makedirs(pdfs)
    saved.append(deck)
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pdf", "--outdir", pdfs] + saved,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    def rendered(out_deck):
        pdf = os.path.join(pdfs, os.path.basename(out_deck)[:-5] + ".pdf")
        return subprocess.run(["pdftotext", "-l", "1", pdf, "-"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=False).stdout.decode()
    shown = [w for w in ("Linked", "Pictured", "vs") if w in rendered(deck)]
    check("LibreOffice renders the deck given with texts of its shapes (%s)" % ", ".join(shown),
          len(shown) >= 2)
    for out_deck in saved[:-1]:
        text = rendered(out_deck)
        words = ["Hello"] if out_deck == text_deck else shown
        check("LibreOffice renders %s with its shapes' texts" % os.path.basename(out_deck),
              all(w in text for w in words))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
