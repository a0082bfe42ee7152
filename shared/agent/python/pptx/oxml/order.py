"""Putting child elements where the schema wants them."""

from pptx.oxml import OxmlElement
from pptx.oxml.ns import qn

FILLS = ("a:noFill", "a:solidFill", "a:gradFill", "a:blipFill", "a:pattFill", "a:grpFill")

# The children each element may hold, in schema order.
SEQUENCES = {
    "spPr": ("a:xfrm", "a:custGeom", "a:prstGeom") + FILLS + (
        "a:ln", "a:effectLst", "a:effectDag", "a:scene3d", "a:sp3d", "a:extLst"),
    "rPr": ("a:ln",) + FILLS + ("a:effectLst", "a:effectDag", "a:highlight", "a:uLnTx", "a:uLn",
                               "a:uFillTx", "a:uFill", "a:latin", "a:ea", "a:cs", "a:sym",
                               "a:hlinkClick", "a:hlinkMouseOver", "a:rtl", "a:extLst"),
    "ln": FILLS + ("a:prstDash", "a:custDash", "a:round", "a:bevel", "a:miter", "a:headEnd",
                   "a:tailEnd", "a:extLst"),
    "pPr": ("a:lnSpc", "a:spcBef", "a:spcAft", "a:buClrTx", "a:buClr", "a:buSzTx", "a:buSzPct",
            "a:buSzPts", "a:buFontTx", "a:buFont", "a:buNone", "a:buAutoNum", "a:buChar",
            "a:buBlip", "a:tabLst", "a:defRPr", "a:extLst"),
    "tcPr": ("a:lnL", "a:lnR", "a:lnT", "a:lnB", "a:lnTlToBr", "a:lnBlToTr", "a:cell3D") + FILLS + (
        "a:headers", "a:extLst"),
    "bodyPr": ("a:prstTxWarp", "a:noAutofit", "a:normAutofit", "a:spAutoFit", "a:scene3d",
               "a:sp3d", "a:flatTx", "a:extLst"),
    "bg": ("p:bgPr", "p:bgRef"),
    "bgPr": FILLS + ("a:effectLst", "a:effectDag", "a:extLst"),
}
SEQUENCES["defRPr"] = SEQUENCES["rPr"]
SEQUENCES["endParaRPr"] = SEQUENCES["rPr"]
SEQUENCES["grpSpPr"] = SEQUENCES["spPr"]
SEQUENCES["lnL"] = SEQUENCES["lnR"] = SEQUENCES["lnT"] = SEQUENCES["lnB"] = SEQUENCES["ln"]


def _local(element):
    return element.tag.split("}")[-1]


def insert_child(parent, child, sequence=None):
    """Insert child before the first existing sibling that must follow it (in the given sequence
    of tags, or the one known for the parent's kind)."""
    sequence = sequence or SEQUENCES.get(_local(parent))
    tag = child.tag
    if sequence:
        names = [qn(n) for n in sequence]
        if tag in names:
            later = set(names[names.index(tag) + 1:])
            for existing in parent:
                if existing.tag in later:
                    existing.addprevious(child)
                    return child
    parent.append(child)
    return child


def get_or_add(parent, nsptag, **attrs):
    found = parent.find(qn(nsptag))
    if found is not None:
        return found
    return insert_child(parent, OxmlElement(nsptag, {k: str(v) for k, v in attrs.items()}))


def remove_all(parent, *nsptags):
    for nsptag in nsptags:
        for found in parent.findall(qn(nsptag)):
            parent.remove(found)


def replace_fill(parent, nsptag):
    """Remove every fill of parent and put a new one of the kind nsptag in its place."""
    remove_all(parent, *FILLS)
    return insert_child(parent, OxmlElement(nsptag))
