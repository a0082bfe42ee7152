#!/usr/bin/env python3
"""Decks as the presentation program writes them, edited on the program's roads (the slide tools,
edit_shapes, Ctrl+D, Ctrl+C then Ctrl+V, undo) and saved by the program: no slide names a
relationship it lacks, every link leads where it led, every element the edit did not touch is
equal to the deck's (in canonical form, relationship ids read as where they lead), and
LibreOffice opens every saved deck (one soffice run for them all), drawing each picture still
named.

  deck_roads.py HOSTSIM_APP SAMPLE.pptx SCRATCH fixed
      the named rows: a card group (a logo and a caption) and a footer sharing its image, picture
      fills and a link shared by a group's member and a shape after the group.
  deck_roads.py HOSTSIM_APP SAMPLE.pptx SCRATCH generated
      seeded decks (CORVELLA_SEED repeats a run, CORVELLA_GENERATED_CASES sets the count, 300 by
      default) of nested, moved and scaled groups, shared pictures and fills, tables with merges,
      styles and tags, fields, lines and connectors with every end, diagram and OLE frames, each
      edited on one road (a slide tool, edit_shapes, Ctrl+D, Ctrl+C then Ctrl+V, an edit undone,
      the deck's slide put in with Slides.InsertFromFile, a library insert, the agent's python
      code moving a shape in the slide code runner, its slide put in as the python tool's is, or
      an arrangement of two shapes of one tree); some with a custom show and the slides'
      relationship ids with gaps (rId7, rId40), which the show names the same slides through, and
      the code's road removing what holds the slide's highest id then drawing boxes, which take
      ids above the slide's and none of what named the removed shape; paragraph builds, a media
      bookmark's sequence and media node, modern comments and body placeholders; and decks Impress saves
      from its own templates (CORVELLA_LIBREOFFICE_DECKS, 50 by default, converted in one soffice
      run): layout placeholders filled, entrances on each bullet (paragraph targets) and on boxes,
      a custom show, each edited on a road as well.
Prints one line per check; exits 1 when one failed."""
import concurrent.futures
import json
import math
import os
import random
import re
import shutil
import struct
import subprocess
import sys
import zipfile
import zlib

from lxml import etree

A = "http://schemas.openxmlformats.org/drawingml/2006/main"
P = "http://schemas.openxmlformats.org/presentationml/2006/main"
R = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, "..", "..", "..", "shared", "agent", "python", "slide_code.py")
failed = False
checks = 0


def check(what, ok, detail=""):
    global failed, checks
    checks += 1
    if not ok or os.environ.get("DECK_ROADS_VERBOSE"):
        print(("ok: " if ok else "FAILED: ") + what)
        if not ok and detail:
            print(detail[-1500:])
    failed = failed or not ok
    return ok


def png(width, height, rgb):
    """A PNG of one colour, big enough for LibreOffice to draw it as an image."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    rows = b"".join(b"\x00" + bytes(rgb) * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


IMAGES = {"rId91": ("image90.png", png(16, 16, (200, 40, 40))),
          "rId92": ("image91.png", png(16, 16, (40, 160, 40))),
          "rId93": ("image92.png", png(16, 16, (40, 40, 200)))}
LINK = ("rId90", "https://example.com/report")


def xfrm(x, y, cx, cy, tag="a:xfrm"):
    return '<%s><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/></%s>' % (tag, x, y, cx, cy, tag)


def picture(shape_id, name, x, y, image="rId91"):
    return ('<p:pic><p:nvPicPr><p:cNvPr id="%d" name="%s"/><p:cNvPicPr><a:picLocks noChangeAspect="1"/>'
            '</p:cNvPicPr><p:nvPr/></p:nvPicPr><p:blipFill><a:blip r:embed="%s"/><a:stretch><a:fillRect/>'
            '</a:stretch></p:blipFill><p:spPr>%s<a:prstGeom prst="rect"><a:avLst/></a:prstGeom></p:spPr>'
            '</p:pic>' % (shape_id, name, image, xfrm(x, y, 635000, 635000)))


def picture_fill(image):
    return '<a:blipFill><a:blip r:embed="%s"/><a:stretch><a:fillRect/></a:stretch></a:blipFill>' % image


def text_shape(shape_id, name, x, y, fill="", run_link="", text=None, cx=1905000, cy=635000):
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>%s'
            '<a:prstGeom prst="rect"><a:avLst/></a:prstGeom>%s</p:spPr><p:txBody><a:bodyPr/><a:lstStyle/>'
            '<a:p><a:r><a:rPr lang="en-GB" dirty="0">%s</a:rPr><a:t>%s</a:t></a:r></a:p></p:txBody></p:sp>'
            % (shape_id, name, xfrm(x, y, cx, cy), fill, run_link, text or name))


def group(shape_id, name, frame, child_frame, members, turn=""):
    """A group; `turn` the transform's own attributes (' rot="5400000" flipH="1"')."""
    (x, y, cx, cy), (chx, chy, chcx, chcy) = frame, child_frame
    return ('<p:grpSp><p:nvGrpSpPr><p:cNvPr id="%d" name="%s"/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr><a:xfrm%s><a:off x="%d" y="%d"/><a:ext cx="%d" cy="%d"/><a:chOff x="%d" y="%d"/>'
            '<a:chExt cx="%d" cy="%d"/></a:xfrm></p:grpSpPr>%s</p:grpSp>'
            % (shape_id, name, turn, x, y, cx, cy, chx, chy, chcx, chcy, members))


MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
P14 = "http://schemas.microsoft.com/office/powerpoint/2010/main"


def equation(shape_id, x, y, image="rId91"):
    """An equation as the presentation program writes it: a text box in an AlternateContent's
    Choice (needing a14) and its picture in the Fallback, both holding the shape's one id."""
    return ('<mc:AlternateContent xmlns:mc="%s"><mc:Choice xmlns:a14="http://schemas.microsoft.com/office/'
            'drawing/2010/main" Requires="a14"><p:sp><p:nvSpPr><p:cNvPr id="%d" name="TextBox %d"/><p:cNvSpPr '
            'txBox="1"/><p:nvPr/></p:nvSpPr><p:spPr>%s<a:prstGeom prst="rect"><a:avLst/></a:prstGeom><a:noFill/>'
            '</p:spPr><p:txBody><a:bodyPr wrap="none"><a:spAutoFit/></a:bodyPr><a:lstStyle/><a:p><a14:m><m:oMathPara '
            'xmlns:m="http://schemas.openxmlformats.org/officeDocument/2006/math"><m:oMath><m:r><m:t>x=1</m:t></m:r>'
            '</m:oMath></m:oMathPara></a14:m><a:endParaRPr lang="en-GB"/></a:p></p:txBody></p:sp></mc:Choice>'
            '<mc:Fallback>%s</mc:Fallback></mc:AlternateContent>'
            % (MC, shape_id, shape_id, xfrm(x, y, 1270000, 400000), picture(shape_id, "TextBox %d" % shape_id, x, y, image)))


def ink(shape_id, x, y, image="rId91"):
    """Ink as the program writes it: a content part (p14) in the Choice, a picture in the Fallback."""
    return ('<mc:AlternateContent xmlns:mc="%s"><mc:Choice xmlns:p14="%s" Requires="p14"><p:contentPart '
            'p14:bwMode="auto" r:id="rId86"><p14:nvContentPartPr><p14:cNvPr id="%d" name="Ink %d"/>'
            '<p14:cNvContentPartPr/><p14:nvPr/></p14:nvContentPartPr><p14:xfrm><a:off x="%d" y="%d"/><a:ext '
            'cx="635000" cy="635000"/></p14:xfrm></p:contentPart></mc:Choice><mc:Fallback>%s</mc:Fallback>'
            '</mc:AlternateContent>' % (MC, P14, shape_id, shape_id, x, y,
                                        picture(shape_id, "Ink %d" % shape_id, x, y, image)))


def connector(shape_id, name, box, start, end):
    """A connector glued by id to the shapes `start` and `end`."""
    return ('<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="%d" name="%s"/><p:cNvCxnSpPr><a:stCxn id="%d" idx="3"/>'
            '<a:endCxn id="%d" idx="1"/></p:cNvCxnSpPr><p:nvPr/></p:nvCxnSpPr><p:spPr>%s<a:prstGeom '
            'prst="straightConnector1"><a:avLst/></a:prstGeom><a:ln w="12700"><a:solidFill><a:srgbClr '
            'val="334455"/></a:solidFill><a:tailEnd type="triangle"/></a:ln></p:spPr></p:cxnSp>'
            % (shape_id, name, start, end, xfrm(*box)))


def effect(node, spid, preset="10", klass="entr"):
    """One click's effect on the shape `spid` as the program writes it (timing nodes from `node`)."""
    return ('<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst><p:childTnLst>'
            '<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="0"/></p:stCondLst><p:childTnLst><p:par>'
            '<p:cTn id="%d" presetID="%s" presetClass="%s" presetSubtype="0" fill="hold" grpId="0" '
            'nodeType="clickEffect"><p:stCondLst><p:cond delay="0"/></p:stCondLst><p:childTnLst><p:set><p:cBhvr>'
            '<p:cTn id="%d" dur="1" fill="hold"><p:stCondLst><p:cond delay="0"/></p:stCondLst></p:cTn><p:tgtEl>'
            '<p:spTgt spid="%d"/></p:tgtEl><p:attrNameLst><p:attrName>style.visibility</p:attrName></p:attrNameLst>'
            '</p:cBhvr><p:to><p:strVal val="visible"/></p:to></p:set><p:animEffect transition="in" filter="fade">'
            '<p:cBhvr><p:cTn id="%d" dur="500"/><p:tgtEl><p:spTgt spid="%d"/></p:tgtEl></p:cBhvr></p:animEffect>'
            '</p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>'
            % (node, node + 1, node + 2, preset, klass, node + 3, spid, node + 4, spid))


def timing(animated, built):
    """A slide's animations: a click's effect for each id of `animated`, a build entry for each of
    `built`."""
    clicks = "".join(effect(3 + 5 * n, spid) for n, spid in enumerate(animated))
    builds = "".join('<p:bldP spid="%d" grpId="0" animBg="1"/>' % spid for spid in built)
    return ('<p:timing><p:tnLst><p:par><p:cTn id="1" dur="indefinite" restart="never" nodeType="tmRoot"><p:childTnLst>'
            '<p:seq concurrent="1" nextAc="seek"><p:cTn id="2" dur="indefinite" nodeType="mainSeq"><p:childTnLst>%s'
            '</p:childTnLst></p:cTn><p:prevCondLst><p:cond evt="onPrev" delay="0"><p:tgtEl><p:sldTgt/></p:tgtEl>'
            '</p:cond></p:prevCondLst><p:nextCondLst><p:cond evt="onNext" delay="0"><p:tgtEl><p:sldTgt/></p:tgtEl>'
            '</p:cond></p:nextCondLst></p:seq></p:childTnLst></p:cTn></p:par></p:tnLst>%s</p:timing>'
            % (clicks, "<p:bldLst>%s</p:bldLst>" % builds if builds else ""))


WEB = '<a:hlinkClick r:id="rId90"/>'


def shared_links_slide():
    """What the agent's python draws: a loose picture-filled shape, a group of a picture-filled
    shape and a linked one, a card group (a logo and a caption); after them a footer naming each
    of their links again. Each link is first named by the shape an edit changes."""
    loose = text_shape(120, "Loose fill", 635000, 3175000, picture_fill("rId92"))
    pair = group(110, "Pair", (635000, 1905000, 3810000, 635000), (635000, 1905000, 3810000, 635000),
                 text_shape(111, "Grouped fill", 635000, 1905000, picture_fill("rId93")) +
                 text_shape(112, "Grouped link", 2540000, 1905000, run_link=WEB))
    card = group(100, "Card", (635000, 635000, 2540000, 635000), (635000, 635000, 2540000, 635000),
                 picture(101, "Card logo", 635000, 635000) +
                 text_shape(102, "Caption", 1270000, 635000))
    footer = (picture(130, "Footer logo", 7620000, 4445000) +
              text_shape(131, "Footer link", 5080000, 4445000, run_link=WEB) +
              text_shape(132, "Footer fill", 5080000, 3810000, picture_fill("rId92")) +
              picture(133, "Footer badge", 7620000, 3810000, "rId93"))
    return loose + pair + card + footer


