"""What the marks share: one shape or a group, shares checked, lines drawn as filled outlines.

A line is drawn as a filled outline (flat ends, mitred bends) rather than a stroke: PowerPoint
snaps a stroke to whole pixels but not a fill, so a stroke drifts off its disc by up to half a
pixel, which shows on a tick inside a small disc.
"""

import math

from design import add_polygon, group

MITRE_LIMIT = 1 / 0.3


def look_radius():
    """The corner radius of the look in force, in points."""
    from design.style import STYLE
    value = STYLE.get("radius") if isinstance(STYLE, dict) else getattr(STYLE, "radius", 0)
    return float(value or 0)


def one_or_group(shapes, name=None):
    """A single shape as it is, several grouped; named when asked."""
    shapes = [s for s in shapes if s is not None]
    result = shapes[0] if len(shapes) == 1 else group(shapes)
    if name:
        result.name = name
    return result


def check_share(mark, share):
    if isinstance(share, bool) or not isinstance(share, (int, float)) or not 0 <= share <= 1:
        raise ValueError("%s: share is a number from 0 to 1, not %r" % (mark, share))
    return float(share)


def square(center, size):
    """The box of a square `size` across around a centre."""
    x, y = center
    return (x - size / 2.0, y - size / 2.0, size, size)


def _offset(points, half):
    """The left and right sides of a polyline `half` away from it, with mitred bends."""
    left, right = [], []
    n = len(points)
    for i in range(n):
        x, y = points[i]
        dirs = []
        if i > 0:
            dirs.append(_unit(points[i - 1], points[i]))
        if i < n - 1:
            dirs.append(_unit(points[i], points[i + 1]))
        if len(dirs) == 1:
            dx, dy = dirs[0]
            nx, ny, scale = -dy, dx, 1.0
        else:
            (ax, ay), (bx, by) = dirs
            nx, ny = -(ay + by), ax + bx
            length = math.hypot(nx, ny) or 1.0
            nx, ny = nx / length, ny / length
            cos_half = nx * -ay + ny * ax
            scale = min(MITRE_LIMIT, 1.0 / max(cos_half, 1e-6))
        left.append((x + nx * half * scale, y + ny * half * scale))
        right.append((x - nx * half * scale, y - ny * half * scale))
    return left, right


def _unit(a, b):
    dx, dy = b[0] - a[0], b[1] - a[1]
    length = math.hypot(dx, dy) or 1.0
    return dx / length, dy / length


def thick_line(points, thickness, fill, name=None):
    """A polyline drawn as a filled outline of that thickness."""
    left, right = _offset([tuple(p) for p in points], thickness / 2.0)
    return add_polygon(left + right[::-1], fill=fill, name=name)


def circle_point(center, radius, degrees):
    """A point at an angle clockwise from 12 o'clock."""
    a = math.radians(degrees)
    return (center[0] + radius * math.sin(a), center[1] - radius * math.cos(a))
