/*
 * Test pictures are turned into file bytes held in memory, which a test can write out, damage or
 * extend. Two byte orders are mixed: the size header and the run lists are big-endian and grow by
 * appending, while block tables, trailers and records are little-endian and are filled in place in
 * zeroed buffers of fixed size. ig4File puts a whole file together from the coded blocks, their
 * table, the caller's extra parts and the trailer, turning positions into absolute file offsets on
 * the way. rlcRunData yields only the run data, so a caller that wants a trailer appends
 * trailerBytes itself.
 */
#ifndef TESTS_CODECS_TIFF_IG4RLCFIXTURES_H
#define TESTS_CODECS_TIFF_IG4RLCFIXTURES_H

// A test-side writer of IG4 and RLC files: run lists and Group 4 blocks from
// a bitonal picture (the blocks coded by libtiff, independently of the
// library's coder), with a trailer of chosen entries and records.

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/codecs/tiff/BitonalCodecTestSupport.h"
#include "tests/support/PnmImage.h"

namespace BitonalTesting {

// Keeps only the low 16 bits, high byte first: 300 is 0x012C and goes out as 01 2C.
inline void putBig16(std::vector<unsigned char>& b, int v)
{
    b.push_back(static_cast<unsigned char>((v >> 8) & 0xFF));
    b.push_back(static_cast<unsigned char>(v & 0xFF));
}

// Overwrites bytes that must already exist, since nothing here grows the vector or checks the
// range. A negative value is stored in two's complement, so -100 becomes 9C FF.
inline void setLittle16(std::vector<unsigned char>& b, size_t at, int v)
{
    b[at] = static_cast<unsigned char>(v & 0xFF);
    b[at + 1] = static_cast<unsigned char>((v >> 8) & 0xFF);
}

inline void setLittle32(std::vector<unsigned char>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

inline void setLittleDouble(std::vector<unsigned char>& b, size_t at, double v)
{
    // The shifts work on the integer image of the double, so the file bytes come out the same
    // whatever the byte order of the host.
    uint64_t bits = 0;
    std::memcpy(&bits, &v, sizeof bits);
    for (int i = 0; i < 8; ++i)
        b[at + i] = static_cast<unsigned char>((bits >> (8 * i)) & 0xFF);
}

// Reads a P4 file written by writePbm.
inline Bitmap readPbm(const std::string& path)
{
    const PnmImage image = readPnm(path);
    // Any other kind gives a default Bitmap instead of an error, so a caller has to check what it
    // got.
    if (image.kind != '4')
        return Bitmap();
    Bitmap b(image.height, image.width);
    b.bits = image.samples;
    return b;
}

// The run list of a picture: per row the pair count and the pairs, with
// positions counted from the right edge.
inline std::vector<unsigned char> rlcRunData(const Bitmap& b)
{
    std::vector<unsigned char> out;
    putBig16(out, b.rows);
    putBig16(out, b.columns);
    for (int r = 0; r < b.rows; ++r) {
        std::vector<std::pair<int, int>> runs;
        // q runs from the right edge, so it stands for column columns - 1 - q, and the end of a
        // run is exclusive. With 8 columns and pixels 1, 2 and 7 set, the runs are {0, 1} and {5,
        // 7}, written as the count 2 and then 0, 1, 5, 7. A blank row writes just a count of 0.
        for (int q = 0; q < b.columns;) {
            if (!b.pixel(r, b.columns - 1 - q)) {
                ++q;
                continue;
            }
            const int start = q;
            while (q < b.columns && b.pixel(r, b.columns - 1 - q))
                ++q;
            runs.push_back({start, q});
        }
        putBig16(out, static_cast<int>(runs.size()));
        for (const auto& run : runs) {
            putBig16(out, run.first);
            putBig16(out, run.second);
        }
    }
    return out;
}

// Group 4 blocks of rowsPerBlock rows, bits least significant first, coded by
// libtiff through a scratch TIFF file.
inline std::vector<std::vector<unsigned char>> g4Blocks(const Bitmap& b, int rowsPerBlock, const std::string& scratch)
{
    // Stays empty when either open fails; ig4File would then write a table of zero blocks.
    std::vector<std::vector<unsigned char>> blocks;
    TIFF* tif = TIFFOpen(scratch.c_str(), "w");
    if (!tif)
        return blocks;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, b.columns);
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, b.rows);
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
    // The fill order applies to the coded bytes in the file, which TIFFReadRawStrip later hands
    // back undecoded.
    TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_LSB2MSB);
    // One strip becomes one block, and Group 4 coding starts afresh in each strip. 70 rows at 32
    // per block give three blocks, the last with 6 rows.
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, rowsPerBlock);
    std::vector<unsigned char> line(static_cast<size_t>(b.rowBytes()));
    for (int r = 0; r < b.rows; ++r) {
        // TIFFWriteScanline takes a writable buffer, so it is given a copy and the const picture
        // stays untouched.
        std::memcpy(line.data(), b.row(r), line.size());
        TIFFWriteScanline(tif, line.data(), static_cast<uint32_t>(r), 0);
    }
    // Closing flushes the last strip and writes the directory; the strip sizes can be read back
    // only after that.
    TIFFClose(tif);
    tif = TIFFOpen(scratch.c_str(), "r");
    if (!tif)
        return blocks;
    for (uint32_t s = 0; s < TIFFNumberOfStrips(tif); ++s) {
        std::vector<unsigned char> block(static_cast<size_t>(TIFFGetStrileByteCount(tif, s)));
        TIFFReadRawStrip(tif, s, block.data(), static_cast<tmsize_t>(block.size()));
        blocks.push_back(block);
    }
    TIFFClose(tif);
    return blocks;
}

