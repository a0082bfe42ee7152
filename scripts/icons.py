#!/usr/bin/env python3
"""Makes icons/phosphor.json, the icon index the add-in carries, from the Phosphor Icons package.

    scripts/icons.py [--package DIR] [--output FILE] [--check]

The package is @phosphor-icons/core 2.1.1, pinned in assets/package.json and installed by
scripts/setup (`npm ci` in assets). Its catalog (dist/index.mjs) gives each icon's name,
categories and tags; its SVG files (assets/<style>/) give the outlines. Every outline is rewritten
on the 2560 grid (the SVGs' 256 square times ten) as absolute M, L, Q, C and Z commands with
whole numbers: relative commands become absolute, H and V become L, S and T become C and Q with
their reflected control points, and arcs become cubic curves of at most a quarter turn each.
Points are kept exact until they are rounded, half away from zero, so relative steps add no
error.

--check makes the document in memory and fails when icons/phosphor.json differs from it; the
tests run it whenever the package is installed. Standard library only.
"""

import argparse
import json
import math
import os
import re
import sys
import xml.etree.ElementTree as ElementTree
from decimal import ROUND_HALF_UP, Decimal

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DEFAULT_PACKAGE = os.path.join(ROOT, "assets", "node_modules", "@phosphor-icons", "core")
DEFAULT_OUTPUT = os.path.join(ROOT, "icons", "phosphor.json")

VERSION = "2.1.1"
SOURCE = "Phosphor Icons 2.1.1 (MIT), https://phosphoricons.com"
SOURCE_GRID = 256
GRID = 2560
STYLES = ["regular", "light", "bold", "fill", "duotone"]
SVG_NAMESPACE = "{http://www.w3.org/2000/svg}"


class IconsError(Exception):
    pass


# ---- path data ----

_NUMBER = re.compile(r"[-+]?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?")
_COMMANDS = "MmZzLlHhVvCcSsQqTtAa"


class _PathScanner:
    """Reads SVG path data: command letters, numbers and arc flags, with their separators."""

    def __init__(self, data):
        self.data = data
        self.pos = 0

    def skip_separators(self):
        while self.pos < len(self.data) and self.data[self.pos] in " \t\r\n\f,":
            self.pos += 1

    def at_end(self):
        self.skip_separators()
        return self.pos >= len(self.data)

    def command(self):
        """The command letter standing next, or None when a number stands there."""
        self.skip_separators()
        if self.pos < len(self.data) and self.data[self.pos] in _COMMANDS:
            self.pos += 1
            return self.data[self.pos - 1]
        if self.pos < len(self.data) and self.data[self.pos].isalpha():
            raise IconsError(f"unknown path command {self.data[self.pos]!r} at {self.pos}")
        return None

    def number(self):
        self.skip_separators()
        match = _NUMBER.match(self.data, self.pos)
        if not match:
            raise IconsError(f"a number is missing at {self.pos} of {self.data[:40]!r}…")
        self.pos = match.end()
        return Decimal(match.group())

    def flag(self):
        # Arc flags are single digits that may stand without separators ("a8 8 0 0116 0").
        self.skip_separators()
        if self.pos < len(self.data) and self.data[self.pos] in "01":
            self.pos += 1
            return self.data[self.pos - 1] == "1"
        raise IconsError(f"an arc flag is missing at {self.pos}")


