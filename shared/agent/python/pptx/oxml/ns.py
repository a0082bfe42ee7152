"""Namespace prefixes and Clark names."""

from pptx._missing import module_getattr

__getattr__ = module_getattr("pptx.oxml.ns")

_nsmap = {
    "a": "http://schemas.openxmlformats.org/drawingml/2006/main",
    "c": "http://schemas.openxmlformats.org/drawingml/2006/chart",
    "cp": "http://schemas.openxmlformats.org/package/2006/metadata/core-properties",
    "ct": "http://schemas.openxmlformats.org/package/2006/content-types",
    "dc": "http://purl.org/dc/elements/1.1/",
    "dcterms": "http://purl.org/dc/terms/",
    "p": "http://schemas.openxmlformats.org/presentationml/2006/main",
    "p14": "http://schemas.microsoft.com/office/powerpoint/2010/main",
    "pic": "http://schemas.openxmlformats.org/drawingml/2006/picture",
    "pr": "http://schemas.openxmlformats.org/package/2006/relationships",
    "r": "http://schemas.openxmlformats.org/officeDocument/2006/relationships",
    "mc": "http://schemas.openxmlformats.org/markup-compatibility/2006",
    "xsi": "http://www.w3.org/2001/XMLSchema-instance",
}

pfxmap = {value: key for key, value in _nsmap.items()}


def qn(tag):
    """'p:sp' -> '{http://...presentationml...}sp'."""
    prefix, local = tag.split(":")
    return "{%s}%s" % (_nsmap[prefix], local)


def nsdecls(*prefixes):
    return " ".join('xmlns:%s="%s"' % (p, _nsmap[p]) for p in prefixes)


def nsuri(prefix):
    return _nsmap[prefix]


def namespaces(*prefixes):
    return {p: _nsmap[p] for p in prefixes}


class NamespacePrefixedTag(str):
    def __new__(cls, nstag):
        return str.__new__(cls, nstag)

    @property
    def clark_name(self):
        return qn(self)

    @property
    def prefix(self):
        return self.split(":")[0]

    @property
    def local_part(self):
        return self.split(":")[1]

    @property
    def nsuri(self):
        return _nsmap[self.prefix]
