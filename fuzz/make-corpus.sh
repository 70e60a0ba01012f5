#!/usr/bin/env bash
# Makes the committed corpus of the fuzz entry points, each input a bundle
# (see FuzzInput.h):
#   fuzz/make-corpus.sh [ENTRY...]    (codecs, converter, tiled; default all)
# codecs: the seeds (seed-*), one small valid file of every format the codecs
# read; converter: small shapefiles; tiled: the hostile inputs that once
# ended a conversion (fault-*), those of ../shared/fuzz/round-2 as they are
# and the larger ones made here. Files of tests/data/ are taken as they are;
# the others are made by ImageMagick, netpbm, libtiff's tools, GDAL,
# OpenJPEG's opj_compress and shapelib's tools. Faults found by campaigns
# (the fault-* inputs not made here) are added by hand.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
codecs="$root/fuzz/corpus/codecs"
converter="$root/fuzz/corpus/converter"
tiled="$root/fuzz/corpus/tiled"
entries=${*:-codecs converter tiled}
for entry in $entries; do
  case "$entry" in
    codecs|converter|tiled) ;;
    *) echo "make-corpus: unknown entry point '$entry' (codecs, converter or tiled)" >&2; exit 2 ;;
  esac
done
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$codecs" "$converter" "$tiled"

