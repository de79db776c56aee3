#!/bin/bash
# lumkit stack beside Siril (register + stack sum) on the same synthetic frames,
# in one run, through the peer harness; then both tools' registration error
# against the truth and lumkit's peak memory for 10 and 40 frames.
#
#   bench/registration/stack_vs_siril.sh BUILD [--repeat R]
#
# Data sets (made once under $PEER_DATA, default /tmp/peer-data): 10, 20 and 40
# frames of 3000 x 2000 unsigned 16-bit FITS, about 200 stars, shifts of
# +-20 px, rotations of +-0.5 deg, no hot pixels.
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD [--repeat R]}" && pwd)
shift
REPEAT=3
[ "${1:-}" = --repeat ] && REPEAT=$2
PEER=$(cd "$(dirname "$0")/../../../shared/peer" && pwd)
export PEER_DATA=${PEER_DATA:-/tmp/peer-data}
PY=/usr/bin/python3

make_set() {
    local n=$1 dir=$PEER_DATA/reg$1
    [ -f "$dir/truth.json" ] && return 0
    "$PY" "$PEER/starfield.py" "$dir" --frames "$n" --width 3000 --height 2000 --stars 200 \
        --seed 5 --max-shift 20 --max-rotation 0.5 --hot-fraction 0 --jobs 8 >/dev/null
}
for n in 10 20 40; do make_set "$n"; done

echo "== threads: lumkit stack uses up to $(nproc) (capped at 16) for spreading, Siril all $(nproc)"
export PROJECT_ALIGN_CMD="\"$BUILD/bin/lumkit\" stack -q -o \"\$PEER_OUT\" \$PEER_FRAMES"
"$PEER/siril_align_stack.sh" "$PEER_DATA/reg20" --transf similarity --repeat "$REPEAT" \
    | tee "$PEER_DATA/stack_vs_siril.txt"

WORK=$PEER_DATA/work/siril-align-reg20
echo "== registration error against the truth (lumkit at full precision)"
"$BUILD/bin/lu_found_transforms" "$PEER_DATA"/reg20/lights/*.fit >"$WORK/lumkit_found.json"
"$PY" "$PEER/compare_registration.py" "$PEER_DATA/reg20/truth.json" "$WORK/siril_found.json" \
    "$WORK/lumkit_found.json" --tool siril --tool lumkit | grep -E "tool|summary|^==" || true

echo "== lumkit stack peak memory"
for n in 10 40; do
    out=$PEER_DATA/work/mem$n.fit
    /usr/bin/time -f "$n frames: %M KiB peak, %e s" "$BUILD/bin/lumkit" stack -q -o "$out" \
        "$PEER_DATA"/reg$n/lights/*.fit
done
