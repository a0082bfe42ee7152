"""Enumerations of shapes, text, colours and charts."""
