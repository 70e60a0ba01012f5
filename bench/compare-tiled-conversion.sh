#!/usr/bin/env bash
# Times `lumora tiled` on a 20,000 x 20,000 RGB striped TIFF (1.2 GB) beside
# tiffcp and gdal_translate making the same 256 x 256 tiles, and measures the
# peak resident memory of `lumora --memory 256`.
# Goals: wall time within 1.5 times tiffcp's and below gdal_translate's;
# peak resident memory under 512 MB.
# Usage: bench/compare-tiled-conversion.sh [BUILD_DIR]   (default: build)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build}
lumora="$build/bin/lumora"
[ -x "$lumora" ] || { echo "build $lumora first" >&2; exit 1; }
for tool in tiffcp gdal_translate gdal_create /usr/bin/time; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (libtiff-tools, gdal-bin, time)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-tiled-XXXXXX")
trap 'rm -rf "$work"' EXIT

# Uncompressed strips of 16 rows; each band holds one value.
gdal_create -of GTiff -outsize 20000 20000 -bands 3 -ot Byte -burn 40 -burn 120 -burn 200 \
    -co TILED=NO -co BLOCKYSIZE=16 "$work/source.tif" >/dev/null
sync

seconds() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.2f", e - s }'; }
timed() {
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    seconds "$start" "$end"
}

# -m 0 lifts libtiff's own 256 MB allocation limit, which tiffcp needs here.
tiffcp_time=$(timed tiffcp -m 0 -t -w 256 -l 256 "$work/source.tif" "$work/tiffcp.tif")
rm -f "$work/tiffcp.tif"
gdal_time=$(timed gdal_translate -q -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 "$work/source.tif" "$work/gdal.tif")
rm -f "$work/gdal.tif"
lumora_time=$(timed "$lumora" tiled "$work/source.tif" "$work/lumora.tif" --tile 256 256)
rm -f "$work/lumora.tif"
/usr/bin/time -f "%M" -o "$work/rss" "$lumora" --memory 256 tiled "$work/source.tif" "$work/lumora.tif" --tile 256 256
peak_kb=$(tail -n 1 "$work/rss")

echo "tiffcp -t -w 256 -l 256:        ${tiffcp_time} s"
echo "gdal_translate -co TILED=YES:   ${gdal_time} s"
echo "lumora tiled --tile 256 256:    ${lumora_time} s"
echo "lumora --memory 256 peak RSS:   $((peak_kb / 1024)) MB"

status=0
awk -v l="$lumora_time" -v t="$tiffcp_time" 'BEGIN { exit !(l <= 1.5 * t) }' \
    && echo "PASS within 1.5 x tiffcp" || { echo "FAIL slower than 1.5 x tiffcp"; status=1; }
awk -v l="$lumora_time" -v g="$gdal_time" 'BEGIN { exit !(l < g) }' \
    && echo "PASS faster than gdal_translate" || { echo "FAIL not faster than gdal_translate"; status=1; }
[ "$peak_kb" -lt $((512 * 1024)) ] && echo "PASS peak RSS under 512 MB" || { echo "FAIL peak RSS 512 MB or more"; status=1; }
exit $status