def marks(rng, slide, shapes, animations):
    """What names paragraphs, media and shapes besides clicks, drawn into a generated slide: a
    text of three paragraphs built one a click (`txEl`/`pRg`, `bldP build="p"`), a sequence a
    picture's media bookmark starts (`p14:bmkTgt`) with the picture's media node, modern comments
    on a shape and on the slide, and a body placeholder placed by its layout. Gives the shapes,
    the animations, and the comments' part and relationship (or None)."""
    node = [1000]

    def click(spid, paragraph=None, group="0"):
        node[0] += 3
        target = ('<p:spTgt spid="%d"><p:txEl><p:pRg st="%d" end="%d"/></p:txEl></p:spTgt>' % (spid, paragraph, paragraph)
                  if paragraph is not None else '<p:spTgt spid="%d"/>' % spid)
        return ('<p:par><p:cTn id="%d" fill="hold"><p:stCondLst><p:cond delay="indefinite"/></p:stCondLst><p:childTnLst>'
                '<p:par><p:cTn id="%d" presetID="1" presetClass="entr" fill="hold" grpId="%s" nodeType="clickEffect">'
                '<p:stCondLst><p:cond delay="0"/></p:stCondLst><p:childTnLst><p:set><p:cBhvr><p:cTn id="%d" dur="1" '
                'fill="hold"><p:stCondLst><p:cond delay="0"/></p:stCondLst></p:cTn><p:tgtEl>%s</p:tgtEl><p:attrNameLst>'
                '<p:attrName>style.visibility</p:attrName></p:attrNameLst></p:cBhvr><p:to><p:strVal val="visible"/>'
                '</p:to></p:set></p:childTnLst></p:cTn></p:par></p:childTnLst></p:cTn></p:par>'
                % (node[0], node[0] + 1, group, node[0] + 2, target))
    if rng.random() < 0.5:
        placeholder, name = slide.fresh("placeholder", None)
        shapes += ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr><a:spLocks noGrp="1"/></p:cNvSpPr><p:nvPr>'
                   '<p:ph type="body" idx="1"/></p:nvPr></p:nvSpPr><p:spPr/><p:txBody><a:bodyPr/><a:lstStyle/><a:p>'
                   '<a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Words %s</a:t></a:r></a:p></p:txBody></p:sp>'
                   % (placeholder, name, name))
    main, triggered, builds = "", "", ""
    texts = [x for x in slide.shapes if x[2] == "text" and x[0] == x[3] and
             re.search(r'<p:cNvPr id="%d" name="[^"]*"/>.*?</p:txBody>' % x[0], shapes, re.S)]
    if texts and rng.random() < 0.6:
        built = rng.choice(texts)[0]
        m = re.search(r'<p:cNvPr id="%d" name="[^"]*"/>.*?(</p:txBody>)' % built, shapes, re.S)
        shapes = shapes[:m.start(1)] + "".join(
            '<a:p><a:r><a:rPr lang="en-GB" dirty="0"/><a:t>Point %d</a:t></a:r></a:p>' % k for k in (2, 3)) + shapes[m.start(1):]
        main += "".join(click(built, k, "1") for k in range(3))
        builds += '<p:bldP spid="%d" grpId="1" build="p"/>' % built
    pictures = [x for x in slide.shapes if x[2] == "picture"]
    if pictures and rng.random() < 0.5:
        media = rng.choice(pictures)[0]
        shown = rng.choice([x for x in slide.shapes if x[2] != "kept"] or pictures)[0]
        bookmark = ('<p:cond evt="onMediaBookmark" delay="0"><p:tgtEl><p14:bmkTgt xmlns:p14="%s" spid="%d" '
                    'bmkName="Start"/></p:tgtEl></p:cond>' % (P14, media))
        node[0] += 3
        triggered += ('<p:seq concurrent="1" nextAc="seek"><p:cTn id="%d" restart="whenNotActive" fill="hold" '
                      'evtFilter="cancelBubble" nodeType="interactiveSeq"><p:stCondLst>%s</p:stCondLst><p:childTnLst>%s'
                      '</p:childTnLst></p:cTn><p:nextCondLst>%s</p:nextCondLst></p:seq>' % (
                          node[0], bookmark, click(shown), bookmark))
        node[0] += 3
        triggered += ('<p:video><p:cMediaNode vol="80000"><p:cTn id="%d" fill="hold" display="0"><p:stCondLst><p:cond '
                      'delay="indefinite"/></p:stCondLst></p:cTn><p:tgtEl><p:spTgt spid="%d"/></p:tgtEl></p:cMediaNode>'
                      '</p:video>' % (node[0], media))
    if main or triggered or builds:
        if not animations:
            animations = timing([], [])
        animations = animations.replace("</p:childTnLst></p:cTn><p:prevCondLst>", main + "</p:childTnLst></p:cTn><p:prevCondLst>", 1)
        animations = animations.replace("</p:seq></p:childTnLst></p:cTn></p:par></p:tnLst>",
                                        "</p:seq>" + triggered + "</p:childTnLst></p:cTn></p:par></p:tnLst>", 1)
        if builds:
            animations = (animations.replace("</p:bldLst>", builds + "</p:bldLst>") if "<p:bldLst>" in animations
                          else animations.replace("</p:timing>", "<p:bldLst>%s</p:bldLst></p:timing>" % builds))
    comments = None
    anchored = [x for x in slide.shapes if x[0] == x[3] and x[2] != "kept"]
    if anchored and rng.random() < 0.4:
        pc = "http://schemas.microsoft.com/office/powerpoint/2013/main/command"
        markers = '<pc:docMk xmlns:pc="%s"/><pc:sldMk xmlns:pc="%s" cId="1" sldId="256"/>' % (pc, pc)

        def comment(n, anchor):
            return ('<p188:cm id="{00000000-0000-0000-0000-00000000000%d}" authorId="{10000000-0000-0000-0000-000000000000}" '
                    'created="2026-05-04T10:00:00">%s<p188:pos x="100" y="100"/><p188:txBody><a:bodyPr/><a:lstStyle/><a:p>'
                    '<a:r><a:t>Note %d</a:t></a:r></a:p></p188:txBody></p188:cm>' % (n, anchor, n))
        on = rng.choice(anchored)[0]
        part = ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p188:cmLst xmlns:a="%s" xmlns:r="%s" '
                'xmlns:p188="http://schemas.microsoft.com/office/powerpoint/2018/8/main">%s%s</p188:cmLst>' % (
                    A, R, comment(1, '<ac:deMkLst xmlns:ac="%s">%s<ac:spMk id="%d" creationId="{20000000-0000-0000-0000-'
                                  '000000000001}"/></ac:deMkLst>' % (AC, markers, on)),
                    comment(2, '<pc:sldMkLst xmlns:pc="%s">%s</pc:sldMkLst>' % (pc, markers))))
        comments = ({"ppt/comments/modernComment_100_1.xml": ("application/vnd.ms-powerpoint.comments+xml", part.encode())},
                    '<Relationship Id="rId96" Type="%s" Target="../comments/modernComment_100_1.xml"/>' % COMMENTS)
    return shapes, animations, comments


def make_deck(sample, out, shapes, extra_parts=None, extra_rels="", after="", share=False, show=None,
              slide_rids=None, sections=None):
    """The sample deck with `shapes` added to its first slide's tree (and `after` its common
    data: its animations), the images and the link they name related to it; with `show` (slide
    numbers from 1) a custom show "Short show" presenting those slides, and with `slide_rids` the
    slides' relationship ids as other writers leave them (gaps: rId7, rId40)."""
    with zipfile.ZipFile(sample) as package:
        parts = {n: package.read(n) for n in package.namelist()}
    pres, pres_rels = parts["ppt/presentation.xml"].decode(), parts["ppt/_rels/presentation.xml.rels"].decode()
    listed = re.findall(r'<p:sldId id="\d+" r:id="([^"]+)"/>', pres)
    if slide_rids:
        # Through a name of its own first, so that one slide's new id is never another's old one.
        for was, rid in zip(listed, slide_rids):
            pres, pres_rels = (x.replace('"%s"' % was, '"moved-%s"' % rid) for x in (pres, pres_rels))
        pres, pres_rels = (x.replace('"moved-', '"') for x in (pres, pres_rels))
        listed = list(slide_rids[:len(listed)])
    if show:
        pres = pres.replace("<p:custDataLst>", '<p:custShowLst><p:custShow name="Short show" id="0"><p:sldLst>%s'
                            '</p:sldLst></p:custShow></p:custShowLst><p:custDataLst>' % "".join(
                                '<p:sld r:id="%s"/>' % listed[n - 1] for n in show), 1)
    if sections:
        # Sections (name, slide numbers from 1) as the program writes them.
        slide_ids = re.findall(r'<p:sldId id="(\d+)"', pres)
        pres = pres.replace("</p:presentation>", '<p:extLst><p:ext uri="{521415D9-36F7-43E2-AB2F-B90AF26B5E84}">'
                            '<p14:sectionLst xmlns:p14="%s">%s</p14:sectionLst></p:ext></p:extLst></p:presentation>' % (
                                P14, "".join('<p14:section name="%s" id="{0000000%d-0000-0000-0000-000000000000}">'
                                             '<p14:sldIdLst>%s</p14:sldIdLst></p14:section>' % (
                                                 name, k, "".join('<p14:sldId id="%s"/>' % slide_ids[n - 1] for n in numbers))
                                             for k, (name, numbers) in enumerate(sections))))
    parts["ppt/presentation.xml"], parts["ppt/_rels/presentation.xml.rels"] = pres.encode(), pres_rels.encode()
    slide = parts["ppt/slides/slide1.xml"].decode()
    parts["ppt/slides/slide1.xml"] = slide.replace("</p:spTree>", shapes + "</p:spTree>").replace(
        "</p:sld>", after + "</p:sld>").encode()
    rels = parts["ppt/slides/_rels/slide1.xml.rels"].decode()
    added = '<Relationship Id="%s" Type="%shyperlink" Target="%s" TargetMode="External"/>' % (
        LINK[0], REL, LINK[1])
    for rid, (name, data) in IMAGES.items():
        added += '<Relationship Id="%s" Type="%simage" Target="../media/%s"/>' % (rid, REL, name)
        parts["ppt/media/" + name] = data
    parts["ppt/slides/_rels/slide1.xml.rels"] = rels.replace(
        "</Relationships>", added + extra_rels + "</Relationships>").encode()
    types = parts["[Content_Types].xml"].decode()
    if 'Extension="png"' not in types:
        types = types.replace("<Default ", '<Default Extension="png" ContentType="image/png"/><Default ', 1)
    for name, (content_type, data) in (extra_parts or {}).items():
        parts[name] = data
        if content_type:
            types = types.replace("</Types>", '<Override PartName="/%s" ContentType="%s"/></Types>' % (
                name, content_type))
    parts["[Content_Types].xml"] = types.encode()
    if share:
        # The first image shared by the second slide and the first slide's layout too.
        layout = re.search(r'Target="\.\./slideLayouts/(slideLayout\d+\.xml)"', rels).group(1)
        for name, rels_name in (("ppt/slides/slide2.xml", "ppt/slides/_rels/slide2.xml.rels"),
                                ("ppt/slideLayouts/" + layout, "ppt/slideLayouts/_rels/%s.rels" % layout)):
            if name not in parts:
                continue
            parts[name] = parts[name].decode().replace(
                "</p:spTree>", picture(90, "Shared logo", 11430000, 6223000) + "</p:spTree>", 1).encode()
            parts[rels_name] = parts[rels_name].decode().replace(
                "</Relationships>", '<Relationship Id="rId91" Type="%simage" Target="../media/image90.png"/>'
                "</Relationships>" % REL).encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts.items():
            package.writestr(name, data)


def local(tag):
    return tag.rsplit("}", 1)[-1]


def slide_parts(package):
    return sorted((n for n in package.namelist() if re.match(r"ppt/slides/slide\d+\.xml$", n)),
                  key=lambda n: int(re.search(r"(\d+)\.xml$", n).group(1)))


def leads(package, slide):
    """Each relationship id of the slide -> where it leads (an address, or a part's bytes; None
    for a part not in the package)."""
    name = "ppt/slides/_rels/" + slide.rsplit("/", 1)[1] + ".rels"
    out = {}
    if name not in package.namelist():
        return out
    for rel in etree.fromstring(package.read(name)):
        target = rel.get("Target")
        if rel.get("TargetMode") != "External":
            path = os.path.normpath(os.path.join("ppt/slides", target)).replace(os.sep, "/")
            target = package.read(path) if path in package.namelist() else None
            if target is not None and rel.get("Type") == REL + "tags":
                # Tags are the model's, written afresh: their names and values are what they hold.
                target = repr(sorted((t.get("name"), t.get("val")) for t in etree.fromstring(target)))
            elif target is not None and target.lstrip().startswith(b"<"):
                # A part of XML as what it says, in canonical form.
                try:
                    target = etree.tostring(etree.fromstring(target), method="c14n")
                except etree.XMLSyntaxError:
                    pass
        out[rel.get("Id")] = target
    return out


def named_ids(element):
    for e in element.iter():
        for key, value in e.attrib.items():
            if key.startswith("{%s}" % R) and value:
                yield value


def canonical(element, targets):
    """The element's bytes in canonical form, each relationship id replaced by where it leads."""
    copy = etree.fromstring(etree.tostring(element))
    for e in copy.iter():
        for key, value in list(e.attrib.items()):
            if key.startswith("{%s}" % R):
                e.set(key, repr(targets.get(value)))
    return etree.tostring(copy, method="c14n")


