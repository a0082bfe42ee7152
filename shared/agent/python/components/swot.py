"""SWOT: strengths, weaknesses, opportunities and threats in four quadrants, each with its
initial, heading and points.

Kinds: "grid" (the default), "labeled" (the grid under "Helpful" and "Harmful" beside "Internal"
and "External"; `bands` rewords those four), "petals" (four petals round a centre), "wheel" (a
disc in four quarters with "SWOT" in the middle). `emphasis`: a quadrant, 0 to 3 or its heading.

Use it for a SWOT analysis. Not for any other four ideas (use matrix).

    swot(["Brand", "Reach"], ["Cost"], ["Asia"], ["New rivals"], kind="labeled")

Items: four lists of points (strings), or one string each.
Options: box, titles (the four headings), emphasis, kind, bands.
"""

import math

from design import (LINE_HEIGHT, Box, add_arc, add_box, add_text, check_kind, component, filled, group,
                    text_on, text_size)
from components import _box

KINDS = ("grid", "labeled", "petals", "wheel")
TITLES = ("Strengths", "Weaknesses", "Opportunities", "Threats")
BANDS = ("Helpful", "Harmful", "Internal", "External")
TONES = ("primary", "secondary", "tertiary", "Accent 4")


def _points(name, value):
    if isinstance(value, str):
        return [value]
    if not isinstance(value, (list, tuple)) or not all(isinstance(p, str) for p in value):
        raise ValueError("swot: %s is a list of points, each a string; you gave %r" % (name, value))
    return list(value)


