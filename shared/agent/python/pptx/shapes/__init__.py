"""Shapes and shape collections."""