def shape_id(element):
    for pr in element.iter("{%s}cNvPr" % P):
        return pr.get("id")
    return None


def top_level(slide_xml):
    tree = etree.fromstring(slide_xml).find("{%s}cSld/{%s}spTree" % (P, P))
    return [e for e in tree if isinstance(e.tag, str) and local(e.tag) not in ("nvGrpSpPr", "grpSpPr")]


def every_link_named_is_there(label, path):
    """No slide of the saved deck names a relationship it lacks; gives the first slide's
    elements by id with their targets."""
    with zipfile.ZipFile(path) as package:
        missing = []
        for slide in slide_parts(package):
            targets = leads(package, slide)
            root = etree.fromstring(package.read(slide))
            for rid in named_ids(root):
                if rid not in targets or targets[rid] is None:
                    missing.append("%s names %s" % (slide.rsplit("/", 1)[1], rid))
            # Each diagram's data names a drawing of its own among the slide's relationships.
            for n, (data, drawing, typed) in enumerate(diagram_drawings(package, slide)):
                if not typed or drawing not in package.namelist():
                    missing.append("%s's diagram data %s names no drawing" % (slide.rsplit("/", 1)[1], data))
                elif drawing in [d for other, d, _ in diagram_drawings(package, slide)[:n] if other != data]:
                    missing.append("%s's diagram data %s names another's drawing %s" % (
                        slide.rsplit("/", 1)[1], data, drawing))
        check("%s: no slide names a relationship it lacks (%s)" % (label, "; ".join(missing) or "none"),
              not missing)
        first = slide_parts(package)[0]
        return package.read(first), leads(package, first)


def diagram_drawings(package, slide):
    """For each diagram frame of the slide whose data names a drawing: its data part, the part
    that relationship of the slide leads to, and whether it is a diagram drawing's. (Frames
    sharing one data part share its drawing.)"""
    name = "ppt/slides/_rels/" + slide.rsplit("/", 1)[1] + ".rels"
    rels = {r.get("Id"): r for r in etree.fromstring(package.read(name))} if name in package.namelist() else {}
    path = lambda r: os.path.normpath(os.path.join("ppt/slides", r.get("Target"))).replace(os.sep, "/")  # noqa: E731
    out = []
    for ids in etree.fromstring(package.read(slide)).iter("{%s}relIds" % DGM):
        data = rels.get(ids.get("{%s}dm" % R))
        if data is None or path(data) not in package.namelist():
            continue
        for ext in etree.fromstring(package.read(path(data))).iter("{%s}dataModelExt" % DSP):
            drawing = rels.get(ext.get("relId"))
            out.append((path(data), path(drawing) if drawing is not None else None,
                        drawing is not None and drawing.get("Type") == DIAGRAM_DRAWING))
    return out


def custom_show(package):
    """What the deck's custom show presents, as the deck's own parts say: each entry's slide id
    (`p:sldId id`), through the presentation's relationships to a slide part the package holds
    ("?" for an entry naming none); None for a deck without one."""
    pres = etree.fromstring(package.read("ppt/presentation.xml"))
    rels = etree.fromstring(package.read("ppt/_rels/presentation.xml.rels"))
    slides = {r.get("Id") for r in rels if r.get("Type") == REL + "slide" and
              os.path.normpath(os.path.join("ppt", r.get("Target"))) in package.namelist()}
    listed = {e.get("{%s}id" % R): e.get("id") for e in pres.iter("{%s}sldId" % P)}
    shows = pres.find("{%s}custShowLst" % P)
    if shows is None:
        return None
    return [listed.get(e.get("{%s}id" % R), "?") if e.get("{%s}id" % R) in slides else "?"
            for e in shows.iter("{%s}sld" % P)]


def sections_of(package):
    """The deck's sections as its presentation part lists them: (name, slide ids) each; the
    slide ids the slide list holds."""
    pres = etree.fromstring(package.read("ppt/presentation.xml"))
    listed = [e.get("id") for e in pres.iter("{%s}sldId" % P)]
    return [(sec.get("name"), [e.get("id") for e in sec.iter("{%s}sldId" % P14)])
            for sec in pres.iter("{%s}section" % P14)], listed


def run(hostsim_app, args, timeout=240):
    result = subprocess.run([hostsim_app] + args, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                            timeout=timeout, check=False)
    return result.stdout.decode("utf-8", "replace")


def render(scratch, decks):
    """Every deck converted to PDF in one LibreOffice run; gives each deck's PDF path."""
    pdfs = os.path.join(scratch, "pdf")
    os.makedirs(pdfs, exist_ok=True)
    subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pdf", "--outdir", pdfs] + decks,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    return {d: os.path.join(pdfs, os.path.basename(d)[:-5] + ".pdf") for d in decks}


