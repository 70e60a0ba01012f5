#!/usr/bin/env bash
# Compares `lumora info`, `lumora tiled` and `lumora thumbnail` with gdalinfo,
# gdal_translate, vips and vipsthumbnail on the same files, in one run:
#
#   info      20k x 20k RGB LZW strips (16 rows a strip), 10k x 10k JPEG, 10k x 10k PNG   vs gdalinfo
#   tiled     20k x 20k uncompressed strips to 256 x 256 tiles                              vs vips tiffsave
#   tiled     20k x 20k LZW strips to 256 x 256 tiles                                       vs vips, gdal_translate
#   tiled     20k x 20k LZW in 256 x 256 tiles to 256 x 256 tiles                           vs vips
#   thumbnail 10k x 10k uncompressed TIFF to 5%                                             vs vips resize (Mitchell)
#   thumbnail 10k x 10k JPEG to 5%                                                          vs vipsthumbnail, gdal_translate
#   vecturo   300,000 points, shapefile to SDF 3                                            vs ogr2ogr -f SQLite
#   tiled     USGS DEM 4001 x 4001, ASCII grid 5000 x 5000, NITF 8192 x 8192 RGB            vs gdal_translate
#   tiled     16k x 16k JPEG, 30k x 30k LZW in 256 x 256 tiles (photograph-like), to tiles  vs vips (medians)
#   JPEG 2000 8k x 8k, one tile and 1024 x 1024 tiles: thumbnails to 1/8 and full-size copies
#             (see the JPEG 2000 block below; PEERS_ONLY=jpeg2000 runs it alone)
#
# Each job runs ROUNDS times (default 3), alternating lumora and its peers;
# the best wall time of each program is kept (the geospatial jobs take the
# median instead, and print the load average after them). Printed per job: the wall
# times, the ratio (lumora's time over the peer's, same file, same run), the
# peak resident memory (from /usr/bin/time -v) of lumora with the default
# budget and at --memory 256, and for info the file-system output of lumora
# (no page written: under 64 KB). Then the targets, each PASS or MISS:
#   info at most 2x gdalinfo, writing no page; tiled at most 0.8x vips on the
#   uncompressed and 0.5x vips on the LZW file; thumbnail at most 1.0x vips on
#   the TIFF and 1.0x vipsthumbnail on the JPEG; peak memory under 64 MB by
#   default and under 512 MB at --memory 256.
#
# The files (about 4 GB, and 2.3 GB more for the band writer's jobs) are made in one new folder under /tmp (or $TMPDIR)
# and deleted at the end; KEEP=1 keeps them and FILES=DIR reuses a folder
# of an earlier run. As root, installs libvips-tools, gdal-bin, libtiff-tools
# and time when they are missing. The machine's load average is printed
# before and after: compare only runs made on a quiet machine.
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
for p in libvips-tools gdal-bin libtiff-tools time; do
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

# ---- JPEG 2000: an 8192 x 8192 RGB aerial picture coded (9/7, ratio 10)
# as one tile and in 1024 x 1024 tiles, every command pinned to cores 0-7.
# Each job alternates lumora and its peer JP2_ROUNDS times (default 5) and
# compares the medians; lumora's peak memory is taken by default and at
# --memory 256, where it must stay under the budget. PEERS_ONLY=jpeg2000
# runs these jobs alone.
#   thumbnail --factor 0.125, one tile and tiles   at most 1.0x vips jp2kload --page 3
#                                                  at most 1.5x opj_decompress -r 3 -threads 8
#   tiled, full size, tiles                        at most 1.0x vips tiffsave
#   tiled, full size, one tile                     at most 1.2x opj_decompress -threads 8 to TIFF
#   tiled, NITF of JPEG 2000 blocks (C8)           at most 1.0x gdal_translate, GDAL_NUM_THREADS=ALL_CPUS
jp2_rounds=${JP2_ROUNDS:-5}
jp2_results=()

jp2_make_files() {
    local folder=$work/jpeg2000
    mkdir -p "$folder"
    [ -f "$folder/blocks.ntf" ] && return
    "$setup" "$folder/aerial.ppm" 8192 8192
    opj_compress -i "$folder/aerial.ppm" -o "$folder/one.jp2" -I -r 10 >/dev/null
    opj_compress -i "$folder/aerial.ppm" -o "$folder/tiles.jp2" -I -r 10 -t 1024,1024 >/dev/null
    gdal_translate -q -of NITF -co IC=C8 "$folder/aerial.ppm" "$folder/blocks.ntf"
    rm -f "$folder/aerial.ppm" "$folder/blocks.ntf.aux.xml"
}

