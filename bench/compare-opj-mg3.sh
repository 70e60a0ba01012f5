#!/bin/sh
# Decoding an 8192 x 8192 RGB image, whole and at 1/8: bench_MG3Decode on
# the MG3 file the test-side encoder makes (bench_mg3_setup) beside
# opj_decompress (one thread) on the same pixels as lossless JPEG 2000
# (opj_compress defaults: reversible 5/3, 6 decompositions). opj_decompress
# writes its output as a PPM on the work folder; the MG3 decode fills a
# scene buffer in memory. Usage:
#   bench/compare-opj-mg3.sh BUILD_DIR [WORK_DIR] [SIDE]
set -eu
build=${1:?Release build directory with bin/bench_MG3Decode and bin/bench_mg3_setup}
work=${2:-${TMPDIR:-/tmp}/mg3-compare}
side=${3:-8192}
mkdir -p "$work"
[ -f "$work/image.mg3" ] && [ -f "$work/image.ppm" ] || "$build/bin/bench_mg3_setup" "$work" "$side"
[ -f "$work/image.jp2" ] || opj_compress -i "$work/image.ppm" -o "$work/image.jp2" -n 6 >/dev/null
ls -l "$work/image.mg3" "$work/image.jp2" "$work/image.ppm"

seconds() { /usr/bin/time -f %e "$@" 2>&1 >/dev/null | tail -1; }
full=$(seconds opj_decompress -threads 1 -i "$work/image.jp2" -o "$work/out-full.ppm")
eighth=$(seconds opj_decompress -threads 1 -r 3 -i "$work/image.jp2" -o "$work/out-eighth.ppm")
awk -v f="$full" -v e="$eighth" -v s="$side" 'BEGIN {
  printf "opj_decompress full:  %.0f ms, %.1f Mpixel/s\n", f * 1000, s * s / f / 1e6
  printf "opj_decompress 1/8:   %.0f ms, %.1f Mpixel/s (of the reduced image)\n", e * 1000, (s / 8) * (s / 8) / e / 1e6
}'
rm -f "$work/out-full.ppm" "$work/out-eighth.ppm"
LUMORA_MG3_BENCH="$work/image.mg3" "$build/bin/bench_MG3Decode"
