#!/usr/bin/env python3
"""The agent's own python drawings through the program's road (the python tool of the add-in in
hostsim_app, the slide code runner in the sandbox), on decks LibreOffice saves from its own
templates: a drawing whose words don't fit on the layout asked for goes on the template's layout
where they fit, as the library's picks do, with a note naming both layouts, or is refused naming
what does not fit, and no slide goes in. Every slide put in keeps all its drawing's words on the
page in LibreOffice's render (one render for all).

Fixed rows: on Progress's "Title Only", an alternating timeline of 6 (half its texts ran below the
slide) and a ledger of 8 KPIs (figures over figures); on Vivid's title master a labeled SWOT
(initials at 2.1 pt on every layout: refused). Then seeded drawings (components, item counts,
text lengths) on the templates' layouts (CORVELLA_SEED repeats a run, CORVELLA_GENERATED_CASES
sets the count, 40 by default). Last, a change of the sample deck's slide drawing past its edge
is refused and leaves the slide as it was, and the same drawing on the slide goes in. Arguments:
hostsim_app, the sample deck, a scratch folder. Prints
one line per check; exits 1 when one failed."""
import collections
import concurrent.futures
import json
import os
import random
import re
import shutil
import subprocess
import sys
import zipfile
from xml.etree import ElementTree

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from template_decks import TEMPLATES, first_master_only, office  # noqa: E402

failed = False
REFUSED = "error: what the code drew doesn't fit where it stands: "
# A fixed row's drawing that goes on another layout, or on another master's layout of the name
# asked for.
MOVED = ("moved", "another master")
A = "{http://schemas.openxmlformats.org/drawingml/2006/main}"
P = "{http://schemas.openxmlformats.org/presentationml/2006/main}"


def check(what, ok):
    global failed
    print(("ok: " if ok else "FAILED: ") + what)
    sys.stdout.flush()
    failed = failed or not ok


def python_call(hostsim_app, scratch, deck, layout, code, saved):
    """(the tool's answer line, the slide counts printed) of one python call making a new slide
    on the layout named (a number: changing that slide), the deck saved to `saved`."""
    args = json.dumps({"slide" if isinstance(layout, int) else "layout": layout, "code": code})
    profile = os.path.join(scratch, "profile-" + os.path.basename(saved))
    done = subprocess.run([hostsim_app, deck, "--agent-tool", "python", args, "--profile", profile,
                           "--save", saved], stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          timeout=240, check=False)
    out = done.stdout.decode("utf-8", "replace")
    shutil.rmtree(profile, ignore_errors=True)
    answer = re.search(r"Tool python -> 0x[0-9A-F]+\n(.*)\n", out)
    counts = re.findall(r"\(([0-9.]+) x ([0-9.]+) pt, (\d+) slides\)", out)
    return (answer.group(1) if answer else out[-800:]), [int(c[2]) for c in counts]


def slide_words(saved, number):
    """The words of the texts on slide `number` of the saved deck that are no placeholder's."""
    with zipfile.ZipFile(saved) as package:
        pres = package.read("ppt/presentation.xml").decode()
        rels = package.read("ppt/_rels/presentation.xml.rels").decode()
        ids = re.findall(r'<p:sldId [^>]*r:id="([^"]+)"', pres)
        target = re.search(r'<Relationship [^>]*Id="%s"[^>]*Target="([^"]+)"' % ids[number - 1],
                           rels) or re.search(r'<Relationship [^>]*Target="([^"]+)"[^>]*Id="%s"'
                                              % ids[number - 1], rels)
        root = ElementTree.fromstring(package.read("ppt/" + target.group(1)))
    words = []
    for sp in root.iter(P + "sp"):
        if sp.find(P + "nvSpPr/" + P + "nvPr/" + P + "ph") is not None:
            continue
        for paragraph in sp.iter(A + "p"):
            words += "".join(t.text or "" for t in paragraph.iter(A + "t")).split()
    return words


