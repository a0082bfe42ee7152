#!/usr/bin/python3
"""The contrast of the library's texts on LibreOffice Impress's templates, as LibreOffice renders
them: each deck's picks put in by the program (one slide a pick, in a few chains side by side),
the decks rendered once, and every word of a pick measured in the render against what is drawn
under it (its lightest twentieth against its darkest, 144 dpi). Each word is given the role of
the shape that holds it (its name without its number: "KPI: change", "Milestone: date"). Prints,
per deck, the picks with a word of theirs (not the template's: a slide number, a footer) under
its ratio (4.5:1, 3:1 for a word 16.5 pt high or more, as 14 pt text sets it), then the worst
ratio of each role and how many of its words fall short.

    library_contrast.py HOSTSIM_APP SCRATCH [DECK,...]

Decks: Focus_title_master and Yellow_Idea_title_master (the whole catalogue, every look at its
default and largest count), and NAME_four for each template (the KPIs, timelines, process and
progress looks). Without DECKs: the two title-master decks, Midnightblue_four, Grey_Elegant_four.
"all" takes every template's _four as well."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, os.path.join(ROOT, "hostsim", "app", "tests"))
from template_decks import TEMPLATES, first_master_only, part_targets, read_ppm  # noqa: E402
from template_decks import template_frames, word_contrast  # noqa: E402
from library_scan import FOUR_LOOKS, LIBRARY, chain, page_words, picks, render  # noqa: E402

EMU = 12700.0
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"
CHAINS_A_DECK = 3


def shape_words(slide_xml):
    """(role, frame (left, top, right, bottom) in points, words) of every shape with text, groups
    walked, in drawing order."""
    from lxml import etree
    root = etree.fromstring(slide_xml)
    found = []

    def walk(node, transform):
        dx, dy, sx, sy = transform
        for child in node:
            xfrm = child.find(P + "grpSpPr/" + A + "xfrm") if child.tag == P + "grpSp" else \
                child.find(P + "spPr/" + A + "xfrm")
            if child.tag == P + "grpSp":
                if xfrm is None or xfrm.find(A + "chExt") is None:
                    walk(child, transform)
                    continue
                off, ext = xfrm.find(A + "off"), xfrm.find(A + "ext")
                ch_off, ch_ext = xfrm.find(A + "chOff"), xfrm.find(A + "chExt")
                kx = int(ext.get("cx")) / max(1, int(ch_ext.get("cx")))
                ky = int(ext.get("cy")) / max(1, int(ch_ext.get("cy")))
                gx = int(off.get("x")) / EMU - int(ch_off.get("x")) / EMU * kx
                gy = int(off.get("y")) / EMU - int(ch_off.get("y")) / EMU * ky
                walk(child, (dx + sx * gx, dy + sy * gy, sx * kx, sy * ky))
            elif child.tag == P + "sp" and xfrm is not None and xfrm.find(A + "off") is not None:
                # Each word with its paragraph's number: a shape's paragraphs are often roles of
                # their own (a milestone's date, title and text).
                text = [(word, at) for at, para in enumerate(child.iter(A + "p"))
                        for word in " ".join(t.text or "" for t in para.iter(A + "t")).split()]
                if not text:
                    continue
                off, ext = xfrm.find(A + "off"), xfrm.find(A + "ext")
                left = dx + sx * int(off.get("x")) / EMU
                top = dy + sy * int(off.get("y")) / EMU
                right = left + sx * int(ext.get("cx")) / EMU
                bottom = top + sy * int(ext.get("cy")) / EMU
                name = child.find(P + "nvSpPr/" + P + "cNvPr").get("name", "")
                found.append((role_of(name), (left, top, right, bottom), text))
    tree = root.find(P + "cSld/" + P + "spTree")
    walk(tree, (0.0, 0.0, 1.0, 1.0))
    return found


def role_of(name):
    """A shape's name as a role: its numbers taken out ("KPI 2: change" is "KPI: change")."""
    return re.sub(r"\s+", " ", re.sub(r"\b\d+\b", "", name)).replace(" :", ":").strip() or "?"


def word_role(shapes, word, frames=()):
    """The role of the topmost shape holding the word where it is drawn; None for the
    template's words (one no shape of the pick holds, or one drawn outside every shape holding
    it in a frame of the template's own words: its slide number, a text its master draws)."""
    x1, y1, x2, y2, text = word[:5]
    cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
    role = None
    for name, (left, top, right, bottom), words in shapes:
        paragraphs = [at for word, at in words if word == text]
        if left - 2 <= cx <= right + 2 and top - 2 <= cy <= bottom + 2 and paragraphs:
            role = name + (" \u00b6%d" % (paragraphs[0] + 1) if any(at for _, at in words) else "")
    # A word some shape of the pick holds but drawn outside every such shape's box: a text
    # set past its box, or the layout's own (a slide number "2" beside a pick's "Title 2").
    if role is None and any(text == word for _, _, words in shapes for word, _ in words):
        if any(left - 2 <= cx <= right + 2 and top - 2 <= cy <= bottom + 2
               for left, top, right, bottom in frames):
            return None
        return "(outside its box)"
    # A word none of the pick's shapes holds is the layout's own (a slide number).
    return role


