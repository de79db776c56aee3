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
# at the disk's pace. Siril's pipeline writes into a new folder every time:
# --fresh empties the folder and removes the masters first (inside the timed
# commands), as it does.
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

hooks() { # hooks LUMKIT: the four project commands of the harness
    local lk="\"$1\""
    # The harness lists the bias frames from a folder "biass": they are named here.
    # With --fresh each master, as each light, is a new file (removed first, inside the timed
    # command): Siril writes all of them into a new folder every time.
    local fb="" fd="" ff="" first=""
    if [ -n "$FRESH" ]; then
        fb="rm -f \"\$PEER_MASTER_BIAS\"; " fd="rm -f \"\$PEER_MASTER_DARK\"; "
        ff="rm -f \"\$PEER_MASTER_FLAT\"; "
        first="find \"\$PEER_OUT_DIR\" -maxdepth 1 -name '*.fit' -delete; "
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
report "$WORK/timings.tsv"
[ -n "${BASELINE:-}" ] || exit 0

BASE=$(cd "$BASELINE" && pwd)
echo "== baseline $BASE, $REPEAT runs; load average $(cut -d' ' -f1-3 /proc/loadavg)"
out=$PEER_DATA/work/calib-base
rm -rf "$out" && mkdir -p "$out/lights" "$out/lights-new"
tsv=$out/timings.tsv
: >"$tsv"
timed() { # timed LABEL COMMAND...
    /usr/bin/time -f "$1	%e	%U	%S	%P	%M	%x" "${@:2}" 2>>"$tsv" >/dev/null
}
for i in $(seq "$REPEAT"); do
    lk=(env "LD_LIBRARY_PATH=$BASE/lib" "$BASE/bin/lumkit")
    # Under --fresh each command first removes the file it writes.
    fresh() { echo "${FRESH:+rm -f '$1'; }exec \"\$@\""; }
    timed "project master bias" bash -c "$(fresh "$out/b.fit")" - "${lk[@]}" master bias -q -o "$out/b.fit" "$SET"/biases/*.fit
    timed "project master dark" bash -c "$(fresh "$out/d.fit")" - "${lk[@]}" master dark -q -o "$out/d.fit" --bias "$out/b.fit" "$SET"/darks/*.fit
    timed "project master flat" bash -c "$(fresh "$out/f.fit")" - "${lk[@]}" master flat -q -o "$out/f.fit" --bias "$out/b.fit" --dark "$out/d.fit" "$SET"/flats/*.fit
    timed "project calibrate lights" bash -c "${FRESH:+find '$out/lights' -maxdepth 1 -name '*.fit' -delete; }exec \"\$@\"" - "${lk[@]}" calibrate -q -o "$out/lights" --bias "$out/b.fit" --dark "$out/d.fit" --flat "$out/f.fit" "$SET"/lights/*.fit
done
awk -F'\t' '{ $6 = $6 / 1024; print }' OFS='\t' "$tsv" >"$tsv.mib" && mv "$tsv.mib" "$tsv"
grep "siril pipeline" "$WORK/timings.tsv" >>"$tsv"
report "$tsv"
"$BUILD/bin/lumkit" calibrate -q -o "$out/lights-new" --bias "$out/b.fit" --dark "$out/d.fit" \
    --flat "$out/f.fit" "$SET"/lights/*.fit >/dev/null
differ=0
for f in "$out"/lights/*.fit; do
    cmp -s <(tail -c +2881 "$f") <(tail -c +2881 "$out/lights-new/$(basename "$f")") || differ=$((differ + 1))
done
echo "   calibrated lights whose pixels differ between baseline and this build: $differ"
