#!/usr/bin/python3
"""Writes the seed files of fuzz_fits into seeds/fits (small, one per dialect).

The regress_*.fit files beside them are inputs the fuzzer found that once
crashed, hung or exhausted memory in cfitsio; they are kept as they are.
"""
import gzip
import io
import os
import sys
import zipfile

import numpy as np
from astropy.io import fits

out = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'fits')
os.makedirs(out, exist_ok=True)
r = np.random.default_rng(1)


def save(name, hdus):
    fits.HDUList(hdus).writeto(os.path.join(out, name), overwrite=True)


def prim(data, **keys):
    h = fits.PrimaryHDU(data)
    for k, v in keys.items():
        h.header[k] = v
    return h


u16 = r.integers(0, 65535, (6, 8)).astype(np.uint16)
save('u16.fit', [prim(u16, EXPTIME=30.0, **{'DATE-OBS': '2024-01-02T03:04:05'})])
save('i16.fit', [prim(r.integers(-300, 300, (6, 8)).astype(np.int16))])
save('u8.fit', [prim(r.integers(0, 255, (4, 4)).astype(np.uint8))])
save('i32.fit', [prim(r.integers(-2**31, 2**31 - 1, (4, 4)).astype(np.int32))])
save('u32.fit', [prim(r.integers(0, 2**32 - 1, (4, 4)).astype(np.uint32))])
save('f32.fit', [prim(r.random((4, 4)).astype(np.float32))])
save('f64.fit', [prim(r.random((4, 4)) * 1000, **{'DATE-OBS': '2024-01-02', 'TIME-OBS': '03:04:05'})])
save('rgb.fit', [prim(r.integers(0, 65535, (3, 4, 5)).astype(np.uint16))])
save('cube.fit', [prim(r.integers(0, 100, (4, 3, 3)).astype(np.int16))])
save('mef.fit', [fits.PrimaryHDU(), fits.ImageHDU(u16)])
save('cards.fit', [prim(u16, NOTES='long ' * 40, **{'HIERARCH CAMERA MODEL': 'x'}),
                   fits.BinTableHDU.from_columns([fits.Column(name='a', format='E', array=np.ones(3))]),
                   fits.ImageHDU(u16, name='SCI')])
save('rice.fit', [fits.PrimaryHDU(), fits.CompImageHDU(u16.astype(np.int16), compression_type='RICE_1')])
save('gzip_tile.fit', [fits.PrimaryHDU(), fits.CompImageHDU(u16.astype(np.int16), compression_type='GZIP_1')])
scaled = fits.PrimaryHDU(r.random((4, 4)) * 100)
scaled.scale('int16', bscale=0.01, bzero=5)
save('scaled.fit', [scaled])
with open(os.path.join(out, 'u16.fit'), 'rb') as f:
    plain = f.read()
with open(os.path.join(out, 'gz.fit'), 'wb') as f:
    f.write(gzip.compress(plain))
buf = io.BytesIO()
with zipfile.ZipFile(buf, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('inside.fit', plain)
with open(os.path.join(out, 'zip.fit'), 'wb') as f:
    f.write(buf.getvalue())
