"""Presentations (.pptx) read and written over lxml and zipfile.

The interface follows the widely used pptx package for what Corvella's runner, helper module,
design packages and agents use: opening and saving, slides, layouts and placeholders, shapes of
every common kind, text, fills, lines, theme colours, tables and column, bar, line and pie
charts. Anything else fails with a sentence naming what is missing.
"""

import importlib.abc
import os
import sys

from pptx._missing import module_getattr
from pptx.exc import PackageNotFoundError
from pptx.opc.package import OpcPackage
from pptx.presentation import Presentation as _Presentation

__version__ = "0.6.23+corvella"
__getattr__ = module_getattr("pptx")

def Presentation(pptx=None):
    """The presentation in the file (a path or a binary file object), or a new blank one."""
    if pptx is None:
        from pptx.templates.default import blank_package_file
        pptx = blank_package_file()
    if isinstance(pptx, (str, bytes)) or hasattr(pptx, "__fspath__"):
        if not os.path.isfile(pptx):
            raise PackageNotFoundError("Package not found at '%s'" % (os.fsdecode(pptx),))
    return _Presentation(OpcPackage.open(pptx))


class _MissingModules(importlib.abc.MetaPathFinder):
    """Reached only when no other finder knows a pptx submodule: say what is missing."""

    def find_spec(self, fullname, path, target=None):
        if fullname.startswith("pptx."):
            raise ModuleNotFoundError(
                "%s isn't available in Corvella's pptx package, which covers presentations, "
                "slides, layouts, placeholders, shapes, text, fills, lines, colours, tables and "
                "column, bar, line and pie charts" % fullname, name=fullname)
        return None


if not any(isinstance(f, _MissingModules) for f in sys.meta_path):
    sys.meta_path.append(_MissingModules())

__all__ = ["Presentation", "PackageNotFoundError"]
