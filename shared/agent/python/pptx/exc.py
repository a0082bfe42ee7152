"""Exceptions raised by the package."""


class PythonPptxError(Exception):
    """Base of the package's own errors."""


class PackageNotFoundError(PythonPptxError):
    """The file to open is missing or isn't a presentation package."""


class InvalidXmlError(PythonPptxError):
    """The XML of a part lacks something it must have."""
