"""A blank 4:3 presentation with the usual eleven layouts, as package entries."""

import io
import zipfile

_NS = ('xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" '
       'xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships" '
       'xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"')
_HEAD = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'
_OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
_PML = "application/vnd.openxmlformats-officedocument.presentationml."

_W, _H = 9144000, 6858000

# (name, layout type, placeholders as (type, idx, x, y, cx, cy))
_TITLE = ("title", 0, 457200, 274638, 8229600, 1143000)
_BODY = ("body", 1, 457200, 1600200, 8229600, 4525963)
_LAYOUTS = [
    ("Title Slide", "title", [("ctrTitle", 0, 685800, 2130425, 7772400, 1470025),
                              ("subTitle", 1, 1371600, 3886200, 6400800, 1752600)]),
    ("Title and Content", "obj", [_TITLE, ("obj", 1) + _BODY[2:]]),
    ("Section Header", "secHead", [("title", 0, 722313, 4406900, 7772400, 1362075),
                                   ("body", 1, 722313, 2906713, 7772400, 1500187)]),
    ("Two Content", "twoObj", [_TITLE, ("obj", 1, 457200, 1600200, 4038600, 4525963),
                               ("obj", 2, 4648200, 1600200, 4038600, 4525963)]),
    ("Comparison", "twoTxTwoObj", [_TITLE, ("body", 1, 457200, 1535113, 4040188, 639762),
                                   ("obj", 2, 457200, 2174875, 4040188, 3951288),
                                   ("body", 3, 4645025, 1535113, 4041775, 639762),
                                   ("obj", 4, 4645025, 2174875, 4041775, 3951288)]),
    ("Title Only", "titleOnly", [_TITLE]),
    ("Blank", "blank", []),
    ("Content with Caption", "objTx", [("title", 0, 457200, 273050, 3008313, 1162050),
                                       ("obj", 1, 3575050, 273050, 5111750, 5853113),
                                       ("body", 2, 457200, 1435100, 3008313, 4691063)]),
    ("Picture with Caption", "picTx", [("title", 0, 1792288, 4800600, 5486400, 566738),
                                       ("pic", 1, 1792288, 612775, 5486400, 4114800),
                                       ("body", 2, 1792288, 5367338, 5486400, 804862)]),
    ("Title and Vertical Text", "vertTx", [_TITLE, ("body", 1) + _BODY[2:]]),
    ("Vertical Title and Text", "vertTitleAndTx", [("title", 0, 6629400, 274638, 2057400, 5851525),
                                                   ("body", 1, 457200, 274638, 6019800, 5851525)]),
]

_NAMES = {"title": "Title", "ctrTitle": "Title", "subTitle": "Subtitle", "body": "Text Placeholder",
          "obj": "Content Placeholder", "pic": "Picture Placeholder", "dt": "Date Placeholder",
          "ftr": "Footer Placeholder", "sldNum": "Slide Number Placeholder"}


def _sp(shape_id, kind, idx, x, y, cx, cy, text):
    ph_attrs = ('type="%s"' % kind if kind != "obj" else "") + (' idx="%d"' % idx if idx else "")
    if kind in ("dt", "ftr", "sldNum"):
        ph_attrs += ' sz="quarter"'
    body = ('<p:txBody><a:bodyPr/><a:lstStyle/><a:p><a:r><a:rPr lang="en-US"/><a:t>%s</a:t></a:r>'
            '</a:p></p:txBody>' % text) if text else ""
    return ('<p:sp><p:nvSpPr><p:cNvPr id="%d" name="%s %d"/><p:cNvSpPr><a:spLocks noGrp="1"/>'
            '</p:cNvSpPr><p:nvPr><p:ph %s/></p:nvPr></p:nvSpPr><p:spPr><a:xfrm><a:off x="%d" y="%d"/>'
            '<a:ext cx="%d" cy="%d"/></a:xfrm><a:prstGeom prst="rect"><a:avLst/></a:prstGeom>'
            '</p:spPr>%s</p:sp>' % (shape_id, _NAMES.get(kind, "Placeholder"), shape_id - 1,
                                    ph_attrs.strip(), x, y, cx, cy, body))


def _tree(shapes):
    return ('<p:spTree><p:nvGrpSpPr><p:cNvPr id="1" name=""/><p:cNvGrpSpPr/><p:nvPr/></p:nvGrpSpPr>'
            '<p:grpSpPr><a:xfrm><a:off x="0" y="0"/><a:ext cx="0" cy="0"/><a:chOff x="0" y="0"/>'
            '<a:chExt cx="0" cy="0"/></a:xfrm></p:grpSpPr>%s</p:spTree>' % "".join(shapes))


def _rels(items):
    return (_HEAD + '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">'
            + "".join('<Relationship Id="rId%d" Type="%s" Target="%s"/>' % (i + 1, t, target)
                      for i, (t, target) in enumerate(items)) + "</Relationships>")