def page_words(pdf, page):
    """The words LibreOffice drew on the page inside its edges."""
    done = subprocess.run(["pdftotext", "-f", str(page), "-l", str(page), "-bbox", pdf, "-"],
                          stdout=subprocess.PIPE, check=False)
    text = done.stdout.decode("utf-8", "replace")
    size = re.search(r'<page width="([0-9.]+)" height="([0-9.]+)"', text)
    if not size:
        return None
    width, height = float(size.group(1)), float(size.group(2))
    found = []
    for m in re.finditer(r'<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" '
                         r'yMax="([0-9.-]+)">([^<]*)</word>', text):
        x0, y0, x1, y1 = (float(m.group(i)) for i in range(1, 5))
        if x0 >= -1 and y0 >= -1 and x1 <= width + 1 and y1 <= height + 1:
            found.append(m.group(5).replace("&amp;", "&").replace("&lt;", "<").replace("&gt;", ">"))
    return found


def all_on_page(words, drawn):
    """Whether every letter of the slide's words (as many times as it has it) is among the
    letters LibreOffice drew inside the page: a word lost past the page's edge is missed however
    the render splits words ("01" letter by letter, "€" apart from its figure). Gives the
    letters missed."""
    missed = collections.Counter("".join(words)) - collections.Counter("".join(drawn))
    return not missed, "".join(sorted(missed.elements()))


class Row:
    def __init__(self, name, deck, layout, code, expect):
        self.name, self.deck, self.layout, self.code, self.expect = name, deck, layout, code, expect
        self.saved = None
        self.answer = None
        self.counts = []


def words_text(rng, least, most):
    pool = ("pilot customers market growth north south launch costs brand review plan team "
            "partners online channel quality support first three new rising prices parts "
            "service region hiring").split()
    return " ".join(rng.choice(pool) for _ in range(rng.randint(least, most))).capitalize()


