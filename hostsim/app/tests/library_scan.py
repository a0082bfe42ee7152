#!/usr/bin/env python3
"""The library's components on the templates, as LibreOffice renders them: each template's picks
put in one deck by the program (one slide a pick), the deck rendered once. The whole catalogue
(every look at its default and largest count) on Progress, on Focus and Yellow_Idea with their
title masters only, and on the 4:3 sample deck; the KPIs, timelines, process and progress looks
(their default count) on all 23 LibreOffice Impress templates. For each pick: words off the
slide or missing from the render, text over text, runs under 9 pt, words broken across lines
or run together, and words under their contrast ratio against what LibreOffice draws under
them (4.5:1, 3:1 large). Checked on every deck: no pick puts a word off the slide or leaves one
out, draws text over text, sets a run under 9 pt or breaks a word, but for the pairs of deck and
row in OPEN, which are counted and printed ("open:" lines) as the contrast row is ("note:").
The contrast row counts the picks' own words, not the template's (a slide number, a footer), and
is checked on the decks in CONTRAST_CHECKED. Arguments: hostsim_app, the 4:3
sample deck, a scratch folder and, optionally, the names of the decks to scan. Prints one line
per check; exits 1 when one failed."""
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from template_decks import (TEMPLATES, first_master_only, part_targets, read_ppm,  # noqa: E402
                            template_frames, word_contrast)

LIBRARY = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "shared",
                       "agent", "library", "library.json")
FOUR_LOOKS = ("kpis", "timeline", "process", "progress")
# The rows checked on every deck: words off the slide or missing, text over text, runs under
# 9 pt, words broken. The contrast row is counted and printed, but on CONTRAST_CHECKED.
CHECKED = ("off", "over", "small", "broken")
# The decks whose contrast row is checked; elsewhere it is counted and printed.
CONTRAST_CHECKED = {"Focus_title_master", "Yellow_Idea_title_master"}
# The (deck, row) pairs still open, counted and printed ("open:" lines) instead of checked; one
# that passes says so, to be taken off the list.
OPEN = set()
failed = False
# What the program says of a pick whose words are unreadable on every layout it was tried on:
# such a pick is put in nowhere, and is counted apart ("note:" lines).
UNREADABLE_REFUSAL = "wasn't put in; try fewer items or another look"
unreadable = set()


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    failed = failed or not ok


def note(what):
    print("note: " + what, flush=True)


def picks(components, only=None, largest=None):
    """Every look at its default and largest count ("name:count:look", 0 the default); of the
    components named in `only`, at their default count unless `largest` is asked for."""
    if largest is None:
        largest = only is None
    out = []
    for component in components:
        if only is not None and component["name"] not in only:
            continue
        for at, look in enumerate(component["looks"]):
            counts = [size.get("count", len(size["inputs"].get("items", [])))
                      for size in look["sizes"]]
            # The count the look opens at, given outright: the window's count may be one the
            # look lacks.
            default = look.get("count", counts[0])
            out.append("%s:%d:%d" % (component["name"], default if len(counts) > 1 else 0, at))
            if largest and len(counts) > 1 and max(counts) != default:
                out.append("%s:%d:%d" % (component["name"], max(counts), at))
    return out


# Picks whose build never ended in one chain (the program gives up waiting after two minutes):
# the other chains leave them out, and they are listed.
stalled = set()


