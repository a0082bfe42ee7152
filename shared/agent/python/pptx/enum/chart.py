"""Chart enumerations: the column, bar, line and pie families."""

from pptx._missing import module_getattr
from pptx.enum.base import XmlEnum

__getattr__ = module_getattr("pptx.enum.chart")


class XL_CHART_TYPE(XmlEnum):
    BAR_CLUSTERED = (57,)
    BAR_STACKED = (58,)
    BAR_STACKED_100 = (59,)
    COLUMN_CLUSTERED = (51,)
    COLUMN_STACKED = (52,)
    COLUMN_STACKED_100 = (53,)
    LINE = (4,)
    LINE_MARKERS = (65,)
    LINE_MARKERS_STACKED = (66,)
    LINE_MARKERS_STACKED_100 = (67,)
    LINE_STACKED = (63,)
    LINE_STACKED_100 = (64,)
    PIE = (5,)
    PIE_EXPLODED = (69,)
    DOUGHNUT = (-4120,)
    DOUGHNUT_EXPLODED = (80,)


class XL_LEGEND_POSITION(XmlEnum):
    BOTTOM = (-4107, "b")
    CORNER = (2, "tr")
    CUSTOM = (-4161, None)
    LEFT = (-4131, "l")
    RIGHT = (-4152, "r")
    TOP = (-4160, "t")


XL_LEGEND_POS = XL_LEGEND_POSITION


class XL_DATA_LABEL_POSITION(XmlEnum):
    ABOVE = (0, "t")
    BELOW = (1, "b")
    BEST_FIT = (5, "bestFit")
    CENTER = (-4108, "ctr")
    INSIDE_BASE = (4, "inBase")
    INSIDE_END = (3, "inEnd")
    LEFT = (-4131, "l")
    OUTSIDE_END = (2, "outEnd")
    RIGHT = (-4152, "r")


XL_LABEL_POSITION = XL_DATA_LABEL_POSITION