# Runs a command on cores 0-7 under /usr/bin/time -v; prints "seconds peak_kb".
jp2_measure() {
    local report="$out/jp2-time.txt" start end
    start=$(date +%s.%N)
    taskset -c 0-7 /usr/bin/time -v -o "$report" "$@" >/dev/null 2>&1 || { echo "failed: $*" >&2; echo "nan 0"; return; }
    end=$(date +%s.%N)
    awk -v s="$start" -v e="$end" '/Maximum resident set size/ { peak = $NF } END { printf "%.3f %d\n", e - s, peak }' \
        "$report"
    rm -f "$out"/jp2-*.tif
}

jp2_median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# jp2_job NAME TARGET LUMORA-ARGUMENTS... -- PEER COMMAND...: the medians of
# alternated runs, their ratio against the target, and lumora's peak memory.
jp2_job() {
    local name=$1 target=$2 ours=() theirs=() times_ours=() times_theirs=() peak=0 peak256 seconds kb ratio verdict
    shift 2
    while [ "$1" != -- ]; do ours+=("$1"); shift; done
    shift
    theirs=("$@")
    for ((round = 1; round <= jp2_rounds; ++round)); do
        read -r seconds kb < <(jp2_measure "$lumora" "${ours[@]}")
        times_ours+=("$seconds")
        [ "$kb" -le "$peak" ] || peak=$kb
        read -r seconds kb < <(jp2_measure "${theirs[@]}")
        times_theirs+=("$seconds")
    done
    read -r seconds peak256 < <(jp2_measure "$lumora" --memory 256 "${ours[@]}")
    local a b
    a=$(jp2_median "${times_ours[@]}")
    b=$(jp2_median "${times_theirs[@]}")
    ratio=$(awk -v a="$a" -v b="$b" 'BEGIN { printf "%.2f", a / b }')
    if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then verdict=PASS; else verdict=MISS; fi
    printf '%-34s %8s %8s %6sx %-4s (target %sx) %5d MB, %4d MB at --memory 256\n' "$name" "$a" "$b" "$ratio" \
        "$verdict" "$target" $((peak / 1024)) $((peak256 / 1024))
    jp2_results+=("$verdict $name: ${ratio}x (target ${target}x)")
    if [ $((peak256 / 1024)) -lt 256 ]; then jp2_results+=("PASS $name: $((peak256 / 1024)) MB at --memory 256")
    else jp2_results+=("MISS $name: $((peak256 / 1024)) MB at --memory 256"); fi
}

jp2_thumbnail_jobs() {
    local file
    for file in one tiles; do
        jp2_job "thumbnail 1/8, $file vs vips page 3" 1.0 thumbnail "$work/jpeg2000/$file.jp2" "$out/jp2-lumora.tif" \
            --factor 0.125 -- vips jp2kload "$work/jpeg2000/$file.jp2" "$out/jp2-vips.tif" --page 3
        jp2_job "thumbnail 1/8, $file vs opj -r 3" 1.5 thumbnail "$work/jpeg2000/$file.jp2" "$out/jp2-lumora.tif" \
            --factor 0.125 -- opj_decompress -i "$work/jpeg2000/$file.jp2" -o "$out/jp2-opj.tif" -r 3 -threads 8
    done
}

jp2_tiled_tiles_job() {
    jp2_job "tiled, tiles vs vips tiffsave" 1.0 tiled "$work/jpeg2000/tiles.jp2" "$out/jp2-lumora.tif" --tile 256 256 \
        -- vips tiffsave "$work/jpeg2000/tiles.jp2" "$out/jp2-vips.tif" --tile --tile-width 256 --tile-height 256
}

jp2_tiled_one_tile_job() {
    jp2_job "tiled, one tile vs opj to TIFF" 1.2 tiled "$work/jpeg2000/one.jp2" "$out/jp2-lumora.tif" --tile 256 256 \
        -- opj_decompress -i "$work/jpeg2000/one.jp2" -o "$out/jp2-opj.tif" -threads 8
}

jp2_nitf_blocks_job() {
    jp2_job "tiled, NITF C8 vs gdal_translate" 1.0 tiled "$work/jpeg2000/blocks.ntf" "$out/jp2-lumora.tif" \
        --tile 256 256 -- env GDAL_NUM_THREADS=ALL_CPUS gdal_translate -q -co TILED=YES -co BLOCKXSIZE=256 \
        -co BLOCKYSIZE=256 "$work/jpeg2000/blocks.ntf" "$out/jp2-gdal.tif"
}

