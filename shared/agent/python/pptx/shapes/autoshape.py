"""Shapes of this kind; they live in pptx.shapes.shapetree."""

from pptx.shapes.shapetree import Shape, Adjustments  # noqa: F401
