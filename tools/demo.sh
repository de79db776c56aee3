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