# Runs the JPEG 2000 jobs; false when a target is missed.
jp2_jobs() {
    if ! command -v opj_decompress >/dev/null && [ "$(id -u)" -eq 0 ]; then
        DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends libopenjp2-tools >/dev/null
    fi
    for tool in opj_compress opj_decompress taskset; do
        command -v "$tool" >/dev/null || { echo "JPEG 2000 jobs: $tool is needed (libopenjp2-tools, util-linux)" >&2; return 1; }
    done
    jp2_make_files
    echo "JPEG 2000 jobs, medians of $jp2_rounds alternated runs on cores 0-7; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%-34s %8s %8s %7s\n' job "lumora s" "peer s" ratio
    jp2_thumbnail_jobs
    jp2_tiled_tiles_job
    jp2_tiled_one_tile_job
    jp2_nitf_blocks_job
    echo "load average after the JPEG 2000 jobs: $(cut -d' ' -f1-3 /proc/loadavg)"
    printf '%s\n' "${jp2_results[@]}"
    ! printf '%s\n' "${jp2_results[@]}" | grep -q '^MISS'
}
if [ "${PEERS_ONLY:-}" = jpeg2000 ]; then
    jp2_jobs
    exit $?
fi

# ---- the files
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
[ -f "$work/picture10k.png" ] || make_files
sync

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
status=0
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
results=()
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
# ---- vecturo: 300,000 points, shapefile to SDF 3, beside ogr2ogr -f SQLite.
# The points and attributes of bench_ShapefileConversion, written by ogr2ogr
# from a CSV file. Whole-process wall times of ROUNDS alternated runs; the
# ratio of the medians, PASS at most 1.0x; peak memory under 64 MB.
vecturo_shapefile_job() {
    local vecturo="$build/bin/vecturo" dir="$work/vecturo" round seconds peakkb bytes ours=() theirs=() top=0
    if [ ! -x "$vecturo" ] || ! command -v ogr2ogr >/dev/null; then
        results+=("MISS vecturo shapefile: build $vecturo (Release) and install gdal-bin"); status=1; return
    fi
    mkdir -p "$dir"
    if [ ! -f "$dir/points.shp" ]; then
        awk 'BEGIN { print "ID,NAME,X,Y"; for (i = 0; i < 300000; i++)
                     printf "%d,point %d,%.2f,%.2f\n", i, i, (i % 1000) * 0.01, int(i / 1000) * 0.01 }' >"$dir/points.csv"
        ogr2ogr -f "ESRI Shapefile" "$dir/points.shp" "$dir/points.csv" -oo X_POSSIBLE_NAMES=X \
            -oo Y_POSSIBLE_NAMES=Y -oo AUTODETECT_TYPE=YES -select ID,NAME >/dev/null
    fi
    for ((round = 1; round <= rounds; ++round)); do
        rm -f "$dir/out.sdf" "$dir/out.sqlite"
        read -r seconds peakkb bytes < <(measure "$vecturo" convert "$dir/points.shp" "$dir/out.sdf")
        ours+=("$seconds")
        [ "$top" -ge "$peakkb" ] || top=$peakkb
        read -r seconds peakkb bytes < <(measure ogr2ogr -f SQLite "$dir/out.sqlite" "$dir/points.shp")
        theirs+=("$seconds")
    done
    rm -f "$dir/out.sdf" "$dir/out.sqlite"
    local median='{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
    local mine peer ratio verdict
    mine=$(printf '%s\n' "${ours[@]}" | sort -g | awk "$median")
    peer=$(printf '%s\n' "${theirs[@]}" | sort -g | awk "$median")
    ratio=$(awk -v a="$mine" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
    printf '%-10s %-16s %-15s %9s %9s %7s %12s %12s\n' vecturo points300k.shp "ogr2ogr SQLite" "$mine" "$peer" \
        "$ratio" $((top / 1024)) -
    if awk -v r="$ratio" 'BEGIN { exit !(r <= 1.0) }'; then verdict=PASS; else verdict=MISS; status=1; fi
    results+=("$verdict vecturo points300k.shp: ${ratio}x ogr2ogr -f SQLite, medians of $rounds (target 1.0x)")
    if [ $((top / 1024)) -ge 64 ]; then results+=("MISS vecturo points300k.shp: $((top / 1024)) MB peak"); status=1
    else results+=("PASS vecturo points300k.shp: $((top / 1024)) MB peak by default"); fi
}
vecturo_shapefile_job


