"""Valid PNG files of a chosen size, made of seeded noise so that no two are alike and none compresses."""

import random
import struct
import zlib


def _chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def png(width, height, seed=0):
    rows = random.Random(seed).randbytes(height * (width * 3 + 1))
    # Filter byte 0 at the start of every row keeps the data a valid, unfiltered image.
    raw = bytearray(rows)
    raw[:: width * 3 + 1] = bytes(height)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(bytes(raw), 1)) +
            _chunk(b"IEND", b""))


def png_of_about(size_bytes, seed=0):
    """A noise PNG of roughly `size_bytes` bytes (within a few per cent)."""
    side = max(1, int((size_bytes / 3) ** 0.5))
    return png(side, side, seed)


def solid_png(width, height, rgb):
    """A PNG of one colour: easy to find again on a screenshot."""
    row = b"\x00" + bytes(rgb) * width
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", header) + _chunk(b"IDAT", zlib.compress(row * height, 9)) +
            _chunk(b"IEND", b""))
