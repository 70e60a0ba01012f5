#!/usr/bin/env bash
# Compares lumora and vecturo with the peer programs of the field on the same
# files, in one run, and prints each target's verdict, PASS or MISS.
#
# The first jobs keep the best wall time of ROUNDS runs (default 3),
# alternating lumora and its peers:
#   info      20k x 20k RGB LZW strips (16 rows a strip), 10k x 10k JPEG, 10k x 10k PNG   vs gdalinfo
#   tiled     20k x 20k uncompressed strips to 256 x 256 tiles                              vs vips tiffsave
#   tiled     20k x 20k LZW strips to 256 x 256 tiles                                       vs vips, gdal_translate
#   tiled     20k x 20k LZW in 256 x 256 tiles to 256 x 256 tiles                           vs vips
#   thumbnail 10k x 10k uncompressed TIFF to 5%                                             vs vips resize (Mitchell)
#   thumbnail 10k x 10k JPEG to 5%                                                          vs vipsthumbnail, gdal_translate
# Printed per job: the wall times, the ratio (lumora's time over the peer's,
# same file, same run), the peak resident memory (from /usr/bin/time -v) of
# lumora with the default budget and at --memory 256, and for info the
# file-system output of lumora (no page written: under 64 KB). Targets: info
# at most 2x gdalinfo, writing no page; tiled at most 0.8x vips on the
# uncompressed and 0.5x vips on the LZW file; thumbnail at most 1.0x vips on
# the TIFF and 1.0x vipsthumbnail on the JPEG; peak memory under 64 MB by
# default and under 512 MB at --memory 256.
#
# The later jobs compare the medians of MEDIAN_ROUNDS (default 5) alternated
# runs, after one run of each that fills the page cache, every command pinned
# to cores 0-7 (PEER_CPUS); lumora also runs once at --memory 256, where its
# peak must stay under the budget:
#   jpeg2000  8k x 8k, one tile / 1024 x 1024 tiles, thumbnail --factor 0.125   vs vips jp2kload --page 3   (1.0x)
#                                                                               vs opj_decompress -r 3      (1.5x)
#             8k x 8k in 1024 x 1024 tiles to 256 x 256 tiles                   vs vips tiffsave            (1.0x)
#             8k x 8k, one tile, to 256 x 256 tiles                             vs opj_decompress to TIFF   (1.2x)
#             NITF of 8k x 8k in JPEG 2000 blocks (C8) to tiles                 vs gdal_translate, all CPUs (1.0x)
#   photo     16k x 16k JPEG to 256 x 256 tiles                                 vs vips tiffsave            (0.8x)
#             30k x 30k TIFF in 256 x 256 LZW tiles to 256 x 256 tiles          vs vips tiffsave            (0.5x)
#   geo       USGS DEM 4001 x 4001, ASCII grid 5000 x 5000, uncompressed NITF
#             8k x 8k RGB, each to 256 x 256 tiles                              vs gdal_translate           (0.8x)
#   vecturo   300,000 points, shapefile to SDF 3                                vs ogr2ogr -f SQLite        (1.0x)
# Their pictures compress like photographs (bench_peer_setup ... photo:
# smooth gradients with a fine grain), the elevations are rolling terrain
# with fine relief (bench_terrain_setup). Peak memory by default under 64 MB,
# except JPEG 2000, where OpenJPEG's own memory for the tiles decoded at once
# comes on top (printed, not judged).
#
# PEERS_ONLY=GROUP[,GROUP...] runs only those groups: first, jpeg2000, photo,
# geo, vecturo. The files (about 4 GB for the first jobs and 3 GB for the
# others) are made in one new folder under /tmp (or $TMPDIR) and deleted at
# the end; KEEP=1 keeps them and FILES=DIR reuses a folder of an earlier run.
# As root, installs libvips-tools, gdal-bin, libtiff-tools, libopenjp2-tools
# and time when they are missing. The machine's load average is printed
# before and after each group: compare only runs made on a quiet machine.
#
# Usage: bench/compare-peers.sh [BUILD_DIR] [ROUNDS]   (defaults: build-rel, 3)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-rel}
rounds=${2:-3}
lumora="$build/bin/lumora"
setup="$build/bin/bench_peer_setup"
for program in "$lumora" "$setup"; do
    [ -x "$program" ] || { echo "build $program first (Release, -DLUMORA_BENCH=ON)" >&2; exit 1; }
done