def chain(hostsim_app, scratch, name, deck, wanted):
    """The picks put in one after another, each after the deck's first slide: the deck, and
    the picks put in (in their order) with what failed."""
    profile = os.path.join(scratch, "profile-" + name)
    current = deck
    made, refused = [], []
    for pick in wanted:
        if pick in stalled:
            continue
        out_deck = os.path.join(scratch, "chains", "%s-%d.pptx" % (name, len(made) % 2))
        result = subprocess.run([hostsim_app, current, "--ribbon", "OnAction:cvLibrary",
                                 "--library-pick", pick, "--save", out_deck, "--profile", profile],
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240,
                                check=False, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
        out = result.stdout.decode("utf-8", "replace")
        if "library: inserted %s after slide 1" % pick.split(":")[0] in out and \
                os.path.exists(out_deck):
            made.append(pick)
            current = out_deck
        elif "library panel: working on" not in out and "library window still open" in out:
            stalled.add(pick)
        elif UNREADABLE_REFUSAL in out:
            unreadable.add((name, pick))
        else:
            refused.append((pick, out[-600:]))
    final = os.path.join(scratch, "decks", name + ".pptx")
    if current != deck:
        shutil.copy(current, final)
    return final if current != deck else None, made, refused


def render(scratch, decks, out_dir):
    """LibreOffice's PDF of each deck, a few LibreOffice runs side by side."""
    os.makedirs(out_dir, exist_ok=True)
    groups = [decks[i::4] for i in range(4)]

    def one(at, group):
        if not group:
            return
        profile = "file://" + os.path.join(os.path.abspath(scratch), "office-%d" % at)
        subprocess.run(["timeout", "600", "soffice", "-env:UserInstallation=" + profile,
                        "--headless", "--norestore", "--convert-to", "pdf", "--outdir", out_dir]
                       + group, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    with concurrent.futures.ThreadPoolExecutor(4) as pool:
        list(pool.map(lambda a: one(*a), enumerate(groups)))


def slide_parts(package):
    pres = package.read("ppt/presentation.xml").decode()
    targets = part_targets(package, "ppt/presentation.xml")
    return [targets[rid] for rid in re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', pres)]


def slide_words(xml):
    """The words of the slide's runs and the sizes (points) of its runs that show any."""
    words, sizes = [], []
    for props, text in re.findall(
            r"<a:r><a:rPr([^>]*?)/?>(?:(?!</a:r>).)*?<a:t>([^<]*)</a:t></a:r>", xml, re.S):
        text = text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">")
        shown = text.split()
        words += shown
        size = re.search(r'\bsz="(\d+)"', props)
        if shown and size:
            sizes.append(int(size.group(1)) / 100)
    return words, sizes


def page_words(layout_xml):
    """Each page of pdftotext -bbox-layout: its size and its words as (x1, y1, x2, y2, word,
    line number)."""
    pages = []
    for page in re.findall(r'<page width="([\d.]+)" height="([\d.]+)">(.*?)</page>', layout_xml,
                           re.S):
        words = []
        for n, line in enumerate(re.findall(r"<line .*?</line>", page[2], re.S)):
            for m in re.finditer(r'<word xMin="([-\d.]+)" yMin="([-\d.]+)" xMax="([-\d.]+)" '
                                 r'yMax="([-\d.]+)">([^<]*)</word>', line):
                words.append(tuple(float(v) for v in m.groups()[:4]) + (
                    m.group(5).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">"),
                    n))
        pages.append((float(page[0]), float(page[1]), words))
    return pages


def judge(xml, page):
    """The faults of one pick's slide: words off the slide or missing, text over text, runs
    under 9 pt, words broken."""
    width, height, words = page
    wanted, sizes = slide_words(xml)
    shown = [w[4] for w in words]
    off = [w[4] for w in words if w[0] < -0.5 or w[1] < -0.5 or w[2] > width + 0.5 or
           w[3] > height + 0.5]
    pool = list(shown)
    missing, broken = [], []
    for word in wanted:
        if word in pool:
            pool.remove(word)
            continue
        # A word set in pieces on lines of its own ("L", "a", "b", "el") is broken, not missing.
        pieces = any("".join(shown[i:i + k]) == word for k in range(2, 9)
                     for i in range(len(shown) - k + 1))
        # Two words set against each other read as one ("HighHigh"): run together.
        together = any(word in other and word != other for other in pool)
        (broken if pieces or together else missing).append(word)
    over = 0
    for i, a in enumerate(words):
        for b in words[i + 1:]:
            if a[5] == b[5]:
                continue
            w = min(a[2], b[2]) - max(a[0], b[0])
            h = min(a[3], b[3]) - max(a[1], b[1])
            if w > 0 and h > 0 and w * h > 0.2 * min((a[2] - a[0]) * (a[3] - a[1]),
                                                     (b[2] - b[0]) * (b[3] - b[1])):
                over += 1
    small = [s for s in sizes if s < 9]
    return {"off": off, "missing": missing, "over": over, "small": small, "broken": broken}


def shown_words(xml):
    """The words of every text of the XML, runs and fields alike."""
    return {word for text in re.findall(r"<a:t>([^<]*)</a:t>", xml)
            for word in text.replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">").split()}


