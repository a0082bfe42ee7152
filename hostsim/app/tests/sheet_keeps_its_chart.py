#!/usr/bin/env python3
"""The data sheet and its chart through the simulated program, each road a run of hostsim_app:

- a value typed into the sheet of Chart 7 without Return is Chart 7's when the sheet leaves it:
  for Chart 9 (the sheet then stands beside Chart 9, where a value typed lands in Chart 9), for a
  click on the empty slide, for a click on Chart 7 itself;
- the sheet closes with its chart: a chart pasted (the sheet follows the copy) and the copy
  deleted, or Edit data on a chart (the toolbar's button) and the chart deleted; the add-in's log
  says why, a value typed where the sheet stood reaches no chart, the other chart is saved whole;
- 70 pastes of a shape stand at 70 places (the cascade goes on past the slide's edge);
- the toolbar names a waterfall's total as any of its points ("Value · 2026"), and its "+" keeps
  the total selected;
- the sample deck's slide-2 chart is written with a category count a value.

Arguments: hostsim_app, the decks folder, a scratch folder."""
import os
import re
import shutil
import subprocess
import sys
import zipfile

# two-charts.json: Chart 7 at (48, 320) 400 x 190 and Chart 9 at (500, 320) 300 x 150 points; the
# sheet opens 12 points right of its chart, level with its top, its first value cell 136 x 43
# screen pixels into it (the screen shows a point as 4/3 pixels).
SHEET_BESIDE_7 = "745,469"
SHEET_BESIDE_9 = "1219,470"
CHART_9_CLEAR_OF_SHEET = "740,440"
CHART_7 = "200,420"
EMPTY_SLIDE = "480,520"


def run(hostsim_app, args, scratch):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    return subprocess.run([hostsim_app] + args, capture_output=True, text=True, env=env,
                          timeout=240, check=False, cwd=scratch)


def revenue(hostsim_app, deck, scratch, charts):
    """The first Revenue value of each named chart of a saved deck."""
    args = [deck, "--no-addin"]
    for chart in charts:
        args += ["--describe-chart", chart]
    out = run(hostsim_app, args, scratch).stdout
    return re.findall(r'series "Revenue": \[([^,\]]+)', out)


def addin_log(profile):
    path = os.path.join(profile, "AppData", "Local", "Corvella", "addin.log")
    with open(path, encoding="utf-8", errors="replace") as log:
        return log.read()


def typed_cell_roads(hostsim_app, decks, scratch):
    failures = []
    roads = [
        ("another chart", ["--slide-click", CHART_9_CLEAR_OF_SHEET, "--advance", "300",
                           "--click", SHEET_BESIDE_9, "--type", "66", "--key", "Return"],
         ["55", "66"]),
        ("the empty slide", ["--slide-click", EMPTY_SLIDE], ["55", "12"]),
        ("its own chart", ["--slide-click", CHART_7], ["55", "12"]),
    ]
    for name, leave, expected in roads:
        profile = os.path.join(scratch, "profile-" + name.replace(" ", "-"))
        saved = os.path.join(scratch, name.replace(" ", "-") + ".pptx")
        ran = run(hostsim_app, [os.path.join(decks, "two-charts.json"), "--profile", profile,
                                "--select", "Chart 7", "--ribbon", "OnAction:cvChartData",
                                "--advance", "300", "--click", SHEET_BESIDE_7, "--type", "55"] +
                  leave + ["--advance", "300", "--save", saved], scratch)
        if ran.returncode != 0:
            failures.append("%s: hostsim_app ended with %d:\n%s%s" %
                            (name, ran.returncode, ran.stdout, ran.stderr))
            continue
        found = revenue(hostsim_app, saved, scratch, ["Chart 7", "Chart 9"])
        if found != expected:
            failures.append("%s: the first Revenue values of Chart 7 and Chart 9 are %s, not %s"
                            % (name, found, expected))
    return failures


def chart_descriptions(hostsim_app, deck, scratch):
    """Each chart of a saved deck by name, as --describe-chart prints it."""
    listing = run(hostsim_app, [deck, "--no-addin"], scratch).stdout
    charts = re.findall(r'- chart #(\d+) "([^"]+)"', listing)
    out = {}
    for number, name in charts:
        described = run(hostsim_app, [deck, "--no-addin", "--describe-chart", number],
                        scratch).stdout
        # What the chart holds and draws, from its own line on (the listing before it is the
        # deck's, its shape id the save's).
        at = re.search(r"hostsim: chart \d+:", described)
        out.setdefault(name, []).append(
            re.sub(r"^hostsim: chart \d+:", "chart:", described[at.start():]) if at else described)
    return out