def measure(final, made, pdf, stem):
    """(pick, role, word, ratio, need) of every word of every pick."""
    layout_xml = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"],
                                stdout=subprocess.PIPE, check=False).stdout.decode()
    pages = page_words(layout_xml)
    subprocess.run(["pdftoppm", "-r", "144", pdf, stem], check=False)
    folder, leaf = os.path.split(stem)
    pictures = sorted(f for f in os.listdir(folder) if f.startswith(leaf + "-"))
    out = []
    with zipfile.ZipFile(final) as package:
        pres = package.read("ppt/presentation.xml").decode()
        targets = part_targets(package, "ppt/presentation.xml")
        slides = [targets[rid] for rid in re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', pres)]
        placed = list(zip(reversed(made), range(1, 1 + len(made))))
        for pick, at in placed:
            if at >= len(pages) or at >= len(pictures):
                continue
            shapes = shape_words(package.read(slides[at]))
            frames = template_frames(package, slides[at])
            width, height, words = pages[at]
            picture = read_ppm(os.path.join(folder, pictures[at]))
            scale = picture[0] / width if width else 1.0
            for word in words:
                x1, y1, x2, y2, text = word[:5]
                if not text.strip() or text == "\u2022":
                    continue
                box = [max(0.0, v * scale) for v in (x1, y1, x2, y2)]
                if box[2] - box[0] < 1 or box[3] - box[1] < 1:
                    continue
                need = 3.0 if y2 - y1 >= 16.5 else 4.5
                role = word_role(shapes, word, frames)
                if role is not None:
                    out.append((pick, role, text, word_contrast(picture, box), need))
    return out


def main():
    hostsim_app, scratch = sys.argv[1:3]
    wanted = sys.argv[3].split(",") if len(sys.argv) > 3 else \
        ["Focus_title_master", "Yellow_Idea_title_master", "Midnightblue_four",
         "Grey_Elegant_four"]
    templates = sorted(n[:-4] for n in os.listdir(TEMPLATES) if n.endswith(".otp"))
    if "all" in wanted:
        wanted = ["Focus_title_master", "Yellow_Idea_title_master"] + \
            [name + "_four" for name in templates]
    started = time.monotonic()
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("chains", "decks", "given", "pdf"):
        os.makedirs(os.path.join(scratch, folder), mode=0o700)
    needed = sorted({w.replace("_title_master", "").replace("_four", "") for w in wanted})
    copies = []
    for name in needed:
        copies.append(os.path.join(scratch, name + ".otp"))
        shutil.copy(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
    given = os.path.join(scratch, "given")
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pptx:Impress MS PowerPoint 2007 XML", "--outdir", given] +
                   copies, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with open(LIBRARY) as f:
        components = json.load(f)
    catalogue, four = picks(components), picks(components, FOUR_LOOKS, largest=True)
    runs = []
    for name in wanted:
        base = name.replace("_title_master", "").replace("_four", "")
        deck = os.path.join(given, base + ".pptx")
        if name.endswith("_title_master"):
            first_master_only(deck, os.path.join(given, name + ".pptx"))
            deck = os.path.join(given, name + ".pptx")
        chosen = catalogue if name.endswith("_title_master") else four
        parts = CHAINS_A_DECK if len(chosen) > 30 else 1
        for k in range(parts):
            runs.append(("%s.%d" % (name, k), name, deck, chosen[k::parts]))
    def chained(run):
        key, name, deck, wanted = run
        final, made, refused = chain(hostsim_app, scratch, key, deck, wanted)
        for pick, _ in refused:
            print("refused: %s %s" % (key, pick), flush=True)
        return name, final, made
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        chains = list(pool.map(chained, runs))
    picked = time.monotonic()
    render(scratch, [final for _, final, _ in chains if final], os.path.join(scratch, "pdf"))
    rendered = time.monotonic()
    results = {}
    for name, final, made in chains:
        if not final:
            continue
        leaf = os.path.basename(final)[:-5]
        pdf = os.path.join(scratch, "pdf", leaf + ".pdf")
        if not os.path.exists(pdf):
            print("not rendered: %s" % leaf)
            continue
        results.setdefault(name, []).extend(
            measure(final, made, pdf, os.path.join(scratch, "pdf", leaf + "-page")))
    print("deck | picks under their ratio | worst (role, word, ratio)")
    for name in wanted:
        words = results.get(name, [])
        picks_seen = sorted({w[0] for w in words})
        faint = sorted({w[0] for w in words if w[3] < w[4]})
        worst = min(words, key=lambda w: w[3] / w[4]) if words else None
        print("%s | %d of %d | %s" % (name, len(faint), len(picks_seen), "%s %s %.2f (%.1f)" % (
            worst[1], worst[2], worst[3], worst[4]) if worst else "-"))
        roles = {}
        for pick, role, text, ratio, need in words:
            key = pick.split(":")[0] + " / " + role
            entry = roles.setdefault(key, [99.0, 0, 0, ""])
            if ratio / need < entry[0]:
                entry[0], entry[3] = ratio / need, "%s %.2f/%.1f" % (pick, ratio, need)
            entry[1] += 1
            entry[2] += ratio < need
        for key, (share, count, short, where) in sorted(roles.items()):
            if short or share < 1.15:
                print("    %-44s %3d of %3d short, worst %s" % (key, short, count, where))
        print("    faint picks: %s" % ", ".join(faint))
    print("time: %.0f s (picks %.0f s, render %.0f s), load %s" % (
        time.monotonic() - started, picked - started, rendered - picked,
        open("/proc/loadavg").read().strip()), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