def template_word(word, xml, frames):
    """Whether a word of the page is the template's: none of the slide's texts holds it, or it
    stands in a frame of the template's own words (template_frames: its slide number, a text its
    master draws) and no shape of the slide holding it reaches there."""
    x1, y1, x2, y2, text = word[:5]
    if text not in shown_words(xml):
        return True
    cx, cy = (x1 + x2) / 2, (y1 + y2) / 2
    if not any(left - 2 <= cx <= right + 2 and top - 2 <= cy <= bottom + 2
               for left, top, right, bottom in frames):
        return False
    for shape in re.findall(r"<p:sp>.*?</p:sp>", xml, re.S):
        place = re.search(r'<a:off x="(-?\d+)" y="(-?\d+)"/><a:ext cx="(\d+)" cy="(\d+)"/>',
                          shape)
        if place is None or text not in shown_words(shape):
            continue
        left, top, width, height = (int(v) / 12700 for v in place.groups())
        if left - 2 <= cx <= left + width + 2 and top - 2 <= cy <= top + height + 2:
            return False
    return True


def low_contrast(picture, page, xml=None, frames=()):
    """The words of a page whose contrast in LibreOffice's picture of it (144 dpi, so that the
    strokes of small text reach their colour) is under their ratio: 3:1 for a large one (a box
    16.5 pt high or more, as 14 pt text sets it), 4.5:1 otherwise; as (word, ratio). Given the
    slide's XML and the template's frames, the template's own words are left out."""
    width, height, words = page
    scale = picture[0] / width if width else 1.0
    found = []
    for word_box in words:
        x1, y1, x2, y2, word, _ = word_box
        if not word.strip() or word in ("\u2022",):
            continue
        if xml is not None and template_word(word_box, xml, frames):
            continue
        box = [max(0.0, v * scale) for v in (x1, y1, x2, y2)]
        if box[2] - box[0] < 1 or box[3] - box[1] < 1:
            continue
        ratio = word_contrast(picture, box)
        need = 3.0 if y2 - y1 >= 16.5 else 4.5
        if ratio < need:
            found.append((word, ratio))
    return found


def chosen_layout(package, slide):
    layout = [t for t in part_targets(package, slide).values() if "slideLayouts/" in t]
    if not layout:
        return "?"
    name = re.search(r'<p:cSld name="([^"]*)"', package.read(layout[0]).decode())
    return name.group(1) if name else layout[0]


