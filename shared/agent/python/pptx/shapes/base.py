"""Shapes of this kind; they live in pptx.shapes.shapetree."""

from pptx.shapes.shapetree import BaseShape  # noqa: F401
