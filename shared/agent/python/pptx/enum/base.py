"""Enumerations whose members carry the XML value they are written as."""

import enum

from pptx._missing import missing


class _Meta(enum.EnumMeta):
    def __getattr__(cls, name):
        if name.startswith("_"):
            raise AttributeError(name)
        raise missing(cls.__name__, name)


class XmlEnum(int, enum.Enum, metaclass=_Meta):
    """An int member with an XML text, given as (value, xml) in the class body."""

    def __new__(cls, value, xml=None, doc=""):
        member = int.__new__(cls, value)
        member._value_ = value
        member.xml_value = xml
        return member

    def __str__(self):
        return "%s (%d)" % (self.name, self.value)

    @classmethod
    def to_xml(cls, member):
        return cls(member).xml_value

    @classmethod
    def from_xml(cls, xml):
        for member in cls:
            if member.xml_value == xml:
                return member
        raise ValueError("%s has no member written as %r" % (cls.__name__, xml))
