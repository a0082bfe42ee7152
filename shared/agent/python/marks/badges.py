"""Badges: a disc holding a number, a symbol or an icon."""

from design import add_box, add_icon, text_on, text_size
from marks._common import one_or_group, square


def add_badge(center, size, text=None, icon=None, fill="primary", name=None):
    """A disc holding a number, symbol or icon in the colour that reads on the fill."""
    on = text_on(fill)
    label = None if text is None else str(text)
    font = text_size([label], width=size * 0.7, height=size * 0.6, largest=size * 0.5, smallest=6,
                     bold=True) if label else 12
    disc = add_box(square(center, size), text=label if icon is None else None, fill=fill, shape="oval",
                   size=font, bold=True, text_color=on, margins=(0, 0, 0, 0), name="Badge: disc")
    shapes = [disc]
    if icon:
        shapes.append(add_icon(icon, square(center, size * 0.55), color=on))
    return one_or_group(shapes, name or "Badge")
