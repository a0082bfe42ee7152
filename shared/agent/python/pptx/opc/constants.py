"""Content types and relationship types of Open Packaging Convention parts."""

from pptx._missing import missing, module_getattr

__getattr__ = module_getattr("pptx.opc.constants")

_OD = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
_PML = "application/vnd.openxmlformats-officedocument.presentationml."
_DML = "application/vnd.openxmlformats-officedocument.drawingml."


class _Names(type):
    def __getattr__(cls, name):
        if name.startswith("_"):
            raise AttributeError(name)
        raise missing(cls.__name__, name)


class RELATIONSHIP_TYPE(metaclass=_Names):
    AUDIO = _OD + "audio"
    CHART = _OD + "chart"
    COMMENT_AUTHORS = _OD + "commentAuthors"
    COMMENTS = _OD + "comments"
    CORE_PROPERTIES = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/core-properties"
    CUSTOM_PROPERTIES = _OD + "custom-properties"
    CUSTOM_XML = _OD + "customXml"
    DIAGRAM_COLORS = _OD + "diagramColors"
    DIAGRAM_DATA = _OD + "diagramData"
    DIAGRAM_LAYOUT = _OD + "diagramLayout"
    DIAGRAM_QUICK_STYLE = _OD + "diagramQuickStyle"
    EXTENDED_PROPERTIES = _OD + "extended-properties"
    FONT = _OD + "font"
    HANDOUT_MASTER = _OD + "handoutMaster"
    HYPERLINK = _OD + "hyperlink"
    IMAGE = _OD + "image"
    MEDIA = "http://schemas.microsoft.com/office/2007/relationships/media"
    NOTES_MASTER = _OD + "notesMaster"
    NOTES_SLIDE = _OD + "notesSlide"
    OFFICE_DOCUMENT = _OD + "officeDocument"
    OLE_OBJECT = _OD + "oleObject"
    PACKAGE = _OD + "package"
    PRES_PROPS = _OD + "presProps"
    SLIDE = _OD + "slide"
    SLIDE_LAYOUT = _OD + "slideLayout"
    SLIDE_MASTER = _OD + "slideMaster"
    TABLE_STYLES = _OD + "tableStyles"
    TAGS = _OD + "tags"
    THEME = _OD + "theme"
    THUMBNAIL = "http://schemas.openxmlformats.org/package/2006/relationships/metadata/thumbnail"
    VBA_PROJECT = "http://schemas.microsoft.com/office/2006/relationships/vbaProject"
    VIDEO = _OD + "video"
    VIEW_PROPS = _OD + "viewProps"


class CONTENT_TYPE(metaclass=_Names):
    BMP = "image/bmp"
    CORE_PROPERTIES = "application/vnd.openxmlformats-package.core-properties+xml"
    DML_CHART = _DML + "chart+xml"
    GIF = "image/gif"
    JPEG = "image/jpeg"
    OPC_RELATIONSHIPS = "application/vnd.openxmlformats-package.relationships+xml"
    PML_COMMENTS = _PML + "comments+xml"
    PML_PRESENTATION_MAIN = _PML + "presentation.main+xml"
    PML_PRES_MACRO_MAIN = "application/vnd.ms-powerpoint.presentation.macroEnabled.main+xml"
    PML_TEMPLATE_MAIN = _PML + "template.main+xml"
    PML_PRES_PROPS = _PML + "presProps+xml"
    PML_SLIDE = _PML + "slide+xml"
    PML_SLIDE_LAYOUT = _PML + "slideLayout+xml"
    PML_SLIDE_MASTER = _PML + "slideMaster+xml"
    PML_NOTES_SLIDE = _PML + "notesSlide+xml"
    PML_TABLE_STYLES = _PML + "tableStyles+xml"
    PML_TAGS = _PML + "tags+xml"
    PML_VIEW_PROPS = _PML + "viewProps+xml"
    PNG = "image/png"
    SML_SHEET = "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet"
    SVG = "image/svg+xml"
    THEME = "application/vnd.openxmlformats-officedocument.theme+xml"
    TIFF = "image/tiff"
    XML = "application/xml"


RT = RELATIONSHIP_TYPE
CT = CONTENT_TYPE


class RELATIONSHIP_TARGET_MODE(metaclass=_Names):
    EXTERNAL = "External"
    INTERNAL = "Internal"
