#!/bin/bash
# lumkit master bias, dark, flat and calibrate beside Siril's calibration
# pipeline (one process, plain-mean masters) through the peer harness, on 50
# lights of 3000 x 2000 with 20 bias, dark and flat frames each. Prints the
# medians of each step, the ratio of lumkit's four commands together to
# Siril's pipeline (wall and CPU time), lumkit's peak memory, and the load
# average. With BASELINE set, a baseline build's four commands run in the
# same way afterwards, and its outputs must equal this build's.
#
# The harness calibrates into the same folder at every repeat, so from the
# second on each light (and each master) replaces the one before it; on ext4 a rename over an
# existing file starts writing the new one out at once, and the run then goes
# at the disk's pace. Siril's pipeline writes into a new folder every time,
# made after the previous one was removed, outside its timing: with --fresh
# each command first moves the folder of lights (or the master) it writes
# aside, a rename inside its timing, and what was moved aside is removed once
# the runs are done (removing 50 lights takes 0.1 to 0.35 s, which Siril's
# timing does not count either).
#
#   bench/calibration/calibrate_vs_siril.sh BUILD [--repeat R] [--fresh]
set -euo pipefail
BUILD=$(cd "${1:?usage: $0 BUILD [--repeat R] [--fresh]}" && pwd)
shift
REPEAT=3
FRESH=
while [ $# -gt 0 ]; do
    case "$1" in
    --repeat) REPEAT=$2; shift 2 ;;
    --fresh) FRESH=1; shift ;;
    *) echo "unknown option $1" >&2; exit 2 ;;
    esac
done

PEER=$(cd "$(dirname "$0")/../../../shared/peer" && pwd)
export PEER_DATA=${PEER_DATA:-/tmp/peer-data}
PY=/usr/bin/python3
SET=$PEER_DATA/large-cal
[ -f "$SET/truth.json" ] ||
    "$PY" "$PEER/starfield.py" "$SET" --frames 50 --width 3000 --height 2000 --seed 2 \
        --calibration --bias-frames 20 --dark-frames 20 --flat-frames 20 --jobs 8 >/dev/null
mkdir -p "$PEER_DATA/work"

aside() { # aside PATH: a command that moves PATH (a file or folder) to PATH.aside.PID
    echo "[ ! -e \"$1\" ] || mv \"$1\" \"$1.aside.\$\$\"; "
}

hooks() { # hooks LUMKIT: the four project commands of the harness
    local lk="\"$1\""
    # The harness lists the bias frames from a folder "biass": they are named here.
    # With --fresh each master, as each light, is a new file: what the command writes is
    # first moved aside (removed after the runs), as Siril writes into a new folder every time.
    local fb="" fd="" ff="" first=""
    if [ -n "$FRESH" ]; then
        fb=$(aside '$PEER_MASTER_BIAS') fd=$(aside '$PEER_MASTER_DARK')
        ff=$(aside '$PEER_MASTER_FLAT')
        first="$(aside '$PEER_OUT_DIR')mkdir -p \"\$PEER_OUT_DIR\"; "
    fi
    export PROJECT_MBIAS_CMD="$fb$lk master bias -q -o \"\$PEER_MASTER_BIAS\" \"$SET\"/biases/*"
    export PROJECT_MDARK_CMD="$fd$lk master dark -q -o \"\$PEER_MASTER_DARK\" --bias \"\$PEER_MASTER_BIAS\" \$(cat \"\$PEER_DARK_LIST\")"
    export PROJECT_MFLAT_CMD="$ff$lk master flat -q -o \"\$PEER_MASTER_FLAT\" --bias \"\$PEER_MASTER_BIAS\" --dark \"\$PEER_MASTER_DARK\" \$(cat \"\$PEER_FLAT_LIST\")"
    export PROJECT_CALIB_CMD="$first$lk calibrate -q -o \"\$PEER_OUT_DIR\" --bias \"\$PEER_MASTER_BIAS\" --dark \"\$PEER_MASTER_DARK\" --flat \"\$PEER_MASTER_FLAT\" \$(cat \"\$PEER_LIGHT_LIST\")"
}

