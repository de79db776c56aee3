#!/bin/bash
# Camera raw to 16-bit colour TIFF: `lumkit convert` beside LibRaw's own
# dcraw_emu with the same settings (linear, camera multipliers off, sRGB, no
# flip), VNG and bilinear, alternating runs, each one process; medians of
# wall and CPU time, ratio lumkit / dcraw_emu, and the load average.
#
#   bench/raw/raw_vs_dcraw.sh BUILD [--repeat R] [FILE.NEF]
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD [--repeat R] [FILE]}" && pwd)
shift
REPEAT=9
[ "${1:-}" = --repeat ] && { REPEAT=$2; shift 2; }
RAW=${1:-$(cd "$(dirname "$0")/../../../shared/testdata/raw" && pwd)/RAW_NIKON_D1.NEF}
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cat "$RAW" >/dev/null
echo "== $(basename "$RAW"), $REPEAT runs each; load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
for mode in "Debayer_gradients 1 VNG" "Debayer_bilinear 0 bilinear"; do
    set -- $mode
    : >"$WORK/t"
    for i in $(seq "$REPEAT"); do
        # Both write a new file each run: neither replaces (and flushes) an older one.
        rm -f "$WORK"/*.tif "$WORK"/*.tiff
        /usr/bin/time -f "lumkit %e %U %S" "$BUILD/bin/lumkit" --bayer "$1" convert -q \
            -o "$WORK" --colour rgb --format tif "$RAW" 2>>"$WORK/t"
        rm -f "$WORK"/*.tif "$WORK"/*.tiff
        /usr/bin/time -f "dcraw_emu %e %U %S" dcraw_emu -T -4 -q "$2" -o 1 -t 0 -c 0 \
            -Z "$WORK/d.tiff" "$RAW" 2>>"$WORK/t"
    done
    /usr/bin/python3 "$(dirname "$0")/../time_ratio.py" "$WORK/t" "$3" lumkit dcraw_emu
done