# design/svg.py in the agent's package converts arcs alike; this build script stays standard-library
# only and its output is checked byte for byte against icons/phosphor.json, so it keeps its own.
def _arc_to_cubics(x0, y0, rx, ry, rotation, large_arc, sweep, x1, y1):
    """An elliptical arc as cubic curves of at most a quarter turn each, in floats: a list of
    (control 1, control 2, end) point triples. Follows the endpoint-to-centre conversion of the
    SVG implementation notes, radii scaled up when they cannot reach the end point."""
    rx, ry = abs(rx), abs(ry)
    phi = math.radians(rotation)
    cos_phi, sin_phi = math.cos(phi), math.sin(phi)
    dx, dy = (x0 - x1) / 2, (y0 - y1) / 2
    x0p = cos_phi * dx + sin_phi * dy
    y0p = -sin_phi * dx + cos_phi * dy
    reach = (x0p * x0p) / (rx * rx) + (y0p * y0p) / (ry * ry)
    if reach > 1:
        rx *= math.sqrt(reach)
        ry *= math.sqrt(reach)
    numerator = rx * rx * ry * ry - rx * rx * y0p * y0p - ry * ry * x0p * x0p
    denominator = rx * rx * y0p * y0p + ry * ry * x0p * x0p
    factor = math.sqrt(max(0.0, numerator / denominator))
    if large_arc == sweep:
        factor = -factor
    cxp = factor * rx * y0p / ry
    cyp = -factor * ry * x0p / rx
    cx = cos_phi * cxp - sin_phi * cyp + (x0 + x1) / 2
    cy = sin_phi * cxp + cos_phi * cyp + (y0 + y1) / 2

    def angle(ux, uy, vx, vy):
        return math.atan2(ux * vy - uy * vx, ux * vx + uy * vy)

    start = angle(1, 0, (x0p - cxp) / rx, (y0p - cyp) / ry)
    extent = angle((x0p - cxp) / rx, (y0p - cyp) / ry, (-x0p - cxp) / rx, (-y0p - cyp) / ry)
    if not sweep and extent > 0:
        extent -= 2 * math.pi
    elif sweep and extent < 0:
        extent += 2 * math.pi

    # A hair under a quarter turn still counts as one, so a semicircle is two curves, not three.
    count = max(1, math.ceil(abs(extent) / (math.pi / 2) - 1e-9))
    step = extent / count
    handle = 4 / 3 * math.tan(step / 4)

    def point(theta):
        ex, ey = rx * math.cos(theta), ry * math.sin(theta)
        return cos_phi * ex - sin_phi * ey + cx, sin_phi * ex + cos_phi * ey + cy

    def tangent(theta):
        ex, ey = -rx * math.sin(theta), ry * math.cos(theta)
        return cos_phi * ex - sin_phi * ey, sin_phi * ex + cos_phi * ey

    curves = []
    theta = start
    for _ in range(count):
        end_theta = theta + step
        p0, p3 = point(theta), point(end_theta)
        t0, t3 = tangent(theta), tangent(end_theta)
        c1 = (p0[0] + handle * t0[0], p0[1] + handle * t0[1])
        c2 = (p3[0] - handle * t3[0], p3[1] - handle * t3[1])
        curves.append((c1, c2, p3))
        theta = end_theta
    return curves


