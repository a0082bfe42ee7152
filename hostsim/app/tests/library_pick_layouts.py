#!/usr/bin/env python3
"""The library's eight KPI tiles picked from the ribbon on decks where the title and content layout
leaves the component a strip (340 x 150 pt, above the program's rough least room): the program puts it on the blank layout, with a title, where its
words fit; on a deck whose every room is a strip, nowhere: its words would be drawn over each
other on every layout, so the program says so and puts nothing in; on the sample deck itself, on
the title and content layout as before. Each saved deck's new slide stands on the layout the log
names. Arguments: hostsim_app, the sample deck, a
scratch folder. Prints one line per check; exits 1 when one failed."""
import os
import re
import shutil
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "..", "shared", "agent", "python"))
from pptx import Presentation  # noqa: E402
from pptx.util import Pt  # noqa: E402

failed = False


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what, flush=True)
    failed = failed or not ok


def strip_deck(sample, path, height, master_body_too, width=None):
    """The sample deck with its title and content layout's content area a strip `height` pt high
    (and `width` pt wide where given; and the master's body, a blank slide's room, too)."""
    prs = Presentation(sample)
    content = prs.slide_layouts[1]
    area = next(p for p in content.placeholders
                if p.placeholder_format.element.get("type") is None)
    area.height = Pt(height)
    if width is not None:
        area.width = Pt(width)
    if master_body_too:
        next(p for p in prs.slide_masters[0].placeholders
             if p.placeholder_format.element.get("type") == "body").height = Pt(36)
    prs.save(path)


def new_slide_layout(deck):
    """The name of the layout the deck's second slide (the one put in) stands on."""
    prs = Presentation(deck)
    return prs.slides[1].slide_layout.name


def pick(hostsim_app, deck, scratch, name):
    out = os.path.join(scratch, name + "-out.pptx")
    result = subprocess.run(
        [hostsim_app, deck, "--ribbon", "OnAction:cvLibrary", "--library-pick", "kpis:8:0",
         "--save", out, "--profile", os.path.join(scratch, "profile")],
        stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240, check=False,
        env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    log = result.stdout.decode("utf-8", "replace")
    found = re.search(r'library: inserted kpis after slide 1 in .*? on "([^"]+)"([^;]*);', log)
    return out, log, found


def main():
    hostsim_app, sample, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    strip = os.path.join(scratch, "strip.pptx")
    strips = os.path.join(scratch, "strips.pptx")
    # 340 x 150 pt: more than the third of the slide's width and the quarter of its height the
    # program takes as a component's least room, but too small for eight tiles at their floors.
    strip_deck(sample, strip, 150, master_body_too=False, width=340)
    strip_deck(sample, strips, 36, master_body_too=True)
    # The sample deck, then the strip decks, then the sample deck again: each pick on its own.
    for name, deck, layout, fits in (("sample", sample, "Title and Content", True),
                                     ("strip", strip, "Blank", True),
                                     ("strips", strips, "Blank", False),
                                     ("sample-again", sample, "Title and Content", True)):
        out, log, found = pick(hostsim_app, deck, scratch, name)
        put_in = "library: inserted kpis after slide 1" in log and os.path.exists(out)
        if not fits:
            refused = re.search(r"library: kpis not inserted after \d+ ms: This look doesn't fit on "
                                r"any layout of the template with its words readable, so it wasn't "
                                r"put in; try fewer items or another look \((.+)\)\.", log)
            check("%s: the pick was refused with why (%s)" % (
                name, refused.group(1) if refused else "no refusal"), refused is not None and
                  not put_in)
            check("%s: no deck was saved with a new slide" % name,
                  not os.path.exists(out) or len(Presentation(out).slides) == len(
                      Presentation(deck).slides))
            continue
        check("%s: the pick was put in" % name, put_in)
        if not put_in:
            print(log[-1500:])
            continue
        check("%s: the saved deck's new slide stands on %s (it stands on %s)" % (
            name, layout, new_slide_layout(out)), new_slide_layout(out) == layout)
        check('%s: the log names the layout (%s)' % (name, found.group(1) if found else "none"),
              found is not None and found.group(1) == layout)
        told = found is not None and "fitting on no layout" in found.group(2)
        check("%s: the log %s it fits on no layout" % (name, "says" if not fits else "does not say"),
              told == (not fits))
        if layout == "Blank" and os.path.exists(out):
            slide = Presentation(out).slides[1]
            check("%s: the slide put in has the master's title" % name, any(
                s.is_placeholder and s.placeholder_format.element.get("type") == "title"
                for s in slide.shapes))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
