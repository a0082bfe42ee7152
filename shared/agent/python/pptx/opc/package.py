"""Reading and writing the zip package: parts, their content types and relationships."""

import posixpath
import zipfile

from lxml import etree

from pptx._missing import Covered, module_getattr
from pptx.exc import PackageNotFoundError
from pptx.oxml import parse_xml, serialize

__getattr__ = module_getattr("pptx.opc.package")

_CT_NS = "http://schemas.openxmlformats.org/package/2006/content-types"
_RELS_NS = "http://schemas.openxmlformats.org/package/2006/relationships"
_DEFAULT_TYPES = {
    "rels": "application/vnd.openxmlformats-package.relationships+xml",
    "xml": "application/xml",
    "png": "image/png",
    "jpeg": "image/jpeg",
    "jpg": "image/jpeg",
    "gif": "image/gif",
    "bmp": "image/bmp",
    "tif": "image/tiff",
    "tiff": "image/tiff",
    "svg": "image/svg+xml",
    "emf": "image/x-emf",
    "wmf": "image/x-wmf",
    "xlsx": "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet",
    "bin": "application/vnd.ms-office.vbaProject",
}


def _rels_name(partname):
    directory, name = posixpath.split(partname)
    return posixpath.join(directory, "_rels", name + ".rels")


def _relative_ref(source_partname, target_partname):
    base = posixpath.dirname(source_partname)
    return posixpath.relpath(target_partname, base)


class Relationship(Covered):
    def __init__(self, rId, reltype, target_ref, is_external, target_part):
        self.rId = rId
        self.reltype = reltype
        self._target_ref = target_ref
        self.is_external = is_external
        self.target_part = target_part

    def target_ref_from(self, source_partname):
        if self.is_external or self.target_part is None:
            return self._target_ref
        return _relative_ref(source_partname, self.target_part.partname)

    @property
    def target_ref(self):
        return self._target_ref


class Relationships(Covered):
    """A part's relationships, by id, in the order they were read or added."""

    def __init__(self):
        self._rels = {}

    def __iter__(self):
        return iter(list(self._rels.values()))

    def __len__(self):
        return len(self._rels)

    def __contains__(self, rId):
        return rId in self._rels

    def __getitem__(self, rId):
        return self._rels[rId]

    def get(self, rId):
        return self._rels.get(rId)

    def keys(self):
        return list(self._rels.keys())

    def values(self):
        return list(self._rels.values())

    def items(self):
        return list(self._rels.items())

    def pop(self, rId):
        return self._rels.pop(rId)

    def _next_rId(self):
        n = len(self._rels) + 1
        for candidate in range(1, n + 1):
            if "rId%d" % candidate not in self._rels:
                return "rId%d" % candidate
        return "rId%d" % (n + 1)

    def _add(self, rel):
        self._rels[rel.rId] = rel
        return rel

    def get_or_add(self, reltype, target_part):
        for rel in self._rels.values():
            if rel.reltype == reltype and rel.target_part is target_part and not rel.is_external:
                return rel.rId
        rId = self._next_rId()
        self._add(Relationship(rId, reltype, None, False, target_part))
        return rId

    def get_or_add_ext_rel(self, reltype, target_ref):
        for rel in self._rels.values():
            if rel.reltype == reltype and rel.is_external and rel._target_ref == target_ref:
                return rel.rId
        rId = self._next_rId()
        self._add(Relationship(rId, reltype, target_ref, True, None))
        return rId

    def part_with_reltype(self, reltype):
        found = [r.target_part for r in self._rels.values()
                 if r.reltype == reltype and not r.is_external]
        if len(found) != 1:
            raise KeyError("expected one relationship of type %s, found %d" % (reltype, len(found)))
        return found[0]


class Part(Covered):
    """One part: its name, content type, bytes or parsed XML, and relationships."""

    def __init__(self, partname, content_type, blob, package):
        self.partname = partname
        self.content_type = content_type
        self._blob = blob
        self._element = None
        self.package = package
        self.rels = Relationships()
        # Why the part's XML as it was read is no UTF-8 text ("invalid UTF-8 at byte 0"); None
        # when it is, or was not read.
        self.text_fault = None

    @property
    def is_xml(self):
        return self.content_type.endswith("xml") or self.partname.endswith(".xml")

    @property
    def element(self):
        if self._element is None:
            if isinstance(self._blob, bytes):
                try:
                    self._blob.decode("utf-8")
                except UnicodeDecodeError as e:
                    self.text_fault = "invalid UTF-8 at byte %d" % e.start
            self._element = parse_xml(self._blob)
            self._blob = None
        return self._element

    @element.setter
    def element(self, value):
        self._element = value
        self._blob = None

    _element_or_none = property(lambda self: self._element)

    @property
    def blob(self):
        if self._element is not None:
            return serialize(self._element)
        return self._blob

    @blob.setter
    def blob(self, value):
        self._blob = value
        self._element = None

    def relate_to(self, target, reltype, is_external=False):
        if is_external:
            return self.rels.get_or_add_ext_rel(reltype, target)
        return self.rels.get_or_add(reltype, target)

    def related_part(self, rId):
        return self.rels[rId].target_part

    def target_ref(self, rId):
        return self.rels[rId].target_ref_from(self.partname)

    def part_related_by(self, reltype):
        return self.rels.part_with_reltype(reltype)

    def drop_rel(self, rId):
        if rId in self.rels:
            self.rels.pop(rId)

    def iter_parts(self):
        """This part and every part reachable from it by internal relationships."""
        seen = set()
        stack = [self]
        while stack:
            part = stack.pop()
            if id(part) in seen:
                continue
            seen.add(id(part))
            yield part
            for rel in part.rels:
                if not rel.is_external and rel.target_part is not None:
                    stack.append(rel.target_part)