def images_drawn(pdf):
    """How many images the PDF's first page draws."""
    out = subprocess.run(["pdfimages", "-f", "1", "-l", "1", "-list", pdf], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode()
    return len([line for line in out.splitlines()[2:] if line.strip()])


def pictures_named(slide_xml):
    """The pictures and picture fills the slide draws (its blips)."""
    return len(list(etree.fromstring(slide_xml).iter("{%s}blip" % A)))


# ---- the named rows ----

FOOTER = {"Footer logo": IMAGES["rId91"][1], "Footer link": LINK[1], "Footer fill": IMAGES["rId92"][1],
          "Footer badge": IMAGES["rId93"][1]}


def fixed_rows(slide_id):
    ref = lambda shape: "s%s:%d" % (slide_id, shape)  # noqa: E731
    tool = lambda name, t: ["--select", name, "--tool", t]  # noqa: E731
    edit = lambda shape, json: ["--agent-tool", "edit_shapes",  # noqa: E731
                                '{"shapes":["%s"],%s}' % (ref(shape), json)]
    return [
        ("the card's logo deleted (edit_shapes)", edit(101, '"delete":true'), {"101"}),
        ("the card's caption deleted (edit_shapes)", edit(102, '"delete":true'), {"102"}),
        ("no colour on a loose picture-filled shape", tool("Loose fill", "cvNoColor"), {"120"}),
        ("a fill on a loose picture-filled shape", edit(120, '"fill":"#C00000"'), {"120"}),
        ("no colour on a grouped picture-filled shape", tool("Grouped fill", "cvNoColor"), {"111"}),
        ("a fill on a grouped picture-filled shape", edit(111, '"fill":"#C00000"'), {"111"}),
        ("a grouped member whose link others share deleted", edit(112, '"delete":true'), {"112"}),
        ("a grouped picture-filled member deleted", edit(111, '"delete":true'), {"111"}),
        ("the card copied (Ctrl+D)", ["--slide-click", "Card", "--key", "Ctrl+D"], set()),
        ("the pair copied (Ctrl+C, Ctrl+V)", ["--slide-click", "Pair", "--key", "Ctrl+C", "--key",
                                              "Ctrl+V"], set()),
        ("the card's logo deleted, then undone", edit(101, '"delete":true') + ["--undo", "1"], set()),
    ]


def run_fixed(hostsim_app, sample, scratch):
    deck = os.path.join(scratch, "given.pptx")
    make_deck(sample, deck, shared_links_slide())
    with zipfile.ZipFile(deck) as package:
        slide_id = re.search(rb'<p:sldId id="(\d+)"', package.read("ppt/presentation.xml")).group(1).decode()
        given_slide = package.read("ppt/slides/slide1.xml")
        given_targets = leads(package, "ppt/slides/slide1.xml")
    given = {shape_id(e): canonical(e, given_targets) for e in top_level(given_slide)}
    members = {"101": "100", "102": "100", "111": "110", "112": "110"}
    rows = [(label, args, touched, os.path.join(scratch, "row%02d.pptx" % n))
            for n, (label, args, touched) in enumerate(fixed_rows(slide_id))]

    def save(row):
        label, args, _, out = row
        return run(hostsim_app, [deck] + args + ["--save", out, "--profile",
                                                 os.path.join(scratch, "profile-" + os.path.basename(out))])

    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        outs = list(pool.map(save, rows))
    saved = []
    for (label, args, touched, out), log in zip(rows, outs):
        if not check("%s: saved" % label, os.path.exists(out) and "error:" not in log, log):
            continue
        saved.append(out)
        slide, targets = every_link_named_is_there(label, out)
        xml = slide.decode()
        for footer, wanted in FOOTER.items():
            element = [e for e in top_level(slide) if e.find("*/{%s}cNvPr" % P) is not None and
                       e.find("*/{%s}cNvPr" % P).get("name") == footer]
            ids = list(named_ids(element[0])) if element else []
            check("%s: %s leads where it led" % (label, footer),
                  len(ids) == 1 and targets.get(ids[0]) == wanted, xml[-3000:])
        # The elements the edit did not touch are the deck's.
        now = {}
        for e in top_level(slide):
            now.setdefault(shape_id(e), e)
        edited = {members.get(t, t) for t in touched}
        changed = [k for k in given if k not in edited and (k not in now or canonical(now[k], targets) != given[k])]
        check("%s: every element it did not touch is the deck's (%s)" % (label, ", ".join(changed) or "all"),
              not changed)
    pdfs = render(scratch, [deck] + saved)
    given_images = images_drawn(pdfs[deck])
    check("LibreOffice draws the given deck's %d pictures" % pictures_named(given_slide),
          given_images >= pictures_named(given_slide), "drew %d" % given_images)
    for out in saved:
        with zipfile.ZipFile(out) as package:
            slide = package.read("ppt/slides/slide1.xml")
        label = [r[0] for r in rows if r[3] == out][0]
        drawn = images_drawn(pdfs[out])
        check("LibreOffice draws %s with every picture it names (%d of %d)" % (
            label, drawn, pictures_named(slide)), drawn >= pictures_named(slide) > 0)

# ---- the generated decks ----

ENDS = ("none", "triangle", "arrow", "stealth", "diamond", "oval")
SHADOW = ('<a:effectLst><a:outerShdw blurRad="40000" dist="23000" dir="5400000" rotWithShape="0">'
          '<a:srgbClr val="000000"><a:alpha val="35000"/></a:srgbClr></a:outerShdw></a:effectLst>')
FIELD = ('<a:fld id="{B6F15528-21DE-4FAA-801E-634DDDAF4B2B}" type="slidenum"><a:rPr lang="en-GB"/>'
         '<a:t>1</a:t></a:fld>')
DIAGRAM_PARTS = {"rId81": ("diagramData", "diagrams/data1.xml"),
                 "rId82": ("diagramLayout", "diagrams/layout1.xml"),
                 "rId83": ("diagramQuickStyle", "diagrams/quickStyle1.xml"),
                 "rId84": ("diagramColors", "diagrams/colors1.xml")}
DGM = "http://schemas.openxmlformats.org/drawingml/2006/diagram"
DSP = "http://schemas.microsoft.com/office/drawing/2008/diagram"
DIAGRAM_DRAWING = "http://schemas.microsoft.com/office/2007/relationships/diagramDrawing"


class Slide:
    """A slide as the presentation program writes it, drawn at random: every element with an id
    and a name of its own; `shapes` lists each (id, name, kind, the top-level id it stands in)."""

    def __init__(self, rng):
        self.rng = rng
        self.next_id = 200
        self.shapes = []
        self.open_groups = []  # the groups being drawn, outermost first

    def fresh(self, kind, top):
        shape_id = self.next_id
        self.next_id += 1
        if top is None:
            top = shape_id
        # Its fifth the groups it stands in.
        self.shapes.append((shape_id, "E%d" % shape_id, kind, top, frozenset(self.open_groups)))
        return shape_id, "E%d" % shape_id

    def box(self, x0=0, y0=0, w=11000000, h=6000000):
        rng = self.rng
        cx, cy = rng.randrange(400000, 2500000), rng.randrange(300000, 1500000)
        return rng.randrange(x0, x0 + max(1, w - cx)), rng.randrange(y0, y0 + max(1, h - cy)), cx, cy

    def text(self, top=None, frame=None):
        rng = self.rng
        shape_id, name = self.fresh("text", top)
        x, y, cx, cy = self.box(*frame) if frame else self.box()
        fill = rng.choice(["", '<a:solidFill><a:schemeClr val="accent2"/></a:solidFill>',
                           picture_fill(rng.choice(list(IMAGES))), "<a:noFill/>"])
        effects = SHADOW if rng.random() < 0.5 else ""
        run = rng.choice(["", WEB, '<a:highlight><a:srgbClr val="FFFF00"/></a:highlight>'])
        caps = ' cap="all"' if rng.random() < 0.3 else ""
        paragraph = ('<a:r><a:rPr lang="de-DE"%s dirty="0">%s</a:rPr><a:t>Words %s</a:t></a:r>'
                     % (caps, run, name))
        if rng.random() < 0.3:
            paragraph += FIELD
        return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>%s'
                '<a:prstGeom prst="%s"><a:avLst/></a:prstGeom>%s<a:ln w="12700"><a:solidFill>'
                '<a:srgbClr val="223344"/></a:solidFill><a:bevel/></a:ln>%s</p:spPr><p:txBody>'
                '<a:bodyPr rtlCol="0" anchor="ctr"/><a:lstStyle/><a:p>%s</a:p></p:txBody></p:sp>'
                % (shape_id, name, xfrm(x, y, cx, cy), rng.choice(["rect", "roundRect", "ellipse"]),
                   fill, effects, paragraph))

    def picture(self, top=None, frame=None):
        shape_id, name = self.fresh("picture", top)
        x, y, _, _ = self.box(*frame) if frame else self.box()
        return picture(shape_id, name, x, y, self.rng.choice(list(IMAGES)))

    def line(self, top=None, frame=None):
        rng = self.rng
        x, y, cx, cy = self.box(*frame) if frame else self.box()
        ends = '<a:headEnd type="%s"/><a:tailEnd type="%s" w="med" len="med"/>' % (
            rng.choice(ENDS), rng.choice(ENDS))
        ln = ('<a:ln w="19050" cap="rnd"><a:solidFill><a:srgbClr val="445566"/></a:solidFill>%s%s</a:ln>'
              % (rng.choice(["<a:round/>", "<a:miter/>", ""]), ends))
        if rng.random() < 0.5:
            shape_id, name = self.fresh("line", top)
            return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s"/><p:cNvSpPr/><p:nvPr/></p:nvSpPr><p:spPr>%s'
                    '<a:prstGeom prst="line"><a:avLst/></a:prstGeom>%s</p:spPr><p:style><a:lnRef idx="1">'
                    '<a:schemeClr val="accent1"/></a:lnRef><a:fillRef idx="0"><a:schemeClr val="accent1"/>'
                    '</a:fillRef><a:effectRef idx="0"><a:schemeClr val="accent1"/></a:effectRef><a:fontRef '
                    'idx="minor"><a:schemeClr val="tx1"/></a:fontRef></p:style><p:txBody><a:bodyPr '
                    'rtlCol="0" anchor="ctr"/><a:lstStyle/><a:p><a:endParaRPr lang="en-GB" dirty="0"/></a:p>'
                    '</p:txBody></p:sp>' % (shape_id, name, xfrm(x, y, cx, 0), ln))
        shape_id, name = self.fresh("connector", top)
        return ('<p:cxnSp><p:nvCxnSpPr><p:cNvPr id="%d" name="%s"/><p:cNvCxnSpPr/><p:nvPr/></p:nvCxnSpPr>'
                '<p:spPr>%s<a:prstGeom prst="%s"><a:avLst/></a:prstGeom>%s</p:spPr></p:cxnSp>'
                % (shape_id, name, xfrm(x, y, cx, cy), rng.choice(["straightConnector1", "bentConnector3"]), ln))

    def group(self, depth=0, top=None):
        """A group, framed as grouped (its child frame its own) or moved and scaled since, turned
        and flipped or not, nested up to four deep, an equation among its members now and then."""
        rng = self.rng
        shape_id, name = self.fresh("group", top)
        top = shape_id if top is None else top
        x, y, cx, cy = self.box()
        cx, cy = cx * 2, cy * 2
        if rng.random() < 0.5:
            child = (x, y, cx, cy)
        else:
            scale = rng.choice([0.5, 1.5, 2.0, 1.0])
            child = (rng.randrange(0, 3000000), rng.randrange(0, 3000000), int(cx * scale), int(cy * scale))
        turn = ""
        if rng.random() < 0.5:
            rot = rng.choice([5400000, 900000, 10800000, 16200000, 0])
            turn = (' rot="%d"' % rot if rot else "") + (' flipH="1"' if rng.random() < 0.3 else "") + (
                ' flipV="1"' if rng.random() < 0.3 else "")
        members = ""
        self.open_groups.append(shape_id)
        for _ in range(rng.randrange(2, 4)):
            kind = rng.random()
            if kind < 0.2 and depth < 3:
                members += self.group(depth + 1, top)
            elif kind < 0.27:
                members += self.kept(top, child)
            elif kind < 0.55:
                members += self.text(top, child)
            elif kind < 0.8:
                members += self.picture(top, child)
            else:
                members += self.line(top, child)
        self.open_groups.pop()
        return group(shape_id, name, (x, y, cx, cy), child, members, turn)

    def kept(self, top=None, frame=None):
        """An equation or ink, kept by the program as written (not a shape of its model)."""
        shape_id, _ = self.fresh("kept", top)
        x, y, _, _ = self.box(*frame) if frame else self.box()
        make = equation if top is not None or self.rng.random() < 0.5 else ink
        return make(shape_id, x, y, self.rng.choice(list(IMAGES)))

    def connector(self):
        """A connector glued by id to two shapes drawn before it (members too)."""
        ends = [x for x in self.shapes if x[2] in ("text", "picture")]
        if len(ends) < 2:
            return self.text()
        start, end = self.rng.sample(ends, 2)
        shape_id, name = self.fresh("line", None)
        return connector(shape_id, name, self.box(), start[0], end[0])

    def animations(self):
        """The slide's animations: clicks on shapes of the slide (members and kept ones too), build
        entries for the texts among them."""
        if not self.shapes or self.rng.random() < 0.2:
            return ""
        animated = self.rng.sample(self.shapes, min(len(self.shapes), self.rng.randrange(1, 6)))
        return timing([x[0] for x in animated], sorted({x[0] for x in animated if x[2] == "text"}))

    def table(self):
        rng = self.rng
        shape_id, name = self.fresh("table", None)
        tags = '<p:custDataLst><p:tags r:id="rId95"/></p:custDataLst>' if rng.random() < 0.5 else ""

        def cell(text, attributes="", run=""):
            return ('<a:tc%s><a:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-GB" dirty="0">%s'
                    '</a:rPr><a:t>%s</a:t></a:r></a:p></a:txBody><a:tcPr/></a:tc>' % (attributes, run, text))
        x, y, _, _ = self.box()
        return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="%s"/><p:cNvGraphicFramePr>'
                '<a:graphicFrameLocks noGrp="1"/></p:cNvGraphicFramePr><p:nvPr>%s</p:nvPr></p:nvGraphicFramePr>'
                '%s<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/drawingml/2006/table">'
                '<a:tbl><a:tblPr firstRow="1" bandRow="%d"><a:tableStyleId>{5C22544A-7EE6-4342-B048-'
                '85BDC9FD1C3A}</a:tableStyleId></a:tblPr><a:tblGrid><a:gridCol w="1270000"/><a:gridCol '
                'w="1270000"/><a:gridCol w="1270000"/></a:tblGrid><a:tr h="370000">%s%s%s</a:tr>'
                '<a:tr h="370000">%s%s%s</a:tr></a:tbl></a:graphicData></a:graphic></p:graphicFrame>'
                % (shape_id, name, tags, xfrm(x, y, 3810000, 740000, "p:xfrm"), rng.randrange(2),
                   cell("Merged", ' gridSpan="2"'), cell("", ' hMerge="1"'), cell("Q3"),
                   cell("North"), cell("Report", "", WEB), cell("12")))

    def diagram(self):
        shape_id, name = self.fresh("diagram", None)
        x, y, cx, cy = self.box()
        return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="%s"/><p:cNvGraphicFramePr/>'
                '<p:nvPr/></p:nvGraphicFramePr>%s<a:graphic><a:graphicData uri="%s"><dgm:relIds '
                'xmlns:dgm="%s" r:dm="rId81" r:lo="rId82" r:qs="rId83" r:cs="rId84"/></a:graphicData>'
                '</a:graphic></p:graphicFrame>' % (shape_id, name, xfrm(x, y, cx, cy, "p:xfrm"), DGM, DGM))

    def ole(self):
        shape_id, name = self.fresh("object", None)
        x, y, _, _ = self.box()
        return ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="%d" name="%s"/><p:cNvGraphicFramePr>'
                '<a:graphicFrameLocks noChangeAspect="1"/></p:cNvGraphicFramePr><p:nvPr/></p:nvGraphicFramePr>'
                '%s<a:graphic><a:graphicData uri="http://schemas.openxmlformats.org/presentationml/2006/ole">'
                '<p:oleObj name="Worksheet" r:id="rId85" imgW="1270000" imgH="1270000" progId="Excel.Sheet.12">'
                '<p:embed/></p:oleObj></a:graphicData></a:graphic></p:graphicFrame>'
                % (shape_id, name, xfrm(x, y, 1270000, 1270000, "p:xfrm")))

    def draw(self):
        rng = self.rng
        out = ""
        for _ in range(rng.randrange(4, 9)):
            make = rng.choice([self.text, self.text, self.picture, self.line, self.group, self.group,
                               self.table, self.diagram, self.ole, self.kept, self.connector])
            out += make()
        return out


def generated_parts():
    """The parts every generated deck carries beside its images: the diagram's, the object's and
    a table's tags."""
    parts, rels = {}, ""
    for rid, (kind, name) in DIAGRAM_PARTS.items():
        parts["ppt/" + name] = ("application/vnd.openxmlformats-officedocument.drawingml.%s+xml" % kind,
                                ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<dgm:%s xmlns:dgm="%s"/>'
                                 % ({"diagramData": "dataModel", "diagramLayout": "layoutDef",
                                     "diagramQuickStyle": "styleDef", "diagramColors": "colorsDef"}[kind],
                                    DGM)).encode())
        rels += '<Relationship Id="%s" Type="%s%s" Target="../%s"/>' % (rid, REL, kind, name)
    # The data names its drawing by the slide's relationship, as the presentation program writes it.
    data = "ppt/" + DIAGRAM_PARTS["rId81"][1]
    parts[data] = (parts[data][0], parts[data][1].replace(
        b"/>", ('><dgm:extLst><a:ext xmlns:a="%s" uri="http://schemas.microsoft.com/office/drawing/2008/diagram">'
                '<dsp:dataModelExt xmlns:dsp="%s" relId="rId87" minVer="%s"/></a:ext></dgm:extLst></dgm:dataModel>'
                % (A, DSP, DGM)).encode()))
    parts["ppt/diagrams/drawing1.xml"] = (
        "application/vnd.ms-office.drawingml.diagramDrawing+xml",
        ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<dsp:drawing xmlns:dsp="%s" xmlns:a="%s">'
         '<dsp:spTree><dsp:nvGrpSpPr><dsp:cNvPr id="0" name=""/><dsp:cNvGrpSpPr/></dsp:nvGrpSpPr><dsp:grpSpPr/>'
         '</dsp:spTree></dsp:drawing>' % (DSP, A)).encode())
    rels += '<Relationship Id="rId87" Type="%s" Target="../diagrams/drawing1.xml"/>' % DIAGRAM_DRAWING
    parts["ppt/embeddings/oleObject1.bin"] = ("application/vnd.openxmlformats-officedocument.oleObject",
                                              b"\xd0\xcf\x11\xe0 an object's bytes")
    rels += '<Relationship Id="rId85" Type="%soleObject" Target="../embeddings/oleObject1.bin"/>' % REL
    parts["ppt/ink/ink1.xml"] = ("application/inkml+xml",
                                 b'<?xml version="1.0" encoding="UTF-8"?>\n<inkml:ink xmlns:inkml="http://www.w3.org/2003/'
                                 b'InkML"><inkml:trace>0 0, 100 100, 200 50</inkml:trace></inkml:ink>')
    rels += '<Relationship Id="rId86" Type="%scustomXml" Target="../ink/ink1.xml"/>' % REL
    parts["ppt/tags/tag95.xml"] = ("application/vnd.openxmlformats-officedocument.presentationml.tags+xml",
                                   ('<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<p:tagLst '
                                    'xmlns:p="%s"><p:tag name="OTHER.ADDIN" val="PLAN"/></p:tagLst>' % P).encode())
    rels += '<Relationship Id="rId95" Type="%stags" Target="../tags/tag95.xml"/>' % REL
    return parts, rels


def fields_in(slide_xml, shape_id):
    """The fields (a:fld) in the text of the shape with that id, 0 when it has none or is gone."""
    for shape in etree.fromstring(slide_xml).iter("{%s}sp" % P):
        props = shape.find("{%s}nvSpPr/{%s}cNvPr" % (P, P))
        if props is not None and props.get("id") == shape_id:
            return len(list(shape.iter("{%s}fld" % A)))
    return 0


