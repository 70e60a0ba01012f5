#!/usr/bin/env bash
# Reads a SIZE x SIZE RGB JPEG 2000 file (default 8192) through the engine
# (bench_Jpeg2000Decode: detection, the read descriptor, every row) and with
# opj_decompress, at full size and at 1/8 size (opj_decompress -r 3), and
# reports the engine's peak resident memory for each. The file is made by
# opj_compress from a PPM source at the given compression ratio, as one tile
# or in tiles of TILE pixels. opj_decompress writes its output to a PPM file;
# the engine keeps one row at a time.
# Usage: bench/compare-jpeg2000-opj.sh [BUILD_DIR] [SIZE] [RATIO] [TILE]
#        (defaults: build-rel, 8192, 10, one tile)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
size=${2:-8192}
ratio=${3:-10}
tile=${4:-}
bench="$build/bin/bench_Jpeg2000Decode"
[ -x "$bench" ] || { echo "build $bench first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
for tool in opj_compress opj_decompress; do
    command -v "$tool" >/dev/null || { echo "$tool is needed (libopenjp2-tools)" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-jp2-XXXXXX")
trap 'rm -rf "$work"' EXIT

. "$root/bench/timing.sh"

"$bench" --make-source "$work/source.ppm" "$size" "$size"
tiling=()
[ -n "$tile" ] && tiling=(-t "$tile,$tile")
opj_compress -i "$work/source.ppm" -o "$work/image.jp2" -r "$ratio" -I -n 6 "${tiling[@]}" >/dev/null
bytes=$(stat -c %s "$work/image.jp2")
rm -f "$work/source.ppm"
sync

engine() {
    JP2_BENCH_FILE="$work/image.jp2" "$bench" --benchmark_filter="$1" --benchmark_format=csv 2>/dev/null |
        awk -F, -v name="$1" '{ gsub(/"/, "") }
            $1 == "name" { for (i = 1; i <= NF; ++i) column[$i] = i; next }
            $1 ~ name { printf "%.2f s, peak %.0f MB", $column["real_time"] / 1000, $column["peak_MB"] }'
}
engine_full=$(engine BM_Jpeg2000FullSize)
engine_eighth=$(engine BM_Jpeg2000EighthSize)
opj_full=$(timed opj_decompress -i "$work/image.jp2" -o "$work/full.ppm")
rm -f "$work/full.ppm"
opj_eighth=$(timed opj_decompress -i "$work/image.jp2" -o "$work/eighth.ppm" -r 3)

echo "image: ${size} x ${size} RGB, JPEG 2000 $bytes bytes (ratio $ratio, ${tile:-one} tile${tile:+s})"
echo "engine: full=$engine_full; eighth=$engine_eighth"
echo "opj_decompress (s): full=$opj_full eighth=$opj_eighth"