# The toolbar's "Edit data" this far from the toolbar window's corner when it serves Chart 7 of
# two-charts.json (screen pixels).
EDIT_DATA = (580, 62)

# The sheet opened on a chart, then the chart deleted on the slide: the sheet closes with it, the
# add-in's log says why, a value typed where the sheet stood reaches no chart, and the deck keeps
# the other chart as it was. Each road: its deck, the steps that save the other chart as it stood,
# the steps up to the delete (a "{edit data}" step clicks the toolbar's "Edit data"), the point
# where the sheet stood, the chart that stays and the deleted chart's name.
DELETED_CHART_ROADS = [
    # The sheet the insert opened follows the copy pasted in front of the chart; the copy deleted.
    ("deleted copy", "sample.json", ["--ribbon", "OnChart:cvChart_clustered"],
     ["--ribbon", "OnChart:cvChart_clustered", "--slide-click", "300,200", "--advance", "300",
      "--key", "Ctrl+C", "--key", "Ctrl+V", "--advance", "300"], "1384,219", "Chart 5", "Chart 5"),
    # Edit data on Chart 7 (the toolbar's button), Chart 7 clicked and deleted.
    ("edit data then delete", "two-charts.json", ["--no-addin"],
     ["--slide-click", CHART_7, "--advance", "300", "{edit data}", "--advance", "300",
      "--slide-click", CHART_7, "--advance", "300"], SHEET_BESIDE_7, "Chart 9", "Chart 7"),
]


def deleted_chart_roads(hostsim_app, decks, scratch):
    failures = []
    for name, deck, untouched_steps, steps, sheet_at, kept, deleted in DELETED_CHART_ROADS:
        slug = name.replace(" ", "-")
        profile = os.path.join(scratch, "profile-" + slug)
        saved = os.path.join(scratch, slug + ".pptx")
        untouched = os.path.join(scratch, slug + "-untouched.pptx")
        ran = run(hostsim_app, [os.path.join(decks, deck), "--profile", profile + "-untouched"] +
                  untouched_steps + ["--save", untouched], scratch)
        if ran.returncode != 0:
            failures.append("%s: the untouched deck was not saved:\n%s%s" %
                            (name, ran.stdout, ran.stderr))
            continue
        if "{edit data}" in steps:
            # Where the toolbar stands once the chart is selected.
            shown = run(hostsim_app, [os.path.join(decks, deck), "--profile", profile + "-toolbar",
                                      "--describe-toolbar"] +
                        steps[:steps.index("{edit data}")] +
                        ["--screen-shot", os.path.join(scratch, slug + "-toolbar.png")], scratch)
            corner = re.findall(r"chart toolbar shown at (\d+),(\d+)", shown.stdout)
            if shown.returncode != 0 or not corner:
                failures.append("%s: no toolbar shown (%d):\n%s%s" %
                                (name, shown.returncode, shown.stdout, shown.stderr))
                continue
            at = "%d,%d" % (int(corner[-1][0]) + EDIT_DATA[0], int(corner[-1][1]) + EDIT_DATA[1])
            steps = [item for step in steps
                     for item in (["--click", at] if step == "{edit data}" else [step])]
        ran = run(hostsim_app, [os.path.join(decks, deck), "--profile", profile] + steps +
                  ["--key", "Delete", "--advance", "300", "--click", sheet_at, "--type", "55",
                   "--key", "Return", "--advance", "300", "--save", saved], scratch)
        if ran.returncode != 0:
            failures.append("%s: hostsim_app ended with %d:\n%s%s" %
                            (name, ran.returncode, ran.stdout, ran.stderr))
            continue
        log = addin_log(profile)
        gone = log.find("datasheet: its chart is gone")
        if gone < 0:
            failures.append("%s: the log does not say the sheet's chart is gone:\n%s" % (name, log))
        elif "datasheet: wrote" in log[gone:]:
            failures.append("%s: the sheet wrote after its chart went:\n%s" % (name, log))
        charts = chart_descriptions(hostsim_app, saved, scratch)
        before = chart_descriptions(hostsim_app, untouched, scratch)
        if len(charts.get(kept, [])) != 1 or (deleted != kept and deleted in charts):
            failures.append("%s: the charts %s stand, not %s without %s" %
                            (name, charts, kept, deleted))
        elif charts[kept] != before.get(kept):
            failures.append("%s: %s changed:\n%s\nwas:\n%s" %
                            (name, kept, charts[kept], before.get(kept)))
    return failures


