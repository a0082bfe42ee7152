"""Process: steps in order, in one of eleven kinds.

Kinds (steps allowed):
- "chevrons" (1 to 7, the default): a row of arrows with the titles in them, the text below;
- "banners" (1 to 7): a tall band of arrows, an icon (or the number) on a tile standing half out
  of each, the title inside; under each step its subtitle and its points (lines of the text),
  each after a tick;
- "circles" (1 to 7): a row of touching rings joined by a wave, an icon (or number) in each;
- "line" (1 to 7): numbered dots on one line, icons above, the text below;
- "stages" (1 to 7): a card per step pointing down to a baseline, the subtitle under the line;
- "cycle" (1 to 7): a ring of arrows going round, the text beside it, `center` in its middle;
- "segments" (3 to 6): a disc cut into segments like a camera shutter, numbers and subtitles in
  them, `center` in its middle;
- "folded" (1 to 7): panels folded like a leaflet, a big number, the title and text in each;
- "hops" (1 to 5): circles alternating low and high, joined by curved arrows;
- "pins" (1 to 7): a long pale arrow with a map pin standing on it for each step;
- "threads" (1 to 7): numbered discs on a line, each step in a colour of its own, a thread
  running round; `reached` the step reached, the later ones grey.

`emphasis` is the step to stand out (without one, chevrons and the cycle build up in colour).
Each kind is also a function of its own file (components/process/<kind>.py), taking the same
items, box and emphasis.

Use it for steps that lead to one another. Not for dated milestones (use timeline) or unordered
points (use numbered or columns).

    process(["Discover", "Design", ("Build", "Two sprints"), "Launch"], emphasis=2)
    process(["Plan", "Do", "Check", "Act"], kind="cycle", center="PDCA")

Items: "title", "subtitle", "text", "icon"; a string is the title, a pair (title, text), a triple
(title, subtitle, text).
Options: box, emphasis, reached (for "threads"), kind, center (for "cycle" and "segments").
"""

from design import check_kind, component
from components.process import common
from components.process.chevrons import chevrons
from components.process.banners import banners
from components.process.circles import circles
from components.process.line import line
from components.process.stages import stages
from components.process.cycle import cycle
from components.process.segments import segments
from components.process.folded import folded
from components.process.hops import hops
from components.process.pins import pins
from components.process.threads import threads

# The steps' keys, which the call records its items with.
FIELDS, SHORT = common.FIELDS, common.SHORT
KINDS = ("chevrons", "banners", "circles", "line", "stages", "cycle", "segments", "folded", "hops",
         "pins", "threads")
_DRAW = {"chevrons": chevrons, "banners": banners, "circles": circles, "line": line, "stages": stages,
         "cycle": cycle, "segments": segments, "folded": folded, "hops": hops, "pins": pins,
         "threads": threads}


@component
def process(items, *, box=None, emphasis=None, reached=None, kind="chevrons", center=None):
    check_kind(kind, KINDS, "process")
    if kind == "threads" and emphasis is not None:
        raise ValueError('process: kind "threads" marks progress: reached=2 colors steps 0 to 2 and greys '
                         'the rest')
    if reached is not None and kind != "threads":
        raise ValueError('process: reached is for kind "threads"; kind "%s" lights one step with emphasis='
                         % kind)
    if center is not None and kind not in ("cycle", "segments"):
        raise ValueError('process: `center` is the text in the middle of kind="cycle" or "segments"')
    options = {"box": box}
    if kind == "threads":
        options["reached"] = reached
    else:
        options["emphasis"] = emphasis
    if kind in ("cycle", "segments"):
        options["center"] = center
    return _DRAW[kind](items, **options)