def roads(rng, slide_id, shapes, inserted):
    """One road at random: (its label, the program's arguments, the ids of the top-level elements
    it may change, whether the deck must come back whole)."""
    # What the program keeps as written (an equation, ink) is no shape a road can pick.
    shapes = [x for x in shapes if x[2] != "kept"]
    target = rng.choice(shapes)
    shape_id, name, kind, top = target[:4]
    ref = "s%s:%d" % (slide_id, shape_id)
    edit = lambda json: ["--agent-tool", "edit_shapes", '{"shapes":["%s"],%s}' % (ref, json)]  # noqa: E731
    choices = [
        ("tool %s", lambda t: ["--select", name, "--tool", t], ["cvAlignLeft", "cvNoColor", "cvBullets",
                                                                "cvMarginsStep", "cvDuplicateRight"]),
        ("edit_shapes %s", lambda e: edit(e), ['"left":40,"top":20', '"fill":"#C00000"',
                                               '"text_color":"#C00000"', '"bold":true', '"outline":"#C00000"',
                                               '"delete":true', '"text":"Hello"', '"left":600,"top":60']),
        ("keys %s", lambda k: ["--slide-click", name] + sum((["--key", x] for x in k.split()), []),
         ["Ctrl+D", "Ctrl+C Ctrl+V", "Ctrl+X", "Ctrl+X Ctrl+V"]),
        ("undo of edit_shapes %s", lambda e: edit(e) + ["--undo", "1"], ['"delete":true', '"fill":"#C00000"',
                                                                          '"left":10']),
        ("insert of the deck's slide", lambda _: ["--insert-slide", inserted + ":1"], [None]),
        ("library insert of %s", lambda k: ["--library-insert", k], ["kpis"]),
        ("python code's slide, moving %s", lambda _: ["--insert-slide", inserted[:-5] + "-code.pptx:1"],
         [None]),
        ("arrange %s", None, ["align_left", "align_top", "same_size", "stack_horizontally", "swap",
                              "merge_text"]),
    ]
    label, make, options = rng.choice(choices)
    option = rng.choice(options)
    if make is None:
        # Two shapes standing in one tree (a group's members, or two of the slide's top) arranged.
        # (Never one inside the other: no selection holds a group and its own member.)
        apart = [x for x in shapes if x[0] != shape_id and x[0] not in target[4] and shape_id not in x[4]]
        other = rng.choice([x for x in apart if x[3] == top] or [x for x in apart if x[0] == x[3]] or [target])
        if option == "merge_text":
            # Text merged into another text box, wherever it stands (its fields among its runs).
            other = rng.choice([x for x in apart if x[2] == "text"] or [other])
        args = ["--agent-tool", "arrange", '{"command":"%s","shapes":["%s","s%s:%d"]}' % (
            option, ref, slide_id, other[0])]
        return ("arrange %s on %s and %s" % (option, name, other[1]), args, {str(top), str(other[3])},
                False, None)
    args = make(option)
    if label.startswith("python"):
        # The agent's code moves a shape of the slide's top in the runner, as the python tool
        # runs it; its one-slide deck goes in as the tool's slide does.
        # (A placeholder placed by its layout has no position of its own for the code to move.)
        shape_id, name, kind, top = rng.choice([x for x in shapes if x[0] == x[3] and x[2] != "placeholder"])[:4]
        draw = rng.random()
        if draw < 0.3:
            # Or removes it: its own animations go, the others' stay.
            return ("python code's slide, removing %s" % name, args, {str(top)}, False,
                    "remove(shape(%r))\n" % name)
        if draw < 0.65:
            # Or removes what holds the slide's highest id and draws boxes, as the main job's own
            # timeline code does: its animations and glue stay its own, none passing to a box in
            # the id it freed. (Boxes of no words: words drawn over the generated ones would be
            # refused.)
            highest = max(shapes, key=lambda x: x[0])
            shape_id, name, kind, top = next(x for x in shapes if x[0] == highest[3])[:4]
            boxes = rng.randrange(1, 4)
            return ("python code's slide, removing %s and drawing %d boxes" % (name, boxes), args, {str(top)},
                    False, "remove(shape(%r))\nfor n in range(%d):\n    slide.shapes.add_textbox("
                    "914400 * (2 * n + 1), 5400000, 1500000, 500000)\n" % (name, boxes))
        label, code = label % name, "s = shape(%r)\ns.left = s.left + 12700\n" % name
        return label, args, {str(top)}, False, code
    label = (label % option if "%s" in label else label) + " on %s (%s)" % (name, kind)
    whole = label.startswith("undo") or label.startswith("insert") or label.startswith("library")
    copies = "Duplicate" in label or "Ctrl+D" in label or "Ctrl+C" in label
    touched = set() if whole or (copies and top == shape_id) else {str(top)}
    return label, args, touched, whole, None


def run_code(deck, code, out):
    """The slide code runner on the deck's first slide, as the python tool runs it; gives what
    went wrong, or None."""
    sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "shared", "agent", "python", "tests"))
    from runner import COLORS, ROLES  # noqa: E402
    folder = out[:-5] + "-job"
    os.makedirs(folder, exist_ok=True)
    job = {"result": os.path.join(folder, "result.json"), "out": out, "code": code, "roles": ROLES,
           "colors": COLORS, "fonts": {}, "deck": deck, "slide": 1}
    with open(os.path.join(folder, "job.json"), "w", encoding="utf-8") as f:
        json.dump(job, f)
    done = subprocess.run(["/usr/bin/python3", "-I", "-B", RUNNER, os.path.join(folder, "job.json")],
                          capture_output=True, timeout=120, cwd=folder, check=False)
    try:
        with open(job["result"], encoding="utf-8") as f:
            result = json.load(f)
    except (OSError, ValueError):
        return "no result: " + done.stderr.decode("utf-8", "replace")[-800:]
    return None if result.get("ok") and os.path.exists(out) else json.dumps(result)[:800]


def rightly_refused(deck, code, wrong):
    """Where the code's one-point move right was refused for its words drawn over another text's:
    whether the test's own reading of the deck's slide (`placements`) puts the moved shape's box,
    a point further right, on that text's box (words can touch only where their boxes meet)."""
    moved = re.fullmatch(r"s = shape\('([^']+)'\)\ns\.left = s\.left \+ 12700\n", code or "")
    told = re.search(r"doesn't fit where it stands: (.+?) stands over the words of (.+?)\. ", wrong)
    if not moved or not told or told.group(1) != moved.group(1):
        return False
    with zipfile.ZipFile(deck) as package:
        slide_xml = package.read("ppt/slides/slide1.xml")
    ids = {}
    for props in etree.fromstring(slide_xml).iter("{%s}cNvPr" % P):
        ids.setdefault(props.get("name"), props.get("id"))
    places = placements(slide_xml)
    one, other = places.get(ids.get(told.group(1))), places.get(ids.get(told.group(2)))
    if one is None or other is None:
        return False

    def meet(a, b, shift):
        return (abs(a[0] + shift - b[0]) * 2 < a[2] + b[2]) and (abs(a[1] - b[1]) * 2 < a[3] + b[3])

    return meet(one, other, 12700)


ID_REFERENCES = ("spTgt", "inkTgt", "bmkTgt", "bldP", "bldDgm", "bldGraphic", "bldOleChart", "stCxn", "endCxn")


def in_fallback(element):
    return any(isinstance(a.tag, str) and local(a.tag) == "Fallback" for a in element.iterancestors())


def ids_and_references(slide_xml):
    """The slide's shape ids (an AlternateContent's once: its Choice's) and what names a shape by
    id (animation targets, build entries, connectors' glue) as (what, id)."""
    root = etree.fromstring(slide_xml)
    ids = [e.get("id") for e in root.iter() if isinstance(e.tag, str) and local(e.tag) == "cNvPr" and
           not in_fallback(e)]
    refs = [(local(e.tag), e.get("spid") or e.get("id")) for e in root.iter()
            if isinstance(e.tag, str) and local(e.tag) in ID_REFERENCES]
    return ids, refs


def animated(slide_xml, gone=()):
    """The shapes the slide's effects name, but for those of sequences a shape of `gone` starts
    (a media bookmark's or a click's: they go with it)."""
    out = set()
    for e in etree.fromstring(slide_xml).iter("{%s}spTgt" % P):
        starts = [c for c in e.iterancestors("{%s}cTn" % P) if c.get("nodeType") == "interactiveSeq"]
        triggers = {t.get("spid") for c in starts for t in c.iterfind("{%s}stCondLst//*[@spid]" % P)}
        if not triggers & set(gone):
            out.add(e.get("spid"))
    return out


COMMENTS = "http://schemas.microsoft.com/office/2018/10/relationships/comments"
AC = "http://schemas.microsoft.com/office/drawing/2013/main/command"


def comment_anchors(package, slide):
    """The shape ids the slide's modern comments are anchored to (`ac:spMk`)."""
    name = "ppt/slides/_rels/" + slide.rsplit("/", 1)[1] + ".rels"
    if name not in package.namelist():
        return []
    out = []
    for r in etree.fromstring(package.read(name)):
        part = os.path.normpath(os.path.join("ppt/slides", r.get("Target"))).replace(os.sep, "/")
        if r.get("Type") == COMMENTS and part in package.namelist():
            out += [m.get("id") for m in etree.fromstring(package.read(part)).iter("{%s}spMk" % AC)]
    return out


def ids_sound(label, package, slides=None):
    """Every shape id on each slide unique and every id reference naming a shape of its slide
    (its comments' anchors too)."""
    for name in slides or slide_parts(package):
        ids, refs = ids_and_references(package.read(name))
        refs += [("spMk", i) for i in comment_anchors(package, name)]
        twice = sorted({i for i in ids if ids.count(i) > 1})
        dangling = sorted({"%s %s" % r for r in refs if r[1] not in ids})
        short = name.rsplit("/", 1)[1]
        check("%s: %s holds each id once (%s)" % (label, short, ", ".join(twice) or "all"), not twice)
        check("%s: what %s names by id is on it (%s)" % (label, short, ", ".join(dangling) or "all"), not dangling)


def turned(point, turn):
    """A point of the slide's unturned frame (every child frame around it applied) through a
    group's flips and turn about the group's centre in that frame."""
    (x, y), (mx, my, rot, fh, fv) = point, turn
    dx, dy = (x - mx) * (-1 if fh else 1), (y - my) * (-1 if fv else 1)
    a = math.radians(rot / 60000.0)
    return mx + dx * math.cos(a) - dy * math.sin(a), my + dx * math.sin(a) + dy * math.cos(a)


def placements(slide_xml):
    """The test's own reading of where each shape that holds no others stands on the slide, by
    id: its centre carried through every group around it and its size, in EMU. Child frames
    scale and move boxes (a turned box is not skewed: its unturned box is scaled), and each
    group turns what it holds about its own box's centre so placed, innermost first, as
    LibreOffice draws them."""
    tree = etree.fromstring(slide_xml).find("{%s}cSld/{%s}spTree" % (P, P))
    out = {}

    def numbers(x, *names):
        return [int(x.get(n, "0")) for n in names]

    def walk(container, frame, turns):
        # `frame` (ax, bx, ay, by): the container's coordinates onto the slide's unturned ones.
        ax, bx, ay, by = frame
        for e in container:
            if not isinstance(e.tag, str):
                continue
            name = local(e.tag)
            if name == "AlternateContent":
                choice = e.find("{%s}Choice" % MC)
                walk(choice if choice is not None else [], frame, turns)
                continue
            if name not in ("sp", "pic", "cxnSp", "graphicFrame", "grpSp", "contentPart"):
                continue
            x = None
            for path in ("{%s}grpSpPr/{%s}xfrm" % (P, A), "{%s}spPr/{%s}xfrm" % (P, A), "{%s}xfrm" % P,
                         "{%s}xfrm" % P14):
                x = e.find(path) if x is None else x
            pr = next((c for c in e.iter() if isinstance(c.tag, str) and local(c.tag) == "cNvPr"), None)
            if x is None or pr is None or x.find("{%s}off" % A) is None:
                continue
            (ox, oy), (cx, cy) = numbers(x.find("{%s}off" % A), "x", "y"), numbers(x.find("{%s}ext" % A), "cx", "cy")
            centre = (ax * (ox + cx / 2.0) + bx, ay * (oy + cy / 2.0) + by)
            if name != "grpSp":
                # (A group's own box follows its members: where they stand is what counts.)
                point = centre
                for turn in turns:
                    point = turned(point, turn)
                out[pr.get("id")] = (point[0], point[1], cx * ax, cy * ay)
            else:
                ch = x.find("{%s}chOff" % A)
                chx, chy = numbers(ch, "x", "y") if ch is not None else (ox, oy)
                che = x.find("{%s}chExt" % A)
                chcx, chcy = numbers(che, "cx", "cy") if che is not None else (cx, cy)
                sx, sy = (cx / chcx if chcx else 1.0), (cy / chcy if chcy else 1.0)
                inner = (ax * sx, ax * (ox - chx * sx) + bx, ay * sy, ay * (oy - chy * sy) + by)
                turn = (centre[0], centre[1], int(x.get("rot", "0")), x.get("flipH") == "1", x.get("flipV") == "1")
                walk(e, inner, [turn] + turns)

    walk(tree, (1.0, 0.0, 1.0, 0.0), [])
    return out


def inside(slide_xml, ids):
    """The ids of the shapes with those ids and of everything inside them."""
    out = set()
    for e in etree.fromstring(slide_xml).iter():
        if isinstance(e.tag, str) and local(e.tag) == "cNvPr" and e.get("id") in ids:
            shape = e.getparent().getparent()
            out |= {x.get("id") for x in shape.iter() if isinstance(x.tag, str) and local(x.tag) == "cNvPr"}
    return out


