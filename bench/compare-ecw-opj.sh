#!/usr/bin/env bash
# Decodes a SIZE x SIZE RGB image (default 16384) as ECW, through the ECW
# decoder's views (bench_EcwDecode), and as JPEG 2000 of the same source at
# the same compression ratio, through opj_decompress, at full size and at
# 1/8 size (opj_decompress -r 3). Set-up: the source is written as a PPM, the
# ECW file by the test-side ECW writer and the JPEG 2000 file by opj_compress.
# opj_decompress writes its output to a PPM file; the ECW benchmark keeps its
# lines in memory.
# Usage: bench/compare-ecw-opj.sh [BUILD_DIR] [SIZE] [RATE]   (defaults: build-rel, 16384, 2)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-16384}
rate=${3:-2}
bench="$build/bin/bench_EcwDecode"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
for tool in opj_compress opj_decompress; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (libopenjp2-tools)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-ecw-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing.sh"

"$bench" --make-source "$work/source.ppm" "$size" "$size"
"$bench" --write-ecw "$work/source.ppm" "$work/image.ecw" "$rate"
raw=$((size * size * 3))
ecw_bytes=$(stat -c %s "$work/image.ecw")
ratio=$(awk -v r="$raw" -v e="$ecw_bytes" 'BEGIN { printf "%.2f", r / e }')
# Enough resolutions for a 1/8 decode, code blocks of the usual size.
opj_compress -i "$work/source.ppm" -o "$work/image.jp2" -r "$ratio" -n 6 >/dev/null
jp2_bytes=$(stat -c %s "$work/image.jp2")
rm -f "$work/source.ppm"
sync

ecw_times=$(ECW_BENCH_FILE="$work/image.ecw" "$bench" --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_Ecw/ { gsub(/"/, "", $1); printf "%s=%.2f ", $1, $3 / 1000 }')
opj_full=$(timed opj_decompress -i "$work/image.jp2" -o "$work/full.ppm")
rm -f "$work/full.ppm"
opj_eighth=$(timed opj_decompress -i "$work/image.jp2" -o "$work/eighth.ppm" -r 3)

echo "image: ${size} x ${size} RGB; ECW $ecw_bytes bytes (ratio $ratio), JPEG 2000 $jp2_bytes bytes"
echo "ECW decoder (s): $ecw_times"
echo "opj_decompress (s): full=$opj_full eighth=$opj_eighth"
