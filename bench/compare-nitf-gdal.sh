#!/usr/bin/env bash
# Reads a SIZE x SIZE RGB image (default 8000) stored as NITF in blocks of
# 1024 x 1024, uncompressed and JPEG compressed (IC C3), row by row through
# the NITF codec (bench_NitfDecode), and converts the same files with
# gdal_translate to raw ENVI files (GDAL's read plus a plain write). Set-up:
# the source is written as a PPM and turned into NITF by gdal_translate.
# Usage: bench/compare-nitf-gdal.sh [BUILD_DIR] [SIZE]   (defaults: build-rel, 8000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-8000}
bench="$build/bin/bench_NitfDecode"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
command -v gdal_translate >/dev/null || { echo "gdal_translate is needed (gdal-bin)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-nitf-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    seconds "$start" "$end"
}

"$bench" --make-source "$work/source.ppm" "$size" "$size"
gdal_translate -q -of NITF -co BLOCKSIZE=1024 "$work/source.ppm" "$work/plain.ntf"
gdal_translate -q -of NITF -co IC=C3 -co BLOCKSIZE=1024 "$work/source.ppm" "$work/jpeg.ntf"
rm -f "$work/source.ppm"
sync

ours=$(NITF_BENCH_UNCOMPRESSED="$work/plain.ntf" NITF_BENCH_JPEG="$work/jpeg.ntf" "$bench" --benchmark_format=csv \
    2>/dev/null | awk -F, '/BM_Nitf/ { gsub(/"/, "", $1); printf "%s=%.2f ", $1, $3 / 1000 }')
gdal_plain=$(timed gdal_translate -q -of ENVI "$work/plain.ntf" "$work/plain.raw")
rm -f "$work/plain.raw"
gdal_jpeg=$(timed gdal_translate -q -of ENVI "$work/jpeg.ntf" "$work/jpeg.raw")

echo "image: ${size} x ${size} RGB in 1024 x 1024 blocks; uncompressed $(stat -c %s "$work/plain.ntf") bytes," \
     "JPEG $(stat -c %s "$work/jpeg.ntf") bytes"
echo "NITF codec, rows (s): $ours"
echo "gdal_translate to ENVI (s): uncompressed=$gdal_plain jpeg=$gdal_jpeg"
