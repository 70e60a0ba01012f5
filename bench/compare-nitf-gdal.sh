#!/usr/bin/env bash
# Reads a SIZE x SIZE RGB image (default 8000) stored as NITF in blocks of
# 1024 x 1024, uncompressed, JPEG compressed (IC C3) and JPEG 2000 compressed
# (IC C8), row by row through the NITF codec (bench_NitfDecode, one process
# for each file so that its peak resident memory is that file's), and
# converts the same files with gdal_translate to raw ENVI files (GDAL's read
# plus a plain write), with gdal_translate's peak resident memory; GDAL
# decodes JPEG 2000 on every processor unless told otherwise, the codec on
# one, so the C8 file is also converted with GDAL_NUM_THREADS 1. Set-up:
# the source is written as a PPM and turned into NITF by gdal_translate.
# Usage: bench/compare-nitf-gdal.sh [BUILD_DIR] [SIZE]   (defaults: build-rel, 8000)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-8000}
bench="$build/bin/bench_NitfDecode"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
command -v gdal_translate >/dev/null || { echo "gdal_translate is needed (gdal-bin)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-nitf-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing.sh"

"$bench" --make-source "$work/source.ppm" "$size" "$size"
gdal_translate -q -of NITF -co BLOCKSIZE=1024 "$work/source.ppm" "$work/plain.ntf"
gdal_translate -q -of NITF -co IC=C3 -co BLOCKSIZE=1024 "$work/source.ppm" "$work/jpeg.ntf"
gdal_translate -q -of NITF -co IC=C8 -co BLOCKSIZE=1024 "$work/source.ppm" "$work/jpeg2000.ntf"
rm -f "$work/source.ppm"
sync

# The codec's mean time of three reads and its peak memory, for one benchmark.
codec() {
    NITF_BENCH_UNCOMPRESSED="$work/plain.ntf" NITF_BENCH_JPEG="$work/jpeg.ntf" \
        NITF_BENCH_JPEG2000="$work/jpeg2000.ntf" "$bench" --benchmark_filter="$1/" --benchmark_format=csv \
        2>/dev/null | awk -F, -v name="$1" '{ gsub(/"/, "") }
            $1 == "name" { for (i = 1; i <= NF; ++i) column[$i] = i; next }
            $1 ~ name { printf "%.2f s, peak %.0f MB", $column["real_time"] / 1000, $column["peak_MB"] }'
}
# gdal_translate's time and peak memory converting the file to ENVI, with
# more options.
gdal() {
    local seconds_taken
    seconds_taken=$(timed /usr/bin/time -f %M -o "$work/rss" gdal_translate -q -of ENVI "${@:2}" "$1" "$work/out.raw")
    rm -f "$work/out.raw"
    echo "$seconds_taken s, peak $(($(tail -n 1 "$work/rss") / 1024)) MB"
}

echo "image: ${size} x ${size} RGB in 1024 x 1024 blocks; uncompressed $(stat -c %s "$work/plain.ntf") bytes," \
     "JPEG $(stat -c %s "$work/jpeg.ntf") bytes, JPEG 2000 $(stat -c %s "$work/jpeg2000.ntf") bytes"
echo "NITF codec, rows: uncompressed=$(codec BM_NitfUncompressedRows); jpeg=$(codec BM_NitfJpegRows);" \
     "jpeg2000=$(codec BM_NitfJpeg2000Rows)"
echo "gdal_translate to ENVI: uncompressed=$(gdal "$work/plain.ntf"); jpeg=$(gdal "$work/jpeg.ntf");" \
     "jpeg2000=$(gdal "$work/jpeg2000.ntf"); jpeg2000 on one thread=$(gdal "$work/jpeg2000.ntf" --config GDAL_NUM_THREADS 1)"
