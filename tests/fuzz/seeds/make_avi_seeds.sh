#!/usr/bin/env bash
# Seeds of fuzz_avi: tiny AVIs of every codec the reader is tested with, made
# by FFmpeg. ours24.avi, ours24_w5.avi and ours8.avi are three-frame files of
# our own writer (AVIDLL_, 8 x 4 and 5 x 3 at 24 bits, 6 x 4 at 8 bits).
set -euo pipefail
cd "$(dirname "$0")/avi"
for spec in "bgr24 rawvideo" "gray rawvideo" "yuyv422 rawvideo" "yuv420p rawvideo" \
            "pal8 rawvideo" "yuvj420p mjpeg"; do
    set -- $spec
    ffmpeg -v error -y -f lavfi -i testsrc=size=16x8:rate=5 -frames:v 3 -c:v "$2" \
        -pix_fmt "$1" "ffmpeg_$1_$2.avi"
done
ffmpeg -v error -y -f lavfi -i testsrc=size=16x8:rate=5 -frames:v 6 -c:v mpeg4 -g 3 -bf 1 \
    ffmpeg_mpeg4_bframes.avi
