#!/usr/bin/python3
"""Writes the seed files of fuzz_tiff and fuzz_jpeg into seeds/tiff and
seeds/jpeg, and the bit-field BMPs into seeds/bmp: small pictures of each
layout the readers take or refuse, from Pillow and ImageMagick."""
import os
import struct
import subprocess

import numpy as np
from PIL import Image

here = os.path.dirname(os.path.abspath(__file__))
r = np.random.default_rng(7)
rgb = Image.fromarray(r.integers(0, 256, (12, 16, 3), dtype=np.uint8), 'RGB')
exif = rgb.getexif()
exif[0x0132] = '2021:05:06 07:08:09'  # DateTime
exif[0x010F] = 'Lumtest'  # Make


def out(kind, name):
    folder = os.path.join(here, kind)
    os.makedirs(folder, exist_ok=True)
    return os.path.join(folder, name)


def magick(args, path):
    subprocess.run(['/usr/bin/convert'] + args + [path], check=True)


# TIFF
rgb.save(out('tiff', 'rgb8_lzw.tif'), compression='tiff_lzw', exif=exif)
rgb.convert('L').save(out('tiff', 'grey8_deflate.tif'), compression='tiff_adobe_deflate')
rgb.convert('P').save(out('tiff', 'palette8.tif'))
rgb.convert('1').save(out('tiff', 'bilevel_g4.tif'), compression='group4')
rgb.convert('1').save(out('tiff', 'bilevel_raw.tif'))
rgb.convert('RGBA').save(out('tiff', 'rgba8.tif'))
rgb.convert('LA').save(out('tiff', 'grey_alpha8.tif'))
rgb.save(out('tiff', 'ycbcr_jpeg.tif'), compression='jpeg')
Image.fromarray(r.integers(0, 65536, (12, 16), dtype=np.uint16)).save(out('tiff', 'grey16.tif'))
Image.fromarray(r.random((6, 8), dtype=np.float32)).save(out('tiff', 'float32.tif'))
src = out('tiff', 'src.png')
rgb.save(src)
magick([src, '-depth', '16'], out('tiff', 'rgb16.tif'))
magick([src, '-define', 'tiff:tile-geometry=16x16', '-compress', 'zip'],
       out('tiff', 'rgb8_tiled.tif'))
magick([src, '-interlace', 'plane'], out('tiff', 'rgb8_planes.tif'))
magick([src, '-colorspace', 'cmyk'], out('tiff', 'cmyk8.tif'))
os.remove(src)

# JPEG
rgb.save(out('jpeg', 'baseline_exif.jpg'), quality=80, exif=exif)
rgb.convert('L').save(out('jpeg', 'grey.jpg'))
rgb.save(out('jpeg', 'progressive.jpg'), progressive=True)
rgb.save(out('jpeg', 'subsampled_444.jpg'), subsampling=0)
rgb.save(out('jpeg', 'optimized.jpg'), optimize=True, quality=50)
app1 = exif.tobytes()  # begins with Exif\0\0
with open(out('jpeg', 'exif_only.jpg'), 'wb') as f:
    f.write(b'\xff\xd8\xff\xe1' + struct.pack('>H', len(app1) + 2) + app1 + b'\xff\xd9')
src = out('jpeg', 'src.png')
rgb.save(src)
magick([src, '-define', 'jpeg:restart-interval=1'], out('jpeg', 'restarts.jpg'))
magick([src, '-colorspace', 'cmyk'], out('jpeg', 'cmyk.jpg'))
os.remove(src)


# BMP bit fields
def bmp(name, bits, compression, masks, pixels, width, height):
    extra = b''.join(struct.pack('<I', m) for m in masks)
    offset = 14 + 40 + len(extra)
    info = struct.pack('<IiiHHIIiiII', 40, width, height, 1, bits, compression, len(pixels), 0, 0,
                       0, 0)
    head = b'BM' + struct.pack('<IHHI', offset + len(pixels), 0, 0, offset)
    with open(out('bmp', name), 'wb') as f:
        f.write(head + info + extra + pixels)


px16 = r.integers(0, 65536, (4, 4), dtype=np.uint16).astype('<u2').tobytes()
px32 = r.integers(0, 2**32, (4, 4), dtype=np.uint32).astype('<u4').tobytes()
bmp('f565.bmp', 16, 3, [0xf800, 0x07e0, 0x001f], px16, 4, 4)
bmp('f555.bmp', 16, 3, [0x7c00, 0x03e0, 0x001f], px16, 4, -4)
bmp('f32_rgbx.bmp', 32, 3, [0xff000000, 0xff0000, 0xff00], px32, 4, 4)
bmp('f32_10bit.bmp', 32, 3, [0x3ff00000, 0xffc00, 0x3ff], px32, 4, 4)
