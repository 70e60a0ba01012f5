#!/usr/bin/env bash
# Times the shapefile conversion benchmark beside ogr2ogr -f SQLite on a
# shapefile of 1,000,000 points with the same two attributes.
# Usage: bench/compare-ogr2ogr.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
bench="$build/bin/bench_ShapefileConversion"
[ -x "$bench" ] || { echo "build $bench first (-DLUMORA_BENCH=ON)" >&2; exit 1; }
command -v ogr2ogr >/dev/null || { echo "ogr2ogr (gdal-bin) is needed" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/vecturo-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The same points as the benchmark writes: x = (i % 1000) / 100, y = (i / 1000) / 100.
awk 'BEGIN { print "ID,NAME,X,Y"; for (i = 0; i < 1000000; i++)
             printf "%d,point %d,%.2f,%.2f\n", i, i, (i % 1000) * 0.01, int(i / 1000) * 0.01 }' > "$work/points.csv"
ogr2ogr -f "ESRI Shapefile" "$work/points.shp" "$work/points.csv" \
    -oo X_POSSIBLE_NAMES=X -oo Y_POSSIBLE_NAMES=Y -oo AUTODETECT_TYPE=YES -select ID,NAME >/dev/null

echo "== bench_ShapefileConversion (this converter)"
VECTURO_BENCH_SHAPEFILE="$work/points.shp" "$bench" --benchmark_counters_tabular=true

echo "== ogr2ogr -f SQLite"
start=$(date +%s.%N)
ogr2ogr -f SQLite "$work/points.sqlite" "$work/points.shp"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { t = e - s; printf "ogr2ogr: %.2f s, %.0f features/s\n", t, 1000000 / t }'
