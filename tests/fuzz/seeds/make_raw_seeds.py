#!/usr/bin/python3
"""Writes the camera raw fuzz seeds: tiny DNG files, made byte by byte.

Run from this folder: ./make_raw_seeds.py (writes raw/*.dng). raw/huge_sensor_claim.bin is
not made here: it is a fuzzer finding kept as a regression input, a 355-byte file whose
header claims a sensor that would take 1.3 GB to unpack.
"""
import struct

SHORT, LONG, RATIONAL, SRATIONAL, BYTE, ASCII = 3, 4, 5, 10, 1, 2
SIZES = {BYTE: 1, ASCII: 1, SHORT: 2, LONG: 4, RATIONAL: 8, SRATIONAL: 8}
XYZ_TO_SRGB = [3.2406, -1.5372, -0.4986, -0.9689, 1.8758, 0.0415, 0.0557, -0.2040, 1.0570]


def pack(kind, values):
    if kind == ASCII:
        return values.encode() + b"\0"
    if kind in (RATIONAL, SRATIONAL):
        code = "<i" if kind == SRATIONAL else "<I"
        return b"".join(struct.pack(code + code[1], round(v * 10000), 10000) for v in values)
    code = {BYTE: "B", SHORT: "H", LONG: "I"}[kind]
    return struct.pack("<%d%s" % (len(values), code), *values)


def tiff(entries, data):
    """A little-endian TIFF with one directory; `data` follows the directory."""
    count = len(entries) + 2  # the strip (or tile) offsets and byte counts
    directory_end = 8 + 2 + 12 * count + 4
    extra = b""
    rows = []
    for tag, kind, values in sorted(entries):
        payload = pack(kind, values)
        n = len(values) if kind != ASCII else len(payload)
        if len(payload) <= 4:
            rows.append((tag, kind, n, payload.ljust(4, b"\0")))
        else:
            rows.append((tag, kind, n, struct.pack("<I", directory_end + len(extra))))
            extra += payload + (b"\0" if len(payload) % 2 else b"")
    data_at = directory_end + len(extra)
    tiled = any(tag == 322 for tag, _, _ in entries)
    rows.append((324 if tiled else 273, LONG, 1, struct.pack("<I", data_at)))
    rows.append((325 if tiled else 279, LONG, 1, struct.pack("<I", len(data))))
    rows.sort()
    out = b"II*\0" + struct.pack("<I", 8) + struct.pack("<H", count)
    for tag, kind, n, value in rows:
        out += struct.pack("<HHI", tag, kind, n) + value
    return out + struct.pack("<I", 0) + extra + data


def dng(width, height, samples=1, bits=16, cfa=(0, 1, 1, 2), orientation=1, tile=False):
    white = (1 << bits) - 1
    values = [(16 + i * 7) % (white - 16) + 16 for i in range(width * height * samples)]
    data = pack(BYTE if bits == 8 else SHORT, values)
    entries = [
        (254, LONG, [0]),
        (256, LONG, [width]),
        (257, LONG, [height]),
        (258, SHORT, [bits] * samples),
        (259, SHORT, [1]),
        (262, SHORT, [32803 if samples == 1 else 34892]),
        (271, ASCII, "Lumkit"),
        (272, ASCII, "Seed"),
        (274, SHORT, [orientation]),
        (277, SHORT, [samples]),
        (284, SHORT, [1]),
        (50706, BYTE, [1, 4, 0, 0]),
        (50708, ASCII, "Lumkit Seed"),
        (50714, LONG, [16]),
        (50717, LONG, [white]),
        (50721, SRATIONAL, XYZ_TO_SRGB),
        (50778, SHORT, [21]),
        (50728, RATIONAL, [1.0, 1.0, 1.0]),
    ]
    if tile:
        entries += [(322, LONG, [width]), (323, LONG, [height])]
    else:
        entries.append((278, LONG, [height]))
    if samples == 1:
        entries += [(33421, SHORT, [2, 2]), (33422, BYTE, list(cfa))]
    return tiff(entries, data)


# The decoder takes no image below 22 x 22 pixels.
SEEDS = {
    "mosaic_rggb_24x22.dng": dng(24, 22),
    "mosaic_bggr_portrait.dng": dng(26, 22, cfa=(2, 1, 1, 0), orientation=6),
    "mosaic_8bit_24x22.dng": dng(24, 22, bits=8, cfa=(1, 0, 2, 1)),
    "mosaic_tiled_32x32.dng": dng(32, 32, tile=True),
    "linear_rgb_22x22.dng": dng(22, 22, samples=3),
}

for name, data in SEEDS.items():
    with open("raw/" + name, "wb") as f:
        f.write(data)
