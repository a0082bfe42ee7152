"""Colours: RGB or theme colour, with brightness."""

from pptx._missing import Covered, module_getattr
from pptx.enum.dml import MSO_COLOR_TYPE, MSO_THEME_COLOR
from pptx.oxml import OxmlElement
from pptx.oxml.ns import qn

__getattr__ = module_getattr("pptx.dml.color")

_CHOICES = ("a:scrgbClr", "a:srgbClr", "a:hslClr", "a:sysClr", "a:schemeClr", "a:prstClr")


class RGBColor(tuple):
    def __new__(cls, r, g, b):
        for value in (r, g, b):
            if not isinstance(value, int) or not 0 <= value <= 255:
                raise ValueError("RGBColor() takes three whole numbers from 0 to 255")
        return tuple.__new__(cls, (r, g, b))

    def __repr__(self):
        return "RGBColor(0x%02x, 0x%02x, 0x%02x)" % self

    def __str__(self):
        return "%02X%02X%02X" % self

    @classmethod
    def from_string(cls, rgb_hex_str):
        text = rgb_hex_str.strip().lstrip("#")
        if len(text) != 6:
            raise ValueError("RGBColor.from_string() takes six hexadecimal digits, like '3C2F80'")
        return cls(int(text[0:2], 16), int(text[2:4], 16), int(text[4:6], 16))


class ColorFormat(Covered):
    """The colour of a solid fill: parent_of_choice gives (creating when asked) the element
    that holds the colour choice (a:solidFill)."""

    def __init__(self, find_holder, make_holder):
        self._find_holder = find_holder
        self._make_holder = make_holder

    def _choice(self):
        holder = self._find_holder()
        if holder is None:
            return None
        for child in holder:
            if child.tag in [qn(c) for c in _CHOICES]:
                return child
        return None

    def _replace_choice(self, nsptag, val):
        holder = self._make_holder()
        for child in list(holder):
            if child.tag in [qn(c) for c in _CHOICES]:
                holder.remove(child)
        choice = OxmlElement(nsptag, {"val": val})
        holder.insert(0, choice)
        return choice

    @property
    def element(self):
        return self._choice()

    @property
    def type(self):
        choice = self._choice()
        if choice is None:
            return None
        if choice.tag == qn("a:srgbClr"):
            return MSO_COLOR_TYPE.RGB
        if choice.tag == qn("a:schemeClr"):
            return MSO_COLOR_TYPE.SCHEME
        if choice.tag == qn("a:sysClr"):
            return MSO_COLOR_TYPE.SYSTEM
        if choice.tag == qn("a:prstClr"):
            return MSO_COLOR_TYPE.PRESET
        if choice.tag == qn("a:hslClr"):
            return MSO_COLOR_TYPE.HSL
        return MSO_COLOR_TYPE.SCRGB

    @property
    def rgb(self):
        choice = self._choice()
        if choice is None:
            raise AttributeError("no colour is set, so it has no .rgb")
        if choice.tag == qn("a:srgbClr"):
            return RGBColor.from_string(choice.get("val"))
        if choice.tag == qn("a:sysClr") and choice.get("lastClr"):
            return RGBColor.from_string(choice.get("lastClr"))
        raise AttributeError("a theme colour has no .rgb; read .theme_color instead")

    @rgb.setter
    def rgb(self, value):
        if not isinstance(value, RGBColor):
            raise ValueError("ColorFormat.rgb takes an RGBColor, like RGBColor(0x3C, 0x2F, 0x80)")
        self._replace_choice("a:srgbClr", str(value))

    @property
    def theme_color(self):
        choice = self._choice()
        if choice is None or choice.tag != qn("a:schemeClr"):
            return MSO_THEME_COLOR.NOT_THEME_COLOR
        return MSO_THEME_COLOR.from_xml(choice.get("val"))

    @theme_color.setter
    def theme_color(self, value):
        member = MSO_THEME_COLOR(value)
        if member == MSO_THEME_COLOR.NOT_THEME_COLOR:
            raise ValueError("theme_color takes a theme colour, like MSO_THEME_COLOR.ACCENT_1")
        self._replace_choice("a:schemeClr", member.xml_value)

    @property
    def brightness(self):
        choice = self._choice()
        if choice is None:
            return 0.0
        mod = choice.find(qn("a:lumMod"))
        off = choice.find(qn("a:lumOff"))
        if off is not None:
            return int(off.get("val")) / 100000.0
        if mod is not None:
            return int(mod.get("val")) / 100000.0 - 1.0
        return 0.0

    @brightness.setter
    def brightness(self, value):
        if not -1.0 <= value <= 1.0:
            raise ValueError("brightness takes a number from -1.0 (darkest) to 1.0 (lightest)")
        choice = self._choice()
        if choice is None:
            raise ValueError("set .rgb or .theme_color before .brightness")
        for tag in ("a:lumMod", "a:lumOff"):
            for found in choice.findall(qn(tag)):
                choice.remove(found)
        if value > 0:
            choice.append(OxmlElement("a:lumMod", {"val": str(int(round((1 - value) * 100000)))}))
            choice.append(OxmlElement("a:lumOff", {"val": str(int(round(value * 100000)))}))
        elif value < 0:
            choice.append(OxmlElement("a:lumMod", {"val": str(int(round((1 + value) * 100000)))}))
