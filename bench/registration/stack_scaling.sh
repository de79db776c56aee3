#!/bin/bash
# lumkit stack beside Siril (convert + register + stack sum) through the peer
# harness at 20 and 100 frames of 3000 x 2000, at 20 frames on two cores
# (both tools under `taskset -c 0,1`) and at 10 frames of 6000 x 4000; then,
# when BASELINE is given, a baseline build of lumkit beside this one on the
# same frames (wall time and peak memory, medians). Prints the load average
# before every part.
#
#   bench/registration/stack_scaling.sh BUILD [--repeat R] [--sizes "20 100"] [--no-two-cores]
#                                             [--big N]  (N frames of 6000 x 4000, 0: none)
#                                             [--fresh]
# The harness writes the stack to the same file at every repeat, so from the
# second on it replaces the one before it; on ext4 a rename over an existing
# file starts writing the new one out at once, and the end of the run waits
# for the disk. Siril's pipeline works in a new folder every time: --fresh
# removes the stack and its log first (inside the timed command), as it does.
#   BASELINE=/path/to/other/build bench/registration/stack_scaling.sh BUILD
# (a build copied elsewhere runs with LD_LIBRARY_PATH=COPY/lib, which the
# script passes on to this build's runs and sets for the baseline's).
#
# Data sets (made once under $PEER_DATA, default /tmp/peer-data): regN, N
# frames of 3000 x 2000, and reg6kN, N frames of 6000 x 4000, unsigned 16-bit
# FITS with about 200 stars, shifts of +-20 px, rotations of +-0.5 deg, no hot
# pixels (the sets of stack_vs_siril.sh).
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD [--repeat R] [--sizes LIST] [--no-two-cores]}" && pwd)
shift
REPEAT=3
SIZES="20 100"
TWO_CORES=1
BIG=10
FRESH=
while [ $# -gt 0 ]; do
    case "$1" in
    --repeat) REPEAT=$2; shift 2 ;;
    --sizes) SIZES=$2; shift 2 ;;
    --no-two-cores) TWO_CORES=0; shift ;;
    --big) BIG=$2; shift 2 ;;
    --fresh) FRESH=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done
PEER=$(cd "$(dirname "$0")/../../../shared/peer" && pwd)
export PEER_DATA=${PEER_DATA:-/tmp/peer-data}
PY=/usr/bin/python3

make_set() { # make_set NAME FRAMES WIDTH HEIGHT
    local dir=$PEER_DATA/$1
    [ -f "$dir/truth.json" ] && return 0
    "$PY" "$PEER/starfield.py" "$dir" --frames "$2" --width "$3" --height "$4" --stars 200 \
        --seed 5 --max-shift 20 --max-rotation 0.5 --hot-fraction 0 --jobs 8 >/dev/null
}
SETS=()
for n in $SIZES; do SETS+=("reg$n"); done
[ "$BIG" -gt 0 ] && SETS+=("reg6k$BIG")
make_named() { # make_named SET
    case "$1" in
    reg6k*) make_set "$1" "${1#reg6k}" 6000 4000 ;;
    *) make_set "$1" "${1#reg}" 3000 2000 ;;
    esac
}

mkdir -p "$PEER_DATA/work"
load() { echo "   load average: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"; }

FIRST=
[ -n "$FRESH" ] && FIRST="rm -f \"\$PEER_OUT\" \"\$PEER_OUT.txt\"; "
export PROJECT_ALIGN_CMD="$FIRST\"$BUILD/bin/lumkit\" stack -q -o \"\$PEER_OUT\" \$PEER_FRAMES"

for set in "${SETS[@]}"; do
    make_named "$set"
    echo "== $set ($(ls "$PEER_DATA/$set/lights" | wc -l) frames), all cores${FRESH:+, into a new file}"
    load
    "$PEER/siril_align_stack.sh" "$PEER_DATA/$set" --transf similarity --repeat "$REPEAT" \
        --work "$PEER_DATA/work/scaling-$set" >"$PEER_DATA/work/scaling-$set.log" 2>&1
    grep -E "ratio|median|summary" "$PEER_DATA/work/scaling-$set.log" || true
    "$PY" "$PEER/timings_summary.py" "$PEER_DATA/work/scaling-$set/timings.tsv" --markdown |
        grep -E "pipeline|project|label|---"
    load
done

if [ "$TWO_CORES" = 1 ]; then
    make_named reg20
    echo "== 20 frames, two cores (taskset -c 0,1 for both)"
    load
    taskset -c 0,1 "$PEER/siril_align_stack.sh" "$PEER_DATA/reg20" --transf similarity \
        --repeat "$REPEAT" --work "$PEER_DATA/work/scaling-20-2cores" \
        >"$PEER_DATA/work/scaling-20-2cores.log" 2>&1
    grep -E "ratio|median|summary" "$PEER_DATA/work/scaling-20-2cores.log" || true
    "$PY" "$PEER/timings_summary.py" "$PEER_DATA/work/scaling-20-2cores/timings.tsv" --markdown |
        grep -E "pipeline|project|label|---"
    load
fi

[ -n "${BASELINE:-}" ] || exit 0
BASE=$(cd "$BASELINE" && pwd)
# against SET [PREFIX...]: the baseline and this build alternating on SET, each
# run under PREFIX (such as taskset -c 0,1); medians and peaks.
against() {
    local set=$1 out=$PEER_DATA/work/scaling-base
    shift
    echo "== $set${1:+ under $*}: baseline $BASE against $BUILD, alternating, $REPEAT runs each"
    load
    mkdir -p "$out"
    : >"$out/times"
    for i in $(seq "$REPEAT"); do
        for side in base new; do
            if [ $side = base ]; then
                run=(env "LD_LIBRARY_PATH=$BASE/lib" "$BASE/bin/lumkit")
            else
                run=("$BUILD/bin/lumkit")
            fi
            [ -n "$FRESH" ] && rm -f "$out/$side.fit" "$out/$side.fit.txt"
            /usr/bin/time -f "$side %e %M" "$@" "${run[@]}" stack -q -o "$out/$side.fit" \
                "$PEER_DATA/$set"/lights/*.fit 2>>"$out/times"
        done
        cmp -s <(tail -c +2881 "$out/base.fit") <(tail -c +2881 "$out/new.fit") ||
            echo "   run $i: the two stacks differ"
        cmp -s <(grep -v "^#" "$out/base.fit.txt" | sed 's/base\.fit//') \
            <(grep -v "^#" "$out/new.fit.txt" | sed 's/new\.fit//') ||
            echo "   run $i: the two logs differ"
    done
    sort -k1,1 -k2,2n "$out/times" | awk '
        { t[$1] = t[$1] " " $2; m[$1] = $3 > m[$1] ? $3 : m[$1]; k[$1]++ }
        END { for (s in t) { split(substr(t[s], 2), v, " "); printf "   %s: median %.2f s, peak %.0f MB\n", s, v[int((k[s] + 1) / 2)], m[s] / 1024 } }'
    load
}
for set in "${SETS[@]}"; do against "$set"; done
[ "$TWO_CORES" = 1 ] && against reg20 taskset -c 0,1
exit 0
