#!/usr/bin/env bash
# The main job on a demo: synthetic star-field frames in BUILD/demo, then what
# lumkit makes of them. Usage: tools/demo.sh BUILD
set -euo pipefail
BUILD=$(cd "${1:-build}" && pwd)
BIN=$BUILD/bin
DEMO=$BUILD/demo
rm -rf "$DEMO"
mkdir -p "$DEMO"
cd "$DEMO"

step() { printf '\n== %s\n' "$*"; }

step "Synthetic star fields"
"$BIN/lustarfield" lights -o "$DEMO/lights" --count 8 --width 800 --height 600 --seed 42
FIRST=$(ls "$DEMO"/lights/*.fit | head -n 1)

step "What lumkit reads from $(basename "$FIRST")"
"$BIN/lumkit" header "$FIRST"

step "Written again as 32-bit FITS"
"$BIN/lumkit" save "$FIRST" "$DEMO/first_32bit.fit" --bitpix 40
"$BIN/lumkit" header "$DEMO/first_32bit.fit" | head -n 4

step "Stacking: the lights aligned on the first one by their stars and added up"
"$BIN/lustarfield" lights -o "$DEMO/elsewhere" --count 1 --width 800 --height 600 --seed 7 \
    --prefix other
"$BIN/lumkit" stars "$FIRST" --count 5 --triangles
# Status 3: stacked, but a frame (here one of another field) was rejected.
"$BIN/lumkit" stack -o "$DEMO/lights_stk.fit" "$DEMO"/lights/*.fit "$DEMO"/elsewhere/*.fit ||
    [ $? -eq 3 ]
echo "-- the log, $DEMO/lights_stk.fit.txt:"
cat "$DEMO/lights_stk.fit.txt"
echo
"$BIN/lumkit" header "$DEMO/lights_stk.fit" | head -n 6

step "A stretched JPEG preview of the stack, and the same picture as TIFF and BMP"
STACKED=$DEMO/lights_stk.fit
# Black at the sky's 10th percentile, white at the 99.8th: the faint stars show.
read -r BLACK WHITE < <(/usr/bin/python3 -c 'import sys, numpy; from astropy.io import fits
print(*numpy.percentile(fits.getdata(sys.argv[1]), [10, 99.8]))' "$STACKED")
"$BIN/lumkit" save "$STACKED" "$DEMO/stack_preview.jpg" --bitpix 24 --black "$BLACK" --white "$WHITE"
"$BIN/lumkit" save "$DEMO/stack_preview.jpg" "$DEMO/stack_preview.tif"
"$BIN/lumkit" save "$DEMO/stack_preview.jpg" "$DEMO/stack_preview.bmp"
"$BIN/lumkit" header "$DEMO/stack_preview.tif" | head -n 4
ls -l "$DEMO"/stack_preview.*

step "Calibration: masters from synthetic bias, dark and flat frames, then the lights"
CAL=$DEMO/calibration
SENSOR=(--width 800 --height 600 --seed 5 --hot 60)
"$BIN/lustarfield" bias -o "$CAL/bias" --count 5 "${SENSOR[@]}"
"$BIN/lustarfield" dark -o "$CAL/dark" --count 5 --exposure 30 "${SENSOR[@]}"
"$BIN/lustarfield" flat -o "$CAL/flat" --count 5 "${SENSOR[@]}"
"$BIN/lustarfield" lights -o "$CAL/lights" --count 6 --exposure 60 --calibration-signatures \
    "${SENSOR[@]}"
"$BIN/lumkit" master bias -q -o "$CAL/master_bias.fit" "$CAL"/bias/*.fit
"$BIN/lumkit" master dark -q -o "$CAL/master_dark.fit" --bias "$CAL/master_bias.fit" "$CAL"/dark/*.fit
"$BIN/lumkit" master flat -q -o "$CAL/master_flat.fit" --bias "$CAL/master_bias.fit" \
    --dark "$CAL/master_dark.fit" "$CAL"/flat/*.fit
"$BIN/lumkit" calibrate -q -o "$CAL/calibrated" --bias "$CAL/master_bias.fit" \
    --dark "$CAL/master_dark.fit" --flat "$CAL/master_flat.fit" "$CAL"/lights/*.fit
"$BIN/lumkit" stack -q -o "$CAL/calibrated_stacked.fit" "$CAL"/calibrated/*_cal.fit
"$BIN/lumkit" header "$CAL/calibrated_stacked.fit" | head -n 6

step "Conversion: the lights as colour TIFF files, and as blue, green and red planes"
"$BIN/lumkit" convert -q -o "$DEMO/converted" --format tif --colour rgb "$DEMO"/lights/*.fit
"$BIN/lumkit" convert -q -o "$DEMO/converted" --subfolders "$DEMO"/lights/*.fit
echo "$(ls "$DEMO"/converted/*_rgb.tif | wc -l) colour TIFF files; the planes in B/, G/ and R/:"
ls "$DEMO/converted/R" | head -n 3

step "The lights as an AVI video, and its frames back as FITS files"
"$BIN/lumkit" avi create -q -o "$DEMO/lights.avi" --fps 4 "$DEMO"/lights/*.fit
"$BIN/lumkit" avi info "$DEMO/lights.avi"
"$BIN/lumkit" avi export -q "$DEMO/lights.avi" -o "$DEMO/exported" --stretch16
ls "$DEMO/exported"
"$BIN/lumkit" header "$DEMO/exported/lights_0000.fit" | head -n 4

step "Camera raw: a Nikon NEF read, de-mosaiced and laid out as its bare sensor values"
NEF=${LUMKIT_TESTDATA:-$(dirname "$BUILD")/../shared/testdata}/raw/RAW_NIKON_D1.NEF
if [ -f "$NEF" ]; then
    "$BIN/lumkit" header "$NEF" | tail -n 11
    "$BIN/lumkit" save "$NEF" "$DEMO/nikon_d1_vng.tif"
    "$BIN/lumkit" --bayer RAW_BGGR save "$NEF" "$DEMO/nikon_d1_sensor.psd"
    ls -l "$DEMO"/nikon_d1_*
else
    echo "no sample NEF beside the project: step left out"
fi

step "A webcam-style MJPEG clip (made by FFmpeg), as lumkit reads it"
ffmpeg -v error -y -f lavfi -i testsrc=size=320x240:rate=15 -frames:v 45 -c:v mjpeg \
    "$DEMO/webcam_mjpeg.avi"
"$BIN/lumkit" avi info "$DEMO/webcam_mjpeg.avi"

step "Lumora shows the stack"
STACKED=$(ls "$DEMO"/*_stk.fit 2>/dev/null | head -n 1 || true)
STACKED=${STACKED:-$FIRST}
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    "$BIN/Lumora" "$STACKED" >/dev/null 2>&1 &
    echo "Lumora opened $STACKED"
else
    mkdir -p "$DEMO/xdg-runtime" && chmod 700 "$DEMO/xdg-runtime"
    QT_QPA_PLATFORM=offscreen XDG_RUNTIME_DIR="$DEMO/xdg-runtime" XDG_CONFIG_HOME="$DEMO/config" \
        LUMORA_SCREENSHOT="$DEMO/lumora.png" "$BIN/Lumora" "$STACKED" 2>/dev/null
    echo "no display: the main window showing $(basename "$STACKED") is in $DEMO/lumora.png"
fi