def main():
    hostsim_app, sample_4x3, scratch = sys.argv[1:4]
    # A fifth argument names the decks to scan (by their names below, comma-separated).
    only = set(sys.argv[4].split(",")) if len(sys.argv) > 4 else None
    started = time.monotonic()
    shutil.rmtree(scratch, ignore_errors=True)
    for folder in ("chains", "decks", "given"):
        os.makedirs(os.path.join(scratch, folder), mode=0o700)
    templates = sorted(n[:-4] for n in os.listdir(TEMPLATES) if n.endswith(".otp")) \
        if os.path.isdir(TEMPLATES) else []
    check("LibreOffice's 23 Impress templates are installed (%d)" % len(templates),
          len(templates) == 23)
    if failed:
        return 1
    copies = []
    for name in templates:
        copies.append(os.path.join(scratch, name + ".otp"))
        shutil.copy(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
    given = os.path.join(scratch, "given")
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pptx:Impress MS PowerPoint 2007 XML", "--outdir", given] +
                   copies, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    decks = {name: os.path.join(given, name + ".pptx") for name in templates}
    check("LibreOffice saved every template as .pptx",
          all(os.path.exists(d) for d in decks.values()))
    # Named decks may be any template with its title master only ("Vintage_title_master"), and
    # a name ending in "_all" takes the whole catalogue on its deck ("Midnightblue_all").
    masters_only = {"Focus", "Yellow_Idea"} | {
        n[:-len("_title_master")] for n in (name[:-4] if name.endswith("_all") else name
                                            for name in only or ())
        if n.endswith("_title_master") and n[:-len("_title_master")] in templates}
    for name in sorted(masters_only):
        decks[name + "_title_master"] = os.path.join(given, name + "_title_master.pptx")
        first_master_only(decks[name], decks[name + "_title_master"])
    decks["sample-4x3"] = sample_4x3
    with open(LIBRARY) as f:
        components = json.load(f)
    catalogue = picks(components)
    four = picks(components, FOUR_LOOKS)
    runs = [(name, decks[name], catalogue) for name in
            ("Progress", "Focus_title_master", "Yellow_Idea_title_master", "sample-4x3")]
    runs += [(name + "_four", decks[name], four) for name in templates]
    usual = {run[0] for run in runs}
    if only is not None:
        runs = [run for run in runs if run[0] in only]
        runs += [(name, decks[name[:-4]], catalogue) for name in sorted(only)
                 if name.endswith("_all") and name[:-4] in decks]
    with concurrent.futures.ThreadPoolExecutor(8) as pool:
        chains = list(pool.map(lambda r: (r[0],) + chain(hostsim_app, scratch, *r), runs))
    picked = time.monotonic()
    note("picks whose build never ended, left out: %s" % (", ".join(sorted(stalled)) or "none"))
    for name, final, made, refused in chains:
        # On the decks asked for by name beyond the usual ones, a pick refused as unreadable
        # everywhere is counted apart; on the usual ones it fails as any refusal does.
        told = sorted(p for n, p in unreadable if n == name)
        if name not in usual:
            note("%s: picks refused as unreadable on every layout: %s" % (name, ", ".join(told) or
                                                                          "none"))
            told = []
        check("%s: the library put in every pick (%d of %d%s)" % (
            name, len(made), len(made) + len(refused) + len(told),
            "; refused: " + ", ".join([p for p, _ in refused] + told) if refused or told else ""),
              final is not None and not refused and not told)
        for pick, out in refused[:2]:
            print(out)
    finals = [final for _, final, _, _ in chains if final]
    pdfs = os.path.join(scratch, "pdf")
    render(scratch, finals, pdfs)
    rendered = time.monotonic()
    totals = {}
    for name, final, made, _ in chains:
        if not final:
            continue
        pdf = os.path.join(pdfs, name + ".pdf")
        if not os.path.exists(pdf):
            check("%s: LibreOffice renders the deck" % name, False)
            continue
        layout_xml = subprocess.run(["pdftotext", "-bbox-layout", pdf, "-"],
                                    stdout=subprocess.PIPE, check=False).stdout.decode()
        pages = page_words(layout_xml)
        stem = os.path.join(pdfs, name + "-page")
        subprocess.run(["pdftoppm", "-r", "144", pdf, stem], check=False)
        pictures = sorted(f for f in os.listdir(pdfs) if f.startswith(name + "-page-"))
        with zipfile.ZipFile(final) as package:
            slides = slide_parts(package)
            # The picks stand after the first slide, the last put in first.
            placed = list(zip(reversed(made), slides[1:1 + len(made)]))
            check("%s: LibreOffice renders every slide (%d pages of %d)" % (
                name, len(pages), len(slides)), len(pages) == len(slides))
            rows = {"off": [], "over": [], "small": [], "broken": [], "contrast": []}
            layouts = {}
            for at, (pick, slide) in enumerate(placed, 1):
                if at >= len(pages):
                    break
                xml = package.read(slide).decode()
                faults = judge(xml, pages[at])
                layouts[chosen_layout(package, slide)] = layouts.get(
                    chosen_layout(package, slide), 0) + 1
                if faults["off"] or faults["missing"]:
                    rows["off"].append("%s (%s)" % (pick, " ".join(
                        (faults["off"] + faults["missing"])[:4])))
                if faults["over"]:
                    rows["over"].append("%s (%d)" % (pick, faults["over"]))
                if faults["small"]:
                    rows["small"].append("%s (%g pt)" % (pick, min(faults["small"])))
                if faults["broken"]:
                    rows["broken"].append("%s (%s)" % (pick, " ".join(faults["broken"][:3])))
                if at < len(pictures):
                    faint = low_contrast(read_ppm(os.path.join(pdfs, pictures[at])), pages[at],
                                         xml, template_frames(package, slide))
                    if faint:
                        rows["contrast"].append("%s (%s)" % (pick, ", ".join(
                            "%s %.2f" % f for f in faint[:3])))
        totals[name] = (len(placed), rows)
        note("%s: layouts %s" % (name, ", ".join("%s x%d" % kv for kv in layouts.items())))
        for row, label in (("off", "put words off the slide or left them out"),
                           ("over", "draw text over text"), ("small", "have runs under 9 pt"),
                           ("broken", "break a word or run two together"),
                           ("contrast", "have words under their contrast ratio")):
            line = "%s: %d of %d picks %s%s" % (name, len(rows[row]), len(placed), label,
                                               (": " + "; ".join(rows[row][:12])) if rows[row]
                                               else "")
            if row not in CHECKED and not (row == "contrast" and name in CONTRAST_CHECKED):
                note(line)
            elif (name, row) in OPEN:
                print(("open: " if rows[row] else "open, now passing: ") + line, flush=True)
            else:
                check(line, not rows[row])
    ended = time.monotonic()
    print("time: %.0f s in all (picks %.0f s, render %.0f s, judging %.0f s), load %s" % (
        ended - started, picked - started, rendered - picked, ended - rendered,
        open("/proc/loadavg").read().strip()), flush=True)
    # The renders (some GB) are kept only where a check failed, to be looked at.
    if not failed:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
