"""Design helpers: boxes, text and colours measured in points.

Everything here takes points and theme roles, never fixed colours.
"""

from typing import NamedTuple


class Box(NamedTuple):
    """A rectangle on the slide, in points."""

    left: float
    top: float
    width: float
    height: float

    def __init__(self, left, top, width, height):
        """Not shown: constructors are the class's own line."""

    @property
    def right(self) -> float:
        """The right edge."""
        return self.left + self.width

    def columns(self, n, gap=0) -> list[Box]:
        """Splits the box into `n` columns.

        The columns share the width less the gaps.
        """
        return []

    def _inset(self, by):
        return self


def add_box(
    box,
    text=None):
    """Adds a rectangle at `box`, with `text` in it."""


def _private_helper():
    """Never listed."""


class _Hidden:
    def shown(self):
        """A method of a private class is not listed."""


def measure(text, size) -> float:
    """Measures `text` in points."""
