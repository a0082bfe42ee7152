#!/usr/bin/env python3
"""A fix of the template check is the program's own change, never a hand edit. On LibreOffice's
Vintage and Midnightblue templates and their title-master copies, four key figures are picked
from the library; their change lines take the library's green, which these themes lack, and the
check lists each as a colour to fix. The fix is applied on each road the program has: the Check
page's Fix on the first finding, its Fix all, and the agent's own code that applies the check's
fix (the theme colour the finding names) in the python tool. Then redraw() twice: it says nothing
of hand-made colours, keeps the fixed colours and the check no longer lists them (the change lines
left unfixed are still listed). Then the user recolours a fixed change line by hand, and redraw()
says it kept that hand-made colour. Arguments: hostsim_app, a scratch folder. Prints one line per
check; exits 1 when one failed."""
import json
import os
import re
import shutil
import subprocess
import sys
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
ICONS = os.path.join(HERE, "..", "..", "..", "icons", "phosphor.json")
KPI_ICONS = ("magnifying-glass", "users-three", "rocket", "target")
PYTHON_DIR = os.path.join(HERE, "..", "..", "..", "shared", "agent", "python")
RUNNER = os.path.join(PYTHON_DIR, "slide_code.py")
sys.path.insert(0, os.path.join(PYTHON_DIR, "tests"))
from runner import COLORS, ROLES  # noqa: E402
from template_decks import TEMPLATES, first_master_only  # noqa: E402

failed = False
# The key figures' slide shown, its group selected, and the Check page's check of this slide.
PANE = ["--select", "KPIs", "--pane", "--pane-size", "400x600", "--pane-click", "145,18", "--pane-click",
        "50,61", "--pane-click", "350,61", "--advance", "200"]
FIX_FIRST = ["--pane-click", "351,210", "--advance", "200"]
FIX_ALL = ["--pane-click", "349,97", "--advance", "200"]
REDRAW = "from design import redraw\nredraw('KPIs')"
FINDING = re.compile(r'pane finding \d+ Color "(KPI \d): change" on slide \d+: Text color (#[0-9A-F]{6}) '
                     r"isn't a template color; the nearest is ([^.]*)\. \((fixable|fixed)\)")


def check(what, ok, detail=""):
    global failed
    print(("ok: " if ok else "FAILED: ") + what)
    if not ok:
        failed = True
        if detail:
            print(detail[-1500:])
    return ok


