#!/usr/bin/env bash
# Makes the small samples of the read-only codecs that the codec contract
# test reads (tests/imbra/codec/CodecSamples.h): each named after its
# registry and key. Needs netpbm, ImageMagick, libtiff-tools, gdal-bin, python3, g++, GoogleTest
# and OpenEXR's headers. Run it in this folder.
set -euo pipefail
cd "$(dirname "$0")"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# An 8 x 4 picture of six colours, and a 16 x 8 bitonal picture.
python3 - "$work" <<'EOF'
import sys
work = sys.argv[1]
colours = [(0, 0, 0), (255, 255, 255), (200, 30, 30), (30, 200, 30), (30, 30, 200), (250, 200, 0)]
pixels = bytearray()
for y in range(4):
    for x in range(8):
        pixels += bytes(colours[(x // 2 + y) % len(colours)])
open(work + "/source.ppm", "wb").write(b"P6\n8 4\n255\n" + pixels)
rows = []
for y in range(8):
    rows.append([1 if (x + y) % 5 == 0 or x == 15 or y == 0 else 0 for x in range(16)])
packed = bytearray()
for row in rows:
    for b in range(2):
        packed.append(sum(row[b * 8 + i] << (7 - i) for i in range(8)))
open(work + "/bitonal.pbm", "wb").write(b"P4\n16 8\n" + packed)
EOF

# GIF (library key 12): netpbm.
ppmtogif "$work/source.ppm" > library-12.gif 2>/dev/null

# PICT (library key 7): ImageMagick, a version-2 picture of one 32-bit DirectBitsRect copy.
convert "$work/source.ppm" PICT:library-7.pict

# PSD (internal key 12): the picture as composite and background layer, and a half-transparent
# layer of 4 x 2 at (2, 1), RLE.
convert "$work/source.ppm" "$work/source.ppm" \( "$work/source.ppm" -crop 4x2+2+1 -alpha set -channel A \
    -evaluate set 50% +channel \) -depth 8 -type TrueColorAlpha -compress RLE internal-12.psd

# DirectDraw Surface (internal key 13): DXT1 blocks with the whole mip chain.
convert "$work/source.ppm" -define dds:compression=dxt1 -define dds:mipmaps=3 internal-13.dds

# Radiance HDR (internal key 14): run-length coded scan lines.
convert "$work/source.ppm" internal-14.hdr

# Multi-band TIFF (internal key 8): four 16-bit bands in separate planes with the band list.
convert "$work/source.ppm" -alpha set -depth 16 -define tiff:alpha=unassociated -interlace plane -compress none \
    -strip "$work/bands.tif"
tiffset -s 270 "$(printf '{\n  bandList = \n    1 2 3 4\n}\n')" "$work/bands.tif"
cp "$work/bands.tif" internal-8.tif

# NITF (internal key 9): uncompressed RGB in two blocks of 4 x 4, through GDAL's writer.
gdal_translate -q -of NITF -co BLOCKXSIZE=4 -co BLOCKYSIZE=4 -co FDT=20240101000000 "$work/source.ppm" internal-9.ntf
rm -f internal-9.ntf.aux.xml

# OpenEXR (internal key 11): half RGBA, zip-compressed, through OpenEXR's own writer.
cat > "$work/exr.cpp" <<'EOF'
#include <OpenEXR/ImfRgbaFile.h>
int main(int, char** argv)
{
    const int width = 4, height = 3;
    Imf::Rgba pixels[width * height];
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            pixels[y * width + x] = Imf::Rgba(x * 0.25f, y * 0.5f, 1.0f - x * 0.2f, 1.0f);
    Imf::RgbaOutputFile out(argv[1], width, height, Imf::WRITE_RGBA, 1, Imath::V2f(0, 0), 1, Imf::INCREASING_Y,
                            Imf::ZIP_COMPRESSION);
    out.setFrameBuffer(pixels, 1, width);
    out.writePixels(height);
}
EOF
g++ -std=c++17 -o "$work/exr" "$work/exr.cpp" $(pkg-config --cflags --libs OpenEXR)
"$work/exr" internal-11.exr

# ECW (internal key 3): the picture as a three-band YCbCr file of the test-side ECW writer.
cat > "$work/ecw.cpp" <<'EOF'
#include <fstream>
#include <iterator>
#include <vector>
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"
int main(int, char** argv)
{
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> ppm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<uint8_t> rgb(ppm.end() - 8 * 4 * 3, ppm.end());
    lumora_test::ecw::EcwWriterOptions options;
    options.rate = 16;
    lumora_test::ecw::ecwWrite(lumora_test::ecw::EcwSourceImage::fromBytes(8, 4, 3, rgb), options).save(argv[2]);
}
EOF
writer=../../codecs/wavelet/ecwwriter
g++ -std=c++17 -I ../../.. -o "$work/ecw" "$work/ecw.cpp" "$writer"/EcwTestWriter.cpp "$writer"/EcwTestPyramid.cpp \
    "$writer"/EcwTestWavelet.cpp "$writer"/EcwTestRangeEncoder.cpp "$writer"/EcwTestHuffmanEncoder.cpp \
    "$writer"/EcwTestSidebandEncoder.cpp
"$work/ecw" "$work/source.ppm" internal-3.ecw

# MrSID (internal key 0): the picture as a lossless RGB MG3 container of one level, by the test-side MG3 encoder.
cat > "$work/sid.cpp" <<'EOF'
#include <fstream>
#include <iterator>
#include <vector>
#include "tests/codecs/wavelet/mg3encoder/Mg3Encoder.h"
int main(int, char** argv)
{
    std::ifstream in(argv[1], std::ios::binary);
    std::vector<unsigned char> ppm((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::vector<unsigned char> rgb(ppm.end() - 8 * 4 * 3, ppm.end());
    const auto source = mg3encoder::SourceImage::generate(8, 4, 3, mg3encoder::SampleType::U8,
        [&](uint32_t x, uint32_t y, unsigned b) { return rgb[(y * 8 + x) * 3 + b]; });
    mg3encoder::EncoderOptions options;
    options.levels = 1;
    options.colourCode = 10;
    const mg3writer::Bytes file = mg3encoder::Mg3Encoder(options).encode(source).file;
    std::ofstream(argv[2], std::ios::binary).write(reinterpret_cast<const char*>(file.data()),
                                                   std::streamsize(file.size()));
}
EOF
g++ -std=c++17 -I ../../.. -o "$work/sid" "$work/sid.cpp" \
    $(ls ../../codecs/wavelet/mg3encoder/*.cpp ../../codecs/wavelet/mg3writer/*.cpp | grep -Ev '(Test|ByteListing)\.cpp$')
"$work/sid" "$work/source.ppm" internal-0.sid

# FLIC (library key 11): an 8 x 4 FLC of one frame, a palette chunk and a byte-run chunk.
python3 - <<'EOF'
import struct
width, height = 8, 4
palette = struct.pack("<HBB", 1, 0, 4) + bytes([0, 0, 0, 255, 255, 255, 200, 30, 30, 30, 30, 200])
run = bytearray()
for y in range(height):
    run += bytes([2, 4, y % 4, 0xFC]) + bytes([(x + y) % 4 for x in range(4)])
chunks = [struct.pack("<IH", len(c) + 6, t) + c for t, c in ((4, palette), (15, bytes(run)))]
body = b"".join(chunks)
frame = struct.pack("<IHH", len(body) + 16, 0xF1FA, len(chunks)) + bytes(8) + body
header = struct.pack("<IHHHH", 128 + len(frame), 0xAF12, 1, width, height).ljust(128, b"\0")
open("library-11.flc", "wb").write(header + frame)
EOF

# RLC (library key 8): the run list of the bitonal picture, runs counted from the right edge.
# IG4 (library key 6): its Group 4 blocks coded by libtiff, the block table and the trailer.
pnmtotiff "$work/bitonal.pbm" > "$work/bitonal.tif" 2>/dev/null
tiffcp -c g4 -f lsb2msb -r 8 "$work/bitonal.tif" "$work/g4.tif"
python3 - "$work" <<'EOF'
import struct, sys
work = sys.argv[1]
data = open(work + "/bitonal.pbm", "rb").read()
pixels = data[data.index(b"16 8\n") + 5:]
rows, columns = 8, 16
black = lambda r, c: (pixels[r * 2 + c // 8] >> (7 - c % 8)) & 1
rlc = struct.pack(">HH", rows, columns)
for r in range(rows):
    runs, q = [], 0
    while q < columns:
        if not black(r, columns - 1 - q):
            q += 1
            continue
        start = q
        while q < columns and black(r, columns - 1 - q):
            q += 1
        runs.append((start, q))
    rlc += struct.pack(">H", len(runs)) + b"".join(struct.pack(">HH", a, b) for a, b in runs)
open("library-8.rlc", "wb").write(rlc)

tif = open(work + "/g4.tif", "rb").read()
assert tif[:2] == b"II"
ifd = struct.unpack_from("<I", tif, 4)[0]
tags = {}
for i in range(struct.unpack_from("<H", tif, ifd)[0]):
    tag, kind, count, value = struct.unpack_from("<HHII", tif, ifd + 2 + 12 * i)
    tags[tag] = (kind, count, value)
def values(tag):
    kind, count, value = tags[tag]
    size = 2 if kind == 3 else 4
    if count * size <= 4:
        return [value & 0xFFFF] if kind == 3 else [value]
    return list(struct.unpack_from("<%d%s" % (count, "H" if kind == 3 else "I"), tif, value))
blocks = [tif[o:o + n] for o, n in zip(values(273), values(279))]
ig4 = bytearray(struct.pack(">HH", rows, columns))
offsets = []
for block in blocks:
    offsets.append(len(ig4))
    ig4 += block
end_of_data = len(ig4)
table = bytearray(1032)
struct.pack_into("<HH", table, 0, len(offsets), 8)
for k, o in enumerate(offsets):
    struct.pack_into("<I", table, 8 + 4 * k, o)
table_at = len(ig4)
ig4 += table
trailer = bytearray(344)
trailer[0:16] = bytes([0] * 8 + [0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A])
struct.pack_into("<H", trailer, 22, 2)
for i, (kind, offset, size) in enumerate(((1, 0, end_of_data), (3, table_at, 1032))):
    at = 24 + 16 * i
    struct.pack_into("<H", trailer, at, kind)
    struct.pack_into("<II", trailer, at + 8, offset, size)
struct.pack_into("<H", trailer, 26, 5)
ig4 += trailer
open("library-6.ig4", "wb").write(ig4)
EOF

# USGS DEM (internal key 2): GDAL's DEM of a GeoTIFF of a 2 x 2 UTM grid with a void and a
# negative height, each 1024-character record cut after its last non-blank character and
# ended by CR LF, so that the sample stays small.
printf 'ncols 2\nnrows 2\nxllcorner 299985\nyllcorner 4199985\ncellsize 30\nNODATA_value -32767\n12 -32767\n-4 250\n' \
    > "$work/dem.asc"
gdal_translate -q -of GTiff -a_srs EPSG:26918 -ot Float32 "$work/dem.asc" "$work/dem.tif"
gdal_translate -q -of USGSDEM "$work/dem.tif" "$work/dem.dem"
python3 - "$work/dem.dem" <<'EOF'
import sys
data = open(sys.argv[1], "rb").read()
records = [data[i:i + 1024].rstrip(b" ") for i in range(0, len(data), 1024)]
open("internal-2.dem", "wb").write(b"".join(r + b"\r\n" for r in records))
EOF

# USGS DOQ (internal key 1): a keyword header of the records the frame and its geo-reference need,
# then 8 x 4 grey pixels.
python3 - <<'EOF'
def record(text):
    return text.ljust(78).encode() + b"*\n"
records = ["BEGIN_USGS_DOQ_HEADER", "RASTER_ORDER LEFT_RIGHT/TOP_BOTTOM", 'BAND_ORGANIZATION "SINGLE FILE"',
           "BAND_CONTENT BLACK&WHITE", "BITS_PER_PIXEL 8", "SAMPLES_AND_LINES 8 4", "HORIZONTAL_UNITS METERS",
           "HORIZONTAL_RESOLUTION 1.0", "XY_ORIGIN 500000.0 4400000.0"]
length = 80 * (len(records) + 2)
header = b"".join(record(r) for r in records + ["BYTE_COUNT %d" % length, "END_USGS_HEADER"])
pixels = bytes((x * 30 + y * 20 + 15) % 256 for y in range(4) for x in range(8))
open("internal-1.doq", "wb").write(header + pixels)
EOF

# DTED (internal key 5): a cell of three profiles of four posts, with voids
# and negative heights, and its header records, by the script's Python.
python3 - <<'EOF'
def record(length, fields):
    r = bytearray(b" " * length)
    for at, text in fields:
        r[at:at + len(text)] = text.encode()
    return bytes(r)
uhl = record(80, [(0, "UHL10870000W0450000N03000300NA  U  "), (47, "000300040")])
dsi = record(648, [(0, "DSIU"), (59, "DTED0"), (87, "01A99050000A   PRODUCER"), (126, "PRF89020B008905MSLWGS84"),
                   (185, "450000.0N0870000.0W"),
                   (204, "450000N0870000W460000N0870000W460000N0860000W450000N0860000W"),
                   (264, "0000000.0"), (273, "030003000004000300")])
acc = record(2700, [(0, "ACC0025NA  0010  12"), (55, "00")])
def post(v):
    m = abs(v)
    return bytes([(0x80 if v < 0 else 0) | (m >> 8), m & 0xFF])
profiles = b""
for line, posts in enumerate([[0, -10, 10, -32767], [300, -250, 5, 6], [-32767, 2, 3, 4]]):
    profiles += bytes([0xAA, 0, 0, line, 0, line, 0, 0]) + b"".join(post(v) for v in posts) + bytes(4)
open("internal-5.dt0", "wb").write(uhl + dsi + acc + profiles)
EOF

# Arc/Info ASCII grid (internal key 6): a 21 x 13 grid of floats with fractions and no-data cells, written by
# GDAL's gdal_translate from a grid the script's Python writes.
python3 - "$work" <<'EOF'
import sys
rows = ["ncols 21", "nrows 13", "xllcorner 512000.5", "yllcorner 4096000.25", "cellsize 12.5", "NODATA_value -9999"]
for r in range(13):
    rows.append(" ".join("-9999" if (r + c) % 9 == 0 else "%g" % ((r * 37 - c * 11) * 0.125) for c in range(21)))
open(sys.argv[1] + "/grid.asc", "w").write("\n".join(rows) + "\n")
EOF
gdal_translate -q -of AAIGrid -ot Float32 "$work/grid.asc" internal-6.asc
rm -f internal-6.asc.aux.xml internal-6.prj

# Arc/Info binary grid (internal key 7): the five files of a 16 x 8 grid in tiles of 8 x 4, one tile each of
# 32-bit values, bytes, byte literals with no-data runs and a constant, by the script's Python.
mkdir -p internal-7
python3 - <<'EOF'
import struct
columns, rows, tw, th = 16, 8, 8, 4
NODATA = -2147483647
cells = [[(r * 16 + c) * 3 - 40 for c in range(columns)] for r in range(rows)]
for r in range(4, 8):
    for c in range(0, 8):
        cells[r][c] = NODATA if (r + c) % 3 == 0 else 5 + r + c
    for c in range(8, 16):
        cells[r][c] = 77
def head():
    return bytearray(bytes([0, 0, 0x27, 0x0A, 0xFF, 0xFF, 0xFC, 0x14]) + bytes(92))
tiles, index = head(), head()
types = [0x20, 0x08, 0xD7, 0x00]
for t, (tr, tc) in enumerate([(0, 0), (0, 1), (1, 0), (1, 1)]):
    tile = [cells[tr * th + r][tc * tw + c] for r in range(th) for c in range(tw)]
    low = min(v for v in tile if v != NODATA)
    lowbytes = b"" if low == 0 else struct.pack(">b", low) if -128 <= low <= 127 else struct.pack(">h", low)
    data = b""
    if types[t] == 0x20:
        data = b"".join(struct.pack(">I", (v - low) & 0xFFFFFFFF) for v in tile)
    elif types[t] == 0x08:
        data = bytes(v - low for v in tile)
    elif types[t] == 0xD7:
        i = 0
        while i < len(tile):
            j = i
            if tile[i] == NODATA:
                while j < len(tile) and tile[j] == NODATA:
                    j += 1
                data += bytes([256 - (j - i)])
            else:
                while j < len(tile) and tile[j] != NODATA:
                    j += 1
                data += bytes([j - i]) + bytes(v - low for v in tile[i:j])
            i = j
    body = bytes([types[t], len(lowbytes)]) + lowbytes + data
    if len(body) % 2:
        body += b"\0"
    index += struct.pack(">II", len(tiles) // 2, len(body) // 2)
    tiles += struct.pack(">H", len(body) // 2) + body
struct.pack_into(">I", tiles, 24, len(tiles) // 2)
struct.pack_into(">I", index, 24, len(index) // 2)
header = bytearray(308)
header[0:8] = b"GRID1.2\0"
struct.pack_into(">i", header, 16, 1)
struct.pack_into(">dd", header, 256, 30.0, 30.0)
struct.pack_into(">iiiii", header, 288, 2, 2, tw, 1, th)
valid = [v for row in cells for v in row if v != NODATA]
mean = sum(valid) / len(valid)
deviation = (sum((v - mean) ** 2 for v in valid) / len(valid)) ** 0.5
files = {"hdr.adf": bytes(header),
         "dblbnd.adf": struct.pack(">dddd", 500000, 4100000, 500000 + 30 * columns, 4100000 + 30 * rows),
         "sta.adf": struct.pack(">dddd", min(valid), max(valid), mean, deviation),
         "w001001.adf": bytes(tiles), "w001001x.adf": bytes(index)}
for name, data in files.items():
    open("internal-7/" + name, "wb").write(data)
EOF
# GeoSPOT (library key 5): the folder library-5/ of a 4 x 3 three-band 8-bit image by line with
# record skip bytes and its ".hdr" header with a geo-reference. Landsat FAST (internal key 10): the
# folder internal-10/ of a two-band 4 x 3 Fast-L7A product, its band files and its header. Both by the
# tests' own writers, which the script compiles; a band file sorts first and is the file opened.
cat > "$work/geo.cpp" <<'EOF'
#include <string>
#include "tests/codecs/geo/fast/FastTestWriter.h"
#include "tests/codecs/geo/geospot/GeospotTestWriter.h"
int main()
{
    spot_test::SpotLayout layout;
    layout.bands = 3;
    layout.recordSkipBytes = 1;
    lumora_test::writeBytes("library-5/sample.bil", spot_test::rawImage(layout, [](int band, int row, int column) {
        return spot_test::patternSample(8, band, row, column);
    }));
    const std::string header = spot_test::headerText(layout, "ULXMAP 500015\nULYMAP 4400015\nXDIM 30\nYDIM 30\n");
    lumora_test::writeBytes("library-5/sample.hdr", lumora_test::Bytes(header.begin(), header.end()));

    fast_test::FastProduct product;
    product.pixels = 4;
    product.lines = 3;
    for (char code : std::string("12"))
        product.bands.push_back({code, fast_test::bandFileName(product.scene, code)});
    fast_test::writeFastProduct("internal-10/", product);
}
EOF
rm -rf library-5 internal-10
mkdir -p library-5 internal-10
g++ -std=c++17 -I ../../.. -o "$work/geo" "$work/geo.cpp" -lgtest -pthread
"$work/geo"

ls -lR library-* internal-*