def glued_to(slide_xml, ids):
    """The connectors glued to one of those shapes."""
    out = set()
    for e in etree.fromstring(slide_xml).iter("{%s}cxnSp" % P):
        ends = {c.get("id") for c in e.iter() if isinstance(c.tag, str) and local(c.tag) in ("stCxn", "endCxn")}
        if ends & ids:
            out.add(e.find("{%s}nvCxnSpPr/{%s}cNvPr" % (P, P)).get("id"))
    return out


def leaves(slide_xml):
    """Each shape that holds no others (and each kept AlternateContent) by id, as canonical bytes
    without its boxes: what a member is beside where it stands."""
    out = {}
    for e in etree.fromstring(slide_xml).iter():
        if not isinstance(e.tag, str) or in_fallback(e):
            continue
        name = local(e.tag)
        if name in ("sp", "pic", "cxnSp", "graphicFrame", "AlternateContent") and not any(
                isinstance(a.tag, str) and local(a.tag) == "AlternateContent" for a in e.iterancestors()):
            copy = etree.fromstring(etree.tostring(e))
            for x in list(copy.iter()):
                if isinstance(x.tag, str) and local(x.tag) == "xfrm":
                    x.getparent().remove(x)
            pr = next((c for c in copy.iter() if isinstance(c.tag, str) and local(c.tag) == "cNvPr"), None)
            if pr is not None:
                out.setdefault(pr.get("id"), re.sub(rb' r:(embed|id|link)="[^"]*"', b"", etree.tostring(copy, method="c14n")))
    return out


def judge(label, deck, out, log, args, touched, whole, code):
    """The checks of one road's save (`out`) against the deck it edited; gives whether it saved."""
    if not check("%s: saved" % label, os.path.exists(out), log[-1500:]):
        return False
    refused = "error:" in log
    whole_lines = [line for line in log.splitlines() if "written whole" in line or "left out" in line]
    check("%s: nothing written whole from the model (%s)" % (label, "; ".join(whole_lines) or "none"),
          not whole_lines)
    slide, targets = every_link_named_is_there(label, out)
    with zipfile.ZipFile(deck) as package:
        given_slide = package.read("ppt/slides/slide1.xml")
        given_targets = leads(package, "ppt/slides/slide1.xml")
    road = label.split(": ", 1)[1]
    if road.startswith("keys") and "Ctrl+X" in road:
        # The press takes the topmost shape under the named one's centre: what went is what was cut.
        went = {shape_id(e) for e in top_level(given_slide)} - {shape_id(e) for e in top_level(slide)}
        if len(went) == 1:
            touched = went
    # The shapes the road names: by reference, or by the name it selects or clicks (a generated
    # shape's E and id, or the name another program gave it).
    names = {}
    for e in top_level(given_slide):
        for pr in e.iter("{%s}cNvPr" % P):
            names.setdefault(pr.get("name"), set()).add(pr.get("id"))
    named = set(re.findall(r"s\d+:(\d+)", " ".join(args))) | {a[1:] for a in args if re.match(r"E\d+$", a)}
    for a, b in zip(args, args[1:]):
        if a in ("--select", "--slide-click"):
            named |= names.get(b, set())
    if code is not None or road.startswith("keys"):
        named |= set(touched)
    gone = set(named) if ('"delete"' in " ".join(args) and "undo" not in road) or "Ctrl+X" in road or \
        "merge_text" in road or "removing" in road else set()
    may = set() if whole or refused else set(touched) | glued_to(given_slide, inside(given_slide, gone))
    given = {shape_id(e): canonical(e, given_targets) for e in top_level(given_slide)}
    now = {}
    for e in top_level(slide):
        now.setdefault(shape_id(e), e)
    changed = [k for k in given if k not in may and (k not in now or canonical(now[k], targets) != given[k])]
    check("%s: every element it did not touch is the deck's (%s)" % (label, ", ".join(changed) or "all"),
          not changed)
    # Member by member: what each shape is (its boxes aside) and where it stands on the slide,
    # but for the shapes the road names, what is inside them and what is glued to what it took away.
    edited = set() if whole or refused else inside(given_slide, named) | glued_to(given_slide, inside(given_slide, gone))
    before, after = leaves(given_slide), leaves(slide)
    differ = [k for k in before if k not in edited and k in after and after[k] != before[k]]
    missing = [k for k in before if k not in edited and k not in after and k not in inside(given_slide, gone)]
    check("%s: every member it did not touch is the deck's (%s)" % (label, ", ".join(differ + missing) or "all"),
          not differ and not missing)
    placed_before, placed_after = placements(given_slide), placements(slide)
    moved = ["%s (%.1f, %.1f pt off)" % (k, (placed_after[k][0] - v[0]) / 12700, (placed_after[k][1] - v[1]) / 12700)
             for k, v in placed_before.items() if k not in edited and k in placed_after and
             max(abs(placed_after[k][0] - v[0]), abs(placed_after[k][1] - v[1])) > 12700]
    check("%s: every shape it did not move stands where it stood (%s)" % (label, ", ".join(moved) or "all"),
          not moved)
    target = (re.findall(r"s\d+:(\d+)", " ".join(args)) or [None])[0]
    if '"left":600,"top":60' in " ".join(args) and not refused and "undo" not in road and target in placed_after:
        x, y, cx, cy = placed_after[target]
        check("%s: the shape stands at (600, 60) pt on the slide (%.1f, %.1f)" % (
            label, (x - cx / 2) / 12700, (y - cy / 2) / 12700),
            abs(x - cx / 2 - 600 * 12700) <= 12700 and abs(y - cy / 2 - 60 * 12700) <= 12700)
    with zipfile.ZipFile(out) as package:
        ids_sound(label, package)
        # The animations of the shapes still there are all still there.
        for name in slide_parts(package)[:2] if code is not None or road.startswith("insert") else slide_parts(package)[:1]:
            xml = package.read(name)
            ids = set(ids_and_references(xml)[0])
            gone_now = set(ids_and_references(given_slide)[0]) - ids
            lost = sorted((animated(given_slide, gone_now) & ids) - animated(xml) - edited)
            check("%s: %s keeps the animations of the shapes it keeps (%s)" % (
                label, name.rsplit("/", 1)[1], ", ".join(lost) or "all"), not lost)
    with zipfile.ZipFile(deck) as given_package, zipfile.ZipFile(out) as package:
        shown, shown_now = custom_show(given_package), custom_show(package)
    check("%s: the custom show presents the slides it presented (%s, was %s)" % (label, shown_now, shown),
          shown_now == shown)
    with zipfile.ZipFile(deck) as given_package, zipfile.ZipFile(out) as package:
        (given_sections, _), (sections, listed) = sections_of(given_package), sections_of(package)
    if given_sections:
        # Each slide still there stays in the section it was in, and every section names slides
        # of the deck, each once.
        now = dict(sections)
        strayed = ["%s left %s" % (i, name) for name, ids in given_sections for i in ids
                   if i in listed and i not in now.get(name, [])]
        named_ids = [i for _, ids in sections for i in ids]
        check("%s: the sections hold the slides they held, each slide in one (%s; now %s)" % (
            label, ", ".join(strayed) or "all", sections),
            not strayed and sorted(named_ids) == sorted(listed))
    if code is not None and "drawing" in road:
        # What the code drew takes none of what named the shapes it removed: the boxes hold ids
        # above every id the slide had, and nothing on the slide names a removed shape.
        with zipfile.ZipFile(out) as package:
            ids, refs = ids_and_references(package.read(slide_parts(package)[1]))
        given_ids = set(ids_and_references(given_slide)[0])
        freed = {str(x) for x in inside(given_slide, named)}
        new_ids = sorted(set(ids) - (given_ids - freed), key=int)
        check("%s: the code's boxes take ids above the slide's (%s)" % (label, ", ".join(new_ids) or "none"),
              all(int(i) > max(int(x) for x in given_ids) for i in new_ids))
        stale = sorted("%s %s" % r for r in refs if r[1] in freed)
        check("%s: nothing names a shape the code removed (%s)" % (label, ", ".join(stale) or "none"), not stale)
    if road.startswith("arrange merge_text") and not refused:
        # The text box merged into keeps its fields (slide numbers) as fields: the merge
        # leaves its own runs alone.
        into = re.findall(r"s\d+:(\d+)", args[2])[-1]
        before_fields, after_fields = fields_in(given_slide, into), fields_in(slide, into)
        check("%s: the box merged into keeps its %d fields (%d)" % (label, before_fields, after_fields),
              after_fields >= before_fields)
    if road.startswith("insert") or road.startswith("python"):
        # The inserted slide is the deck's slide, element for element.
        with zipfile.ZipFile(out) as package:
            names = slide_parts(package)
            last = names[1]  # put in after the first slide
            inserted = {shape_id(e): canonical(e, leads(package, last)) for e in top_level(package.read(last))}
        differ = [k for k in given if inserted.get(k) != given[k] and k not in (may if code else ())]
        check("%s: the inserted slide is the deck's (%s)" % (label, ", ".join(differ) or "all"), not differ)
        if code and "moving" in road:
            moved = [k for k in touched if inserted.get(k) == given.get(k)]
            check("%s: the code's move is on the inserted slide" % label, not moved)
    return True