def hostsim(hostsim_app, scratch, *args):
    done = subprocess.run([hostsim_app] + list(args) + ["--profile", os.path.join(scratch, "profile")],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=240, check=False,
                          env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    return done.stdout.decode("utf-8", "replace")


def flagged(out):
    """The change lines the check listed, as {"KPI n": (colour, nearest, fixable or fixed)}."""
    return {m.group(1): m.groups()[1:] for m in FINDING.finditer(out)}


def outlines(names):
    """The icons' outlines as the python tool sends those a run's code or deck names."""
    with open(ICONS, encoding="utf-8") as f:
        index = json.load(f)
    icons = {}
    for icon in index["icons"]:
        if icon["name"] in names:
            icons[icon["name"]] = {style: icon[style] if isinstance(icon[style], list) else [icon[style]]
                                   for style in index["styles"] if style in icon}
    return {"grid": index["grid"], "icons": icons}


def run_code(scratch, deck, slide, code, name):
    """The slide code runner on slide `slide` of the deck, as the python tool runs it: (the
    one-slide deck it saved, what the code printed)."""
    folder = os.path.join(scratch, "jobs", name)
    os.makedirs(folder)
    job = {"result": os.path.join(folder, "result.json"), "out": os.path.join(folder, "slide.pptx"),
           "code": code, "roles": ROLES, "colors": COLORS, "fonts": {}, "deck": deck, "slide": slide,
           "outlines": outlines(KPI_ICONS)}
    with open(os.path.join(folder, "job.json"), "w", encoding="utf-8") as f:
        json.dump(job, f)
    subprocess.run(["/usr/bin/python3", "-I", "-B", RUNNER, os.path.join(folder, "job.json")],
                   capture_output=True, timeout=120, cwd=folder, check=False)
    try:
        with open(job["result"], encoding="utf-8") as f:
            result = json.load(f)
    except (OSError, ValueError):
        result = {"error": "no result"}
    return job["out"], result.get("printed", json.dumps(result)).strip()


def change_colour(deck, kpi):
    """The colour element of the change line's first run, as the deck's XML has it."""
    with zipfile.ZipFile(deck) as package:
        slide = [n for n in package.namelist() if re.match(r"ppt/slides/slide\d+\.xml$", n)]
        for name in slide:
            xml = package.read(name).decode("utf-8")
            at = xml.find('name="%s: change"' % kpi)
            if at >= 0:
                found = re.search(r"<a:rPr[^>]*>\s*<a:solidFill>(.*?)</a:solidFill>", xml[at:])
                return found.group(1) if found else ""
    return ""


def recolour_by_hand(deck, out, kpi):
    """The deck with the change line's text coloured red, as a user's edit in another program."""
    with zipfile.ZipFile(deck) as package, zipfile.ZipFile(out, "w", zipfile.ZIP_DEFLATED) as copy:
        for item in package.infolist():
            data = package.read(item.filename)
            if re.match(r"ppt/slides/slide\d+\.xml$", item.filename):
                xml = data.decode("utf-8")
                at = xml.find('name="%s: change"' % kpi)
                if at >= 0:
                    head, tail = xml[:at], xml[at:]
                    tail = re.sub(r"(<a:rPr[^>]*>\s*<a:solidFill>).*?(</a:solidFill>)",
                                  r'\1<a:srgbClr val="FF0000"/>\2', tail, count=1)
                    data = (head + tail).encode("utf-8")
            copy.writestr(item, data)


def agent_fix_code(findings):
    """The code an agent writes to apply the check's fixes: each listed change line's runs take
    the theme colour the finding names."""
    lines = ["for name, nearest in %r:" % sorted((k + ": change", v[1]) for k, v in findings.items()),
             "    for p in shape(name).text_frame.paragraphs:",
             "        for r in p.runs:",
             "            color(r.font, nearest)"]
    return "\n".join(lines)


def road(hostsim_app, scratch, name, picked, how, listed):
    """One road: the fix applied, two redraws, a hand edit and a redraw; gives nothing."""
    work = os.path.join(scratch, name)
    os.makedirs(work)
    if how == "python":
        fixed, printed = run_code(scratch, picked, 2, agent_fix_code(listed), name + "-fix")
        slide = 1
        expected = set(listed)
    else:
        fixed = os.path.join(work, "fixed.pptx")
        out = hostsim(hostsim_app, scratch, picked, *PANE, *(FIX_FIRST if how == "Fix" else FIX_ALL),
                      "--save", fixed)
        got = flagged(out)
        expected = {k for k, v in got.items() if v[2] == "fixed"}
        want = {"KPI 1"} if how == "Fix" else set(listed)
        if not check("%s: the check fixed the change lines of %s" % (name, ", ".join(sorted(want))),
                     expected == want and os.path.exists(fixed), out):
            return
        slide = 2
    fixed_colours = {k: change_colour(fixed, k) for k in expected}
    check("%s: the fixed change lines hold theme colours (%s)" % (name, fixed_colours["KPI 1"]),
          all("schemeClr" in c for c in fixed_colours.values()), repr(fixed_colours))
    deck = fixed
    for turn in (1, 2):
        deck, printed = run_code(scratch, deck, slide, REDRAW, "%s-redraw-%d" % (name, turn))
        slide = 1
        check("%s: redraw %d says nothing of hand-made colors" % (name, turn),
              printed == "Redrew 'KPIs' (kpis) where it stood.", printed)
        now = {k: change_colour(deck, k) for k in expected}
        check("%s: redraw %d keeps the fixed colours" % (name, turn), now == fixed_colours,
              "%r\n%r" % (now, fixed_colours))
    out = hostsim(hostsim_app, scratch, deck, *PANE)
    left = flagged(out)
    check("%s: the check lists no fixed change line again, and the others still (%s)" % (
        name, ", ".join(sorted(left)) or "none"),
        not (set(left) & expected) and set(left) == set(listed) - expected, out)
    edited = os.path.join(work, "by-hand.pptx")
    recolour_by_hand(deck, edited, "KPI 1")
    redrawn, printed = run_code(scratch, edited, 1, REDRAW, name + "-after-hand")
    check("%s: a hand edit after the fix is kept and said" % name,
          'Kept the hand-made colors on KPI 1: change (hand_edits="change" drops them).' in printed, printed)
    check("%s: the hand's red stays" % name, 'srgbClr val="FF0000"' in change_colour(redrawn, "KPI 1"),
          change_colour(redrawn, "KPI 1"))


def main():
    hostsim_app, scratch = sys.argv[1:3]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(os.path.join(scratch, "jobs"), mode=0o700)
    names = ("Vintage", "Midnightblue")
    copies = []
    for name in names:
        copies.append(os.path.join(scratch, name + ".otp"))
        shutil.copy(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
    given = os.path.join(scratch, "given")
    subprocess.run(["timeout", "280", "soffice", "-env:UserInstallation=file://" +
                    os.path.join(os.path.abspath(scratch), "office"), "--headless", "--norestore",
                    "--convert-to", "pptx:Impress MS PowerPoint 2007 XML", "--outdir", given] + copies,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    decks = {}
    for name in names:
        decks[name] = os.path.join(given, name + ".pptx")
        if not check("LibreOffice saved %s as .pptx" % name, os.path.exists(decks[name])):
            return 1
        decks[name + "_title_master"] = os.path.join(given, name + "_title_master.pptx")
        first_master_only(decks[name], decks[name + "_title_master"])
    for deck_name, deck in decks.items():
        picked = os.path.join(scratch, deck_name + "-picked.pptx")
        out = hostsim(hostsim_app, scratch, deck, "--ribbon", "OnAction:cvLibrary", "--library-pick", "kpis:4:0",
                      "--save", picked)
        if not check("%s: the library put in the key figures" % deck_name,
                     "library: inserted kpis after slide 1" in out and os.path.exists(picked), out):
            continue
        listed = flagged(hostsim(hostsim_app, scratch, picked, *PANE))
        if not check("%s: the check lists the four change lines as fixable (%s)" % (
                deck_name, ", ".join("%s %s" % (k, v[0]) for k, v in sorted(listed.items()))),
                sorted(listed) == ["KPI 1", "KPI 2", "KPI 3", "KPI 4"] and
                all(v[2] == "fixable" for v in listed.values())):
            continue
        for how in ("Fix", "Fix all", "python"):
            road(hostsim_app, scratch, "%s %s" % (deck_name, how), picked, how, listed)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