@component
def swot(strengths, weaknesses, opportunities, threats, *, box=None, titles=None, emphasis=None, kind="grid",
         bands=None):
    check_kind(kind, KINDS, "swot")
    lists = [_points(n, v) for n, v in zip(("strengths", "weaknesses", "opportunities", "threats"),
                                            (strengths, weaknesses, opportunities, threats))]
    if titles is not None:
        titles = list(titles)
        if len(titles) != 4:
            raise ValueError("swot: titles are the four headings; you gave %d" % len(titles))
    titles = titles or list(TITLES)
    if bands is not None and (kind != "labeled" or len(list(bands)) != 4):
        raise ValueError("swot: `bands` is four labels (helpful, harmful, internal, external), for kind=\"labeled\"")
    if emphasis is not None:
        if isinstance(emphasis, str) and emphasis in titles:
            emphasis = titles.index(emphasis)
        elif isinstance(emphasis, bool) or not isinstance(emphasis, int) or not 0 <= emphasis <= 3:
            raise ValueError("swot: emphasis is a quadrant, 0 to 3 or its heading (%s); you gave %r"
                             % (", ".join(titles), emphasis))
    box = _box(box)
    tone = lambda i: TONES[i] if emphasis in (None, i) else "surface-strong"
    shapes = []
    bands = list(bands or BANDS) if kind == "labeled" else None
    # The side bands run down the rows: a word of theirs that fits their height at no size from
    # 12 down to 9 points would break, and the grid goes without its bands instead.
    band_size = 12
    if bands is not None:
        band_size = min(text_size(bands[:2], width=(box.width - 30) / 2.0 - 14.4, height=20, largest=12,
                                  smallest=9, bold=True),
                        text_size(bands[2:], width=(box.height - 24) / 2.0 - 14.4, height=24 - 7.2,
                                  largest=12, smallest=9, bold=True))
        if band_size < 9:
            kind, bands = "grid", None
    if bands is not None:
        shapes.append(add_text((box.left + 30, box.top, (box.width - 30) / 2.0, 20), bands[0], size=band_size,
                               bold=True, align="center", text_color="muted", name="SWOT: band 1"))
        shapes.append(add_text((box.left + 30 + (box.width - 30) / 2.0, box.top, (box.width - 30) / 2.0, 20), bands[1],
                               size=band_size, bold=True, align="center", text_color="muted", name="SWOT: band 2"))
        for k in range(2):
            shapes.append(add_text((box.left, box.top + 24 + k * (box.height - 24) / 2.0, 24, (box.height - 24) / 2.0),
                                   bands[2 + k], size=band_size, bold=True, align="center", anchor="middle",
                                   text_color="muted", name="SWOT: band %d" % (3 + k), vertical=True))
        box = Box(box.left + 30, box.top + 24, box.width - 30, box.height - 24)
    if kind in ("grid", "labeled"):
        cells = [c for row in box.rows(2, 10) for c in row.columns(2, 10)]
    else:
        cells = [c.inset(6) for row in box.rows(2, 0) for c in row.columns(2, 0)]
    size = text_size([p for l in lists for p in l], width=cells[0].width * 0.75, height=cells[0].height / 5.0,
                     largest=14, smallest=9)
    cx, cy = box.center
    r = min(box.width, box.height) / 2.0
    heading_size = None
    for i, cell in enumerate(cells):
        name = "SWOT %s" % titles[i]
        if kind == "wheel":
            shapes.append(add_arc((cx, cy), r * 0.42, r * 0.16, (270, 0, 180, 90)[i], (360, 90, 270, 180)[i],
                                  fill=tone(i), line="background", name=name + ": quarter"))
            angle = math.radians((315, 45, 225, 135)[i])
            mx, my = cx + r * 0.29 * math.sin(angle), cy - r * 0.29 * math.cos(angle)
            shapes.append(add_text((mx - 14, my - 14, 28, 28), titles[i][0], size=18, bold=True, align="center",
                                   anchor="middle", text_color=text_on(tone(i)), name=name + ": initial"))
            side = (cell.left, cell.top, cell.width * 0.5, cell.height) if i % 2 == 0 else \
                (cell.left + cell.width * 0.5, cell.top, cell.width * 0.5, cell.height)
            text_box = Box.of(side)
        elif kind == "petals":
            petal = Box(cell.left, cell.top, cell.width, cell.height)
            shapes.append(add_box(petal, fill="primary-tint" if emphasis == i else "surface", shape="rounded",
                                  radius=min(petal.width, petal.height) * 0.45, name=name + ": petal"))
            text_box = petal.inset(petal.width * 0.12, petal.height * 0.1)
        else:
            lit = emphasis == i
            shapes.append(add_box(cell, fill="primary-tint" if lit else ("surface" if filled() or emphasis is None else
                                                                          "background"),
                                  line=None if lit or filled() else "line", name=name + ": panel"))
            text_box = cell.inset(12)
        if kind != "wheel":
            badge = min(34.0, text_box.height * 0.25)
            shapes.append(add_box((text_box.left, text_box.top, badge, badge), text=titles[i][0], fill=tone(i),
                                  size=badge * 0.5, bold=True, text_color=text_on(tone(i)), margins=(0, 0, 0, 0),
                                  name=name + ": initial"))
            heading_box = (text_box.left + badge + 8, text_box.top, text_box.width - badge - 8, badge)
            points_box = (text_box.left, text_box.top + badge + 6, text_box.width, text_box.height - badge - 6)
        else:
            heading_box = (text_box.left + 6, text_box.top + 6, text_box.width - 12, 22)
            points_box = (text_box.left + 6, text_box.top + 30, text_box.width - 12, text_box.height - 36)
        if heading_size is None:
            # The four headings alike, each on one line of its box's width: 16 pt, or less where
            # the longest would break.
            heading_size = text_size(titles, width=heading_box[2], height=max(heading_box[3], 16 * LINE_HEIGHT),
                                     largest=16, smallest=9, bold=True)
        shapes.append(add_text(heading_box, titles[i], size=heading_size, bold=True, anchor="middle",
                               name=name + ": heading"))
        shapes.append(add_text(points_box, [{"text": p, "size": min(size, heading_size), "bullet": True,
                                             "space_before": 3}
                                            for p in lists[i]] or " ", name=name + ": points"))
    if kind == "wheel":
        # The centre holds "SWOT" on one line of the disc's inner square: at 9 points or more, the
        # disc grown for it as far as the quarters' middle; a wheel too small for that keeps its
        # centre empty.
        from design.text import FULL_LINE, measure
        word_size = max(9.0, r * 0.07)
        d = min(r * 0.9, max(r * 0.3, measure("SWOT", 9.0, bold=True) / FULL_LINE / 0.7 + 1.0))
        word_size = text_size(["SWOT"], width=d * 0.7, height=d * 0.7, largest=word_size, smallest=9, bold=True)
        shapes.append(add_box((cx - d / 2.0, cy - d / 2.0, d, d), text="SWOT" if word_size >= 9 else None,
                              fill="background", shape="oval", bold=True, size=max(word_size, 9.0),
                              margins=(0, 0, 0, 0), name="SWOT: center"))
    return group(shapes, name="SWOT")