def run_generated(hostsim_app, sample, scratch):
    seed = int(os.environ.get("CORVELLA_SEED") or random.SystemRandom().randrange(2 ** 63))
    count = int(os.environ.get("CORVELLA_GENERATED_CASES") or 300)
    print("deck_roads: seed %d (CORVELLA_SEED=%d repeats it), %d decks, two roads each" % (seed, seed, count))
    sys.stdout.flush()
    extra_parts, extra_rels = generated_parts()
    rows = []
    # The seeded decks that met a fault, kept as rows (seed, deck): a python removal leaving a
    # connector glued to the shape it took, stacks and sizes of members of turned groups nested in
    # scaled ones, a cut of a line taking the shape under it, an equation kept in a group that
    # moved staying behind, a group of a line and an equation taking its bounds from the line alone;
    # the python code's boxes taking the id of the shape it removed, and with it that shape's clicks;
    # a custom show naming relationship ids a save gave afresh (gaps in the ids, a slide put in);
    # a group made as flat as a line (same size), then sized again, written whole from the model;
    # a diagram's slide put in whose data named the drawing of the slide it came from, or none.
    # (4399201277872308956, 76): the code's one-point move right put its shape's words on another
    # text's, which the tool rightly refused; the road expected it saved.
    kept = [(1, 11), (1, 7), (2, 54), (2, 10), (5012734724884617182, 51), (5012734724884617182, 54),
            (3033856467772808210, 122), (1, 4), (1, 79), (1, 2), (1, 5), (1746164671319602895, 92),
            (1, 35), (1, 39), (4399201277872308956, 76)]
    # Decks Impress saved from its templates, with their animations, paragraph effects and
    # custom shows as it writes them, each edited on a road too.
    impress = libreoffice_decks(scratch, seed, int(os.environ.get("CORVELLA_LIBREOFFICE_DECKS") or 50))
    impress_rng = random.Random("impress roads %d" % seed)
    for n, deck in enumerate(impress):
        slide = SavedSlide(deck)
        with zipfile.ZipFile(deck) as package:
            shown = custom_show(package) or []
            first = re.search(rb'<p:sldId id="(\d+)"', package.read("ppt/presentation.xml")).group(1).decode()
        label, args, touched, whole, code = roads(impress_rng, first, slide.shapes, deck)
        while code is not None and first in shown:
            # The python tool refuses to edit a slide of a custom show.
            label, args, touched, whole, code = roads(impress_rng, first, slide.shapes, deck)
        rows.append(("Impress deck %d (%s): %s" % (n, os.path.basename(deck), label), deck, args, touched, whole,
                     os.path.join(scratch, "impress-saved%03d.pptx" % n), code, impress_rng, slide))
    for n, (row_seed, row_n) in enumerate([(seed, n) for n in range(count)] + kept):
        rng = random.Random(row_seed * 1000003 + row_n)
        slide = Slide(rng)
        shapes = slide.draw()
        deck = os.path.join(scratch, "given%03d.pptx" % n)
        animations = slide.animations()
        parts, rels = extra_parts, extra_rels
        if n < count:
            # Paragraph builds, a media bookmark and node, comments and a placeholder, from a
            # stream of their own (the kept rows are the decks they were).
            shapes, animations, comments = marks(random.Random("marks %d %d" % (row_seed, row_n)), slide, shapes,
                                                 animations)
            if comments:
                parts, rels = dict(extra_parts, **comments[0]), extra_rels + comments[1]
        # Drawn from a stream of its own, so that a seed's other draws stay.
        deck_rng = random.Random("show %d %d" % (row_seed, row_n))
        show = deck_rng.choice([None, [2, 1], [1], [2], [1, 2]])
        slide_rids = deck_rng.choice([None, ["rId3", "rId4"], ["rId7", "rId40"], ["rId40", "rId9"]])
        label, args, touched, whole, code = roads(rng, "256", slide.shapes, deck)
        if code is not None:
            # The python tool refuses to edit a slide with comments (replacing it would lose them).
            parts, rels = extra_parts, extra_rels
        if code is not None and show and 1 in show:
            # The python tool refuses to edit a slide of a custom show (the show would lose it).
            show = [2]
        # Sections, from a stream of their own, in the decks drawn afresh.
        sections = random.Random("sections %d %d" % (row_seed, row_n)).choice(
            [None, [("Opening", [1]), ("Rest", [2])], [("All", [1, 2])], [("Opening", [1]), ("Empty", []), ("Rest", [2])]]
        ) if n < count else None
        make_deck(sample, deck, shapes, parts, rels, animations, share=True, show=show, slide_rids=slide_rids,
                  sections=sections)
        rows.append(("deck %d%s: %s" % (n, "" if n < count else " (seed %d, deck %d)" % (row_seed, row_n), label),
                     deck, args, touched, whole,
                     os.path.join(scratch, "saved%03d.pptx" % n), code, rng, slide))

    def save(row):
        _, deck, args, _, _, out, code = row[:7]
        if code is not None:
            wrong = run_code(deck, code, deck[:-5] + "-code.pptx")
            if wrong and rightly_refused(deck, code, wrong):
                return "refused rightly: " + wrong
            if wrong:
                return "error: the code's run: " + wrong
        return run(hostsim_app, [deck] + args + ["--save", out, "--profile", os.path.join(scratch, "profile")])

    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        logs = list(pool.map(save, rows))
    saved, second = [], []
    def refused_rightly(label, log):
        # A one-point move that would put the shape's words on another text's: the tool refuses
        # it, and nothing of the deck is saved to judge.
        if not log.startswith("refused rightly: "):
            return False
        check("%s: refused, the moved box a point on the other text's" % label, True,
              log[len("refused rightly: "):][:300])
        return True

    for row, log in zip(rows, logs):
        label, deck, args, touched, whole, out, code, rng, slide = row
        if refused_rightly(label, log) or not judge(label, deck, out, log, args, touched, whole, code):
            continue
        saved.append(out)
        # The saved deck opened again and edited on a second road, among the shapes still there.
        with zipfile.ZipFile(out) as package:
            left = set(ids_and_references(package.read("ppt/slides/slide1.xml"))[0])
            shown = custom_show(package) or []
            commented = COMMENTS.encode() in package.read("ppt/slides/_rels/slide1.xml.rels")
        shapes = [x for x in slide.shapes if str(x[0]) in left and str(x[3]) in left]
        if [x for x in shapes if x[2] != "kept" and x[0] == x[3]]:
            label2, args2, touched2, whole2, code2 = roads(rng, "256", shapes, out)
            if code2 is not None and ("256" in shown or commented):
                # The python tool refuses to edit a slide of a custom show, or one with comments.
                continue
            n = label.split(":")[0].split()[-1]
            second.append((label.split(":")[0] + ", then: " + label2, out, args2, touched2, whole2,
                           out[:-5] + "-again.pptx", code2))
    with concurrent.futures.ThreadPoolExecutor(max_workers=8) as pool:
        logs = list(pool.map(save, second))
    for row, log in zip(second, logs):
        label, deck, args, touched, whole, out, code = row
        if not refused_rightly(label, log) and judge(label, deck, out, log, args, touched, whole, code):
            saved.append(out)
    # One LibreOffice run over hundreds of decks stops part way (seen after 246 of 300, each deck
    # converting alone): they go 150 a run, and the rest of a run that stopped in another.
    pdfs = {}
    for at in range(0, len(saved), 150):
        pdfs.update(render(scratch, saved[at:at + 150]))
    missing = [d for d in saved if not os.path.exists(pdfs[d]) or os.path.getsize(pdfs[d]) == 0]
    if missing:
        print("deck_roads: LibreOffice stopped after %d of %d decks; the rest in a second run" % (
            len(saved) - len(missing), len(saved)))
        render(scratch, missing)
    unopened = [os.path.basename(d) for d in saved if not os.path.exists(pdfs[d]) or os.path.getsize(pdfs[d]) == 0]
    check("LibreOffice opens every saved deck (%d of %d)" % (len(saved) - len(unopened), len(saved)),
          not unopened, " ".join(unopened[:20]))


# ---- decks LibreOffice saves from its own templates ----

TEMPLATES = "/usr/lib/libreoffice/share/template/common/presnt"
ANIM = "urn:oasis:names:tc:opendocument:xmlns:animation:1.0"


def odf_effect(target, click):
    """An entrance (appear) of the element or paragraph `target`, on a click or with the one
    before, as Impress writes it."""
    return ('<anim:par smil:begin="%s"><anim:par smil:begin="0s"><anim:par smil:begin="0s" smil:fill="hold" '
            'presentation:node-type="%s" presentation:preset-class="entrance" presentation:preset-id='
            '"ooo-entrance-appear"><anim:set smil:begin="0s" smil:dur="0.001s" smil:fill="hold" '
            'smil:targetElement="%s" smil:attributeName="visibility" smil:to="visible"/></anim:par></anim:par>'
            '</anim:par>' % ("next" if click else "0s", "on-click" if click else "with-previous", target))


def template_deck(template, out, rng, n):
    """An Impress document of a template's first three pages: each layout's title and outline
    placeholders filled (2 to 4 points), one to three boxes, entrances on the points one click
    each and on some boxes, and a custom show "Short show" of some pages in some order."""
    with zipfile.ZipFile(template) as package:
        parts = {i.filename: package.read(i.filename) for i in package.infolist()}
    content = parts["content.xml"].decode()
    pages = re.findall(r"<draw:page .*?</draw:page>", content, re.S)
    made = []
    for p, page in enumerate(pages[:3]):
        points = rng.randrange(2, 5)
        page = re.sub(r'(<draw:frame [^>]*presentation:class="title"[^>]*>)<draw:text-box/>',
                      lambda m: m.group(1) + "<draw:text-box><text:p>Deck %d, page %d</text:p></draw:text-box>" % (
                          n, p + 1), page, count=1)
        page, bodies = re.subn(
            r'<draw:frame ([^>]*presentation:class="outline"[^>]*>)<draw:text-box/>',
            lambda m: '<draw:frame draw:id="body%d" xml:id="body%d" %s<draw:text-box><text:list>%s</text:list>'
            "</draw:text-box>" % (p, p, m.group(1), "".join(
                '<text:list-item><text:p xml:id="p%d_%d" text:id="p%d_%d">Point %d of page %d</text:p>'
                "</text:list-item>" % (p, k, p, k, k + 1, p + 1) for k in range(points))), page, count=1)
        boxes = rng.randrange(1, 4)
        drawn = "".join(
            '<draw:custom-shape draw:id="box%d_%d" xml:id="box%d_%d" draw:name="Box %d" svg:width="4cm" '
            'svg:height="2cm" svg:x="%dcm" svg:y="%dcm"><text:p>Box %d</text:p><draw:enhanced-geometry '
            'svg:viewBox="0 0 21600 21600" draw:type="rectangle" draw:enhanced-path="M 0 0 L 21600 0 21600 21600 '
            '0 21600 0 0 Z N"/></draw:custom-shape>' % (p, b, p, b, b + 1, 2 + 5 * b, rng.randrange(14, 17), b + 1)
            for b in range(boxes))
        effects = "".join(odf_effect("p%d_%d" % (p, k), True) for k in range(points)) if bodies else ""
        effects += "".join(odf_effect("box%d_%d" % (p, b), rng.random() < 0.7) for b in range(boxes)
                           if rng.random() < 0.6)
        timing = ('<anim:par presentation:node-type="timing-root"><anim:seq presentation:node-type='
                  '"main-sequence">%s</anim:seq></anim:par>' % effects) if effects else ""
        at = page.find("<presentation:notes")
        at = at if at >= 0 else page.rfind("</draw:page>")
        made.append(page[:at] + drawn + timing + page[at:])
    order = list(range(1, len(made) + 1))
    rng.shuffle(order)
    show = ('<presentation:settings><presentation:show presentation:name="Short show" presentation:pages="%s"/>'
            "</presentation:settings>" % ",".join("page%d" % i for i in order[:rng.randrange(1, len(order) + 1)]))
    start, end = content.index(pages[0]), content.index(pages[-1]) + len(pages[-1])
    content = content[:start] + "".join(made) + show + content[end:]
    if "xmlns:anim=" not in content:
        content = content.replace("<office:document-content ", '<office:document-content xmlns:anim="%s" ' % ANIM, 1)
    parts["content.xml"] = content.encode()
    parts["mimetype"] = b"application/vnd.oasis.opendocument.presentation"
    parts["META-INF/manifest.xml"] = parts["META-INF/manifest.xml"].replace(b"presentation-template", b"presentation")
    with zipfile.ZipFile(out, "w") as package:
        package.writestr(zipfile.ZipInfo("mimetype"), parts.pop("mimetype"), compress_type=zipfile.ZIP_STORED)
        for name, data in parts.items():
            package.writestr(name, data, compress_type=zipfile.ZIP_DEFLATED)


class SavedSlide:
    """A deck's first slide as another program saved it: its top-level shapes as the roads take
    them (id, name, kind, the top-level id, the groups around it)."""

    def __init__(self, deck):
        with zipfile.ZipFile(deck) as package:
            slide = package.read("ppt/slides/slide1.xml")
        self.shapes = []
        for e in top_level(slide):
            pr = next((c for c in e.iter() if isinstance(c.tag, str) and local(c.tag) == "cNvPr"), None)
            # (A road selects a shape by its name: one of none is no road's.)
            if pr is None or not pr.get("name") or local(e.tag) not in ("sp", "pic", "cxnSp", "graphicFrame", "grpSp"):
                continue
            kind = "text" if e.find("{%s}txBody" % P) is not None else local(e.tag)
            self.shapes.append((int(pr.get("id")), pr.get("name"), kind, int(pr.get("id")), frozenset()))


def libreoffice_decks(scratch, seed, count):
    """`count` decks Impress saves (one soffice run) from its own templates, in turn; gives their
    paths (those it saved)."""
    templates = sorted(os.path.join(TEMPLATES, t) for t in os.listdir(TEMPLATES) if t.endswith(".otp")) \
        if os.path.isdir(TEMPLATES) else []
    if not check("LibreOffice's templates are there (%d in %s)" % (len(templates), TEMPLATES), templates):
        return []
    folder = os.path.join(scratch, "impress")
    os.makedirs(folder, exist_ok=True)
    made = []
    for n in range(count):
        odp = os.path.join(folder, "impress%03d.odp" % n)
        template_deck(templates[n % len(templates)], odp, random.Random("impress %d %d" % (seed, n)), n)
        made.append(odp)
    subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pptx", "--outdir", folder] + made,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    saved = [d[:-4] + ".pptx" for d in made if os.path.exists(d[:-4] + ".pptx")]
    check("LibreOffice saves every template deck (%d of %d)" % (len(saved), count), len(saved) == count)
    return saved


# ---- the rows of what names a shape by id, turned groups and lines ----

WORDS = {13: "Alpha", 14: "Bravo", 15: "Charlie", 31: "Delta", 32: "Echo", 33: "Foxtrot", 41: "Golf",
         42: "Hotel", 43: "India", 24: "Juliet", 25: "Kilo"}


