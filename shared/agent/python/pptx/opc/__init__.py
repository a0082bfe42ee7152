"""The package layer: parts, relationships and the zip file."""
from pptx._missing import module_getattr

__getattr__ = module_getattr("pptx.opc")