// Tests fill this by position in braces, so the field order matters. trailerBytes writes offset
// unchanged.
struct TrailerEntrySpec {
    int kind;
    int recordCount;
    uint32_t offset;
    uint32_t size;
};

// 344 trailer bytes of the format with the entries.
inline std::vector<unsigned char> trailerBytes(int format, const std::vector<TrailerEntrySpec>& entries,
                                               int countField = -1)
{
    // 344 is 24 + 20 * 16: entry i starts at 24 + 16 * i, and there is room for 20.
    std::vector<unsigned char> t(344, 0);
    const unsigned char signature[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0x1A, 0x1A, 0x55, 0x64, 0x73, 0x82, 0x43, 0x4A};
    std::memcpy(t.data(), signature, 16);
    // A countField of 0 or more replaces the real count, which lets a test write a count that
    // disagrees with the entries.
    setLittle16(t, 22, countField >= 0 ? countField : static_cast<int>(entries.size()));
    // Byte 26 is also bytes 2 and 3 of entry 0, so the format is present even when there are no
    // entries.
    setLittle16(t, 26, format);
    for (size_t i = 0; i < entries.size() && i < 20; ++i) {
        const size_t at = 24 + 16 * i;
        setLittle16(t, at, entries[i].kind);
        if (i == 0)
            setLittle16(t, at + 2, format);
        setLittle16(t, at + 6, entries[i].recordCount);
        setLittle32(t, at + 8, entries[i].offset);
        setLittle32(t, at + 12, entries[i].size);
    }
    return t;
}

struct ImageRecordSpec {
    int rows = 0, columns = 0;
    double x = 0, y = 0, scale = 1, resolution = 0, degrees = 0;
    int quarterTurns = 0, foreground = 1;
    std::string fileName;   // version 4
};

inline std::vector<unsigned char> imageRecordV2(const ImageRecordSpec& s)
{
    // This layout has rows and columns in front of the doubles, which therefore start at byte 8;
    // the version 4 record has neither and starts its doubles at 0.
    std::vector<unsigned char> r(208, 0);
    setLittle16(r, 4, s.rows);
    setLittle16(r, 6, s.columns);
    setLittleDouble(r, 8, s.x);
    setLittleDouble(r, 16, s.y);
    setLittleDouble(r, 24, s.scale);
    setLittleDouble(r, 32, s.resolution);
    setLittleDouble(r, 40, s.degrees);
    setLittle16(r, 52, s.quarterTurns);
    setLittle16(r, 56, s.foreground);
    return r;
}

