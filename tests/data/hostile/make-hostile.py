#!/usr/bin/env python3
"""Makes the hostile fixtures of this folder: small files of each class of
fault that fuzzing found, each refused (or read) by the host programs with
exit 0 or 1 and one line. Valid pieces come from ImageMagick's convert."""
import struct
import subprocess
import tempfile
import zlib
from pathlib import Path

here = Path(__file__).resolve().parent


def convert(args, suffix):
    with tempfile.TemporaryDirectory() as work:
        out = Path(work) / ("out" + suffix)
        subprocess.run(["convert", "-size", "16x8", "gradient:red-blue"] + args + [str(out)], check=True)
        return out.read_bytes()


def png_chunk(kind, data, length=None):
    body = kind + data
    return struct.pack(">I", len(data) if length is None else length) + body + struct.pack(">I", zlib.crc32(body))


def png_with_corrupt_rows():
    # A valid header and an IDAT whose deflate data is damaged: the first row fails.
    ihdr = struct.pack(">IIBBBBB", 16, 8, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", b"\x78\x9c\xff\xff\xff\xff") + \
        png_chunk(b"IEND", b"")


def png_with_huge_chunk():
    # An ancillary chunk that claims a gigabyte right after the header.
    ihdr = struct.pack(">IIBBBBB", 16, 8, 8, 2, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"zTXt", b"c\x00\x00" + bytes(600), 0x3FFFFFFF)


def png_huge_claim():
    ihdr = struct.pack(">IIBBBBB", 1000000, 1000000, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + png_chunk(b"IHDR", ihdr) + png_chunk(b"IDAT", zlib.compress(bytes(400))) + \
        png_chunk(b"IEND", b"")


def jpeg_whose_finish_fails():
    # The scan cut by a second frame header: decoding warns ("premature end of
    # data segment") and finishing the decompressor fails.
    jpeg = convert(["-quality", "90"], ".jpg")
    sof = jpeg.index(b"\xff\xc0")
    length = struct.unpack(">H", jpeg[sof + 2:sof + 4])[0]
    frame = jpeg[sof:sof + 2 + length]
    sos = jpeg.index(b"\xff\xda")
    scan = sos + 2 + struct.unpack(">H", jpeg[sos + 2:sos + 4])[0]
    return jpeg[:scan + 20] + frame + jpeg[scan + 20:]


def gif_huge_dims():
    screen = b"GIF89a" + struct.pack("<HHBBB", 65535, 65535, 0x80, 0, 0) + bytes(6)
    image = b"\x2c" + struct.pack("<HHHHB", 0, 0, 65535, 65535, 0) + b"\x02" + b"\x40" + bytes(range(64)) + b"\x00;"
    return screen + image + bytes(200)


def flic_huge_frame():
    header = struct.pack("<IHHHH", 0, 0xAF12, 1, 55360, 47304).ljust(128, b"\x00")
    run = struct.pack("<IH", 406, 15) + bytes(400)
    record = struct.pack("<IHH", 16 + len(run), 0xF1FA, 1) + bytes(8) + run
    return header + record


def targa_huge():
    header = struct.pack("<BBBHHBHHHHBB", 0, 0, 11, 0, 0, 0, 0, 0, 65535, 65535, 8, 0)
    return header + b"\xff\x07" * 150


def pcx_huge():
    header = bytearray(128)
    header[0:4] = bytes([10, 5, 1, 8])
    header[8:12] = struct.pack("<HH", 65534, 65534)
    header[65] = 1
    header[66:68] = struct.pack("<H", 65535)
    return bytes(header) + b"\xff\x07" * 150


def dds_wide():
    # 4,000,000 x 64 RGBA pixels whose pitch says 16 bytes a row.
    header = bytearray(128)
    header[0:4] = b"DDS "
    fields = {4: 124, 8: 0x100F, 12: 64, 16: 4000000, 20: 16, 76: 32, 80: 0x41, 88: 32,
              92: 0x00FF0000, 96: 0x0000FF00, 100: 0x000000FF, 104: 0xFF000000, 108: 0x1000}
    for offset, value in fields.items():
        header[offset:offset + 4] = struct.pack("<I", value)
    return bytes(header) + bytes(16 * 64)


def exr_huge_attribute():
    attribute = b"comments\x00string\x00" + struct.pack("<i", 0x3FFFFFFF) + b"x" * 200
    return struct.pack("<II", 20000630, 2) + attribute


fixtures = {
    "png-first-row-corrupt.png": png_with_corrupt_rows,
    "png-huge-chunk.png": png_with_huge_chunk,
    "png-huge-claim.png": png_huge_claim,
    "jpeg-finish-fails.jpg": jpeg_whose_finish_fails,
    "gif-huge-dims.gif": gif_huge_dims,
    "flic-huge-frame.flc": flic_huge_frame,
    "targa-huge-dims.tga": targa_huge,
    "pcx-huge-dims.pcx": pcx_huge,
    "dds-wide-pitch.dds": dds_wide,
    "exr-huge-attribute.exr": exr_huge_attribute,
}
for name, make in fixtures.items():
    (here / name).write_bytes(make())
