"""Decks and pictures the tests build."""

import os
import struct
import zlib

SAMPLE = os.environ.get("CORVELLA_TEST_SAMPLE_PPTX", os.path.join(
    os.path.dirname(__file__), "..", "..", "..", "..", "hostsim", "app", "decks", "sample.pptx"))


def png(width, height, rgb=(200, 40, 40), dpi=None, right=None):
    """A PNG of one colour (its right half of another when right is given), with a pHYs chunk
    when dpi is given."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    half = width // 2
    row = bytes(rgb) * half + bytes(right or rgb) * (width - half)
    rows = b"".join(b"\x00" + row for _ in range(height))
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    if dpi:
        per_metre = int(round(dpi / 0.0254))
        data += chunk(b"pHYs", struct.pack(">IIB", per_metre, per_metre, 1))
    return data + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
