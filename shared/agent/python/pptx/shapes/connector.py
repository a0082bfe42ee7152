"""Shapes of this kind; they live in pptx.shapes.shapetree."""

from pptx.shapes.shapetree import Connector  # noqa: F401
