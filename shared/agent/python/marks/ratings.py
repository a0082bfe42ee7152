"""Ratings, checks, Harvey balls, scores and traffic lights."""

from design import add_arc, add_box
from marks._common import one_or_group, square, thick_line

RATINGS = {"good": "positive", "mixed": "warning", "bad": "negative"}
CHECKS = {"yes": "positive", "no": "negative", "partly": "warning"}
_SYMBOLS = {"star": "STAR_5_POINT", "heart": "HEART", "smiley": "SMILEY_FACE", "dot": "oval"}
_LIGHTS = {"red": "negative", "bad": "negative", "amber": "warning", "yellow": "warning",
           "mixed": "warning", "green": "positive", "good": "positive"}
_LAMP_OF = {"red": 0, "bad": 0, "amber": 1, "yellow": 1, "mixed": 1, "green": 2, "good": 2}


def add_rating(center, size, rating="good", name=None):
    """A dot in the rating's status colour: "good", "mixed" or "bad"."""
    if rating not in RATINGS:
        raise ValueError("add_rating: rating is 'good', 'mixed' or 'bad', not %r" % (rating,))
    return add_box(square(center, size), fill=RATINGS[rating], shape="oval",
                   name=name or "Rating: " + rating)


def _check_value(value):
    if value is True:
        return "yes"
    if value is False:
        return "no"
    if value in CHECKS:
        return value
    raise ValueError("add_check: value is 'yes', 'no' or 'partly', not %r" % (value,))


def add_check(center, size, value="yes", fill=None, name=None):
    """A tick ("yes" or True), cross ("no" or False) or dash ("partly") on a status disc."""
    value = _check_value(value)
    x, y = center
    disc = add_box(square(center, size), fill=fill or CHECKS[value], shape="oval",
                   name=(name or "Check: " + value) + " (disc)")
    thickness = max(1.25, 0.12 * size)
    s = size / 2.0
    if value == "yes":
        marks = [thick_line([(x - 0.45 * s, y + 0.02 * s), (x - 0.12 * s, y + 0.35 * s),
                             (x + 0.48 * s, y - 0.32 * s)], thickness, "background")]
    elif value == "no":
        marks = [thick_line([(x - 0.38 * s, y - 0.38 * s), (x + 0.38 * s, y + 0.38 * s)], thickness, "background"),
                 thick_line([(x + 0.38 * s, y - 0.38 * s), (x - 0.38 * s, y + 0.38 * s)], thickness, "background")]
    else:
        marks = [thick_line([(x - 0.45 * s, y), (x + 0.45 * s, y)], thickness, "background")]
    return one_or_group([disc] + marks, name or "Check: " + value)


def add_harvey(center, size, quarters, color="primary", name=None):
    """A Harvey ball: a ring filled clockwise from the top by 0 to 4 quarters."""
    if isinstance(quarters, bool) or not isinstance(quarters, (int, float)) or not 0 <= quarters <= 4:
        raise ValueError("add_harvey: quarters is 0 to 4, not %r" % (quarters,))
    quarters = int(round(quarters))
    line = max(1.0, 0.05 * size)
    ring = add_box(square(center, size), fill="background", line=color, line_width=line, shape="oval",
                   name="Harvey: ring")
    shapes = [ring]
    if quarters == 4:
        shapes.append(add_box(square(center, size - line), fill=color, shape="oval", name="Harvey: fill"))
    elif quarters > 0:
        shapes.append(add_arc(center, size / 2.0 - line / 2.0, 0, 0, 90 * quarters, fill=color,
                              name="Harvey: fill"))
    return one_or_group(shapes, name or "Harvey: %d/4" % quarters)


def add_score(box, value, of=5, kind="star", color="primary", name=None):
    """A row of `of` symbols, `value` of them filled (rounded), the rest pale."""
    from design import Box
    if kind not in _SYMBOLS:
        raise ValueError("add_score: kind is 'star', 'heart', 'smiley' or 'dot', not %r" % (kind,))
    if isinstance(value, bool) or not isinstance(value, (int, float)) or not 0 <= value <= of:
        raise ValueError("add_score: value is 0 to %s, not %r" % (of, value))
    box = Box.of(box)
    filled = int(round(value))
    size = min(box.height, box.width / (of + 0.18 * (of - 1)))
    gap = 0.18 * size
    left = box.left + (box.width - of * size - (of - 1) * gap) / 2.0
    top = box.top + (box.height - size) / 2.0
    shapes = [add_box((left + i * (size + gap), top, size, size), shape=_SYMBOLS[kind],
                      fill=color if i < filled else "surface-strong", name="Score: %d" % (i + 1))
              for i in range(of)]
    return one_or_group(shapes, name or "Score: %s of %d" % (value, of))


def add_traffic_light(box, state="green", direction="down", name=None):
    """A traffic light, the named lamp lit (None lights none)."""
    from design import Box
    if state is not None and state not in _LIGHTS:
        raise ValueError("add_traffic_light: state is 'red', 'amber' or 'green' (or 'bad', 'mixed', "
                         "'good'), not %r" % (state,))
    if direction not in ("down", "across"):
        raise ValueError("add_traffic_light: direction is 'down' or 'across', not %r" % (direction,))
    box = Box.of(box)
    across = direction == "across"
    unit = min(box.width / 2.6, box.height) if across else min(box.width, box.height / 2.6)
    long_side = 2.6 * unit
    w, h = (long_side, unit) if across else (unit, long_side)
    left, top = box.left + (box.width - w) / 2.0, box.top + (box.height - h) / 2.0
    housing = add_box((left, top, w, h), fill="surface", line="muted", shape="rounded",
                      radius=unit * 0.3, name="Traffic light: housing")
    lamps = []
    lit = _LAMP_OF.get(state)
    for i, role in enumerate(("negative", "warning", "positive")):
        along = (i - 1) * 0.8 * unit
        cx = left + w / 2.0 + (along if across else 0)
        cy = top + h / 2.0 + (0 if across else along)
        lamps.append(add_box(square((cx, cy), 0.72 * unit), shape="oval",
                             fill=role if i == lit else "surface-strong",
                             name="Traffic light: " + ("red", "amber", "green")[i]))
    return one_or_group([housing] + lamps, name or "Traffic light: %s" % state)
