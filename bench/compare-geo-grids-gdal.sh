#!/usr/bin/env bash
# Reads SIZE x SIZE Arc/Info grids (default 5000): a floating-point ASCII
# grid, a floating-point binary grid and an integer binary grid of 16-bit
# tiles, row by row through the grid codecs (bench_GeoGridDecode), and
# converts the same files with gdal_translate to raw ENVI files (GDAL's read
# plus a plain write). The files are made by bench_GeoGridDecode itself.
# Usage: bench/compare-geo-grids-gdal.sh [BUILD_DIR] [SIZE]   (defaults: build-rel, 5000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-5000}
bench="$build/bin/bench_GeoGridDecode"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
command -v gdal_translate >/dev/null || { echo "gdal_translate is needed (gdal-bin)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-grids-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing.sh"

"$bench" --make-files "$work" "$size"
sync
ours=$(GEO_BENCH_DIR="$work" "$bench" --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_/ { gsub(/"/, "", $1); sub(/\/iterations:[0-9]+/, "", $1); printf "%s=%.2f ", $1, $3 / 1000 }')
gdal_ascii=$(timed gdal_translate -q -of ENVI "$work/float.asc" "$work/out.raw")
rm -f "$work"/out.*
gdal_float=$(timed gdal_translate -q -of ENVI "$work/float" "$work/out.raw")
rm -f "$work"/out.*
gdal_integer=$(timed gdal_translate -q -of ENVI "$work/integer" "$work/out.raw")
rm -f "$work"/out.*

echo "grids: ${size} x ${size}; ASCII $(stat -c %s "$work/float.asc") bytes," \
     "binary float $(stat -c %s "$work/float/w001001.adf") bytes, binary 16-bit $(stat -c %s "$work/integer/w001001.adf") bytes"
echo "grid codecs, rows (s): $ours"
echo "gdal_translate to ENVI (s): ascii=$gdal_ascii binary-float=$gdal_float binary-integer=$gdal_integer"
