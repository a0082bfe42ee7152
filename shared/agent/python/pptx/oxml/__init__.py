"""XML parsing with lxml."""

from lxml import etree

from pptx._missing import module_getattr
from pptx.oxml.ns import _nsmap, qn

__getattr__ = module_getattr("pptx.oxml")

_parser = etree.XMLParser(remove_blank_text=False, resolve_entities=False, no_network=True,
                          huge_tree=True)


def parse_xml(xml):
    if isinstance(xml, str):
        xml = xml.encode("utf-8")
    return etree.fromstring(xml, _parser)


def OxmlElement(nsptag, attrs=None, nsdecls=None):
    prefix = nsptag.split(":")[0]
    nsmap = {prefix: _nsmap[prefix]}
    if nsdecls:
        nsmap.update(nsdecls)
    element = etree.Element(qn(nsptag), nsmap=nsmap)
    for key, value in (attrs or {}).items():
        element.set(key, value)
    return element


def xpath(element, path):
    return element.xpath(path, namespaces=_nsmap)


def serialize(element):
    return etree.tostring(element, xml_declaration=True, encoding="UTF-8", standalone=True)
