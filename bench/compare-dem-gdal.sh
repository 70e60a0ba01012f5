#!/usr/bin/env bash
# Reads and writes a 3601 x 3601 USGS DEM (float elevations, 1 arc-second)
# with the codec (bench_DemCodec) and with gdal_translate: the DEM the codec
# writes is translated to a GeoTIFF (GDAL reading a DEM) and the GeoTIFF
# back to a DEM (GDAL writing one).
# Usage: bench/compare-dem-gdal.sh [BUILD_DIR]   (default build-rel)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
bench="$build/bin/bench_DemCodec"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
command -v gdal_translate >/dev/null || { echo "gdal_translate is needed (gdal-bin)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-dem-XXXXXX")
trap 'rm -rf "$work"' EXIT

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null 2>&1
    end=$(date +%s.%N)
    seconds "$start" "$end"
}

ours=$(DEM_BENCH_DIR="$work" DEM_BENCH_KEEP=1 "$bench" --benchmark_format=csv 2>/dev/null |
    awk -F, '/BM_Dem/ { gsub(/"/, "", $1); printf "%s=%.2f ", $1, $3 / 1000 }')
dem_bytes=$(stat -c %s "$work/bench.dem")
sync
gdal_read=$(timed gdal_translate -q -of GTiff "$work/bench.dem" "$work/bench.tif")
sync
gdal_write=$(timed gdal_translate -q -of USGSDEM "$work/bench.tif" "$work/gdal.dem")

echo "DEM: 3601 x 3601, $dem_bytes bytes"
echo "codec (s per run): $ours"
echo "gdal_translate (s): DEM to GeoTIFF=$gdal_read GeoTIFF to DEM=$gdal_write"
