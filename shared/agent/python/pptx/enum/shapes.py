"""Shape enumerations."""

from pptx._missing import module_getattr
from pptx.enum.base import XmlEnum

__getattr__ = module_getattr("pptx.enum.shapes")


class MSO_AUTO_SHAPE_TYPE(XmlEnum):
    RECTANGLE = (1, "rect")
    PARALLELOGRAM = (2, "parallelogram")
    TRAPEZOID = (3, "trapezoid")
    DIAMOND = (4, "diamond")
    ROUNDED_RECTANGLE = (5, "roundRect")
    OCTAGON = (6, "octagon")
    ISOSCELES_TRIANGLE = (7, "triangle")
    RIGHT_TRIANGLE = (8, "rtTriangle")
    OVAL = (9, "ellipse")
    HEXAGON = (10, "hexagon")
    CROSS = (11, "plus")
    REGULAR_PENTAGON = (12, "pentagon")
    CAN = (13, "can")
    CUBE = (14, "cube")
    BEVEL = (15, "bevel")
    FOLDED_CORNER = (16, "foldedCorner")
    SMILEY_FACE = (17, "smileyFace")
    DONUT = (18, "donut")
    NO_SYMBOL = (19, "noSmoking")
    BLOCK_ARC = (20, "blockArc")
    HEART = (21, "heart")
    LIGHTNING_BOLT = (22, "lightningBolt")
    SUN = (23, "sun")
    MOON = (24, "moon")
    ARC = (25, "arc")
    DOUBLE_BRACKET = (26, "bracketPair")
    DOUBLE_BRACE = (27, "bracePair")
    PLAQUE = (28, "plaque")
    LEFT_BRACKET = (29, "leftBracket")
    RIGHT_BRACKET = (30, "rightBracket")
    LEFT_BRACE = (31, "leftBrace")
    RIGHT_BRACE = (32, "rightBrace")
    RIGHT_ARROW = (33, "rightArrow")
    LEFT_ARROW = (34, "leftArrow")
    UP_ARROW = (35, "upArrow")
    DOWN_ARROW = (36, "downArrow")
    LEFT_RIGHT_ARROW = (37, "leftRightArrow")
    UP_DOWN_ARROW = (38, "upDownArrow")
    QUAD_ARROW = (39, "quadArrow")
    NOTCHED_RIGHT_ARROW = (50, "notchedRightArrow")
    PENTAGON = (51, "homePlate")
    CHEVRON = (52, "chevron")
    STAR_5_POINT = (92, "star5")
    RECTANGULAR_CALLOUT = (105, "wedgeRectCallout")
    ROUNDED_RECTANGULAR_CALLOUT = (106, "wedgeRoundRectCallout")
    OVAL_CALLOUT = (107, "wedgeEllipseCallout")
    CHORD = (161, "chord")
    FRAME = (158, "frame")
    PIE = (142, "pie")
    PIE_WEDGE = (175, "pieWedge")
    TEAR = (160, "teardrop")
    ROUND_1_RECTANGLE = (151, "round1Rect")
    ROUND_2_SAME_RECTANGLE = (152, "round2SameRect")
    ROUND_2_DIAG_RECTANGLE = (157, "round2DiagRect")
    SNIP_1_RECTANGLE = (155, "snip1Rect")
    SNIP_2_SAME_RECTANGLE = (156, "snip2SameRect")
    DECAGON = (144, "decagon")
    HEPTAGON = (145, "heptagon")
    DODECAGON = (146, "dodecagon")
    FLOWCHART_PROCESS = (61, "flowChartProcess")
    FLOWCHART_DECISION = (63, "flowChartDecision")
    FLOWCHART_TERMINATOR = (69, "flowChartTerminator")
    LINE_INVERSE = (183, "lineInv")
    MATH_PLUS = (163, "mathPlus")
    MATH_MINUS = (164, "mathMinus")
    CIRCULAR_ARROW = (60, "circularArrow")
    CLOUD = (179, "cloud")


MSO_SHAPE = MSO_AUTO_SHAPE_TYPE


class MSO_SHAPE_TYPE(XmlEnum):
    AUTO_SHAPE = (1,)
    CALLOUT = (2,)
    CHART = (3,)
    COMMENT = (4,)
    FREEFORM = (5,)
    GROUP = (6,)
    EMBEDDED_OLE_OBJECT = (7,)
    LINE = (9,)
    LINKED_OLE_OBJECT = (10,)
    LINKED_PICTURE = (11,)
    MEDIA = (16,)
    PICTURE = (13,)
    PLACEHOLDER = (14,)
    TEXT_BOX = (17,)
    TABLE = (19,)
    IGX_GRAPHIC = (24,)
    CONTENT_APP = (27,)


MSO = MSO_SHAPE_TYPE


class MSO_CONNECTOR_TYPE(XmlEnum):
    CURVE = (3, "curvedConnector3")
    ELBOW = (2, "bentConnector3")
    STRAIGHT = (1, "line")


MSO_CONNECTOR = MSO_CONNECTOR_TYPE


class PP_PLACEHOLDER_TYPE(XmlEnum):
    BITMAP = (9, "clipArt")
    BODY = (2, "body")
    CENTER_TITLE = (3, "ctrTitle")
    CHART = (8, "chart")
    DATE = (16, "dt")
    FOOTER = (15, "ftr")
    HEADER = (14, "hdr")
    MEDIA_CLIP = (10, "media")
    OBJECT = (7, "obj")
    ORG_CHART = (11, "dgm")
    PICTURE = (18, "pic")
    SLIDE_IMAGE = (101, "sldImg")
    SLIDE_NUMBER = (13, "sldNum")
    SUBTITLE = (4, "subTitle")
    TABLE = (12, "tbl")
    TITLE = (1, "title")


PP_PLACEHOLDER = PP_PLACEHOLDER_TYPE
