"""Clear failures for the parts of the pptx interface this package does not have."""


class MissingFeature(AttributeError, NotImplementedError):
    """An attribute or call that this package does not provide."""


def missing(owner, name):
    return MissingFeature(
        "%s.%s isn't available in Corvella's pptx package, which covers presentations, "
        "slides, layouts, placeholders, shapes, text, fills, lines, colours, tables and "
        "column, bar, line and pie charts; write the XML through shape.element instead"
        % (owner, name))


class Covered:
    """Base of the package's objects: an unknown public attribute names what is missing."""

    __slots__ = ()

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        raise missing(type(self).__name__, name)


def module_getattr(module_name):
    def __getattr__(name):
        if name.startswith("__"):
            raise AttributeError(name)
        raise missing(module_name, name)
    return __getattr__
