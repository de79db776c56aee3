#!/bin/bash
# De-mosaicing a 6000 x 4000 colour sensor's FITS frame (BAYERPAT RGGB, sky
# noise with stars) into a 16-bit RGB FITS: `lumkit save --debayer` with each
# method beside Siril's `convert -debayer` (its default method), alternating
# runs, each one process; medians of wall and CPU time, ratio lumkit / Siril,
# and the load average.
#
#   bench/fits/debayer_vs_siril.sh BUILD [--repeat R]
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD [--repeat R]}" && pwd)
shift
REPEAT=5
[ "${1:-}" = --repeat ] && { REPEAT=$2; shift 2; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
mkdir -p "$WORK/in" "$WORK/out" "$WORK/home/.config" "$WORK/home/.cache"
/usr/bin/python3 - "$WORK/in/frame_00001.fit" <<'PY'
import sys
import numpy as np
from astropy.io import fits
rng = np.random.default_rng(5)
m = rng.normal(1800, 40, (4000, 6000))
for _ in range(3000):
    y, x = rng.integers(4, 3996), rng.integers(4, 5996)
    m[y - 2:y + 3, x - 2:x + 3] += rng.uniform(2000, 40000) * np.exp(-np.add.outer(np.arange(-2, 3) ** 2, np.arange(-2, 3) ** 2) / 2.0)
hdu = fits.PrimaryHDU(np.clip(m, 0, 65535).astype(np.uint16))
hdu.header["BAYERPAT"] = "RGGB"
hdu.header["ROWORDER"] = "TOP-DOWN"
hdu.writeto(sys.argv[1])
PY
printf 'requires 1.0.0\nconvert cv -debayer -out=%s\n' "$WORK/out" >"$WORK/in/run.ssf"
cat "$WORK/in/frame_00001.fit" >/dev/null
echo "== 6000 x 4000 RGGB, $REPEAT runs each; load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for method in Debayer_bilinear Debayer_gradients Debayer_adaptive; do
    : >"$WORK/t"
    for i in $(seq "$REPEAT"); do
        /usr/bin/time -f "lumkit %e %U %S" "$BUILD/bin/lumkit" --bayer "$method" save --debayer \
            "$WORK/in/frame_00001.fit" "$WORK/ours.fit" 2>>"$WORK/t"
        rm -f "$WORK/out/"*
        env HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_CACHE_HOME="$WORK/home/.cache" \
            /usr/bin/time -f "siril %e %U %S" siril-cli -d "$WORK/in" -s "$WORK/in/run.ssf" \
            >/dev/null 2>>"$WORK/t.siril"
        grep '^siril ' "$WORK/t.siril" | tail -1 >>"$WORK/t"
    done
    /usr/bin/python3 "$(dirname "$0")/../time_ratio.py" "$WORK/t" "$method" lumkit siril
done
