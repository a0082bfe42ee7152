"""Reading an image's kind and size from its bytes."""

import struct

from pptx.opc.constants import CONTENT_TYPE as CT


class Image:
    def __init__(self, blob, filename=None):
        self.blob = blob
        self.filename = filename
        self.ext, self.content_type, self.size, self.dpi = _read_header(blob)

    @classmethod
    def from_file(cls, image_file):
        if isinstance(image_file, (str, bytes)) or hasattr(image_file, "__fspath__"):
            with open(image_file, "rb") as f:
                return cls(f.read(), str(image_file))
        image_file.seek(0)
        return cls(image_file.read(), None)


def _read_header(blob):
    if blob[:8] == b"\x89PNG\r\n\x1a\n":
        width, height = struct.unpack(">II", blob[16:24])
        dpi = (72, 72)
        pos = 8
        while pos + 8 <= len(blob):
            length, kind = struct.unpack(">I4s", blob[pos:pos + 8])
            if kind == b"pHYs" and length >= 9:
                x, y, unit = struct.unpack(">IIB", blob[pos + 8:pos + 17])
                if unit == 1 and x and y:
                    dpi = (int(round(x * 0.0254)), int(round(y * 0.0254)))
                break
            if kind == b"IDAT":
                break
            pos += 12 + length
        return "png", CT.PNG, (width, height), dpi
    if blob[:2] == b"\xff\xd8":
        return ("jpg", CT.JPEG) + _jpeg_size(blob)
    if blob[:6] in (b"GIF87a", b"GIF89a"):
        width, height = struct.unpack("<HH", blob[6:10])
        return "gif", CT.GIF, (width, height), (72, 72)
    if blob[:2] == b"BM":
        width, height = struct.unpack("<ii", blob[18:26])
        return "bmp", CT.BMP, (width, abs(height)), (96, 96)
    raise ValueError("add_picture() takes a PNG, JPEG, GIF or BMP image; this file is none of them")


def _jpeg_size(blob):
    dpi = (72, 72)
    pos = 2
    while pos + 4 <= len(blob):
        if blob[pos] != 0xFF:
            pos += 1
            continue
        marker = blob[pos + 1]
        if marker in (0xD8, 0x01) or 0xD0 <= marker <= 0xD7:
            pos += 2
            continue
        length = struct.unpack(">H", blob[pos + 2:pos + 4])[0]
        if marker == 0xE0 and blob[pos + 4:pos + 9] == b"JFIF\x00":
            unit = blob[pos + 11]
            x, y = struct.unpack(">HH", blob[pos + 12:pos + 16])
            if unit == 1 and x and y:
                dpi = (x, y)
            elif unit == 2 and x and y:
                dpi = (int(round(x * 2.54)), int(round(y * 2.54)))
        if marker in (0xC0, 0xC1, 0xC2, 0xC3, 0xC5, 0xC6, 0xC7, 0xC9, 0xCA, 0xCB, 0xCD, 0xCE, 0xCF):
            height, width = struct.unpack(">HH", blob[pos + 5:pos + 9])
            return (width, height), dpi
        pos += 2 + length
    raise ValueError("this JPEG image has no size in its header")