def id_rows_deck(path, sample):
    """Three texts (13, 14, 15) with a connector glued from 13 to 14, a line (19), a group turned
    90 degrees (30: 31, 32, 33), one turned 15 degrees and flipped (40: 41, 42, 43), and an equation
    holding the slide's next id (44) as the program writes it; a connector (23) and two texts (24,
    25) in a group turned 15 degrees (22) in one scaled 2 x 1 (21) in one turned 90 degrees (20);
    clicks on 13, 14, the equation, 15, 14 and 32, build entries for 13, 14 and 15."""
    text = lambda i, x, y: text_shape(i, WORDS[i], x, y, text=WORDS[i], cx=1270000, cy=508000)  # noqa: E731
    turned_90 = group(30, "Turned", (1270000, 3175000, 4445000, 1905000), (1270000, 3175000, 4445000, 1905000),
                      text(31, 1270000, 3175000) + text(32, 3810000, 3175000) + text(33, 1270000, 4445000),
                      ' rot="5400000"')
    turned_15 = group(40, "Tilted", (7620000, 3175000, 3810000, 1905000), (7620000, 3175000, 3810000, 1905000),
                      text(41, 7620000, 3175000) + text(42, 8890000, 3810000) + text(43, 7620000, 4445000),
                      ' rot="900000" flipH="1"')
    leaning = group(22, "Leaning", (0, 0, 1270000, 1270000), (0, 0, 1270000, 1270000),
                    connector(23, "Link", (0, 508000, 1270000, 254000), 0, 0)
                    .replace('<a:stCxn id="0" idx="3"/>', "").replace('<a:endCxn id="0" idx="1"/>', "") +
                    text_shape(24, "Juliet", 0, 0, cx=635000, cy=381000) +
                    text_shape(25, "Kilo", 635000, 889000, cx=635000, cy=381000), ' rot="900000"')
    stretched = group(21, "Stretched", (4826000, 4318000, 2540000, 1270000), (0, 0, 1270000, 1270000), leaning)
    quarter = group(20, "Quarter", (4826000, 4318000, 2540000, 1270000), (4826000, 4318000, 2540000, 1270000),
                    stretched, ' rot="5400000"')
    line = connector(19, "Rule", (635000, 2540000, 2540000, 0), 0, 0).replace('<a:stCxn id="0" idx="3"/>', "").replace(
        '<a:endCxn id="0" idx="1"/>', "")
    diagram = ('<p:graphicFrame><p:nvGraphicFramePr><p:cNvPr id="18" name="Diagram"/><p:cNvGraphicFramePr/>'
               '<p:nvPr/></p:nvGraphicFramePr>%s<a:graphic><a:graphicData uri="%s"><dgm:relIds xmlns:dgm="%s" '
               'r:dm="rId81" r:lo="rId82" r:qs="rId83" r:cs="rId84"/></a:graphicData></a:graphic></p:graphicFrame>'
               % (xfrm(9525000, 5080000, 1905000, 1016000, "p:xfrm"), DGM, DGM))
    shapes = (text(13, 635000, 635000) + text(14, 4445000, 635000) + text(15, 8255000, 635000) +
              connector(17, "Glue", (1905000, 889000, 2540000, 0), 13, 14) + line + diagram + turned_90 +
              turned_15 + quarter + equation(44, 5080000, 1905000))
    parts, rels = generated_parts()
    make_deck(sample, path, shapes, parts, rels, after=timing([13, 14, 44, 15, 14, 32], [13, 14, 15]))


def diagram_parts(package, slide):
    """For each diagram frame of the slide: the parts its data, layout, style and colours name."""
    name = "ppt/slides/_rels/" + slide.rsplit("/", 1)[1] + ".rels"
    targets = {r.get("Id"): os.path.normpath(os.path.join("ppt/slides", r.get("Target"))).replace(os.sep, "/")
               for r in etree.fromstring(package.read(name))}
    return [tuple(targets.get(ids.get("{%s}%s" % (R, k))) for k in ("dm", "lo", "qs", "cs"))
            for ids in etree.fromstring(package.read(slide)).iter("{%s}relIds" % DGM)]


def words_placed(pdf):
    """Where LibreOffice draws each of the rows' words on the first page: the corner of its box."""
    out = subprocess.run(["pdftotext", "-f", "1", "-l", "1", "-bbox", pdf, "-"], stdout=subprocess.PIPE,
                         stderr=subprocess.DEVNULL, check=False).stdout.decode("utf-8", "replace")
    placed = {}
    for m in re.finditer(r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>', out):
        # A turned word may come in pieces ("Hote", "l"): its first three letters name it.
        for word in WORDS.values():
            if m.group(5).startswith(word[:3]):
                placed.setdefault(word, (float(m.group(1)), float(m.group(2))))
    return placed


def run_id_rows(hostsim_app, sample, scratch):
    deck = os.path.join(scratch, "given.pptx")
    id_rows_deck(deck, sample)
    ref = lambda i: "s256:%d" % i  # noqa: E731
    edit = lambda i, json_: ["--agent-tool", "edit_shapes", '{"shapes":["%s"],%s}' % (ref(i), json_)]  # noqa: E731
    keys = lambda name, k: ["--slide-click", name] + sum((["--key", x] for x in k.split()), [])  # noqa: E731
    add = ["--agent-tool", "add_shape", '{"kind":"rectangle","name":"Added","left":10,"top":400,"width":100,'
           '"height":50,"text":"Added"}']
    # (label, arguments, code for the runner or None, the ids gone, the ids it moves, where one goes)
    rows = [
        ("Ctrl+D of Alpha", keys("Alpha", "Ctrl+D"), None, set(), set(), None),
        ("Ctrl+C, Ctrl+V of Alpha", keys("Alpha", "Ctrl+C Ctrl+V"), None, set(), set(), None),
        ("cvDuplicateRight of Alpha", ["--select", "Alpha", "--tool", "cvDuplicateRight"], None, set(), set(), None),
        ("the agent's add_shape", add, None, set(), set(), None),
        ("Alpha deleted (edit_shapes)", edit(13, '"delete":true'), None, {13}, set(), None),
        ("Alpha cut (Ctrl+X)", keys("Alpha", "Ctrl+X"), None, {13}, set(), None),
        ("Alpha cut and pasted (Ctrl+X, Ctrl+V)", keys("Alpha", "Ctrl+X Ctrl+V"), None, {13}, set(), None),
        ("Bravo duplicated with its two clicks (Ctrl+D)", keys("Bravo", "Ctrl+D"), None, set(), set(), None),
        ("Alpha removed by the agent's code", [], "remove(shape('Alpha'))\n", {13}, set(), None),
        ("Delta of the group turned 90 degrees moved to (600, 60) pt", edit(31, '"left":600,"top":60'), None,
         set(), {31}, (31, 600, 60)),
        ("Golf of the group turned 15 degrees and flipped moved to (600, 60) pt", edit(41, '"left":600,"top":60'),
         None, set(), {41}, (41, 600, 60)),
        ("Echo of the group turned 90 degrees deleted", edit(32, '"delete":true'), None, {32}, set(), None),
        ("the connector in groups turned 15, scaled 2 x 1 and turned 90 degrees made 60 pt wide",
         edit(23, '"width":60'), None, set(), {23}, None),
        ("the horizontal line clicked and copied (Ctrl+D)", keys("Rule", "Ctrl+D"), None, set(), set(), None),
        ("the diagram copied (Ctrl+D)", keys("Diagram", "Ctrl+D"), None, set(), set(), None),
        ("Alpha deleted, then undone three times (one entry)", edit(13, '"delete":true') + ["--undo", "3"],
         None, set(), set(), None),
    ]
    outs = []
    for n, (label, args, code, _, _, _) in enumerate(rows):
        out = os.path.join(scratch, "row%02d.pptx" % n)
        if code is not None:
            code_deck = os.path.join(scratch, "row%02d-code.pptx" % n)
            wrong = run_code(deck, code, code_deck)
            args = ["--insert-slide", code_deck + ":1"] if not wrong else []
        log = run(hostsim_app, [deck] + args + ["--save", out, "--profile", os.path.join(scratch, "profile")])
        outs.append((out, log))
    with zipfile.ZipFile(deck) as package:
        given_slide = package.read("ppt/slides/slide1.xml")
    given_ids, _ = ids_and_references(given_slide)
    given_places = placements(given_slide)
    saved = []
    for (label, args, code, gone, moves, goes), (out, log) in zip(rows, outs):
        if not check("%s: saved" % label, os.path.exists(out) and "error:" not in log, log[-1500:]):
            continue
        every_link_named_is_there(label, out)
        if "diagram" in label:
            with zipfile.ZipFile(out) as package:
                frames = diagram_parts(package, "ppt/slides/slide1.xml")
                present = all(p in package.namelist() for f in frames for p in f)
            check("%s: the copy has data, layout, style and colours of its own (%s)" % (label, frames),
                  len(frames) == 2 and present and not set(frames[0]) & set(frames[1]))
        if "--undo" in args:
            check("%s: the undo past the entries says so and the deck is saved" % label,
                  "only 1 of 3 undo entries to take back" in log)
        saved.append(out)
        with zipfile.ZipFile(out) as package:
            ids_sound(label, package)
            name = slide_parts(package)[1 if code else 0]
            slide = package.read(name)
        ids, refs = ids_and_references(slide)
        kept = [i for i in given_ids if i not in {str(g) for g in gone} and i != "1"]
        check("%s: every other shape is there (%s)" % (label, ", ".join(sorted(set(kept) - set(ids))) or "all"),
              set(kept) <= set(ids))
        lost = sorted((animated(given_slide) - {str(g) for g in gone}) - animated(slide))
        check("%s: the other shapes keep their clicks (%s)" % (label, ", ".join(lost) or "all"), not lost)
        clicks = lambda xml, i: sum(1 for e in etree.fromstring(xml).iter("{%s}spTgt" % P)  # noqa: E731
                                    if e.get("spid") == i) // 2
        new = sorted(set(ids) - set(given_ids))
        if "Ctrl+D" in label or "Ctrl+V" in label or "cvDuplicate" in label:
            check("%s: one copy (%s)" % (label, ", ".join(new)), len(new) == 1)
            copied = next((w for w in ("Alpha", "Bravo", "Rule", "Diagram") if w in label or
                           (w == "Rule" and "line" in label) or (w == "Diagram" and "diagram" in label)), None)
            names = [e.get("name") for e in etree.fromstring(slide).iter() if isinstance(e.tag, str) and
                     local(e.tag) == "cNvPr" and e.get("id") in new]
            check("%s: the copy is of %s (%s)" % (label, copied, names), names == [copied])
            original = "14" if "Bravo" in label else "13" if "Alpha" in label else None
            if new and original:
                check("%s: the copy takes its original's clicks (%d of %d)" % (
                    label, clicks(slide, new[0]), clicks(given_slide, original)),
                    clicks(slide, new[0]) == clicks(given_slide, original))
        glue = [(t, i) for t, i in refs if t in ("stCxn", "endCxn")]
        if 13 in gone:
            check("%s: the connector lets go of Alpha and keeps Bravo (%s)" % (label, glue),
                  ("endCxn", "14") in glue and not [g for g in glue if g[1] == "13"])
        places = placements(slide)
        stray = ["%s (%.1f, %.1f pt off)" % (k, (places[k][0] - v[0]) / 12700, (places[k][1] - v[1]) / 12700)
                 for k, v in given_places.items() if int(k) not in moves and k in places and
                 max(abs(places[k][0] - v[0]), abs(places[k][1] - v[1])) > 12700]
        check("%s: every shape it did not move stands where it stood (%s)" % (label, ", ".join(stray) or "all"),
              not stray)
        if goes:
            i, x, y = goes
            cx, cy, w, h = places.get(str(i), (0, 0, 0, 0))
            check("%s: it stands at (%d, %d) pt (%.1f, %.1f)" % (label, x, y, (cx - w / 2) / 12700, (cy - h / 2) / 12700),
                  abs(cx - w / 2 - x * 12700) <= 12700 and abs(cy - h / 2 - y * 12700) <= 12700)
    # The files the program writes as it saves and exports (the save's temporary file, the slide
    # picture get_slide asks for) are opened close-on-exec: the kernel's trace of its opens.
    trace = os.path.join(scratch, "opens.trace")
    traced = os.path.join(scratch, "traced.pptx")
    if shutil.which("strace") or os.environ.get("CI") == "true":
        subprocess.run(["strace", "-f", "-qq", "-e", "trace=openat", "-o", trace, hostsim_app, deck,
                        "--agent-tool", "get_slide", '{"slide":1}', "--save", traced, "--profile",
                        os.path.join(scratch, "profile")], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=240, check=False)
        with open(trace, encoding="utf-8", errors="replace") if os.path.exists(trace) else open(os.devnull) as f:
            written = [line.strip() for line in f if "O_CREAT" in line and (".tmp" in line or ".png" in line)]
        check("the save's temporary file and the exported picture are opened close-on-exec (%s)" % (
            "; ".join(w[:160] for w in written if "O_CLOEXEC" not in w) or "%d opens" % len(written)),
            any(".tmp" in w for w in written) and any(".png" in w for w in written) and
            all("O_CLOEXEC" in w for w in written))
    # LibreOffice opens and renders each saved deck with every word it did not move where it was.
    pdfs = render(scratch, [deck] + saved)
    before = words_placed(pdfs[deck])
    check("LibreOffice draws the given deck's words (%d of %d)" % (len(set(before) & set(WORDS.values())), len(WORDS)),
          set(WORDS.values()) <= set(before))
    for (label, args, code, gone, moves, goes), (out, _) in zip(rows, outs):
        if out not in saved or code:
            continue
        after = words_placed(pdfs[out])
        kept_words = [w for i, w in WORDS.items() if i not in gone and i not in moves]
        off = [w for w in kept_words if w not in after or
               max(abs(after[w][0] - before[w][0]), abs(after[w][1] - before[w][1])) > 2]
        check("%s: LibreOffice draws every word it did not move where it was (%s)" % (label, ", ".join(off) or "all"),
              not off)


def main():
    hostsim_app, sample, scratch, mode = sys.argv[1:5]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    if mode == "fixed":
        run_fixed(hostsim_app, sample, scratch)
    elif mode == "ids":
        run_id_rows(hostsim_app, sample, scratch)
    else:
        run_generated(hostsim_app, sample, scratch)
    print("%s: %d checks" % ("FAILED" if failed else "ok", checks))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
