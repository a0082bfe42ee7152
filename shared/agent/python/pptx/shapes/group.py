"""Shapes of this kind; they live in pptx.shapes.shapetree."""

from pptx.shapes.shapetree import GroupShape, GroupShapes  # noqa: F401
