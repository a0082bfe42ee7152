"""Shapes of this kind; they live in pptx.shapes.shapetree."""

from pptx.shapes.shapetree import Picture  # noqa: F401
