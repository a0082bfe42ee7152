#!/usr/bin/env python3
"""The program on decks LibreOffice Impress saves from its own templates (made here with
soffice --convert-to pptx): get_slide names the layout of a template's second slide, and on
decks of several masters whose layouts share names gives each slide its own layout's content
area; the library's four KPIs on Focus and Piano, whose first masters are title masters, on
Focus with only its title master and on Lights, whose lights run on faintly over its white panel,
come out in LibreOffice's render as cards at least 150 pt wide, each figure on one line, large and
standing out from what is behind it, each change line on one line; the hero KPIs of six to eight
items on the 4:3 templates keep every figure whole and 14 pt or more and every change line on one
line; on Metropolis, Candy and Freshes, whose slides stand on a full-slide picture, and Sunset, on
drawn shapes of a gradient, every text role and icon of the library's KPIs, timelines, processes
and progress bars reads on what is behind it, at the ratio its size asks; and the slide tools'
edits of Yellow Idea's title (cvWrap,
cvBullets, cvSnapColors) change only what they touch, every other element and attribute of the
shape as the deck had it, LibreOffice rendering each edited deck. Arguments: hostsim_app, a
scratch folder. Prints one line per check; exits 1 when one failed."""
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

TEMPLATES = "/usr/lib/libreoffice/share/template/common/presnt"
failed = False


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what)
    failed = failed or not ok


def office(scratch, to, files, out_dir):
    os.makedirs(out_dir, exist_ok=True)
    profile = "file://" + os.path.join(os.path.abspath(scratch), "office")
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=" + profile, "--headless",
                    "--norestore", "--convert-to", to, "--outdir", out_dir] + files,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


def run_app(hostsim_app, scratch, args):
    result = subprocess.run([hostsim_app] + args + ["--profile", os.path.join(scratch, "profile")],
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                            check=False)
    return result.stdout.decode("utf-8", "replace")


def shape_element(xml, name):
    """The p:sp element of that name, as written."""
    at = xml.find('name="%s"' % name)
    if at < 0:
        return None
    begin = xml.rfind("<p:sp>", 0, at)
    return xml[begin:xml.find("</p:sp>", at) + len("</p:sp>")]


def read_ppm(path):
    with open(path, "rb") as f:
        data = f.read()
    fields, at = [], 0
    while len(fields) < 4:
        while data[at:at + 1].isspace():
            at += 1
        start = at
        while not data[at:at + 1].isspace():
            at += 1
        fields.append(data[start:at])
    return int(fields[1]), int(fields[2]), data[at + 1:]


def luminance(r, g, b):
    def channel(c):
        c /= 255
        return c / 12.92 if c <= 0.04045 else ((c + 0.055) / 1.055) ** 2.4
    return 0.2126 * channel(r) + 0.7152 * channel(g) + 0.0722 * channel(b)


def slide_xml(package, number):
    """The slide of that number, as written."""
    pres = package.read("ppt/presentation.xml").decode()
    rels = package.read("ppt/_rels/presentation.xml.rels").decode()
    targets = {}
    for rel in re.findall(r"<Relationship [^>]*>", rels):
        targets[re.search(r'Id="([^"]+)"', rel).group(1)] = re.search(r'Target="([^"]+)"',
                                                                      rel).group(1)
    ids = re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', pres)
    return package.read("ppt/" + targets[ids[number - 1]]).decode()


def part_targets(package, part):
    """The targets of a part's relationships by id, as part names."""
    folder, _, leaf = part.rpartition("/")
    rels = package.read("%s/_rels/%s.rels" % (folder, leaf)).decode()
    targets = {}
    for rel in re.findall(r"<Relationship [^>]*>", rels):
        target = re.search(r'Target="([^"]+)"', rel).group(1)
        parts = folder.split("/")
        for step in target.split("/"):
            if step == "..":
                parts.pop()
            elif step != ".":
                parts.append(step)
        targets[re.search(r'Id="([^"]+)"', rel).group(1)] = "/".join(parts)
    return targets


