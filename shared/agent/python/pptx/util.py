"""Lengths in English Metric Units (914,400 to the inch, 12,700 to the point)."""

from pptx._missing import module_getattr

__getattr__ = module_getattr("pptx.util")


class Length(int):
    _EMUS_PER_INCH = 914400
    _EMUS_PER_CENTIPOINT = 127
    _EMUS_PER_CM = 360000
    _EMUS_PER_MM = 36000
    _EMUS_PER_PT = 12700

    def __new__(cls, emu):
        return int.__new__(cls, emu)

    @property
    def inches(self):
        return self / float(self._EMUS_PER_INCH)

    @property
    def centipoints(self):
        return self // self._EMUS_PER_CENTIPOINT

    @property
    def cm(self):
        return self / float(self._EMUS_PER_CM)

    @property
    def mm(self):
        return self / float(self._EMUS_PER_MM)

    @property
    def pt(self):
        return self / float(self._EMUS_PER_PT)

    @property
    def emu(self):
        return int(self)


class Inches(Length):
    def __new__(cls, inches):
        return Length.__new__(cls, int(round(inches * Length._EMUS_PER_INCH)))


class Centipoints(Length):
    def __new__(cls, centipoints):
        return Length.__new__(cls, int(round(centipoints * Length._EMUS_PER_CENTIPOINT)))


class Cm(Length):
    def __new__(cls, cm):
        return Length.__new__(cls, int(round(cm * Length._EMUS_PER_CM)))


class Emu(Length):
    def __new__(cls, emu):
        return Length.__new__(cls, int(emu))


class Mm(Length):
    def __new__(cls, mm):
        return Length.__new__(cls, int(round(mm * Length._EMUS_PER_MM)))


class Pt(Length):
    def __new__(cls, points):
        return Length.__new__(cls, int(round(points * Length._EMUS_PER_PT)))


def lazyproperty(f):
    """A property computed once per object."""
    name = "_lazy_" + f.__name__

    def get(self):
        try:
            return self.__dict__[name]
        except KeyError:
            value = f(self)
            self.__dict__[name] = value
            return value
    get.__doc__ = f.__doc__
    return property(get)
