#!/bin/bash
# lumkit stack beside Siril (convert + register + stack sum) through the peer
# harness at 20 and 100 frames of 3000 x 2000, and at 20 frames on two cores
# (both tools under `taskset -c 0,1`); then, when BASELINE is given, a
# baseline build of lumkit beside this one on the same frames (wall time and
# peak memory, medians). Prints the load average before every part.
#
#   bench/registration/stack_scaling.sh BUILD [--repeat R] [--sizes "20 100"] [--no-two-cores]
#   BASELINE=/path/to/other/build bench/registration/stack_scaling.sh BUILD
# (a build copied elsewhere runs with LD_LIBRARY_PATH=COPY/lib, which the
# script passes on to this build's runs and sets for the baseline's).
#
# Data sets (made once under $PEER_DATA, default /tmp/peer-data): regN, N
# frames of unsigned 16-bit FITS with about 200 stars, shifts of +-20 px,
# rotations of +-0.5 deg, no hot pixels (the sets of stack_vs_siril.sh).
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD [--repeat R] [--sizes LIST] [--no-two-cores]}" && pwd)
shift
REPEAT=3
SIZES="20 100"
TWO_CORES=1
while [ $# -gt 0 ]; do
    case "$1" in
    --repeat) REPEAT=$2; shift 2 ;;
    --sizes) SIZES=$2; shift 2 ;;
    --no-two-cores) TWO_CORES=0; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
PEER=$(cd "$(dirname "$0")/../../../shared/peer" && pwd)
export PEER_DATA=${PEER_DATA:-/tmp/peer-data}
PY=/usr/bin/python3

make_set() {
    local n=$1 dir=$PEER_DATA/reg$1
    [ -f "$dir/truth.json" ] && return 0
    "$PY" "$PEER/starfield.py" "$dir" --frames "$n" --width 3000 --height 2000 --stars 200 \
        --seed 5 --max-shift 20 --max-rotation 0.5 --hot-fraction 0 --jobs 8 >/dev/null
}

mkdir -p "$PEER_DATA/work"
load() { echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"; }

export PROJECT_ALIGN_CMD="\"$BUILD/bin/lumkit\" stack -q -o \"\$PEER_OUT\" \$PEER_FRAMES"

for n in $SIZES; do
    make_set "$n"
    echo "== $n frames, all cores"
    load
    "$PEER/siril_align_stack.sh" "$PEER_DATA/reg$n" --transf similarity --repeat "$REPEAT" \
        --work "$PEER_DATA/work/scaling-$n" >"$PEER_DATA/work/scaling-$n.log" 2>&1
    grep -E "ratio|median|summary" "$PEER_DATA/work/scaling-$n.log" || true
    "$PY" "$PEER/timings_summary.py" "$PEER_DATA/work/scaling-$n/timings.tsv" --markdown |
        grep -E "pipeline|project|label|---"
done

if [ "$TWO_CORES" = 1 ]; then
    make_set 20
    echo "== 20 frames, two cores (taskset -c 0,1 for both)"
    load
    taskset -c 0,1 "$PEER/siril_align_stack.sh" "$PEER_DATA/reg20" --transf similarity \
        --repeat "$REPEAT" --work "$PEER_DATA/work/scaling-20-2cores" \
        >"$PEER_DATA/work/scaling-20-2cores.log" 2>&1
    grep -E "ratio|median|summary" "$PEER_DATA/work/scaling-20-2cores.log" || true
    "$PY" "$PEER/timings_summary.py" "$PEER_DATA/work/scaling-20-2cores/timings.tsv" --markdown |
        grep -E "pipeline|project|label|---"
fi

[ -n "${BASELINE:-}" ] || exit 0
BASE=$(cd "$BASELINE" && pwd)
for n in $SIZES; do
    echo "== $n frames: baseline $BASE against $BUILD, alternating, $REPEAT runs each"
    load
    out=$PEER_DATA/work/scaling-base
    mkdir -p "$out"
    for i in $(seq "$REPEAT"); do
        for side in base new; do
            if [ $side = base ]; then
                run=(env "LD_LIBRARY_PATH=$BASE/lib" "$BASE/bin/lumkit")
            else
                run=("$BUILD/bin/lumkit")
            fi
            /usr/bin/time -f "$side %e %M" "${run[@]}" stack -q -o "$out/$side.fit" \
                "$PEER_DATA"/reg$n/lights/*.fit 2>>"$out/times-$n"
        done
        cmp -s <(tail -c +2881 "$out/base.fit") <(tail -c +2881 "$out/new.fit") ||
            echo "   run $i: the two stacks differ"
    done
    sort -k1,1 -k2,2n "$out/times-$n" | awk '
        { t[$1] = t[$1] " " $2; m[$1] = $3 > m[$1] ? $3 : m[$1]; k[$1]++ }
        END { for (s in t) { split(substr(t[s], 2), v, " "); printf "   %s: median %.2f s, peak %.0f MB\n", s, v[int((k[s] + 1) / 2)], m[s] / 1024 } }'
    rm -f "$out/times-$n"
done