def cascade_road(hostsim_app, decks, scratch):
    saved = os.path.join(scratch, "pastes.pptx")
    args = [os.path.join(decks, "sample.json"), "--no-addin", "--slide-click", "Revenue", "--key",
            "Ctrl+C"]
    for _ in range(70):
        args += ["--key", "Ctrl+V"]
    ran = run(hostsim_app, args + ["--save", saved], scratch)
    if ran.returncode != 0:
        return ["pastes: hostsim_app ended with %d:\n%s%s" % (ran.returncode, ran.stdout, ran.stderr)]
    listing = run(hostsim_app, [saved, "--no-addin"], scratch).stdout
    places = re.findall(r'"Revenue" \[([-0-9.]+), ([-0-9.]+),', listing)
    if len(places) != 71 or len(set(places)) != 71:
        return ["pastes: %d shapes named Revenue at %d places, not 71 at 71" %
                (len(places), len(set(places)))]
    return []


# The font size's "+" this far from the toolbar window's corner when the toolbar names a
# waterfall's point "Value · 2026" (screen pixels).
WATERFALL_PLUS = (361, 31)


def waterfall_total_road(hostsim_app, decks, scratch):
    # The gallery's waterfall inserted, its 2026 total selected (the chart's total bars, its
    # seventh plotted series), then the toolbar's "+": the toolbar names the total as any of its
    # points, and the "+" keeps it selected as on other kinds.
    steps = [os.path.join(decks, "sample.json"), "--profile",
             os.path.join(scratch, "profile-waterfall"), "--describe-toolbar", "--ribbon",
             "OnChart:cvChart_waterfall", "--slide-click", "300,200", "--advance", "300",
             "--slide-click", "830,440", "--advance", "300", "--screen-shot",
             os.path.join(scratch, "waterfall-total.png")]
    first = run(hostsim_app, steps, scratch)
    corner = re.findall(r"chart toolbar shown at (\d+),(\d+)", first.stdout)
    if first.returncode != 0 or not corner:
        return ["waterfall total: hostsim_app ended with %d:\n%s%s" %
                (first.returncode, first.stdout, first.stderr)]
    at = "%d,%d" % (int(corner[-1][0]) + WATERFALL_PLUS[0], int(corner[-1][1]) + WATERFALL_PLUS[1])
    ran = run(hostsim_app, steps + ["--click", at, "--advance", "300", "--screen-shot",
                                    os.path.join(scratch, "waterfall-plus.png")], scratch)
    failures = []
    rows = re.findall(r"chart toolbar window row 1: ([^,\n]*)", ran.stdout)
    selections = re.findall(r"chart toolbar overlay selection: (.*)", ran.stdout)
    if rows[:1] != ["Value \u00b7 2026"]:
        failures.append("waterfall total: the toolbar names it %s, not \"Value \u00b7 2026\"" %
                        rows[:1])
    if "hostsim: click %s (1 undo entry added)" % at not in ran.stdout:
        failures.append("waterfall total: the toolbar's + at %s added no undo entry:\n%s" %
                        (at, ran.stdout))
    if selections != ["Point(6, 5)", "Point(6, 5)"] or rows[1:] != rows[:1]:
        failures.append("waterfall total: after the +, the selection is %s and the toolbar shows %s"
                        % (selections, rows))
    return failures


def sample_count_road(hostsim_app, decks, scratch):
    saved = os.path.join(scratch, "sample.pptx")
    ran = run(hostsim_app, [os.path.join(decks, "sample.json"), "--no-addin", "--save", saved],
              scratch)
    if ran.returncode != 0:
        return ["sample: hostsim_app ended with %d" % ran.returncode]
    failures = []
    with zipfile.ZipFile(saved) as deck:
        for name in deck.namelist():
            if not re.match(r"ppt/charts/chart[0-9]+\.xml$", name):
                continue
            part = deck.read(name).decode()
            for ser in re.findall(r"<c:ser>.*?</c:ser>", part, re.S):
                cat = re.search(r'<c:cat>.*?<c:ptCount val="([0-9]+)"/>', ser, re.S)
                val = re.search(r'<c:val>.*?<c:ptCount val="([0-9]+)"/>', ser, re.S)
                if cat and val and cat.group(1) != val.group(1):
                    failures.append("sample: %s writes %s categories beside %s values" %
                                    (name, cat.group(1), val.group(1)))
    return failures


def main() -> int:
    hostsim_app, decks, scratch = sys.argv[1:4]
    shutil.rmtree(scratch, ignore_errors=True)
    os.makedirs(scratch, mode=0o700)
    failures = []
    for road in (typed_cell_roads, deleted_chart_roads, cascade_road, waterfall_total_road,
                 sample_count_road):
        failures += road(hostsim_app, decks, scratch)
    if failures:
        print("FAILED:\n" + "\n".join(failures))
        return 1
    print("ok: the sheet keeps its chart")
    return 0


if __name__ == "__main__":
    sys.exit(main())