missing=()
for p in libvips-tools gdal-bin libtiff-tools libopenjp2-tools time; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "missing packages; run as root: apt-get install -y --no-install-recommends ${missing[*]}" >&2
        exit 1
    fi
    DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ -n "${FILES:-}" ]; then
    work=$FILES
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/lumora-peers-XXXXXX")
    [ -n "${KEEP:-}" ] || trap 'rm -rf "$work"' EXIT
fi
out="$work/out"
mkdir -p "$out"

echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg) ($(nproc) processors)"

# Whether GROUP is one to run.
wanted() { [ -z "${PEERS_ONLY:-}" ] || [[ ",$PEERS_ONLY," == *",$1,"* ]]; }
status=0
results=()

# Runs a command under /usr/bin/time -v; prints "seconds peak_kb written_bytes".
measure() {
    local report="$out/time.txt" start end
    start=$(date +%s.%N)
    /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "nan 0 0"; return; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" '
        /Maximum resident set size/ { peak = $NF }
        /File system outputs/ { blocks = $NF }
        END { printf "%.3f %d %d\n", e - s, peak, blocks * 512 }' "$report"
}

declare -A best peak written
# Keeps the smallest time of KEY, and the largest peak memory it showed.
record() {
    local key=$1 seconds peakkb bytes
    read -r seconds peakkb bytes < <(measure "${@:2}")
    if [ -z "${best[$key]:-}" ] || awk -v a="$seconds" -v b="${best[$key]}" 'BEGIN { exit !(a < b) }'; then
        best[$key]=$seconds
    fi
    [ "${peak[$key]:-0}" -ge "$peakkb" ] || peak[$key]=$peakkb
    [ "${written[$key]:-0}" -ge "$bytes" ] || written[$key]=$bytes
    rm -f "$out"/*.tif
}

# job file peer target: one line, and the target's verdict.
compare() {
    local job=$1 file=$2 peer=$3 target=$4 ours theirs ratio mb mb256 verdict
    ours=${best[$job-lumora-$file]}
    theirs=${best[$job-$peer-$file]}
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", a / b }')
    mb=$(( ${peak[$job-lumora-$file]} / 1024 ))
    mb256=$([ -n "${peak[$job-lumora256-$file]:-}" ] && echo $(( ${peak[$job-lumora256-$file]} / 1024 )) || echo -)
    printf '%-10s %-16s %-15s %9s %9s %7s %12s %12s\n' "$job" "$file" "$peer" "$ours" "$theirs" "$ratio" "$mb" "$mb256"
    if [ -n "$target" ]; then
        if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then verdict=PASS; else verdict=MISS; status=1; fi
        results+=("$verdict $job $file: ${ratio}x $peer (target ${target}x)")
    fi
    if [ "$mb" -ge 64 ]; then results+=("MISS $job $file: ${mb} MB peak by default (target under 64 MB)"); status=1
    else results+=("PASS $job $file: ${mb} MB peak by default"); fi
    if [ "$mb256" != - ]; then
        if [ "$mb256" -ge 512 ]; then results+=("MISS $job $file: ${mb256} MB peak at --memory 256"); status=1
        else results+=("PASS $job $file: ${mb256} MB peak at --memory 256"); fi
    fi
}
# ---- the first jobs: best of ROUNDS rounds
make_files() {
    "$setup" "$work/source20k.ppm" 20000 20000
    gdal_translate -q -co BLOCKYSIZE=16 "$work/source20k.ppm" "$work/plain20k.tif"
    gdal_translate -q -co BLOCKYSIZE=16 -co COMPRESS=LZW "$work/source20k.ppm" "$work/lzw20k.tif"
    gdal_translate -q -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -co COMPRESS=LZW "$work/source20k.ppm" \
        "$work/lzwtiled20k.tif"
    rm -f "$work/source20k.ppm"
    "$setup" "$work/source10k.ppm" 10000 10000
    gdal_translate -q -co BLOCKYSIZE=16 "$work/source10k.ppm" "$work/plain10k.tif"
    vips jpegsave "$work/source10k.ppm" "$work/photo10k.jpg" --Q 85
    vips pngsave "$work/source10k.ppm" "$work/picture10k.png" --compression 6
    rm -f "$work/source10k.ppm"
}
first_jobs() {
    [ -f "$work/picture10k.png" ] || make_files
    sync
    for ((round = 1; round <= rounds; ++round)); do
        for file in lzw20k.tif photo10k.jpg picture10k.png; do
            record "info-lumora-$file" "$lumora" info "$work/$file"
            record "info-gdalinfo-$file" gdalinfo "$work/$file"
        done
        for file in plain20k.tif lzw20k.tif lzwtiled20k.tif; do
            record "tiled-lumora-$file" "$lumora" tiled "$work/$file" "$out/lumora.tif" --tile 256 256
            record "tiled-lumora256-$file" "$lumora" --memory 256 tiled "$work/$file" "$out/lumora.tif" --tile 256 256
            record "tiled-vips-$file" vips tiffsave "$work/$file" "$out/vips.tif" --tile --tile-width 256 --tile-height 256
            [ "$file" = lzw20k.tif ] &&
                record "tiled-gdal_translate-$file" gdal_translate -q -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 \
                    "$work/$file" "$out/gdal.tif"
        done
        record "thumbnail-lumora-plain10k.tif" "$lumora" thumbnail "$work/plain10k.tif" "$out/lumora.tif" --factor 0.05
        record "thumbnail-lumora256-plain10k.tif" "$lumora" --memory 256 thumbnail "$work/plain10k.tif" "$out/lumora.tif" \
            --factor 0.05
        record "thumbnail-vips-plain10k.tif" vips resize "$work/plain10k.tif" "$out/vips.tif" 0.05 --kernel mitchell
        record "thumbnail-lumora-photo10k.jpg" "$lumora" thumbnail "$work/photo10k.jpg" "$out/lumora.tif" --factor 0.05
        record "thumbnail-lumora256-photo10k.jpg" "$lumora" --memory 256 thumbnail "$work/photo10k.jpg" "$out/lumora.tif" \
            --factor 0.05
        record "thumbnail-vipsthumbnail-photo10k.jpg" vipsthumbnail "$work/photo10k.jpg" -s 500 -o "$out/vips.tif"
        record "thumbnail-gdal_translate-photo10k.jpg" gdal_translate -q -outsize 5% 5% "$work/photo10k.jpg" "$out/gdal.tif"
    done

    echo "load average after:  $(cut -d' ' -f1-3 /proc/loadavg); best of $rounds rounds"
    printf '%-10s %-16s %-15s %9s %9s %7s %12s %12s\n' job file peer "lumora s" "peer s" ratio "lumora MB" "at 256 MB"
    for file in lzw20k.tif photo10k.jpg picture10k.png; do
        compare info "$file" gdalinfo 2
        # The file system counts the creation and removal of the (empty) page
        # file as a few blocks of output; one page of 256 x 256 tiles is 192 KB
        # or more.
        bytes=${written[info-lumora-$file]:-0}
        if [ "$bytes" -lt 65536 ]; then results+=("PASS info $file: no page written ($bytes bytes of file-system output)")
        else results+=("MISS info $file: $bytes bytes written"); status=1; fi
    done
    compare tiled plain20k.tif vips 0.8
    compare tiled lzw20k.tif vips 0.5
    compare tiled lzw20k.tif gdal_translate ""
    compare tiled lzwtiled20k.tif vips ""
    compare thumbnail plain10k.tif vips 1.0
    compare thumbnail photo10k.jpg vipsthumbnail 1.0
    compare thumbnail photo10k.jpg gdal_translate ""
}

# ---- the jobs of medians
median_rounds=${MEDIAN_ROUNDS:-5}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "${PEER_CPUS:-0-7}")
# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# verdict OK TEXT: TEXT as a PASS or a MISS.
verdict() {
    if [ "$1" = yes ]; then results+=("PASS $2"); else results+=("MISS $2"); status=1; fi
}
below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a < b) }' && echo yes || echo no; }
at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }' && echo yes || echo no; }

# median_job NAME TARGET DEFAULT_MB OURS... -- PEER...: the medians of
# alternated runs of our command (lumora or vecturo with its arguments) and
# the peer's, their ratio against TARGET, our peak memory by default against
# DEFAULT_MB (- prints it only) and, for lumora, at --memory 256. Outputs go
# to $out and are removed after each run.
median_job() {
    local name=$1 target=$2 limit=$3 ours=() theirs=() mine=() peers=() peak=0 peak256=- seconds kb bytes
    shift 3
    while [ "$1" != -- ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    "${pin[@]}" "${ours[@]}" >/dev/null 2>&1 || true
    "${pin[@]}" "${theirs[@]}" >/dev/null 2>&1 || true
    rm -rf "${out:?}"/*
    for ((round = 1; round <= median_rounds; ++round)); do
        read -r seconds kb bytes < <(measure "${pin[@]}" "${ours[@]}")
        mine+=("$seconds")
        [ "$kb" -le "$peak" ] || peak=$kb
        rm -rf "${out:?}"/*
        read -r seconds kb bytes < <(measure "${pin[@]}" "${theirs[@]}")
        peers+=("$seconds")
        rm -rf "${out:?}"/*
    done
    if [ "${ours[0]}" = "$lumora" ]; then
        read -r seconds kb bytes < <(measure "${pin[@]}" "$lumora" --memory 256 "${ours[@]:1}")
        peak256=$((kb / 1024))
        rm -rf "${out:?}"/*
    fi
    local a b ratio
    a=$(printf '%s\n' "${mine[@]}" | median)
    b=$(printf '%s\n' "${peers[@]}" | median)
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
    printf '%-44s %9s %9s %7s %10s %10s\n' "$name" "$a" "$b" "$ratio" $((peak / 1024)) "$peak256"
    verdict "$(at_most "$ratio" "$target")" "$name: ${ratio}x (target ${target}x), medians of $median_rounds"
    [ "$limit" = - ] || verdict "$(below $((peak / 1024)) "$limit")" "$name: $((peak / 1024)) MB peak by default"
    [ "$peak256" = - ] || verdict "$(below "$peak256" 256)" "$name: $peak256 MB peak at --memory 256"
}
medians_heading() {
    echo "$1: medians of $median_rounds alternated runs, cores ${PEER_CPUS:-0-7}; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-44s %9s %9s %7s %10s %10s\n' job "ours s" "peer s" ratio "ours MB" "at 256 MB"
}
# photo_file NAME.ppm WIDTH HEIGHT: the photograph-like picture, made once.
photo_file() {
    [ -f "$work/$1" ] || "$setup" "$work/$1" "$2" "$3" photo
}
tiles=(--tile 256 256)
vips_tiles=(--tile --tile-width 256 --tile-height 256)
gdal_tiles=(-q -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256)

# JPEG 2000 (9/7, ratio 10) as one tile and in 1024 x 1024 tiles, and a
# NITF of JPEG 2000 blocks.
jpeg2000_jobs() {
    local j=$work/jpeg2000 file
    mkdir -p "$j"
    if [ ! -f "$j/blocks.ntf" ]; then
        photo_file photo8k.ppm 8192 8192
        opj_compress -i "$work/photo8k.ppm" -o "$j/one.jp2" -I -r 10 >/dev/null
        opj_compress -i "$work/photo8k.ppm" -o "$j/tiles.jp2" -I -r 10 -t 1024,1024 >/dev/null
        gdal_translate -q -of NITF -co IC=C8 "$work/photo8k.ppm" "$j/blocks.ntf"
        rm -f "$j/blocks.ntf.aux.xml"
    fi
    medians_heading "JPEG 2000"
    for file in one tiles; do
        median_job "thumbnail 1/8, $file.jp2 vs vips page 3" 1.0 - "$lumora" thumbnail "$j/$file.jp2" "$out/l.tif" \
            --factor 0.125 -- vips jp2kload "$j/$file.jp2" "$out/v.tif" --page 3
        median_job "thumbnail 1/8, $file.jp2 vs opj -r 3" 1.5 - "$lumora" thumbnail "$j/$file.jp2" "$out/l.tif" \
            --factor 0.125 -- opj_decompress -i "$j/$file.jp2" -o "$out/o.tif" -r 3 -threads 8
    done
    median_job "tiled, tiles.jp2 vs vips tiffsave" 1.0 - "$lumora" tiled "$j/tiles.jp2" "$out/l.tif" "${tiles[@]}" \
        -- vips tiffsave "$j/tiles.jp2" "$out/v.tif" "${vips_tiles[@]}"
    median_job "tiled, one.jp2 vs opj to TIFF" 1.2 - "$lumora" tiled "$j/one.jp2" "$out/l.tif" "${tiles[@]}" \
        -- opj_decompress -i "$j/one.jp2" -o "$out/o.tif" -threads 8
    median_job "tiled, NITF C8 vs gdal_translate" 1.0 - "$lumora" tiled "$j/blocks.ntf" "$out/l.tif" "${tiles[@]}" \
        -- env GDAL_NUM_THREADS=ALL_CPUS gdal_translate "${gdal_tiles[@]}" "$j/blocks.ntf" "$out/g.tif"
}

# A 16384 x 16384 JPEG, and a 30000 x 30000 TIFF in 256 x 256 LZW tiles.
photo_jobs() {
    if [ ! -f "$work/photo16k.jpg" ]; then
        photo_file photo16k.ppm 16384 16384
        vips jpegsave "$work/photo16k.ppm" "$work/photo16k.jpg" --Q 85
        rm -f "$work/photo16k.ppm"
    fi
    if [ ! -f "$work/photolzwtiled30k.tif" ]; then
        photo_file photo30k.ppm 30000 30000
        gdal_translate "${gdal_tiles[@]}" -co COMPRESS=LZW "$work/photo30k.ppm" "$work/photolzwtiled30k.tif"
        rm -f "$work/photo30k.ppm"
    fi
    medians_heading "photographs"
    median_job "tiled, photo16k.jpg vs vips tiffsave" 0.8 64 "$lumora" tiled "$work/photo16k.jpg" "$out/l.tif" \
        "${tiles[@]}" -- vips tiffsave "$work/photo16k.jpg" "$out/v.tif" "${vips_tiles[@]}"
    median_job "tiled, photolzwtiled30k.tif vs vips tiffsave" 0.5 64 "$lumora" tiled "$work/photolzwtiled30k.tif" \
        "$out/l.tif" "${tiles[@]}" -- vips tiffsave "$work/photolzwtiled30k.tif" "$out/v.tif" "${vips_tiles[@]}"
}

# A USGS DEM of 4001 x 4001 elevations and an ASCII grid of 5000 x 5000
# (gdal_translate writes the DEM of such a grid), and an uncompressed NITF
# of the 8192 x 8192 picture as gdal_translate writes it.
geo_jobs() {
    local terrain="$build/bin/bench_terrain_setup" file
    [ -x "$terrain" ] || { verdict no "geospatial jobs: build $terrain (Release, -DLUMORA_BENCH=ON)"; return; }
    if [ ! -f "$work/terrain4001.dem" ]; then
        "$terrain" "$work/terrain4001.asc" 4001 4001
        gdal_translate -q -of USGSDEM -a_srs EPSG:32617 "$work/terrain4001.asc" "$work/terrain4001.dem"
        rm -f "$work/terrain4001.asc" "$work/terrain4001.dem.aux.xml"
    fi
    [ -f "$work/terrain5000.asc" ] || "$terrain" "$work/terrain5000.asc" 5000 5000
    if [ ! -f "$work/photo8192.ntf" ]; then
        photo_file photo8k.ppm 8192 8192
        gdal_translate -q -of NITF "$work/photo8k.ppm" "$work/photo8192.ntf"
        rm -f "$work/photo8192.ntf.aux.xml"
    fi
    medians_heading "geospatial and elevation files"
    for file in terrain4001.dem terrain5000.asc photo8192.ntf; do
        median_job "tiled, $file vs gdal_translate" 0.8 64 "$lumora" tiled "$work/$file" "$out/l.tif" "${tiles[@]}" \
            -- gdal_translate "${gdal_tiles[@]}" "$work/$file" "$out/g.tif"
    done
}

# 300,000 points with an integer and a text attribute, written by ogr2ogr
# from a CSV file.
vecturo_jobs() {
    local vecturo="$build/bin/vecturo" dir="$work/vecturo"
    [ -x "$vecturo" ] || { verdict no "vecturo job: build $vecturo (Release)"; return; }
    mkdir -p "$dir"
    if [ ! -f "$dir/points.shp" ]; then
        awk 'BEGIN { print "ID,NAME,X,Y"; for (i = 0; i < 300000; i++)
                     printf "%d,point %d,%.2f,%.2f\n", i, i, (i % 1000) * 0.01, int(i / 1000) * 0.01 }' >"$dir/points.csv"
        ogr2ogr -f "ESRI Shapefile" "$dir/points.shp" "$dir/points.csv" -oo X_POSSIBLE_NAMES=X \
            -oo Y_POSSIBLE_NAMES=Y -oo AUTODETECT_TYPE=YES -select ID,NAME >/dev/null
    fi
    medians_heading "vecturo"
    median_job "convert, points300k.shp vs ogr2ogr -f SQLite" 1.0 64 "$vecturo" convert "$dir/points.shp" \
        "$out/v.sdf" -- ogr2ogr -f SQLite "$out/o.sqlite" "$dir/points.shp"
}

wanted first && first_jobs
wanted jpeg2000 && jpeg2000_jobs
wanted photo && photo_jobs
wanted geo && geo_jobs
wanted vecturo && vecturo_jobs
rm -f "$work"/photo*.ppm
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%s\n' "${results[@]}" | sort -u -k2
exit $status