# ---- geospatial and elevation files to 256 x 256 tiles, beside gdal_translate
# (-co TILED=YES): a USGS DEM of 4001 x 4001 elevations and an Arc/Info ASCII
# grid of 5000 x 5000, both of rolling terrain with fine relief
# (bench_terrain_setup; the DEM is gdal_translate's of such a grid), and an
# uncompressed NITF of the 8192 x 8192 aerial picture as gdal_translate
# writes it. Each job alternates ROUNDS pairs of runs and compares their
# median wall times. Targets: at most 0.8x gdal_translate; peak memory under
# 64 MB by default and under 256 MB at --memory 256.
geo_median() {
    sort -n | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
# geo_job FILE: one line of the table and the verdicts for lumora tiled on the file.
geo_job() {
    local file=$1 name ours=() theirs=() peakkb=0 seconds kb bytes ourmedian theirmedian ratio mb mb256 verdict
    name=$(basename "$file")
    for ((round = 1; round <= rounds; ++round)); do
        read -r seconds kb bytes < <(measure "$lumora" tiled "$file" "$out/lumora.tif" --tile 256 256)
        ours+=("$seconds")
        [ "$kb" -le "$peakkb" ] || peakkb=$kb
        read -r seconds kb bytes < <(measure gdal_translate -q -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 \
            "$file" "$out/gdal.tif")
        theirs+=("$seconds")
        rm -f "$out"/*.tif
    done
    read -r seconds kb bytes < <(measure "$lumora" --memory 256 tiled "$file" "$out/lumora.tif" --tile 256 256)
    rm -f "$out"/*.tif
    ourmedian=$(printf '%s\n' "${ours[@]}" | geo_median)
    theirmedian=$(printf '%s\n' "${theirs[@]}" | geo_median)
    ratio=$(awk -v a="$ourmedian" -v b="$theirmedian" 'BEGIN { printf "%.2f", a / b }')
    mb=$((peakkb / 1024))
    mb256=$((kb / 1024))
    printf '%-10s %-16s %-15s %9s %9s %7s %12s %12s\n' tiled "$name" gdal_translate "$ourmedian" "$theirmedian" \
        "$ratio" "$mb" "$mb256"
    if awk -v r="$ratio" 'BEGIN { exit !(r <= 0.8) }'; then verdict=PASS; else verdict=MISS; status=1; fi
    results+=("$verdict tiled $name: ${ratio}x gdal_translate, medians of $rounds alternated runs (target 0.8x)")
    if [ "$mb" -lt 64 ]; then results+=("PASS tiled $name: ${mb} MB peak by default")
    else results+=("MISS tiled $name: ${mb} MB peak by default (target under 64 MB)"); status=1; fi
    if [ "$mb256" -lt 256 ]; then results+=("PASS tiled $name: ${mb256} MB peak at --memory 256")
    else results+=("MISS tiled $name: ${mb256} MB peak at --memory 256"); status=1; fi
}
geo_terrain() {
    local terrain="$build/bin/bench_terrain_setup"
    [ -x "$terrain" ] || { echo "build $terrain first (Release, -DLUMORA_BENCH=ON)" >&2; return 1; }
    "$terrain" "$@"
}
geo_dem_job() {
    if [ ! -f "$work/terrain4001.dem" ]; then
        geo_terrain "$work/terrain4001.asc" 4001 4001 || return 0
        gdal_translate -q -of USGSDEM -a_srs EPSG:32617 "$work/terrain4001.asc" "$work/terrain4001.dem"
        rm -f "$work/terrain4001.asc" "$work/terrain4001.dem.aux.xml"
    fi
    geo_job "$work/terrain4001.dem"
}
geo_ascii_grid_job() {
    [ -f "$work/terrain5000.asc" ] || geo_terrain "$work/terrain5000.asc" 5000 5000 || return 0
    geo_job "$work/terrain5000.asc"
}
geo_nitf_job() {
    if [ ! -f "$work/aerial8192.ntf" ]; then
        "$setup" "$work/aerial8192.ppm" 8192 8192
        gdal_translate -q -of NITF "$work/aerial8192.ppm" "$work/aerial8192.ntf"
        rm -f "$work/aerial8192.ppm" "$work/aerial8192.ntf.aux.xml"
    fi
    geo_job "$work/aerial8192.ntf"
}
geo_jobs() {
    geo_dem_job
    geo_ascii_grid_job
    geo_nitf_job
    echo "load average after the geospatial jobs: $(cut -d' ' -f1-3 /proc/loadavg)"
}
geo_jobs
# ---- the band writer's jobs: a 16384 x 16384 JPEG and a 30000 x 30000 TIFF in
# LZW tiles of 256 x 256, both photograph-like (bench_photo_setup: smooth
# gradients with a fine grain), to 256 x 256 tiles beside vips tiffsave, on
# cores 0-7 (BANDS_CPUS). Each prints the medians of ROUNDS alternated runs
# and their ratio, PASS or MISS against at most 0.8x (JPEG) and 0.5x (LZW
# tiles), and lumora's peak memory by default (under 64 MB) and at
# --memory 256 (under 256 MB).
bands_cpus=${BANDS_CPUS:-0-7}
bands_pin=()
command -v taskset >/dev/null && bands_pin=(taskset -c "$bands_cpus")
bands_median() {
    sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
bands_files() {
    local photo="$build/bin/bench_photo_setup"
    [ -x "$photo" ] || { echo "build $photo first (Release, -DLUMORA_BENCH=ON)" >&2; return 1; }
    if [ ! -f "$work/photo16k.jpg" ]; then
        "$photo" "$work/photo16k.ppm" 16384 16384
        vips jpegsave "$work/photo16k.ppm" "$work/photo16k.jpg" --Q 85
        rm -f "$work/photo16k.ppm"
    fi
    if [ ! -f "$work/photolzwtiled30k.tif" ]; then
        "$photo" "$work/photo30k.ppm" 30000 30000
        gdal_translate -q -co TILED=YES -co BLOCKXSIZE=256 -co BLOCKYSIZE=256 -co COMPRESS=LZW \
            "$work/photo30k.ppm" "$work/photolzwtiled30k.tif"
        rm -f "$work/photo30k.ppm"
    fi
    sync
}
# bands_job FILE TARGET: one line of medians, ratio and peaks; the verdicts go to results.
bands_job() {
    local file=$1 target=$2 ours=() theirs=() peakkb=0 peak256=0 seconds peakkb1 bytes ratio verdict
    # A first run of each reads the file into the page cache.
    "${bands_pin[@]}" "$lumora" tiled "$work/$file" "$out/lumora.tif" --tile 256 256 >/dev/null 2>&1 || true
    rm -f "$out"/*.tif
    for ((round = 1; round <= rounds; ++round)); do
        read -r seconds peakkb1 bytes < <(measure "${bands_pin[@]}" "$lumora" tiled "$work/$file" "$out/lumora.tif" \
            --tile 256 256)
        ours+=("$seconds")
        [ "$peakkb1" -le "$peakkb" ] || peakkb=$peakkb1
        rm -f "$out"/*.tif
        read -r seconds peakkb1 bytes < <(measure "${bands_pin[@]}" vips tiffsave "$work/$file" "$out/vips.tif" --tile \
            --tile-width 256 --tile-height 256)
        theirs+=("$seconds")
        rm -f "$out"/*.tif
    done
    read -r seconds peak256 bytes < <(measure "${bands_pin[@]}" "$lumora" --memory 256 tiled "$work/$file" \
        "$out/lumora.tif" --tile 256 256)
    rm -f "$out"/*.tif
    local mine peer
    mine=$(printf '%s\n' "${ours[@]}" | bands_median)
    peer=$(printf '%s\n' "${theirs[@]}" | bands_median)
    ratio=$(awk -v a="$mine" -v b="$peer" 'BEGIN { printf "%.2f", a / b }')
    printf '%-10s %-22s %-15s %9s %9s %7s %12s %12s\n' tiled "$file" "vips (median)" "$mine" "$peer" "$ratio" \
        $((peakkb / 1024)) $((peak256 / 1024))
    if awk -v r="$ratio" -v t="$target" 'BEGIN { exit !(r <= t) }'; then verdict=PASS; else verdict=MISS; status=1; fi
    results+=("$verdict tiled $file: ${ratio}x vips tiffsave, medians of $rounds alternated runs (target ${target}x)")
    if [ $((peakkb / 1024)) -lt 64 ]; then results+=("PASS tiled $file: $((peakkb / 1024)) MB peak by default")
    else results+=("MISS tiled $file: $((peakkb / 1024)) MB peak by default (target under 64 MB)"); status=1; fi
    if [ $((peak256 / 1024)) -lt 256 ]; then results+=("PASS tiled $file: $((peak256 / 1024)) MB peak at --memory 256")
    else results+=("MISS tiled $file: $((peak256 / 1024)) MB peak at --memory 256 (target under 256 MB)"); status=1; fi
}
if bands_files; then
    echo "band writer's jobs, cores $bands_cpus; load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
    bands_job photo16k.jpg 0.8
    bands_job photolzwtiled30k.tif 0.5
    echo "band writer's jobs; load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
else
    results+=("MISS band writer's jobs: no photograph-like source picture"); status=1
fi

printf '%s\n' "${results[@]}" | sort -u -k2
jp2_jobs || status=1
exit $status
