/*
 * Joins the C++ tests to two outside programs, lumkit and Python, through the runners of lutest.
 * Tests have make_sources write input images, run lumkit on them, and hand the results to python,
 * whose script prints its findings for the test to compare as text. The scripts share one prelude,
 * so the layout of planes, rows and colours is settled in read and not in each test.
 */
#include "cli_helpers.h"

#include <gtest/gtest.h>

lutest::CommandResult clitest::lumkit(Strings args) {
    // The program goes in front because run takes the whole command line; args is a copy, so the
    // caller's list stays as it was.
    args.insert(args.begin(), lutest::program("lumkit"));
    return lutest::run(args);
}

namespace {

// read(path): an image as written, rows first, colour as red, green, blue:
// FITS by astropy, 8-bit images by Pillow, 16-bit TIFF and PSD by their
// layout (Pillow reads neither at 16 bits per sample).
const char* const readers = R"(
import struct
import sys
import numpy as np
from astropy.io import fits
from PIL import Image

import struct

def read_tiff16(path):
    data = open(path, "rb").read()
    e = "<" if data[:2] == b"II" else ">"
    ifd = struct.unpack(e + "I", data[4:8])[0]
    tags = {}
    for i in range(struct.unpack(e + "H", data[ifd:ifd + 2])[0]):
        tag, kind, count, value = struct.unpack(e + "HHII", data[ifd + 2 + 12 * i: ifd + 14 + 12 * i])
        if kind == 3 and count == 1:
            value &= 0xFFFF if e == "<" else value >> 16
        tags[tag] = (kind, count, value)
    w, h, spp = tags[256][2], tags[257][2], tags.get(277, (0, 0, 1))[2]
    kind, count, where = tags[273]
    offsets = [where] if count == 1 else struct.unpack(e + "%dI" % count, data[where:where + 4 * count])
    row = w * spp * 2
    rows = b"".join(data[o:o + row] for o in offsets)[: row * h]
    a = np.frombuffer(rows, dtype=e + "u2").reshape(h, w, spp)
    return a[..., 0] if spp == 1 else a

def read_psd(path):
    data = open(path, "rb").read()
    channels, h, w = struct.unpack(">HII", data[12:22])
    pos = 26
    for _ in range(3):
        pos += 4 + struct.unpack(">I", data[pos:pos + 4])[0]
    planes = np.frombuffer(data[pos + 2: pos + 2 + channels * w * h * 2], dtype=">u2")
    return np.moveaxis(planes.reshape(channels, h, w), 0, -1)

def read(path):
    if path.endswith(".fit"):
        a = fits.getdata(path)
        return np.moveaxis(a, 0, -1) if a.ndim == 3 else a
    if path.endswith(".psd"):
        return read_psd(path)
    if path.endswith(".tif") and Image.open(path).tag_v2.get(258, (8,))[0] == 16:
        return read_tiff16(path)
    return np.asarray(Image.open(path))

)";

} // namespace

std::string clitest::python(const std::string& code, const Strings& args) {
    const auto r = lutest::run_python(readers + code, args);
    // EXPECT and not ASSERT, which gtest allows only in functions returning void: after a failed
    // script the caller goes on with whatever was printed.
    EXPECT_EQ(r.status, 0) << r.err;
    return r.out;
}

// Call it once per folder, as astropy's writeto raises an error when the file exists. Tests rely
// on the extremes: grey16 runs from 1000 to 1000 + 150 * 15 + 200 * 11 = 5450, and rgb8 from 10 to
// 235.
void clitest::make_sources(const std::string& folder) {
    python(R"(
d = sys.argv[1]
y, x = np.mgrid[0:12, 0:16]
rgb8 = np.dstack([10 + 15 * x, 20 + 18 * y, 200 - 5 * x]).astype(np.uint8)
Image.fromarray(rgb8).save(d + "/rgb8.bmp")
Image.fromarray(rgb8).save(d + "/rgb8.tif")
fits.PrimaryHDU((3 + 10 * x + 5 * y).astype(np.uint8)).writeto(d + "/grey8.fit")
fits.PrimaryHDU((1000 + 150 * x + 200 * y).astype(np.uint16)).writeto(d + "/grey16.fit")
fits.PrimaryHDU((10**9 + 10**8 * (x + y)).astype(np.uint32)).writeto(d + "/grey32.fit")
rgb16 = np.stack([500 + 2000 * x, 900 + 3000 * y, 40000 - 1000 * x]).astype(np.uint16)
fits.PrimaryHDU(rgb16).writeto(d + "/rgb16.fit")
)",
           {folder});
}