def generated_code(rng):
    """A component call as an agent writes one: its items, counts and lengths drawn."""
    pick = rng.choice(["timeline", "kpis", "swot", "process", "agenda"])
    if pick == "timeline":
        n = rng.randint(3, 8)
        items = [("Q%d 20%d" % (i % 4 + 1, 25 + i // 4), words_text(rng, 1, 4),
                  words_text(rng, 2, 14)) for i in range(n)]
        kind = rng.choice(["line", "alternating", "road", "road-up"])
        return "from components import timeline\ntimeline(%r, kind=%r)\n" % (items, kind)
    if pick == "kpis":
        n = rng.randint(2, 9)
        items = [("%d.%dm" % (rng.randint(1, 999), i), words_text(rng, 1, 5),
                  "+%d%% vs %s" % (rng.randint(1, 40), words_text(rng, 1, 3))) for i in range(n)]
        kind = rng.choice(["tiles", "cards", "panels", "ledger", "hero"])
        return "from components import kpis\nkpis(%r, kind=%r)\n" % (items, kind)
    if pick == "swot":
        quadrants = [[words_text(rng, 1, 8) for _ in range(rng.randint(1, 5))] for _ in range(4)]
        kind = rng.choice(["grid", "labeled", "petals", "wheel"])
        return ("from components import swot\nswot(%r, %r, %r, %r, kind=%r)\n"
                % tuple(quadrants + [kind]))
    if pick == "process":
        n = rng.randint(3, 7)
        items = [(words_text(rng, 1, 3), words_text(rng, 2, 12)) for _ in range(n)]
        return "from components import process\nprocess(%r)\n" % (items,)
    n = rng.randint(3, 10)
    items = [(words_text(rng, 1, 6), words_text(rng, 1, 2)) for _ in range(n)]
    return "from components import agenda\nagenda(%r)\n" % (items,)


def layout_names(deck):
    with zipfile.ZipFile(deck) as package:
        return sorted({re.search(r'<p:cSld name="([^"]*)"', package.read(n).decode()).group(1)
                       for n in package.namelist()
                       if re.match(r"ppt/slideLayouts/slideLayout\d+\.xml$", n)})


# Six plain python-pptx drawings an agent's code makes without the design package: (what, the
# code, what the refusal names).
PLAIN_DRAWINGS = [
    ("words at 6 pt",
     "from pptx.util import Pt\nbox = slide.shapes.add_textbox(Pt(60), Pt(200), Pt(300), Pt(40))\n"
     "box.name = 'Tiny'\nbox.text_frame.text = 'Words too small to read'\n"
     "box.text_frame.paragraphs[0].runs[0].font.size = Pt(6)\n",
     'Tiny sets "Words too small to read" at 6 pt'),
    ("two boxes of words over each other",
     "from pptx.util import Pt\nfor name in ('Under', 'Over'):\n"
     "    box = slide.shapes.add_textbox(Pt(60), Pt(200), Pt(300), Pt(60))\n"
     "    box.name = name\n    box.text_frame.text = name + ' words of one box and the other'\n",
     "Over stands over the words of Under"),
    ("a box starting 20 pt above the slide's foot",
     "from pptx.util import Pt\nbox = slide.shapes.add_textbox(Pt(60), prs.slide_height - Pt(20), Pt(400), "
     "Pt(60))\nbox.name = 'Low'\nbox.text_frame.text = 'Words cut off at the foot of the slide'\n",
     "Low stands off the slide"),
    ("a box right of the slide",
     "from pptx.util import Pt\nbox = slide.shapes.add_textbox(prs.slide_width + Pt(20), Pt(200), Pt(200), "
     "Pt(40))\nbox.name = 'Outside'\nbox.text_frame.text = 'Words nobody sees'\n",
     "Outside stands off the slide"),
    ("80 words shrunk into a small box",
     "from pptx.util import Pt\nfrom pptx.enum.text import MSO_AUTO_SIZE\n"
     "box = slide.shapes.add_textbox(Pt(60), Pt(200), Pt(120), Pt(40))\nbox.name = 'Crammed'\n"
     "box.text_frame.word_wrap = True\nbox.text_frame.text = ' '.join(['many'] * 80)\n"
     "box.text_frame.auto_size = MSO_AUTO_SIZE.TEXT_TO_FIT_SHAPE\n",
     "Crammed sets"),
    ("near-white words on white",
     "from pptx.util import Pt\nfrom pptx.dml.color import RGBColor\nfrom pptx.enum.shapes import MSO_SHAPE\n"
     "box = slide.shapes.add_shape(MSO_SHAPE.RECTANGLE, Pt(60), Pt(200), Pt(300), Pt(60))\n"
     "box.name = 'Pale'\nbox.fill.solid()\nbox.fill.fore_color.rgb = RGBColor(0xFF, 0xFF, 0xFF)\n"
     "box.text_frame.text = 'Words that hardly show'\n"
     "box.text_frame.paragraphs[0].runs[0].font.color.rgb = RGBColor(0xF4, 0xF4, 0xF4)\n",
     "Pale sets its words in a colour that hardly shows"),
]


def main():
    hostsim_app, sample, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    names = ["Progress", "Vivid", "Focus", "Piano"]
    copies = []
    for name in names:
        copies.append(os.path.join(scratch, name + ".otp"))
        shutil.copy(os.path.join(TEMPLATES, name + ".otp"), copies[-1])
    given = os.path.join(scratch, "given")
    office(scratch, "pptx:Impress MS PowerPoint 2007 XML", copies, given)
    decks = {name: os.path.join(given, name + ".pptx") for name in names}
    check("LibreOffice saved %s as .pptx" % ", ".join(names),
          all(os.path.exists(d) for d in decks.values()))
    if failed:
        return 1
    decks["Vivid_title_master"] = os.path.join(given, "Vivid_title_master.pptx")
    first_master_only(decks["Vivid"], decks["Vivid_title_master"])
    decks["sample"] = sample

    timeline = ("from components import timeline\n"
                "timeline([('Q%d 2025' % (i % 4 + 1), 'Milestone %d' % (i + 1), 'Pilot with the "
                "first three customers in the north') for i in range(6)], kind='alternating')\n")
    ledger = ("from components import kpis\n"
              "kpis([('\u20ac%d.%dm' % (i + 10, i), 'Revenue line %d' % (i + 1), '+%d%% vs last "
              "year' % (i + 3)) for i in range(8)], kind='ledger')\n")
    swot = ("from components import swot\n"
            "swot(['Strong brand in the home market', 'Loyal customers'], ['High cost base', "
            "'Slow releases'], ['Growth in Asia', 'New online channels'], ['New rivals', "
            "'Rising prices of parts'], kind='labeled')\n")
    rows = [
        Row("Progress Title Only timeline of 6", decks["Progress"], "Title Only", timeline,
            "moved"),
        Row("Progress Title Only ledger of 8", decks["Progress"], "Title Only", ledger, "moved"),
        Row("Vivid title master Title Only labeled SWOT", decks["Vivid_title_master"],
            "Title Only", swot, 'SWOT Strengths: initial sets "S" at 2.13 pt'),
        # A seed's drawing: a ledger of 9 goes on another master's layout of the name asked for,
        # which the note names so (it read as if it had stayed where it was asked).
        Row("Vivid Title Only ledger of 9", decks["Vivid"], "Title Only",
            "from components import kpis\nkpis(%r, kind='ledger')\n" % ([
                ("506.0m", "New parts", "+38% vs First customers"),
                ("307.1m", "Parts channel partners", "+29% vs Review pilot"),
                ("547.2m", "Channel partners channel", "+19% vs Online"),
                ("924.3m", "First south prices support launch", "+5% vs South"),
                ("737.4m", "Three channel", "+29% vs Region plan"),
                ("274.5m", "Brand south partners", "+39% vs Parts"),
                ("842.6m", "Growth south", "+8% vs Growth first north"),
                ("534.7m", "Plan team launch", "+1% vs Support"),
                ("105.8m", "New", "+3% vs Support")],), "another master"),
        # A seed's drawing: an alternating timeline on Focus's layout whose content placeholders
        # have no index, as its title has none: they once took the title's place at the top of
        # the slide, where its raised texts, anchored at their foot, grew up past the slide's top
        # edge. In its content placeholder's place it fits where it was asked.
        Row("Focus Title, 2 Content and Content alternating timeline of 5", decks["Focus"],
            "Title, 2 Content and Content",
            "from components import timeline\ntimeline(%r, kind='alternating')\n" % ([
                ("Q1 2025", "Region rising",
                 "Quality pilot brand partners quality customers pilot prices"),
                ("Q2 2025", "Three quality", "First region three channel prices service"),
                ("Q3 2025", "Online", "Region hiring launch region"),
                ("Q4 2025", "South rising parts quality",
                 "Plan review parts parts review parts service rising costs launch"),
                ("Q1 2026", "Service channel", "Channel pilot")],), None),
        # A seed's drawing: an agenda of 8 in Progress's small lower content placeholder, its rows
        # 12 pt tall: the numbers' boxes were as wide as a row is tall, where the judge's digits
        # just fit and LibreOffice's broke "08" across two lines, the "8" below the slide's foot.
        Row("Progress Title, 2 Content over Content agenda of 8", decks["Progress"],
            "Title, 2 Content over Content",
            "from components import agenda\nagenda(%r)\n" % ([
                ("Service brand", "Partners"), ("Channel", "Service"),
                ("Channel pilot quality", "Parts team"),
                ("Service channel channel partners prices", "Rising pilot"),
                ("Region review parts support north", "Review launch"), ("First", "Hiring"),
                ("Channel parts north online three channel", "Team brand"),
                ("Launch", "Launch plan")],), None),
        # A seed's drawing: a timeline on Progress's title slide, its texts at the slide's foot,
        # whose last lines ran 1.1 pt past it (within the rounding a box may pass its edge by):
        # LibreOffice's render lost "costs brand" and "market" below the page. A line past the
        # slide's edge by any amount runs its words off it, so the timeline goes where it fits.
        Row("Progress Title Slide timeline of 4", decks["Progress"], "Title Slide",
            "from components import timeline\ntimeline(%r, kind='line')\n" % ([
                ("Q1 2025", "Costs team review", "Quality region region costs first customers "
                 "channel first hiring online costs brand"),
                ("Q2 2025", "Launch", "First parts channel"),
                ("Q3 2025", "Hiring channel", "Team region support market channel pilot"),
                ("Q4 2025", "New market three north", "Parts parts team costs pilot launch review "
                 "rising team brand north first market")],), "moved"),
    ]
    seed = int(os.environ.get("CORVELLA_SEED") or random.SystemRandom().randrange(2 ** 63))
    count = int(os.environ.get("CORVELLA_GENERATED_CASES") or 40)
    print("agent_drawings_fit: seed %d (CORVELLA_SEED=%d repeats it), %d drawings"
          % (seed, seed, count))
    templates = ["Progress", "Vivid_title_master", "Vivid", "Focus", "Piano", "sample"]
    layouts = {name: [n for n in layout_names(decks[name]) if "Title" in n or "Blank" in n]
               for name in templates}
    for n in range(count):
        rng = random.Random(seed * 1000003 + n)
        name = rng.choice(templates)
        code = generated_code(rng)
        layout = rng.choice(layouts[name])
        rows.append(Row("drawing %d on %s %s: %s" % (n, name, layout, code.split("\n")[1][:60]),
                        decks[name], layout, code, None))
    for at, row in enumerate(rows):
        row.saved = os.path.join(scratch, "saved%03d.pptx" % at)

    def call(row):
        row.answer, row.counts = python_call(hostsim_app, scratch, row.deck, row.layout, row.code,
                                             row.saved)

    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        list(pool.map(call, rows))

    inserted = []
    for row in rows:
        before = row.counts[0] if row.counts else None
        after = row.counts[-1] if row.counts else None
        if row.answer.startswith(REFUSED):
            named = row.answer[len(REFUSED):]
            check("%s: refused naming what does not fit, no slide put in (%s)"
                  % (row.name, row.answer[:300]),
                  bool(named.strip()) and before is not None and after == before and
                  (row.expect is None or (row.expect not in MOVED and row.expect in named)))
            if row.expect is not None:
                check("%s: the refusal names the template's other layouts tried" % row.name,
                      "; nor does it fit on the layouts " in named)
            continue
        try:
            answer = json.loads(row.answer)
        except ValueError:
            check("%s: the tool answers (%s)" % (row.name, row.answer[:400]), False)
            continue
        check("%s: put in (%s)" % (row.name, row.answer[:200]),
              (row.expect is None or row.expect in MOVED) and "inserted" in answer and
              after == before + 1)
        notes = answer.get("notes") or []
        moved = next((m for m in (re.match(r'Put on the layout "([^"]+)"', note) for note in notes)
                      if m), None)
        layout = answer.get("slide", {}).get("layout")
        if moved:
            # A layout of the name asked for is another master's, and the note says so.
            check("%s: on the layout the note names, not the one asked (%s)"
                  % (row.name, notes[0][:300]),
                  layout == moved.group(1) and
                  (layout != row.layout or notes[0].startswith(
                      'Put on the layout "%s" of another master' % layout)) and
                  (row.expect != "another master" or layout == row.layout) and
                  ('on "%s", the layout asked for: ' % row.layout) in notes[0])
        else:
            check("%s: on the layout asked for (%s)" % (row.name, layout),
                  row.expect is None and layout == row.layout)
        inserted.append((row, answer["inserted"]))
    # The agent's change of a slide, judged on what it drew: a drawing standing past the slide's
    # edge is refused and the slide left as it was; the same drawing on the slide goes in.
    kpis = ("from components import kpis\nkpis([('4.2m', 'Revenue', '+12%%'), ('38%%', "
            "'Margin', '-2 pt')], box=%s)\n")
    for box, refused in (("(600, 380, 500, 200)", True), ("(60, 300, 600, 200)", False)):
        saved = os.path.join(scratch, "edited-%d.pptx" % refused)
        answer, _ = python_call(hostsim_app, scratch, sample, 1, kpis % box, saved)
        with zipfile.ZipFile(saved) as package:
            slide = package.read("ppt/slides/slide1.xml").decode()
        if refused:
            check("an edit drawing past the slide's edge is refused, the slide as it was (%s)"
                  % answer[:300], answer.startswith(REFUSED) and "KPI 1: figure stands off the "
                  "slide" in answer and "Nothing on the slide was changed" in answer and
                  'name="KPIs"' not in slide)
        else:
            check("the same drawing on the slide goes in (%s)" % answer[:200],
                  answer.startswith('{"replaced":1') and 'name="KPIs"' in slide)

    # The agent's plain python-pptx shapes, judged as its component drawings are: each of six
    # drawings on a new slide and on slide 1, on Progress and Vivid and their title masters,
    # refused naming what does not fit (the slide as it was), or put where it fits with a note.
    decks["Progress_title_master"] = os.path.join(given, "Progress_title_master.pptx")
    first_master_only(decks["Progress"], decks["Progress_title_master"])
    plain = []
    for name in ("Progress", "Progress_title_master", "Vivid", "Vivid_title_master"):
        for what, code, named in PLAIN_DRAWINGS:
            for layout in ("Title Only", 1):
                saved = os.path.join(scratch, "plain-%s-%s-%s.pptx" % (
                    name, re.sub(r"\W+", "-", what), "edit" if layout == 1 else "new"))
                plain.append((name, what, code, named, layout, saved))

    def plain_call(case):
        name, _, code, _, layout, saved = case
        return python_call(hostsim_app, scratch, decks[name], layout, code, saved)

    with concurrent.futures.ThreadPoolExecutor(6) as pool:
        answers = list(pool.map(plain_call, plain))
    for (name, what, code, named, layout, saved), (answer, counts) in zip(plain, answers):
        label = "%s, %s: %s" % (name, "slide 1 changed" if layout == 1 else "a new slide", what)
        if answer.startswith(REFUSED):
            check("%s: refused naming what does not fit (%s)" % (label, answer[:260]),
                  named in answer and bool(counts) and counts[-1] == counts[0] and
                  "words need 9 pt or more" in answer)
            continue
        try:
            notes = json.loads(answer).get("notes") or []
        except ValueError:
            notes = []
        moved = [n for n in notes if n.startswith("Put on the layout") and named in n]
        check("%s: refused, or moved with a note naming what does not fit (%s)" % (label, answer[:260]),
              layout != 1 and bool(moved))

    pdfs = os.path.join(scratch, "pdf")
    office(scratch, "pdf", [row.saved for row, _ in inserted], pdfs)
    for row, number in inserted:
        pdf = os.path.join(pdfs, os.path.basename(row.saved)[:-5] + ".pdf")
        on_page = page_words(pdf, number) if os.path.exists(pdf) else None
        if on_page is None:
            check("%s: LibreOffice renders the deck" % row.name, False)
            continue
        whole, lost = all_on_page(slide_words(row.saved, number), on_page)
        check("%s: every word of the drawing on the page in LibreOffice's render%s"
              % (row.name, "" if whole else " (%r is not)" % lost), whole)
    print("ok: %d checks" % (len(rows) + len(inserted)) if not failed else "FAILED: some checks")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