report() { # report TIMINGS.TSV
    "$PY" - "$1" <<'PY'
import csv, statistics, sys
rows = [r for r in csv.reader(open(sys.argv[1]), delimiter="\t") if r and r[0] != "label"]
def med(prefix, col):
    v = [float(r[col]) for r in rows if r[0].startswith(prefix)]
    return statistics.median(v) if v else None
steps = ["project master bias", "project master dark", "project master flat", "project calibrate lights"]
for s in steps + ["siril pipeline"]:
    w, u, k, m = med(s, 1), med(s, 2), med(s, 3), med(s, 5)
    if w is not None:
        print(f"   {s:28s} wall {w:6.2f} s  cpu {u + k:6.2f} s  peak {m:6.0f} MiB")
pw = sum(med(s, 1) or 0 for s in steps)
pc = sum((med(s, 2) or 0) + (med(s, 3) or 0) for s in steps)
sw, sc = med("siril pipeline", 1), med("siril pipeline", 2) + med("siril pipeline", 3)
print(f"   lumkit four commands: wall {pw:.2f} s, cpu {pc:.2f} s")
print(f"   ratio lumkit / siril pipeline: wall {pw / sw:.3f}, cpu {pc / sc:.3f}")
PY
}

echo "== calibration, $(ls "$SET/lights" | wc -l) lights${FRESH:+, into an emptied folder}; load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores"
hooks "$BUILD/bin/lumkit"
WORK=$PEER_DATA/work/calib-scaling
"$PEER/siril_calibrate.sh" "$SET" --masters mean --repeat "$REPEAT" --work "$WORK" \
    >"$WORK.log" 2>&1
rm -rf "$WORK"/project/*.aside.*
report "$WORK/timings.tsv"
[ -n "${BASELINE:-}" ] || exit 0

BASE=$(cd "$BASELINE" && pwd)
echo "== baseline $BASE against this build, alternating, $REPEAT runs each; load average $(cut -d' ' -f1-3 /proc/loadavg)"
out=$PEER_DATA/work/calib-base
rm -rf "$out" && mkdir -p "$out/base" "$out/new"
timed() { # timed TSV LABEL COMMAND...
    /usr/bin/time -f "$2	%e	%U	%S	%P	%M	%x" "${@:3}" 2>>"$1" >/dev/null
}
# Under --fresh each command first moves what it writes aside.
fresh() { echo "${FRESH:+$(aside "$1")}exec \"\$@\""; }
four() { # four DIR LUMKIT...: the four commands into DIR, timed into DIR/timings.tsv
    local d=$1 tsv=$1/timings.tsv
    shift
    timed "$tsv" "project master bias" bash -c "$(fresh "$d/b.fit")" - "$@" master bias -q -o "$d/b.fit" "$SET"/biases/*.fit
    timed "$tsv" "project master dark" bash -c "$(fresh "$d/d.fit")" - "$@" master dark -q -o "$d/d.fit" --bias "$d/b.fit" "$SET"/darks/*.fit
    timed "$tsv" "project master flat" bash -c "$(fresh "$d/f.fit")" - "$@" master flat -q -o "$d/f.fit" --bias "$d/b.fit" --dark "$d/d.fit" "$SET"/flats/*.fit
    timed "$tsv" "project calibrate lights" bash -c "$(fresh "$d/lights")" - "$@" calibrate -q -o "$d/lights" --bias "$d/b.fit" --dark "$d/d.fit" --flat "$d/f.fit" "$SET"/lights/*.fit
}
base=(env "LD_LIBRARY_PATH=$BASE/lib" "$BASE/bin/lumkit")
for i in $(seq "$REPEAT"); do
    if [ $((i % 2)) -eq 1 ]; then
        four "$out/base" "${base[@]}" && four "$out/new" "$BUILD/bin/lumkit"
    else
        four "$out/new" "$BUILD/bin/lumkit" && four "$out/base" "${base[@]}"
    fi
done
for side in base new; do
    tsv=$out/$side/timings.tsv
    rm -rf "$out/$side"/*.aside.*
    awk -F'\t' '{ $6 = $6 / 1024; print }' OFS='\t' "$tsv" >"$tsv.mib" && mv "$tsv.mib" "$tsv"
    grep "siril pipeline" "$WORK/timings.tsv" >>"$tsv"
    echo "   -- $side"
    report "$tsv"
done
differ=0
for f in "$out"/base/lights/*.fit; do
    cmp -s <(tail -c +2881 "$f") <(tail -c +2881 "$out/new/lights/$(basename "$f")") || differ=$((differ + 1))
done
echo "   calibrated lights whose pixels differ between baseline and this build: $differ"