# bundle OUT NAME FILE [NAME FILE]...
bundle() {
  local out=$1; shift
  : > "$out"
  local first=1
  while [ $# -gt 0 ]; do
    if [ $first -eq 1 ]; then printf '%s\n' "$1" >> "$out"; first=0; else printf '\n%%%%FILE %s\n' "$1" >> "$out"; fi
    cat "$2" >> "$out"
    shift 2
  done
}

cd "$work"

codecs_corpus() {
convert -size 8x4 gradient:red-blue picture.ppm
convert -size 8x4 gradient: gray.pgm
convert picture.ppm picture.png
convert picture.ppm -interlace PNG interlaced.png
convert gray.pgm -depth 1 bitonal.png
convert picture.ppm -quality 80 picture.jpg
convert picture.ppm -interlace JPEG progressive.jpg
convert picture.ppm picture.bmp
convert picture.ppm -compress RLE -type Palette rle8.bmp
convert picture.ppm picture.gif
convert picture.ppm -interlace GIF interlaced.gif
convert picture.ppm -compress RLE picture.tga
convert picture.ppm picture.pcx
convert picture.ppm picture.psd
convert picture.ppm picture.hdr
convert picture.ppm -define dds:compression=none plain.dds
convert picture.ppm -compress lzw picture.tif
convert gray.pgm -compress zip gray.tif
convert gray.pgm -threshold 50% -compress Group4 g4.tif
convert picture.ppm -define tiff:tile-geometry=16x16 tiled.tif
printf '2.0\n0.0\n0.0\n-2.0\n100.0\n200.0\n' > world.pgw
gdal_translate -q -of AAIGrid gray.tif grid.asc
# A geographic USGS DEM of 3 x 3 posts in whole records (the UTM sample of
# tests/data/codec-samples/ has its records cut and ended by line breaks).
printf 'ncols 3\nnrows 3\nxllcorner -100.0\nyllcorner 40.0\ncellsize 0.0008333333333333\nNODATA_value -32767\n%s\n' \
  '12 13 14 -4 250 7 1 2 -32767' > elevation.asc
gdal_translate -q -of GTiff -a_srs EPSG:4267 -ot Float32 elevation.asc elevation.tif
gdal_translate -q -of USGSDEM elevation.tif elevation.dem

# The formats the samples of tests/data/codec-samples/ leave with one layout:
# from 8-bit sources, so that no writer narrows samples.
convert -size 8x4 gradient:red-blue -depth 8 picture8.ppm
convert -size 8x4 gradient: -depth 8 gray8.pgm
convert gray8.pgm -threshold 50% -depth 1 -compress none bitonal.tif
gdal_translate -q -of CALS bitonal.tif picture.cal
convert picture8.ppm -colors 5 PICT:indexed.pict
convert gray8.pgm PICT:gray.pict
convert gray8.pgm gray.psd
convert picture8.ppm -compress none plain.psd
opj_compress -i picture8.ppm -o picture.jp2 -n 2 >/dev/null
opj_compress -i gray8.pgm -o tiled.j2k -t 4,4 -n 2 -r 20,1 >/dev/null
opj_compress -i picture8.ppm -o layers.jp2 -n 2 -r 40,10,1 -p RPCL -SOP -EPH -M 63 >/dev/null
gdal_translate -q -of JP2OpenJPEG -co RESOLUTIONS=2 -a_ullr 100 200 116 192 -a_srs EPSG:32633 picture8.ppm geo.jp2
gdal_translate -q -of NITF -co FDT=20240101000000 -co IC=C3 -co BLOCKXSIZE=8 -co BLOCKYSIZE=8 picture8.ppm jpeg.ntf
convert picture8.ppm palette.gif
gdal_translate -q -of NITF -co FDT=20240101000000 -a_ullr 10 50 10.08 49.96 -a_srs EPSG:4326 palette.gif palette.ntf

for f in picture.png interlaced.png bitonal.png picture.jpg progressive.jpg picture.bmp rle8.bmp picture.gif \
         interlaced.gif picture.tga picture.pcx picture.psd picture.hdr plain.dds picture.tif gray.tif g4.tif \
         tiled.tif grid.asc elevation.dem picture.cal indexed.pict gray.pict gray.psd plain.psd picture.jp2 \
         tiled.j2k layers.jp2 geo.jp2 jpeg.ntf palette.ntf; do
  [ -s "$f" ] && bundle "$codecs/seed-$f" "$f" "$f"
done
bundle "$codecs/seed-world-file.png" geo.png picture.png geo.pgw world.pgw
# A raw image of two bands by row and its header, by GDAL's EHdr writer.
gdal_translate -q -of EHdr -a_ullr 100 200 116 192 picture8.ppm raw.bil
[ -s raw.bil ] && bundle "$codecs/seed-raw.bil" raw.bil raw.bil raw.hdr raw.hdr
# A Landsat product of one header and two 5 x 3 band files: records of 1,536
# bytes in 80-column lines, fields at their columns.
python3 - <<'PY'
def blank():
    r = bytearray(b" " * 1536)
    for at in range(79, 1536, 80):
        r[at] = 10
    return r
def put(r, at, text):
    r[at:at + len(text)] = text.encode()
adm, rad, geo = blank(), blank(), blank()
put(adm, 0, "REQ ID =0123456789012345678")
put(adm, 28, " LOC =020/030")
put(adm, 51, " ACQUISITION DATE =20000602")
put(adm, 80, "SATELLITE =LANDSAT7")
put(adm, 101, " SENSOR =ETM+")
put(adm, 120, " SENSOR MODE =NORMAL")
put(adm, 140, " LOOK ANGLE =  1.25")
put(adm, 183, " LOCATION =020/031")
put(adm, 640, "PRODUCT TYPE =MAP ORIENTED")
put(adm, 672, " PRODUCT SIZE =FULL SCENE")
put(adm, 720, "TYPE OF PROCESSING =SYSTEMATIC")
put(adm, 751, " RESAMPLING =CC")
put(adm, 824, " PIXELS PER LINE =    5")
put(adm, 847, " LINES PER BAND =    3/    3")
put(adm, 919, " REC SIZE  =       15")
put(adm, 940, " PIXEL SIZE = 30.00")
put(adm, 960, "OUTPUT BITS PER PIXEL = 8")
put(adm, 985, " ACQUIRED BITS PER PIXEL = 8")
put(adm, 1040, "BANDS PRESENT =12")
for at, name in ((1130, "L71020030_B10.FST"), (1169, "L71020030_B20.FST")):
    put(adm, at - 10, "FILENAME =")
    put(adm, at, name)
put(adm, 1520, "REV         L7A")
put(rad, 0, "BIASES AND GAINS IN ASCENDING BAND NUMBER ORDER")
for i in range(8):
    put(rad, 80 * (i + 1), "%24.15f %24.15f" % (-1.5 - i, 0.75 + i))
put(geo, 0, "GEOMETRIC DATA")
put(geo, 14, " MAP PROJECTION =UTM")
put(geo, 35, " ELLIPSOID =WGS84")
put(geo, 65, " DATUM =WGS84")
put(geo, 80, "USGS PROJECTION PARAMETERS =")
for i, at in enumerate((109, 134, 160, 185, 210, 240, 265, 290, 320, 345, 370, 400, 425, 450, 480)):
    put(geo, at, "%24.15E" % (i * 0.5))
put(geo, 505, "USGS MAP ZONE =    17")
put(geo, 560, "UL = 0810000.0000W 394500.0000N    500000.000   4400000.000")
put(geo, 640, "UR = 0804500.0000W 394500.0000N    500120.000   4400000.000")
put(geo, 720, "LR = 0804500.0000W 393000.0000N    500120.000   4399940.000")
put(geo, 800, "LL = 0810000.0000W 393000.0000N    500000.000   4399940.000")
put(geo, 880, "CENTER = 0805230.0000W 393730.0000N    500060.000   4399970.000     2     1")
put(geo, 960, "OFFSET =   -12")
put(geo, 974, " ORIENTATION ANGLE =  3.50")
put(geo, 1040, "SUN ELEVATION ANGLE =55.5")
put(geo, 1065, " SUN AZIMUTH ANGLE =123.4")
open("L71020030_HRF.FST", "wb").write(bytes(adm + rad + geo))
for band in (1, 2):
    open("L71020030_B%d0.FST" % band, "wb").write(bytes((c * 7 + r * 3 + band * 50) & 255 for r in range(3) for c in range(5)))
PY
bundle "$codecs/seed-landsat.fst" L71020030_HRF.FST L71020030_HRF.FST \
  L71020030_B10.FST L71020030_B10.FST L71020030_B20.FST L71020030_B20.FST
# The binary grid sample is a folder: its header file first, the rest beside it.
grid="$root/tests/data/codec-samples/internal-7"
bundle "$codecs/seed-binary-grid.adf" hdr.adf "$grid/hdr.adf" dblbnd.adf "$grid/dblbnd.adf" sta.adf "$grid/sta.adf" \
  w001001.adf "$grid/w001001.adf" w001001x.adf "$grid/w001001x.adf"
for f in "$root"/tests/data/codec-samples/*.* "$root"/tests/data/targa/*.tga "$root"/tests/data/pcx/*.pcx; do
  case "$f" in *.sh) continue ;; esac
  name=$(basename "$f")
  bundle "$codecs/seed-$name" "$name" "$f"
done

}

# A shapefile of two points with one attribute, by shapelib's tools.
converter_corpus() {
shpcreate points point
shpadd points 1 2
shpadd points 3 4
dbfcreate points -s name 10
dbfadd points one
dbfadd points two
echo 'GEOGCS["WGS 84",DATUM["WGS_1984",SPHEROID["WGS 84",6378137,298.257223563]],PRIMEM["Greenwich",0],UNIT["degree",0.0174532925199433]]' > points.prj
bundle "$converter/seed-points.shp" points.shp points.shp points.shx points.shx points.dbf points.dbf points.prj points.prj
shpcreate lines arc
shpadd lines 0 0 10 10 20 0
dbfcreate lines -n id 5 0
dbfadd lines 7
bundle "$converter/seed-lines.shp" lines.shp lines.shp lines.shx lines.shx lines.dbf lines.dbf
}

# The hostile inputs of the second round, each under its own name (a MrSID
# file is examined only by its name), and a GeoSPOT image with its header.
# The larger inputs: a 10000 x 10000 grey PNG cut at half, a 6000 x 6000
# JPEG 2000 file cut at 5 % of its bytes, and a valid 6000 x 6000 RGB JPEG
# 2000 file from GDAL.
tiled_corpus() {
local round2="$root/../shared/fuzz/round-2"
if [ -d "$round2" ]; then
  for f in "$round2"/*.*; do
    case "$f" in *.md) continue ;; esac
    bundle "$tiled/fault-$(basename "$f")" "$(basename "$f")" "$f"
  done
  bundle "$tiled/fault-geospot-output-over-header.bil" image.bil "$round2/geospot-output-over-header/image.bil" \
    image.hdr "$round2/geospot-output-over-header/image.hdr"
else
  echo "make-corpus: no $round2 beside the checkout; its inputs stay as committed" >&2
fi
pgmmake 0.5 10000 10000 | pnmtopng > large.png
head -c $(($(stat -c %s large.png) / 2)) large.png > png-cut-half.png
bundle "$tiled/fault-png-10000-cut-half.png" png-cut-half.png png-cut-half.png
pgmramp -lr 6000 6000 > ramp.pgm
opj_compress -i ramp.pgm -o ramp.jp2 -r 100 >/dev/null
head -c $(($(stat -c %s ramp.jp2) / 20)) ramp.jp2 > jp2-cut.jp2
bundle "$tiled/fault-jpeg2000-6000-cut-5-percent.jp2" jp2-cut.jp2 jp2-cut.jp2
gdal_create -q -of GTiff -outsize 6000 6000 -bands 3 -ot Byte -burn 90 -burn 140 -burn 200 rgb.tif
gdal_translate -q -of JP2OpenJPEG rgb.tif rgb.jp2
bundle "$tiled/fault-jpeg2000-gdal-rgb-6000.jp2" rgb.jp2 rgb.jp2
rm -f large.png ramp.pgm ramp.jp2 rgb.tif
}

for entry in $entries; do
  "${entry}_corpus"
done