def absolute_segments(data):
    """The path's segments as absolute commands: a list of (letter, [points]) with letters M, L,
    Q, C and Z and points as (x, y) pairs of Decimals (arcs give floats turned into Decimals)."""
    scanner = _PathScanner(data)
    segments = []
    current = (Decimal(0), Decimal(0))
    start = current
    command = None
    # The control point a following S or T reflects, and the kind of curve that left it.
    last_control = None
    last_kind = None
    while not scanner.at_end():
        letter = scanner.command()
        if letter is None:
            if command is None or command in "Zz":
                raise IconsError(f"numbers without a command at {scanner.pos} of {data[:40]!r}…")
            letter = command
        relative = letter.islower()
        kind = letter.upper()
        if not segments and kind != "M":
            raise IconsError(f"the path begins with {letter}, not a move: {data[:40]!r}…")
        base = current if relative else (Decimal(0), Decimal(0))

        def pair():
            x = scanner.number()
            y = scanner.number()
            return (base[0] + x, base[1] + y)

        control, curve_kind = None, None
        if kind == "M":
            current = pair()
            start = current
            segments.append(("M", [current]))
            # Pairs after a move are lines.
            letter = "l" if relative else "L"
        elif kind == "Z":
            segments.append(("Z", []))
            current = start
        elif kind == "L":
            current = pair()
            segments.append(("L", [current]))
        elif kind == "H":
            x = scanner.number()
            current = ((current[0] if relative else 0) + x, current[1])
            segments.append(("L", [current]))
        elif kind == "V":
            y = scanner.number()
            current = (current[0], (current[1] if relative else 0) + y)
            segments.append(("L", [current]))
        elif kind in "CS":
            if kind == "C":
                first = pair()
            elif last_kind == "C":
                first = (2 * current[0] - last_control[0], 2 * current[1] - last_control[1])
            else:
                first = current
            second = pair()
            current = pair()
            segments.append(("C", [first, second, current]))
            control, curve_kind = second, "C"
        elif kind in "QT":
            if kind == "Q":
                first = pair()
            elif last_kind == "Q":
                first = (2 * current[0] - last_control[0], 2 * current[1] - last_control[1])
            else:
                first = current
            current = pair()
            segments.append(("Q", [first, current]))
            control, curve_kind = first, "Q"
        elif kind == "A":
            rx = scanner.number()
            ry = scanner.number()
            rotation = scanner.number()
            large_arc = scanner.flag()
            sweep = scanner.flag()
            end = pair()
            if end == current:
                pass  # an arc to its own start draws nothing
            elif rx == 0 or ry == 0:
                segments.append(("L", [end]))
            else:
                curves = _arc_to_cubics(
                    float(current[0]), float(current[1]), float(rx), float(ry), float(rotation),
                    large_arc, sweep, float(end[0]), float(end[1]))
                for number, (c1, c2, last) in enumerate(curves):
                    # The last curve ends exactly where the arc was asked to end.
                    finish = end if number + 1 == len(curves) else _decimal(last)
                    segments.append(("C", [_decimal(c1), _decimal(c2), finish]))
            current = end
        command = letter
        last_control, last_kind = control, curve_kind
    return segments


def _decimal(point):
    return (Decimal(repr(point[0])), Decimal(repr(point[1])))


def _grid_number(value, scale):
    whole = (value * scale).quantize(Decimal(1), rounding=ROUND_HALF_UP)
    return str(int(whole))