def _level_styles(size, bullets):
    levels = []
    for n in range(1, 10):
        indent = ('marL="%d" indent="-%d"' % (342900 + (n - 1) * 400050, 342900)) if bullets else \
            'marL="%d" indent="0"' % ((n - 1) * 457200)
        bullet = '<a:buFont typeface="Arial"/><a:buChar char="&#8226;"/>' if bullets else ""
        sz = max(size - (n - 1) * 400, 1800) if bullets else 1800
        levels.append('<a:lvl%dpPr %s algn="l" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1">'
                      '<a:spcBef><a:spcPct val="20000"/></a:spcBef>%s<a:defRPr sz="%d" kern="1200">'
                      '<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mn-lt"/>'
                      '<a:ea typeface="+mn-ea"/><a:cs typeface="+mn-cs"/></a:defRPr></a:lvl%dpPr>'
                      % (n, indent, bullet, sz, n))
    return "".join(levels)


def _master():
    shapes = [_sp(2, "title", 0, *_TITLE[2:], text="Click to edit Master title style"),
              _sp(3, "body", 1, *_BODY[2:], text="Click to edit Master text styles"),
              _sp(4, "dt", 2, 457200, 6356350, 2133600, 365125, ""),
              _sp(5, "ftr", 3, 3124200, 6356350, 2895600, 365125, ""),
              _sp(6, "sldNum", 4, 6553200, 6356350, 2133600, 365125, "")]
    ids = "".join('<p:sldLayoutId id="%d" r:id="rId%d"/>' % (2147483649 + i, i + 1)
                  for i in range(len(_LAYOUTS)))
    return (_HEAD + '<p:sldMaster %s><p:cSld><p:bg><p:bgRef idx="1001"><a:schemeClr val="bg1"/></p:bgRef>'
            '</p:bg>%s</p:cSld><p:clrMap bg1="lt1" tx1="dk1" bg2="lt2" tx2="dk2" accent1="accent1" '
            'accent2="accent2" accent3="accent3" accent4="accent4" accent5="accent5" accent6="accent6" '
            'hlink="hlink" folHlink="folHlink"/><p:sldLayoutIdLst>%s</p:sldLayoutIdLst><p:txStyles>'
            '<p:titleStyle><a:lvl1pPr algn="ctr" rtl="0" eaLnBrk="1" latinLnBrk="0" hangingPunct="1">'
            '<a:spcBef><a:spcPct val="0"/></a:spcBef><a:buNone/><a:defRPr sz="4400" kern="1200">'
            '<a:solidFill><a:schemeClr val="tx1"/></a:solidFill><a:latin typeface="+mj-lt"/>'
            '<a:ea typeface="+mj-ea"/><a:cs typeface="+mj-cs"/></a:defRPr></a:lvl1pPr></p:titleStyle>'
            '<p:bodyStyle>%s</p:bodyStyle><p:otherStyle>%s</p:otherStyle></p:txStyles></p:sldMaster>'
            % (_NS, _tree(shapes), ids, _level_styles(3200, True), _level_styles(1800, False)))


def _layout(name, kind, placeholders):
    shapes = [_sp(i + 2, ph[0], ph[1], *ph[2:], text="") for i, ph in enumerate(placeholders)]
    n = len(shapes)
    for j, (footer, idx) in enumerate((("dt", 10), ("ftr", 11), ("sldNum", 12))):
        shapes.append(_sp(n + j + 2, footer, idx, *[(457200, 6356350, 2133600, 365125),
                                                    (3124200, 6356350, 2895600, 365125),
                                                    (6553200, 6356350, 2133600, 365125)][j], text=""))
    return (_HEAD + '<p:sldLayout %s type="%s" preserve="1"><p:cSld name="%s">%s</p:cSld><p:clrMapOvr>'
            '<a:masterClrMapping/></p:clrMapOvr></p:sldLayout>' % (_NS, kind, name, _tree(shapes)))


