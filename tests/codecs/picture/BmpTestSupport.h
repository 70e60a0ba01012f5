#ifndef TESTS_CODECS_PICTURE_BMPTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_BMPTESTSUPPORT_H

// Shared pieces of the BMP tests: a builder of BMP bytes and netpbm's
// decoding of a file as the reference.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/CodecErrors.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryRows.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/PnmImage.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace BmpTesting {

using namespace lumora_test;

inline void put16(Bytes& b, size_t at, uint32_t v)
{
    b[at] = static_cast<unsigned char>(v);
    b[at + 1] = static_cast<unsigned char>(v >> 8);
}

inline void put32(Bytes& b, size_t at, uint32_t v)
{
    put16(b, at, v);
    put16(b, at + 2, v >> 16);
}

// The parts of a BMP file; bmpBytes lays them out one after the other.
struct BmpParts {
    int headerSize = 40;
    int width = 0;
    int height = 0;   // negative: stored top-down
    int bitCount = 24;
    int compression = 0;
    int pixelsPerMetreX = 0;
    int pixelsPerMetreY = 0;
    int coloursUsed = 0;
    std::vector<uint32_t> masks;   // in the 108-byte header, or after a smaller one
    Bytes palette;                 // stored entries, 4 bytes each (3 for the 12-byte header)
    Bytes pixels;                  // stored rows
};

inline Bytes bmpBytes(const BmpParts& p)
{
    const bool masksInHeader = p.headerSize >= 108;
    const size_t maskBytes = masksInHeader ? 0 : 4 * p.masks.size();
    const size_t offset = 14 + p.headerSize + maskBytes + p.palette.size();
    Bytes b(offset, 0);
    b[0] = 'B';
    b[1] = 'M';
    put32(b, 2, static_cast<uint32_t>(offset + p.pixels.size()));
    put32(b, 10, static_cast<uint32_t>(offset));
    put32(b, 14, static_cast<uint32_t>(p.headerSize));
    if (p.headerSize < 40) {
        put16(b, 18, static_cast<uint32_t>(p.width));
        put16(b, 20, static_cast<uint32_t>(p.height));
        put16(b, 22, 1);
        put16(b, 24, static_cast<uint32_t>(p.bitCount));
    } else {
        put32(b, 18, static_cast<uint32_t>(p.width));
        put32(b, 22, static_cast<uint32_t>(p.height));
        put16(b, 26, 1);
        put16(b, 28, static_cast<uint32_t>(p.bitCount));
        put32(b, 30, static_cast<uint32_t>(p.compression));
        put32(b, 38, static_cast<uint32_t>(p.pixelsPerMetreX));
        put32(b, 42, static_cast<uint32_t>(p.pixelsPerMetreY));
        put32(b, 46, static_cast<uint32_t>(p.coloursUsed));
    }
    size_t at = 14 + (masksInHeader ? 40 : p.headerSize);
    for (uint32_t m : p.masks) {
        put32(b, at, m);
        at += 4;
    }
    std::copy(p.palette.begin(), p.palette.end(), b.begin() + 14 + p.headerSize + maskBytes);
    b.insert(b.end(), p.pixels.begin(), p.pixels.end());
    return b;
}

// A stored row padded to its multiple of four bytes.
inline Bytes padded(Bytes row)
{
    row.resize((row.size() + 3) / 4 * 4, 0);
    return row;
}

inline Bytes joined(const std::vector<Bytes>& rows)
{
    Bytes all;
    for (const Bytes& r : rows)
        all.insert(all.end(), r.begin(), r.end());
    return all;
}

// Palette entries blue, green, red, 0 from RGB triples.
inline Bytes storedPalette(const std::vector<std::array<int, 3>>& rgb)
{
    Bytes b;
    for (const auto& e : rgb) {
        b.push_back(static_cast<unsigned char>(e[2]));
        b.push_back(static_cast<unsigned char>(e[1]));
        b.push_back(static_cast<unsigned char>(e[0]));
        b.push_back(0);
    }
    return b;
}

// The picture a netpbm converter makes of a file; false when it makes none.
inline bool referenceOf(const std::string& converter, const std::string& file, RgbPicture& out)
{
    out = rgbOf(parsePnm(commandBytes(converter + " '" + file + "' 2>/dev/null")));
    return out.width > 0;
}

using BmpTest = ScratchSessionTest;

} // namespace BmpTesting

#endif