class OpcPackage(Covered):
    """The parts of a zip package, as read, and what writing them back needs."""

    def __init__(self):
        self.rels = Relationships()
        self.partname = "/"
        self._parts = {}

    @classmethod
    def open(cls, pkg_file):
        try:
            archive = zipfile.ZipFile(pkg_file)
        except (OSError, zipfile.BadZipFile) as error:
            raise PackageNotFoundError("Package not found at '%s' (%s)" % (pkg_file, error))
        with archive:
            entries = {}
            for info in archive.infolist():
                if info.is_dir():
                    continue
                entries["/" + info.filename] = archive.read(info)
        return cls._from_entries(entries)

    @classmethod
    def _from_entries(cls, entries):
        package = cls()
        if "/[Content_Types].xml" not in entries:
            raise PackageNotFoundError("the file is not a package: it has no [Content_Types].xml")
        types = etree.fromstring(entries["/[Content_Types].xml"])
        defaults = {}
        overrides = {}
        for node in types:
            if node.tag == "{%s}Default" % _CT_NS:
                defaults[node.get("Extension", "").lower()] = node.get("ContentType")
            elif node.tag == "{%s}Override" % _CT_NS:
                overrides[node.get("PartName", "").lower()] = node.get("ContentType")
        for name, blob in entries.items():
            if name == "/[Content_Types].xml" or name.endswith(".rels"):
                continue
            ext = name.rsplit(".", 1)[-1].lower() if "." in name else ""
            content_type = overrides.get(name.lower()) or defaults.get(ext) or "application/octet-stream"
            package._parts[name] = Part(name, content_type, blob, package)

        def load_rels(source, source_partname):
            blob = entries.get(_rels_name(source_partname) if source_partname != "/" else "/_rels/.rels")
            if blob is None:
                return
            for node in etree.fromstring(blob):
                if node.tag != "{%s}Relationship" % _RELS_NS:
                    continue
                external = node.get("TargetMode") == "External"
                ref = node.get("Target", "")
                target = None
                if not external:
                    if ref.startswith("/"):
                        target_name = posixpath.normpath(ref)
                    else:
                        target_name = posixpath.normpath(
                            posixpath.join(posixpath.dirname(source_partname), ref))
                    target = package._parts.get(target_name)
                    if target is None:
                        continue
                source.rels._add(Relationship(node.get("Id"), node.get("Type"), ref, external, target))

        load_rels(package, "/")
        for part in list(package._parts.values()):
            load_rels(part, part.partname)
        return package

    def iter_parts(self):
        seen = set()
        for rel in self.rels:
            if rel.is_external or rel.target_part is None:
                continue
            for part in rel.target_part.iter_parts():
                if id(part) not in seen:
                    seen.add(id(part))
                    yield part

    def part_related_by(self, reltype):
        return self.rels.part_with_reltype(reltype)

    def next_partname(self, template):
        """The first free name of the form template % n, n counted from 1."""
        used = {p.partname for p in self.iter_parts()} | set(self._parts)
        n = 1
        while template % n in used:
            n += 1
        return template % n

    def add_part(self, partname, content_type, blob=None, element=None):
        part = Part(partname, content_type, blob, self)
        if element is not None:
            part.element = element
        self._parts[partname] = part
        return part

    def save(self, pkg_file):
        parts = list(self.iter_parts())
        defaults = {"rels": _DEFAULT_TYPES["rels"], "xml": _DEFAULT_TYPES["xml"]}
        overrides = {}
        for part in parts:
            ext = part.partname.rsplit(".", 1)[-1].lower()
            if ext in _DEFAULT_TYPES and _DEFAULT_TYPES[ext] == part.content_type and ext != "xml":
                defaults[ext] = part.content_type
            elif not (ext == "xml" and part.content_type == _DEFAULT_TYPES["xml"]):
                overrides[part.partname] = part.content_type
        types = etree.Element("{%s}Types" % _CT_NS, nsmap={None: _CT_NS})
        for ext, ct in sorted(defaults.items()):
            etree.SubElement(types, "{%s}Default" % _CT_NS, Extension=ext, ContentType=ct)
        for name, ct in sorted(overrides.items()):
            etree.SubElement(types, "{%s}Override" % _CT_NS, PartName=name, ContentType=ct)

        def rels_xml(source_partname, rels):
            root = etree.Element("{%s}Relationships" % _RELS_NS, nsmap={None: _RELS_NS})
            for rel in rels:
                if not rel.is_external and rel.target_part is None:
                    continue
                node = etree.SubElement(root, "{%s}Relationship" % _RELS_NS, Id=rel.rId,
                                        Type=rel.reltype)
                if rel.is_external:
                    node.set("Target", rel._target_ref)
                    node.set("TargetMode", "External")
                elif source_partname == "/":
                    node.set("Target", rel.target_part.partname[1:])
                else:
                    node.set("Target", rel.target_ref_from(source_partname))
            return serialize(root)

        with zipfile.ZipFile(pkg_file, "w", zipfile.ZIP_DEFLATED) as archive:
            archive.writestr("[Content_Types].xml", serialize(types))
            archive.writestr("_rels/.rels", rels_xml("/", self.rels))
            for part in parts:
                archive.writestr(part.partname[1:], part.blob)
                if len(part.rels):
                    archive.writestr(_rels_name(part.partname)[1:], rels_xml(part.partname, part.rels))
