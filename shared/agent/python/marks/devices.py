"""Device frames for screenshots: laptop, phone, tablet and monitor."""

from design import Box, add_box, group

DEVICES = {"laptop": 1.6, "phone": 0.49, "tablet": 0.76, "monitor": 1.3}


def _kind(kind):
    if kind not in DEVICES:
        raise ValueError("device: kind is 'laptop', 'phone', 'tablet' or 'monitor', not %r" % (kind,))


def _frame(box, kind):
    """The device's outer box, as large as fits and centred."""
    _kind(kind)
    box = Box.of(box)
    ratio = DEVICES[kind]
    width = min(box.width, box.height * ratio)
    height = width / ratio
    return Box.of((box.left + (box.width - width) / 2.0, box.top + (box.height - height) / 2.0, width, height))


def _parts(frame, kind):
    """(body, screen, stand or base) boxes of the device in its frame."""
    left, top, width, height = frame
    if kind == "laptop":
        lid = Box.of((left + width * 0.08, top, width * 0.84, height * 0.9))
        screen = lid.inset(lid.width * 0.035)
        base = Box.of((left, top + height * 0.9, width, height * 0.1))
        return lid, screen, base
    if kind == "monitor":
        body = Box.of((left, top, width, height * 0.8))
        screen = body.inset(width * 0.025)
        stand = Box.of((left + width * 0.4, top + height * 0.8, width * 0.2, height * 0.2))
        return body, screen, stand
    bezel = width * (0.06 if kind == "phone" else 0.05)
    body = Box.of(frame)
    screen = Box.of((left + bezel, top + bezel * 1.8, width - 2 * bezel, height - 3.6 * bezel))
    return body, screen, None


def device_screen(box, kind="laptop"):
    """The screen's Box of the device that add_device draws in that box, for a screenshot."""
    return _parts(_frame(box, kind), kind)[1]


def add_device(box, kind="laptop", color="text", name=None):
    """A laptop's, phone's, tablet's or monitor's frame as large as fits, its screen white."""
    frame = _frame(box, kind)
    body, screen, extra = _parts(frame, kind)
    corner = min(body.width, body.height) * (0.12 if kind in ("phone", "tablet") else 0.04)
    shapes = [add_box(body, fill=color, radius=corner, name="Device: body"),
              add_box(screen, fill="background", radius=0, name="Device: screen")]
    if extra is not None:
        shapes.append(add_box(extra, fill=color, radius=min(extra.width, extra.height) * 0.3,
                              name="Device: " + ("base" if kind == "laptop" else "stand")))
    result = group(shapes)
    result.name = name or "Device: " + kind
    return result
