"""Shapes of this kind; they live in pptx.shapes.shapetree."""

from pptx.shapes.shapetree import GraphicFrame  # noqa: F401