def convert_path(data, scale=GRID // SOURCE_GRID):
    """SVG path data as the index writes it: absolute M, L, Q, C and Z on the grid, whole
    numbers, every subpath closed. An empty text stays empty."""
    segments = absolute_segments(data)
    out = []
    open_subpath = False
    for index, (letter, points) in enumerate(segments):
        if letter == "M":
            # A move that nothing follows draws nothing.
            if index + 1 == len(segments) or segments[index + 1][0] == "M":
                continue
            if open_subpath:
                out.append("Z")
            open_subpath = True
        elif letter == "Z":
            if not open_subpath:
                continue
            open_subpath = False
        out.append(letter)
        out.append(" ".join(_grid_number(v, scale) for point in points for v in point))
    # The outlines are filled, and a fill closes an open subpath anyway: close it in writing.
    if open_subpath:
        out.append("Z")
    return "".join(out)


# ---- the package's catalog ----

_TOKEN = re.compile(
    r"""\s+|/\*.*?\*/|//[^\n]*|(?P<string>"(?:[^"\\\n]|\\.)*")|(?P<number>-?(?:\d+\.?\d*|\.\d+)(?:[eE][-+]?\d+)?)"""
    r"""|(?P<name>[A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*)|(?P<punct>[\[\]{}:,])""",
    re.S,
)


def _tokens(text):
    pos = 0
    while pos < len(text):
        match = _TOKEN.match(text, pos)
        if not match:
            raise IconsError(f"the catalog cannot be read at {pos}: {text[pos:pos + 30]!r}")
        pos = match.end()
        for kind in ("string", "number", "name", "punct"):
            if match.group(kind) is not None:
                yield kind, match.group(kind)
                break


def _parse_literal(tokens, names):
    """One JavaScript literal of the catalog's kind: arrays, objects with plain keys, strings,
    numbers and enumeration members (e.BRAND), looked up in `names`."""
    kind, text = next(tokens)
    if kind == "string":
        return json.loads(text)
    if kind == "number":
        return float(text)
    if kind == "name":
        if text not in names:
            raise IconsError(f"the catalog names {text}, which it does not define")
        return names[text]
    if text == "[":
        items = []
        while True:
            item = _peek_close(tokens, "]")
            if item is _CLOSED:
                return items
            items.append(_parse_literal(item, names))
            if _separator(tokens, "]"):
                return items
    if text == "{":
        members = {}
        while True:
            item = _peek_close(tokens, "}")
            if item is _CLOSED:
                return members
            key_kind, key = next(item)
            if key_kind not in ("name", "string"):
                raise IconsError(f"a catalog key is {key!r}")
            if next(item) != ("punct", ":"):
                raise IconsError(f"the catalog key {key} has no value")
            members[json.loads(key) if key_kind == "string" else key] = _parse_literal(item, names)
            if _separator(tokens, "}"):
                return members
    raise IconsError(f"the catalog has {text!r} where a value belongs")


_CLOSED = object()


class _Pushback:
    def __init__(self, tokens):
        self.tokens = tokens
        self.pending = []

    def __iter__(self):
        return self

    def __next__(self):
        if self.pending:
            return self.pending.pop()
        return next(self.tokens)

    def push(self, token):
        self.pending.append(token)


def _peek_close(tokens, close):
    token = next(tokens)
    if token == ("punct", close):
        return _CLOSED
    tokens.push(token)
    return tokens


def _separator(tokens, close):
    token = next(tokens)
    if token == ("punct", close):
        return True
    if token != ("punct", ","):
        raise IconsError(f"the catalog has {token[1]!r} where a comma belongs")
    return False


def read_catalog(text):
    """The catalog's icons, each a dict, from dist/index.mjs: the array exported as `icons`, with
    its categories resolved through the enumeration exported as `IconCategory`."""
    exports = dict(
        (exported, local)
        for local, exported in re.findall(r"(\w+) as (\w+)", text[text.rindex("export {"):]))
    for needed in ("icons", "IconCategory"):
        if needed not in exports:
            raise IconsError(f"the catalog exports no {needed}")
    category_enum = exports["IconCategory"]
    enum_match = re.search(
        r"\b" + re.escape(category_enum) + r" = /\* @__PURE__ \*/ \(\((\w+)\) => \((.*?)\)\)\(",
        text)
    if not enum_match:
        raise IconsError("the catalog's categories cannot be found")
    names = {}
    for member, value in re.findall(re.escape(enum_match.group(1)) + r'\.(\w+) = "([^"]*)"',
                                    enum_match.group(2)):
        names[f"{category_enum}.{member}"] = value
    # The other enumerations (the design tool's categories) are read but not kept.
    for local in exports.values():
        for member in re.findall(r"\b" + re.escape(local) + r"\.(\w+)\b", text):
            names.setdefault(f"{local}.{member}", None)
    array_start = re.search(r"\bconst " + re.escape(exports["icons"]) + r" = ", text)
    if not array_start:
        raise IconsError("the catalog's icon list cannot be found")
    tokens = _Pushback(_tokens(text[array_start.end():]))
    icons = _parse_literal(tokens, names)
    if not isinstance(icons, list):
        raise IconsError("the catalog's icon list is not an array")
    return icons


# ---- outlines ----


def _svg_paths(file):
    """The path data of an SVG file, as (data, opacity) pairs in document order."""
    try:
        root = ElementTree.parse(file).getroot()
    except (OSError, ElementTree.ParseError) as error:
        raise IconsError(f"{file}: {error}") from error
    view_box = root.get("viewBox", "").split()
    if view_box != ["0", "0", str(SOURCE_GRID), str(SOURCE_GRID)]:
        raise IconsError(f"{file}: the view box is {root.get('viewBox')!r}")
    paths = []
    for element in root.iter():
        tag = element.tag.removeprefix(SVG_NAMESPACE)
        if tag == "svg":
            continue
        if tag != "path":
            raise IconsError(f"{file}: a <{tag}> element, not a path")
        paths.append((element.get("d", ""), element.get("opacity")))
    return paths


def _style_file(package, style, name):
    suffix = "" if style == "regular" else "-" + style
    return os.path.join(package, "assets", style, f"{name}{suffix}.svg")


def icon_outlines(package, name):
    """The icon's five styles as the index stores them: four path texts and the duotone pair
    (the see-through back layer, then the outline)."""
    outlines = {}
    for style in STYLES:
        file = _style_file(package, style, name)
        paths = _svg_paths(file)
        if style == "duotone":
            back = "".join(convert_path(d) for d, opacity in paths if opacity is not None)
            front = "".join(convert_path(d) for d, opacity in paths if opacity is None)
            if not front:
                raise IconsError(f"{file}: no outline over the back layer")
            outlines[style] = [back, front]
        else:
            if any(opacity is not None for _, opacity in paths):
                raise IconsError(f"{file}: a see-through layer in the {style} style")
            outlines[style] = "".join(convert_path(d) for d, _ in paths)
            if not outlines[style]:
                raise IconsError(f"{file}: draws nothing")
    return outlines


# ---- the document ----


def make_index(package):
    manifest_file = os.path.join(package, "package.json")
    try:
        with open(manifest_file, encoding="utf-8") as file:
            manifest = json.load(file)
        with open(os.path.join(package, "dist", "index.mjs"), encoding="utf-8") as file:
            catalog = read_catalog(file.read())
    except OSError as error:
        raise IconsError(f"{error} (scripts/setup installs the package into assets)") from error
    if manifest.get("name") != "@phosphor-icons/core" or manifest.get("version") != VERSION:
        raise IconsError(f"{manifest_file} is not @phosphor-icons/core {VERSION}")

    icons = []
    seen = set()
    for entry in sorted(catalog, key=lambda entry: entry["name"].encode()):
        name = entry["name"]
        if not re.fullmatch(r"[a-z]+(-[a-z]+){0,4}", name):
            raise IconsError(f"the icon name {name!r} is not one to five lowercase words")
        if name in seen:
            raise IconsError(f"the icon {name} is listed twice")
        seen.add(name)
        categories = entry.get("categories")
        tags = entry.get("tags")
        if not categories or any(not isinstance(c, str) for c in categories):
            raise IconsError(f"the icon {name} has no categories of this set")
        if not tags or any(not isinstance(t, str) for t in tags):
            raise IconsError(f"the icon {name} has no tags")
        icon = {"name": name, "categories": categories, "tags": tags}
        icon.update(icon_outlines(package, name))
        icons.append(icon)
    return {"source": SOURCE, "grid": GRID, "styles": STYLES, "icons": icons}


def write_index(index):
    """The document's text: compact, one icon a line, so that a change of the set reads as a
    change of the icons it touches."""

    def compact(value):
        return json.dumps(value, ensure_ascii=False, separators=(",", ":"))

    head = ",".join(f"{compact(key)}:{compact(index[key])}" for key in ("source", "grid", "styles"))
    lines = ",\n".join(compact(icon) for icon in index["icons"])
    return "{" + head + ',"icons":[\n' + lines + "\n]}\n"


def main(argv):
    parser = argparse.ArgumentParser(description="Makes icons/phosphor.json from Phosphor Icons.")
    parser.add_argument("--package", default=DEFAULT_PACKAGE,
                        help="the installed @phosphor-icons/core folder")
    parser.add_argument("--output", default=DEFAULT_OUTPUT, help="the document to write")
    parser.add_argument("--check", action="store_true",
                        help="fail when the document differs from what the package makes")
    args = parser.parse_args(argv)
    try:
        text = write_index(make_index(args.package))
    except IconsError as error:
        print(f"icons.py: {error}", file=sys.stderr)
        return 1
    if args.check:
        try:
            with open(args.output, encoding="utf-8") as file:
                same = file.read() == text
        except OSError:
            same = False
        if not same:
            print(f"icons.py: {args.output} is not what scripts/icons.py makes from the package;"
                  " run scripts/icons.py", file=sys.stderr)
            return 1
        return 0
    os.makedirs(os.path.dirname(os.path.abspath(args.output)), exist_ok=True)
    temporary = args.output + ".tmp"
    with open(temporary, "w", encoding="utf-8", newline="\n") as file:
        file.write(text)
    os.replace(temporary, args.output)
    print(f"icons.py: {len(text.encode())} bytes, {text.count(chr(10)) - 2} icons", file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