inline std::vector<unsigned char> imageRecordV4(const ImageRecordSpec& s)
{
    std::vector<unsigned char> r(200, 0);
    setLittleDouble(r, 0, s.x);
    setLittleDouble(r, 8, s.y);
    setLittleDouble(r, 16, s.scale);
    setLittleDouble(r, 24, s.resolution);
    setLittleDouble(r, 32, s.degrees);
    setLittle16(r, 44, s.quarterTurns);
    setLittle16(r, 48, s.foreground);
    // The name field takes the remaining 200 - 56 = 144 bytes. Shorter names are padded with
    // zeros, while a name of 144 characters or more fills it with no terminator.
    std::memcpy(r.data() + 56, s.fileName.data(), std::min<size_t>(s.fileName.size(), 144));
    return r;
}

// One raster-edit record: shape, mode, polygon count and the doubles from byte 8.
inline std::vector<unsigned char> rasterEditRecord(int shape, int mode, int count, const std::vector<double>& values)
{
    // 8 bytes of header and 20 doubles make 168, enough for ten x, y pairs; further values are
    // dropped.
    std::vector<unsigned char> r(168, 0);
    r[0] = static_cast<unsigned char>(shape);
    r[1] = static_cast<unsigned char>(mode);
    setLittle16(r, 2, count);
    for (size_t i = 0; i < values.size() && i < 20; ++i)
        setLittleDouble(r, 8 + 8 * i, values[i]);
    return r;
}

// The two vectors must be different objects, because insert may not take its range from the vector
// it grows.
inline void append(std::vector<unsigned char>& to, const std::vector<unsigned char>& bytes)
{
    to.insert(to.end(), bytes.begin(), bytes.end());
}

// An IG4 file of the picture: size header, blocks, block table, then the
// given extra parts (image records, raster edits) and the trailer. The
// trailer lists the end of data, the block table and then extraEntries,
// whose offsets are relative to the start of the extra parts.
struct Ig4FileSpec {
    int rowsPerBlock = 32;
    std::vector<unsigned char> extraParts;
    std::vector<TrailerEntrySpec> extraEntries;
};

inline std::vector<unsigned char> ig4File(const Bitmap& b, const Ig4FileSpec& spec, const std::string& scratch,
                                          std::vector<uint32_t>* blockOffsets = nullptr, uint32_t* tableOffset = nullptr)
{
    std::vector<unsigned char> file;
    putBig16(file, b.rows);
    putBig16(file, b.columns);
    std::vector<uint32_t> offsets;
    for (const auto& block : g4Blocks(b, spec.rowsPerBlock, scratch)) {
        // Taken before the block is appended, so it is the block's start; the first is 4, right
        // after the size header.
        offsets.push_back(static_cast<uint32_t>(file.size()));
        append(file, block);
    }
    const uint32_t endOfData = static_cast<uint32_t>(file.size());
    // 1032 is 8 + 256 * 4, so the picture must not need more than 256 blocks.
    std::vector<unsigned char> table(1032, 0);
    setLittle16(table, 0, static_cast<int>(offsets.size()));
    setLittle16(table, 2, spec.rowsPerBlock);
    for (size_t k = 0; k < offsets.size(); ++k)
        setLittle32(table, 8 + 4 * k, offsets[k]);
    const uint32_t tableAt = static_cast<uint32_t>(file.size());
    append(file, table);
    const uint32_t extraAt = static_cast<uint32_t>(file.size());
    append(file, spec.extraParts);
    // The end of data travels in the size field of the kind 1 entry, not in its offset.
    std::vector<TrailerEntrySpec> entries = {{1, 0, 0, endOfData}, {3, 0, tableAt, 1032}};
    for (TrailerEntrySpec e : spec.extraEntries) {
        e.offset += extraAt;
        entries.push_back(e);
    }
    append(file, trailerBytes(5, entries));
    if (blockOffsets)
        *blockOffsets = offsets;
    if (tableOffset)
        *tableOffset = tableAt;
    return file;
}

} // namespace BitonalTesting

#endif
