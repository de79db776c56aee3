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
