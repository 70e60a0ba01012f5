#!/bin/sh
# Mitchell reductions of a 10,000 x 10,000 RGB and gray image to 5 % and
# 37 %: ImageMagick's convert on one core (decoding the file subtracted)
# beside bench_Resampling over the same images. Usage:
#   bench/compare-imagemagick.sh BUILD_DIR [WORK_DIR]
set -eu
build=${1:?build directory with bin/bench_Resampling}
work=${2:-${TMPDIR:-/tmp}/resample-compare}
mkdir -p "$work"
. "$(dirname "$0")/imagemagick-policy.sh"
[ -f "$work/rgb.ppm" ] || im -size 10000x10000 plasma:fractal -seed 7 -depth 8 "$work/rgb.ppm"
[ -f "$work/gray.pgm" ] || im "$work/rgb.ppm" -colorspace Gray -depth 8 "$work/gray.pgm"

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
for image in rgb.ppm gray.pgm; do
  read_time=$(seconds convert -limit thread 1 "$work/$image" null:)
  for percent in 5 37; do
    total=$(seconds convert -limit thread 1 "$work/$image" -filter Mitchell -resize "$percent%" null:)
    awk -v t="$total" -v r="$read_time" -v n="$image" -v p="$percent" \
      'BEGIN { printf "ImageMagick %s to %s%%: %.0f ms, %.1f source Mpixel/s\n", n, p, (t - r) * 1000, 100 / (t - r) }'
  done
done
LUMORA_RESAMPLE_RGB="$work/rgb.ppm" LUMORA_RESAMPLE_GRAY="$work/gray.pgm" "$build/bin/bench_Resampling"