def own_layout_area(package, number):
    """The box (points) the slide's own layout gives its content: its largest content or body
    placeholder, else its own master's body placeholder; and the layout's name."""
    pres = package.read("ppt/presentation.xml").decode()
    slide = part_targets(package, "ppt/presentation.xml")[
        re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', pres)[number - 1]]
    layout = [t for t in part_targets(package, slide).values() if "slideLayouts/" in t][0]
    master = [t for t in part_targets(package, layout).values() if "slideMasters/" in t][0]

    def boxes(part, kinds):
        xml = package.read(part).decode()
        found = []
        for shape in re.findall(r"<p:sp>.*?</p:sp>", xml, re.S):
            ph = re.search(r"<p:ph\b[^>]*>", shape)
            kind = re.search(r'type="(\w+)"', ph.group(0)) if ph else None
            place = re.search(r'<a:off x="(-?\d+)" y="(-?\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>',
                              shape)
            if ph and (kind.group(1) if kind else "obj") in kinds and place:
                found.append([int(v) / 12700 for v in place.groups()])
        return sorted(found, key=lambda b: -b[2] * b[3])

    name = re.search(r'<p:cSld name="([^"]*)"', package.read(layout).decode())
    own = boxes(layout, ("obj", "body")) or boxes(master, ("body",))
    return (own[0] if own else None), (name.group(1) if name else "")


def template_frames(package, slide):
    """The frames (left, top, right, bottom in points) of the template's own words on the
    slide: the slide number, date and footer placeholders of its layout (else its master), and
    every text its layout and master draw themselves (a slide number field in a text box)."""
    layout = [t for t in part_targets(package, slide).values() if "slideLayouts/" in t]
    if not layout:
        return []
    master = [t for t in part_targets(package, layout[0]).values() if "slideMasters/" in t]
    placeholders, drawn = {}, []
    for part in master[:1] + layout[:1]:
        for shape in re.findall(r"<p:sp>.*?</p:sp>", package.read(part).decode(), re.S):
            place = re.search(r'<a:off x="(-?\d+)" y="(-?\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>',
                              shape)
            if not place:
                continue
            x, y, cx, cy = (int(v) / 12700 for v in place.groups())
            frame = (x, y, x + cx, y + cy)
            kind = re.search(r'<p:ph\b[^>]*type="(sldNum|dt|ftr)"', shape)
            if kind:
                # The layout's own frame stands for its master's.
                placeholders[kind.group(1)] = frame
            elif "<p:ph" not in shape and re.search(r"<a:t>[^<]*\S[^<]*</a:t>", shape):
                drawn.append(frame)
    return list(placeholders.values()) + drawn


def first_master_only(deck, out):
    """The deck with only its first master and that master's layouts, the others taken out of
    the package (as LibreOffice can save a deck); a slide on a layout taken out stands on the
    first master's layout of the same name, else on its first."""
    with zipfile.ZipFile(deck) as package:
        parts = {n: package.read(n) for n in package.namelist()}
    pres = parts["ppt/presentation.xml"].decode()
    targets = part_targets(zipfile.ZipFile(deck), "ppt/presentation.xml")
    masters = re.findall(r'<p:sldMasterId [^>]*r:id="([^"]+)"[^>]*/>', pres)
    kept_master = targets[masters[0]]
    with zipfile.ZipFile(deck) as package:
        kept_layouts = [t for t in part_targets(package, kept_master).values()
                        if "slideLayouts/" in t]
        gone = set()
        for rid in masters[1:]:
            master = targets[rid]
            gone.add(master)
            gone.update(t for t in part_targets(package, master).values()
                        if "slideLayouts/" in t)
    names = {}
    for layout in kept_layouts:
        name = re.search(r'<p:cSld name="([^"]*)"', parts[layout].decode())
        names.setdefault(name.group(1) if name else "", layout)
    for rid in masters[1:]:
        pres = re.sub(r'<p:sldMasterId [^>]*r:id="%s"[^>]*/>' % rid, "", pres)
    parts["ppt/presentation.xml"] = pres.encode()
    rels = parts["ppt/_rels/presentation.xml.rels"].decode()
    for rid in masters[1:]:
        rels = re.sub(r'<Relationship [^>]*Id="%s"[^>]*/>' % rid, "", rels)
    parts["ppt/_rels/presentation.xml.rels"] = rels.encode()
    for name in [n for n in parts if n.startswith("ppt/slides/_rels/")]:
        text = parts[name].decode()
        for layout in gone:
            leaf = layout.rsplit("/", 1)[1]
            if "slideLayouts/" + leaf + '"' not in text:
                continue
            own = re.search(r'<p:cSld name="([^"]*)"', parts[layout].decode())
            instead = names.get(own.group(1) if own else "", kept_layouts[0])
            text = text.replace("slideLayouts/" + leaf + '"',
                                "slideLayouts/" + instead.rsplit("/", 1)[1] + '"')
        parts[name] = text.encode()
    types = parts["[Content_Types].xml"].decode()
    for part in gone:
        folder, _, leaf = part.rpartition("/")
        parts.pop(part, None)
        parts.pop("%s/_rels/%s.rels" % (folder, leaf), None)
        types = types.replace('<Override PartName="/%s" ' % part, '<Override PartName="/gone" ')
    types = re.sub(r'<Override PartName="/gone" [^>]*/>', "", types)
    parts["[Content_Types].xml"] = types.encode()
    with zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as package:
        for name, data in parts.items():
            package.writestr(name, data)


def check_kpis(scratch, name, deck, pdf):
    """The four KPI cards of the deck's second slide: their pitch and panel in the saved XML, the
    figures in LibreOffice's PDF of it and their contrast in its picture at 72 dpi."""
    with zipfile.ZipFile(deck) as package:
        slide = slide_xml(package, 2)
    boxes = {}
    for shape in re.findall(r"<p:sp>.*?</p:sp>", slide):
        named = re.search(r'<p:cNvPr id="\d+" name="(KPI \d): (bar|panel)"', shape)
        place = re.search(r'<a:off x="(-?\d+)" y="(-?\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>', shape)
        if named and place:
            boxes[named.groups()] = [int(v) / 12700 for v in place.groups()]
    bars = sorted(box[0] for (_, part), box in boxes.items() if part == "bar")
    pitches = [b - a for a, b in zip(bars, bars[1:])]
    panels = [box[2] for (_, part), box in boxes.items() if part == "panel"]
    check("%s: four KPI cards, each at least 150 pt wide (pitch %s, panel %s)"
          % (name, ", ".join("%.0f" % p for p in pitches), ", ".join("%.0f" % p for p in panels)),
          len(bars) == 4 and min(pitches + panels) >= 150)
    words = subprocess.run(["pdftotext", "-f", "2", "-l", "2", "-bbox", pdf, "-"],
                           stdout=subprocess.PIPE, check=False).stdout.decode()
    figures = word_boxes(words, "\u20acXX.Xm")
    check("%s: each of the four figures is one word on one line, 12 pt or more (%d found)"
          % (name, len(figures)), len(figures) == 4 and
          all(y2 - y1 >= 12 for _, y1, _, y2 in figures))
    check_kpi_lines(name, pdf, 4)
    stem = os.path.join(scratch, name + "-kpis")
    subprocess.run(["pdftoppm", "-r", "72", "-f", "2", "-l", "2", "-singlefile", pdf, stem],
                   check=False)
    if not os.path.exists(stem + ".ppm"):
        check("%s: LibreOffice's page pictured" % name, False)
        return
    picture = read_ppm(stem + ".ppm")
    for at, box in enumerate(figures):
        ratio = word_contrast(picture, box)
        check("%s: figure %d stands out from what is behind it (contrast %.1f)"
              % (name, at + 1, ratio), ratio >= 3)


def figure_sizes(slide):
    """The size (points) of each KPI's figure in the slide's XML, in the KPIs' order."""
    sizes = []
    for shape in re.findall(r"<p:sp>.*?</p:sp>", slide):
        if re.search(r'name="KPI \d+: figure"', shape):
            run = re.search(r'<a:rPr [^>]*sz="(\d+)" b="1"', shape)
            sizes.append(int(run.group(1)) / 100 if run else 0)
    return sizes


def whole_change_lines(layout):
    """How many change lines ("+XX% vs QX") LibreOffice sets on one line, from pdftotext
    -bbox-layout, and how many it sets in all."""
    whole = 0
    for line in re.findall(r"<line .*?</line>", layout, re.S):
        words = re.findall(r">([^<]*)</word>", line)
        whole += "+XX%" in words and "vs" in words and "QX" in words
    return whole, layout.count(">vs</word>")


def check_kpi_lines(name, pdf, count):
    """Each of the count figures whole and each change line on one line in LibreOffice's PDF."""
    layout = subprocess.run(["pdftotext", "-f", "2", "-l", "2", "-bbox-layout", pdf, "-"],
                            stdout=subprocess.PIPE, check=False).stdout.decode()
    figures = len(word_boxes(layout, "\u20acXX.Xm"))
    check("%s: each of the %d figures whole (%d)" % (name, count, figures), figures == count)
    whole, drawn = whole_change_lines(layout)
    check("%s: each of the %d change lines on one line (%d of %d)" % (name, count, whole, drawn),
          whole == drawn == count)
    texts = word_boxes(layout, "\u20acXX.Xm") + word_boxes(layout, "Label")
    over = [line for line in change_line_boxes(layout)
            if any(a[0] < line[2] and line[0] < a[2] and a[1] < line[3] and line[1] < a[3] for a in texts)]
    check("%s: no change line over a figure or label (%d over)" % (name, len(over)), not over)


def change_line_boxes(layout):
    """The boxes (x1, y1, x2, y2) of the change lines in pdftotext -bbox-layout."""
    return [[float(v) for v in m.groups()] for m in re.finditer(
        r'<line xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">(?:(?!</line>).)*>vs</word>',
        layout, re.S)]


def word_boxes(words, word):
    """The boxes (x1, y1, x2, y2) of each time pdftotext -bbox found the word."""
    return [[float(v) for v in m] for m in re.findall(
        r'<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">%s</word>'
        % re.escape(word), words)]


def word_contrast(picture, box):
    """The contrast of a word's box in a page picture (width, height, pixels): its lightest
    twentieth against its darkest."""
    width, height, pixels = picture
    x1, y1, x2, y2 = box
    lights = []
    for y in range(int(y1), min(int(y2) + 1, height)):
        for x in range(int(x1), min(int(x2) + 1, width)):
            o = (y * width + x) * 3
            lights.append(luminance(pixels[o], pixels[o + 1], pixels[o + 2]))
    lights.sort()
    dark, light = lights[len(lights) // 20], lights[len(lights) * 19 // 20]
    return (light + 0.05) / (dark + 0.05)


# The library's components on the templates of a full-slide picture or of drawn shapes, and
# each text role of theirs: (pick, role, the word it shows or the prefix of its shapes' names,
# the least ratio when the role holds one whatever its size). The emphasised KPI stands on a
# panel of its own.
PICTURE_ROLES = [
    ("kpis:4:0", "figure", "\u20acXX.Xm", None),
    ("kpis:4:0", "label", "Label", None),
    ("kpis:4:0", "change line", "vs", 4.5),
    ("kpis:4:0", "icon", "Icon: ", 3.0),
    ("kpis:4:1", "figure", "\u20acXX.Xm", None),
    ("kpis:4:1", "label", "Label", None),
    ("kpis:4:1", "change line", "vs", 4.5),
    ("kpis:4:1", "icon", "Icon: ", 3.0),
    ("kpis:4:2", "figure", "\u20acXX.Xm", None),
    ("kpis:4:2", "label", "Label", None),
    ("kpis:4:2", "change line", "vs", 4.5),
    ("kpis:4:2", "icon", "Icon: ", 3.0),
    ("timeline:4:0", "date", "XXXX", None),
    ("timeline:4:0", "title", "Title", None),
    ("timeline:4:0", "text", "short", None),
    ("timeline:6:1", "date", "XXXX", None),
    ("timeline:6:1", "title", "Title", None),
    ("timeline:6:1", "text", "short", None),
    ("timeline:4:2", "date", "XXXX", None),
    ("timeline:4:2", "title", "Title", None),
    ("process:4:0", "title", "Title", None),
    ("process:4:0", "text", "short", None),
    ("progress:4:0", "label", "Label", None),
    ("progress:4:0", "value", "XX%", None),
]
PICTURE_PICKS = list(dict.fromkeys(pick for pick, _, _, _ in PICTURE_ROLES))


def run_sizes(slide, word):
    """(size in points, bold) of each run of the slide that shows the word."""
    found = []
    for props, text in re.findall(r"<a:r><a:rPr([^>]*?)/?>(?:(?!</a:r>).)*?<a:t>([^<]*)</a:t></a:r>",
                                  slide, re.S):
        if word in text.split():
            size = re.search(r'\bsz="(\d+)"', props)
            found.append((int(size.group(1)) / 100 if size else 18.0,
                          re.search(r'\bb="(1|true)"', props) is not None))
    return found


def shape_boxes(slide, prefix):
    """The boxes (x1, y1, x2, y2, in points) of the slide's shapes whose names begin so."""
    boxes = []
    for shape in re.findall(r"<p:sp>.*?</p:sp>", slide, re.S):
        if not re.search(r'<p:cNvPr id="\d+" name="%s' % re.escape(prefix), shape):
            continue
        place = re.search(r'<a:off x="(-?\d+)" y="(-?\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>', shape)
        if place:
            x, y, w, h = [int(v) / 12700 for v in place.groups()]
            boxes.append([x, y, x + w, y + h])
    return boxes


def role_ratios(scratch, stem, deck, pdf):
    """Each role of PICTURE_ROLES its pick shows in the deck: (role, least ratio, [contrast of
    each time it is shown]) measured on LibreOffice's picture of the slide at 72 dpi, a word
    held to 3:1 when large (18 pt, or 14 pt bold) and 4.5:1 otherwise, an icon (a graphic) to
    3:1."""
    pick = stem.split("@")[0]
    with zipfile.ZipFile(deck) as package:
        slide = slide_xml(package, 2)
    words = subprocess.run(["pdftotext", "-f", "2", "-l", "2", "-bbox", pdf, "-"],
                           stdout=subprocess.PIPE, check=False).stdout.decode()
    picture_stem = os.path.join(scratch, stem.replace(":", "-") + "-page")
    subprocess.run(["pdftoppm", "-r", "72", "-f", "2", "-l", "2", "-singlefile", pdf, picture_stem],
                   check=False)
    if not os.path.exists(picture_stem + ".ppm"):
        return None
    picture = read_ppm(picture_stem + ".ppm")
    measured = []
    for at_pick, role, word, fixed in PICTURE_ROLES:
        if at_pick != pick:
            continue
        if word.startswith("Icon: "):
            boxes, least = sorted(shape_boxes(slide, word)), fixed
        else:
            boxes = sorted(word_boxes(words, word))
            sizes = run_sizes(slide, word)
            large = bool(sizes) and all(size >= 18 or (size >= 14 and bold) for size, bold in sizes)
            least = fixed or (3.0 if large else 4.5)
        measured.append((role, least, [word_contrast(picture, box) for box in boxes]))
    return measured


def check_roles_over_picture(hostsim_app, scratch, decks):
    """The library's components on each deck (its second slide standing on a full-slide picture
    or on the master's drawn shapes): every text role reads on what LibreOffice draws behind it,
    each word and icon at the ratio its size asks."""
    made = []
    for name, deck in decks.items():
        for pick in PICTURE_PICKS:
            out_deck = os.path.join(scratch, "roles", "%s@%s.pptx" % (pick.replace(":", "-"), name))
            os.makedirs(os.path.dirname(out_deck), exist_ok=True)
            out = run_app(hostsim_app, scratch, [deck, "--ribbon", "OnAction:cvLibrary",
                                                 "--library-pick", pick, "--save", out_deck])
            component = pick.split(":")[0]
            check("%s: the library put %s in and the deck was saved" % (name, pick),
                  ("library: inserted %s after slide 1" % component) in out and os.path.exists(out_deck))
            if os.path.exists(out_deck):
                made.append((name, pick, out_deck))
    pdfs = os.path.join(scratch, "roles-pdf")
    office(scratch, "pdf", [deck for _, _, deck in made], pdfs)
    for name, pick, deck in made:
        pdf = os.path.join(pdfs, os.path.basename(deck)[:-5] + ".pdf")
        measured = role_ratios(scratch, "%s@%s" % (pick, name), deck, pdf) if os.path.exists(pdf) \
            else None
        check("%s: LibreOffice renders and pictures %s" % (name, pick), measured is not None)
        for role, least, ratios in measured or []:
            check("%s: %s's %ss read on what is behind them (%s; at least %.1f)"
                  % (name, pick, role, ", ".join("%.2f" % r for r in ratios) or "none found", least),
                  bool(ratios) and min(ratios) >= least)


def main():
    hostsim_app, scratch = sys.argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    if not os.path.exists(os.path.join(TEMPLATES, "Focus.otp")):
        check("LibreOffice's templates are installed in " + TEMPLATES, False)
        return 1
    own_masters = ["Candy", "Midnightblue", "Vivid", "Lights", "Growing_Liberty"]
    # Templates whose slides stand on a full-slide picture, or on drawn shapes (Sunset).
    pictured = ["Metropolis", "Candy", "Freshes", "Sunset"]
    # The templates of a 4:3 page.
    four_three = ["Vintage", "Nature_Illustration"]
    # Progress: every layout leaves only a low, wide band clear of its grey band.
    low_band = ["Progress"]
    names = ["Focus", "Piano", "Yellow_Idea"] + own_masters + pictured + four_three + low_band
    templates = []
    for name in names:
        templates.append(os.path.join(scratch, name + ".otp"))
        shutil.copy(os.path.join(TEMPLATES, name + ".otp"), templates[-1])
    given = os.path.join(scratch, "given")
    office(scratch, "pptx:Impress MS PowerPoint 2007 XML", templates, given)
    decks = {name: os.path.join(given, name + ".pptx") for name in names}
    for name, deck in decks.items():
        check("LibreOffice saved %s as .pptx" % name, os.path.exists(deck))
    if failed:
        return 1

    # get_slide on the second slide of a template: its layout by name, with the layout's facts.
    out = run_app(hostsim_app, scratch, [decks["Focus"], "--agent-tool", "get_slide",
                                        '{"slide": 2}'])
    answer = re.search(r"Tool get_slide -> 0x00000000\n(\{.*\})\n", out)
    slide = json.loads(answer.group(1)) if answer else {}
    check("get_slide names the second slide's layout \"Title, Content\" (%r)"
          % slide.get("layout"), slide.get("layout") == "Title, Content")
    check("get_slide gives the layout's content area", "content_area" in slide)

    # On decks of several masters with layouts of one name (every master "Office Theme"),
    # get_slide gives each slide the content area of its own layout, of its own master.
    for name in own_masters:
        with zipfile.ZipFile(decks[name]) as package:
            count = len(re.findall(r"<p:sldId ", package.read("ppt/presentation.xml").decode()))
            expected = [own_layout_area(package, n) for n in range(1, count + 1)]
        args = [decks[name]]
        for n in range(1, count + 1):
            args += ["--agent-tool", "get_slide", '{"slide": %d}' % n]
        out = run_app(hostsim_app, scratch, args)
        answers = [json.loads(a) for a in re.findall(r"Tool get_slide -> 0x00000000\n(\{.*\})\n",
                                                     out)]
        check("%s: get_slide answers each of its %d slides (%d)" % (name, count, len(answers)),
              len(answers) == count)
        wrong = []
        for n, (answer, (box, layout)) in enumerate(zip(answers, expected), 1):
            area = answer.get("content_area") or {}
            got = [area.get(k) for k in ("left", "top", "width", "height")]
            if box is None or answer.get("layout") != layout or None in got or \
                    any(abs(a - b) > 0.5 for a, b in zip(got, box)):
                wrong.append("slide %d: %s %s, its own %s %s" % (
                    n, answer.get("layout"), got, layout,
                    box and ["%.1f" % v for v in box]))
        check("%s: each slide's content area is its own layout's (%s)"
              % (name, "; ".join(wrong) or "all"), not wrong)

    # The four KPIs from the library on the two templates whose first master is a title master,
    # and on Focus with only that master.
    decks["Focus_title_master"] = os.path.join(given, "Focus_title_master.pptx")
    first_master_only(decks["Focus"], decks["Focus_title_master"])
    kpi_decks = []
    for name in ("Focus", "Piano", "Focus_title_master", "Lights"):
        deck = os.path.join(scratch, "kpis-%s.pptx" % name)
        out = run_app(hostsim_app, scratch, [decks[name], "--ribbon", "OnAction:cvLibrary",
                                            "--library-pick", "kpis:4:0", "--save", deck])
        check("%s: the library put the KPIs in and the deck was saved" % name,
              "library: inserted kpis after slide 1" in out and os.path.exists(deck))
        if os.path.exists(deck):
            kpi_decks.append((name, deck))
    office(scratch, "pdf", [deck for _, deck in kpi_decks], os.path.join(scratch, "kpis-pdf"))
    for name, deck in kpi_decks:
        pdf = os.path.join(scratch, "kpis-pdf", os.path.basename(deck)[:-5] + ".pdf")
        check("%s: LibreOffice renders the deck" % name, os.path.exists(pdf))
        if os.path.exists(pdf):
            check_kpis(scratch, name, deck, pdf)

    # The hero KPIs of many items on the 4:3 templates (Vintage's title stands in the middle of
    # its slides, leaving a low band below it) and in Progress's band: every figure whole, 14 pt
    # or more (as the other kinds' figures at their smallest), and every change line on one line,
    # clear of the figures and labels.
    hero_decks = []
    for name in four_three + low_band:
        for count in (6, 7) if name in low_band else (6, 7, 8):
            deck = os.path.join(scratch, "hero-%s-%d.pptx" % (name, count))
            out = run_app(hostsim_app, scratch, [decks[name], "--ribbon", "OnAction:cvLibrary",
                                                "--library-pick", "kpis:%d:4" % count, "--save",
                                                deck])
            label = "%s, hero of %d" % (name, count)
            check("%s: the library put the KPIs in and the deck was saved" % label,
                  "library: inserted kpis after slide 1" in out and os.path.exists(deck))
            if os.path.exists(deck):
                hero_decks.append((label, deck, count))
    office(scratch, "pdf", [deck for _, deck, _ in hero_decks], os.path.join(scratch, "hero-pdf"))
    for label, deck, count in hero_decks:
        with zipfile.ZipFile(deck) as package:
            sizes = figure_sizes(slide_xml(package, 2))
        check("%s: %d figures, the smallest 14 pt or more (%s)"
              % (label, count, ", ".join("%g" % size for size in sizes)),
              len(sizes) == count and min(sizes) >= 14)
        pdf = os.path.join(scratch, "hero-pdf", os.path.basename(deck)[:-5] + ".pdf")
        check("%s: LibreOffice renders the deck" % label, os.path.exists(pdf))
        if os.path.exists(pdf):
            check_kpi_lines(label, pdf, count)

    # The library's components on the templates of a full-slide picture or drawn shapes: text
    # coloured for what it lands on.
    check_roles_over_picture(hostsim_app, scratch, {name: decks[name] for name in pictured})

    # Each tool's edit of the title, and how the title differs from the deck's: only that.
    with zipfile.ZipFile(decks["Yellow_Idea"]) as package:
        given_title = shape_element(package.read("ppt/slides/slide1.xml").decode(), "PlaceHolder 1")
    check("Yellow Idea's first slide has its title", given_title is not None)
    if given_title is None:
        return 1
    edits = [
        ("cvWrap", [(' anchor="ctr" wrap="none">', ' anchor="ctr">')]),
        ("cvBullets", [('<a:buFont typeface="Arial"/><a:buChar char="\u2022"/>', "<a:buNone/>")]),
        ("cvSnapColors", [('<a:schemeClr val="dk1"/>', '<a:srgbClr val="000000"/>')]),
    ]
    saved = []
    for tool, changes in edits:
        deck = os.path.join(scratch, "edited-%s.pptx" % tool)
        out = run_app(hostsim_app, scratch, [decks["Yellow_Idea"], "--select", "PlaceHolder 1",
                                            "--tool", tool, "--save", deck])
        check("%s ran and the deck was saved" % tool,
              "Run %s -> 0x00000000" % tool in out and os.path.exists(deck))
        if not os.path.exists(deck):
            continue
        saved.append(deck)
        with zipfile.ZipFile(deck) as package:
            title = shape_element(package.read("ppt/slides/slide1.xml").decode(), "PlaceHolder 1")
        title = title or ""
        made = all(now in title for now, _ in changes)
        check("%s made its change in the title" % tool, made)
        undone = title
        for now, was in changes:
            undone = undone.replace(now, was)
        check("%s kept every other element and attribute of the title as the deck had it "
              "(letter spacing, locks, line width)" % tool, made and undone == given_title)

    # LibreOffice opens every edited deck and shows the title.
    office(scratch, "pdf", saved, os.path.join(scratch, "pdf"))
    for deck in saved:
        pdf = os.path.join(scratch, "pdf", os.path.basename(deck)[:-5] + ".pdf")
        text = subprocess.run(["pdftotext", "-l", "1", pdf, "-"], stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, check=False).stdout.decode()
        check("LibreOffice renders %s with its title" % os.path.basename(deck),
              "YELLOW IDEA" in text)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