_THEME = (
    _HEAD + '<a:theme xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main" name="Office Theme">'
    '<a:themeElements><a:clrScheme name="Office"><a:dk1><a:sysClr val="windowText" lastClr="000000"/></a:dk1>'
    '<a:lt1><a:sysClr val="window" lastClr="FFFFFF"/></a:lt1><a:dk2><a:srgbClr val="1F497D"/></a:dk2>'
    '<a:lt2><a:srgbClr val="EEECE1"/></a:lt2><a:accent1><a:srgbClr val="4F81BD"/></a:accent1>'
    '<a:accent2><a:srgbClr val="C0504D"/></a:accent2><a:accent3><a:srgbClr val="9BBB59"/></a:accent3>'
    '<a:accent4><a:srgbClr val="8064A2"/></a:accent4><a:accent5><a:srgbClr val="4BACC6"/></a:accent5>'
    '<a:accent6><a:srgbClr val="F79646"/></a:accent6><a:hlink><a:srgbClr val="0000FF"/></a:hlink>'
    '<a:folHlink><a:srgbClr val="800080"/></a:folHlink></a:clrScheme><a:fontScheme name="Office">'
    '<a:majorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:majorFont>'
    '<a:minorFont><a:latin typeface="Calibri"/><a:ea typeface=""/><a:cs typeface=""/></a:minorFont>'
    '</a:fontScheme><a:fmtScheme name="Office"><a:fillStyleLst><a:solidFill><a:schemeClr val="phClr"/>'
    '</a:solidFill><a:solidFill><a:schemeClr val="phClr"><a:tint val="50000"/></a:schemeClr></a:solidFill>'
    '<a:solidFill><a:schemeClr val="phClr"><a:shade val="80000"/></a:schemeClr></a:solidFill></a:fillStyleLst>'
    '<a:lnStyleLst><a:ln w="9525"><a:solidFill><a:schemeClr val="phClr"><a:shade val="95000"/></a:schemeClr>'
    '</a:solidFill></a:ln><a:ln w="25400"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln>'
    '<a:ln w="38100"><a:solidFill><a:schemeClr val="phClr"/></a:solidFill></a:ln></a:lnStyleLst>'
    '<a:effectStyleLst><a:effectStyle><a:effectLst/></a:effectStyle><a:effectStyle><a:effectLst/>'
    '</a:effectStyle><a:effectStyle><a:effectLst/></a:effectStyle></a:effectStyleLst><a:bgFillStyleLst>'
    '<a:solidFill><a:schemeClr val="phClr"/></a:solidFill><a:solidFill><a:schemeClr val="phClr">'
    '<a:tint val="95000"/></a:schemeClr></a:solidFill><a:solidFill><a:schemeClr val="phClr">'
    '<a:shade val="90000"/></a:schemeClr></a:solidFill></a:bgFillStyleLst></a:fmtScheme></a:themeElements>'
    '<a:objectDefaults/><a:extraClrSchemeLst/></a:theme>')


def entries():
    """The blank presentation's zip entries, name to bytes."""
    files = {}
    layouts = ["<Override PartName=\"/ppt/slideLayouts/slideLayout%d.xml\" ContentType=\"%s\"/>"
               % (i + 1, _PML + "slideLayout+xml") for i in range(len(_LAYOUTS))]
    files["[Content_Types].xml"] = (
        _HEAD + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
        '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
        '<Default Extension="xml" ContentType="application/xml"/>'
        '<Override PartName="/ppt/presentation.xml" ContentType="%spresentation.main+xml"/>'
        '<Override PartName="/ppt/slideMasters/slideMaster1.xml" ContentType="%sslideMaster+xml"/>'
        '<Override PartName="/ppt/theme/theme1.xml" ContentType="application/vnd.openxmlformats-officedocument.theme+xml"/>'
        '%s</Types>' % (_PML, _PML, "".join(layouts)))
    files["_rels/.rels"] = _rels([(_OD + "officeDocument", "ppt/presentation.xml")])
    files["ppt/presentation.xml"] = (
        _HEAD + '<p:presentation %s saveSubsetFonts="1"><p:sldMasterIdLst><p:sldMasterId id="2147483648" '
        'r:id="rId1"/></p:sldMasterIdLst><p:sldSz cx="%d" cy="%d" type="screen4x3"/>'
        '<p:notesSz cx="6858000" cy="9144000"/></p:presentation>' % (_NS, _W, _H))
    files["ppt/_rels/presentation.xml.rels"] = _rels([(_OD + "slideMaster", "slideMasters/slideMaster1.xml"),
                                                      (_OD + "theme", "theme/theme1.xml")])
    files["ppt/slideMasters/slideMaster1.xml"] = _master()
    files["ppt/slideMasters/_rels/slideMaster1.xml.rels"] = _rels(
        [(_OD + "slideLayout", "../slideLayouts/slideLayout%d.xml" % (i + 1)) for i in range(len(_LAYOUTS))]
        + [(_OD + "theme", "../theme/theme1.xml")])
    for i, layout in enumerate(_LAYOUTS):
        files["ppt/slideLayouts/slideLayout%d.xml" % (i + 1)] = _layout(*layout)
        files["ppt/slideLayouts/_rels/slideLayout%d.xml.rels" % (i + 1)] = _rels(
            [(_OD + "slideMaster", "../slideMasters/slideMaster1.xml")])
    files["ppt/theme/theme1.xml"] = _THEME
    return {name: text.encode("utf-8") for name, text in files.items()}


def blank_package_file():
    """The blank presentation as an in-memory zip file."""
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name, blob in entries().items():
            archive.writestr(name, blob)
    buffer.seek(0)
    return buffer
