#!/usr/bin/env bash
# Decodes a SIZE x SIZE RGB image (default 8192) as MG2, through the MG2
# image reader (bench_Mg2Decode), and as 9/7 JPEG 2000 of the same source at
# the same compression ratio, through opj_decompress on one thread as the
# MG2 decoder runs, at full size and at 1/8 size (opj_decompress -r 3).
# Set-up, done once per work folder and kept for the next run: the source as
# a PPM, the MG2 file by the test-side MG2 writer
# (about 30 s and 5 GB of memory for 8k x 8k) and the JPEG 2000 file by
# opj_compress -I. opj_decompress writes its output to a PPM file; the MG2
# benchmark keeps its scene in memory.
# Usage: bench/compare-mg2-opj.sh [BUILD_DIR] [SIZE] [STEP] [WORK_DIR]
#   (defaults: build-rel, 8192, 4, $TMPDIR/lumora-mg2-SIZE-STEP)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-8192}
step=${3:-4}
work=${4:-${TMPDIR:-/tmp}/lumora-mg2-$size-$step}
bench="$build/bin/bench_Mg2Decode"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
for tool in opj_compress opj_decompress; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (libopenjp2-tools)" >&2; exit 1; }
done
mkdir -p "$work"
trap 'rm -f "$work/full.ppm" "$work/eighth.ppm"' EXIT

. "$root/bench/timing.sh"

raw=$((size * size * 3))
if [ ! -s "$work/image.sid" ] || [ ! -s "$work/image.jp2" ]; then
    "$bench" --make-source "$work/source.ppm" "$size" "$size"
    "$bench" --write-mg2 "$work/source.ppm" "$work/image.sid" "$step"
    ratio=$(awk -v r="$raw" -v e="$(stat -c %s "$work/image.sid")" 'BEGIN { printf "%.2f", r / e }')
    # Enough resolutions for a 1/8 decode, the irreversible 9/7 filter.
    opj_compress -i "$work/source.ppm" -o "$work/image.jp2" -r "$ratio" -n 6 -I >/dev/null
    rm -f "$work/source.ppm"
    sync
fi
mg2_bytes=$(stat -c %s "$work/image.sid")
jp2_bytes=$(stat -c %s "$work/image.jp2")
ratio=$(awk -v r="$raw" -v e="$mg2_bytes" 'BEGIN { printf "%.2f", r / e }')

mg2_times=$(MG2_BENCH_FILE="$work/image.sid" "$bench" --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_Mg2/ { gsub(/"/, "", $1); printf "%s=%.2f ", $1, $3 / 1000 }')
opj_full=$(timed opj_decompress -threads 1 -i "$work/image.jp2" -o "$work/full.ppm")
rm -f "$work/full.ppm"
opj_eighth=$(timed opj_decompress -threads 1 -i "$work/image.jp2" -o "$work/eighth.ppm" -r 3)

echo "image: ${size} x ${size} RGB; MG2 $mg2_bytes bytes (ratio $ratio), JPEG 2000 $jp2_bytes bytes; files kept in $work"
echo "MG2 reader (s): $mg2_times"
echo "opj_decompress (s): full=$opj_full eighth=$opj_eighth"
