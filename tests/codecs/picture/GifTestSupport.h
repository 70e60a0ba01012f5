#ifndef TESTS_CODECS_PICTURE_GIFTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_GIFTESTSUPPORT_H

// Shared pieces of the GIF tests: an LZW coder and a builder of GIF bytes for
// hand-made files, and netpbm's decoding of a file as the reference.

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/CodecErrors.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/MemoryStream.h"
#include "tests/support/PnmImage.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

namespace GifTesting {

using namespace lumora_test;

// LZW codes of the indices, least significant bit first, in data sub-blocks
// ending with the zero block. With clearWhenFull false the coder goes on
// with 12-bit codes once the table holds 4096 entries.
inline Bytes lzwData(const Bytes& indices, int minimumCodeSize, bool clearWhenFull = true)
{
    Bytes packed;
    uint32_t bits = 0;
    int bitCount = 0;
    int codeSize = minimumCodeSize + 1;
    auto emit = [&](int code) {
        bits |= uint32_t(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            packed.push_back(static_cast<unsigned char>(bits));
            bits >>= 8;
            bitCount -= 8;
        }
    };
    const int clear = 1 << minimumCodeSize;
    int next = clear + 2;
    // The code of (prefix code, next index), -1 where none: a flat table,
    // so that images of millions of pixels code quickly.
    std::vector<int16_t> table(size_t(4096) * 256, -1);
    auto entry = [&](int code, unsigned char pixel) -> int16_t& { return table[size_t(code) * 256 + pixel]; };
    emit(clear);
    int prefix = -1;
    for (unsigned char pixel : indices) {
        if (prefix < 0) {
            prefix = pixel;
            continue;
        }
        if (const int found = entry(prefix, pixel); found >= 0) {
            prefix = found;
            continue;
        }
        emit(prefix);
        if (next < 4096) {
            entry(prefix, pixel) = int16_t(next++);
            if (next > (1 << codeSize) && codeSize < 12)
                ++codeSize;
        } else if (clearWhenFull) {
            emit(clear);
            std::fill(table.begin(), table.end(), int16_t(-1));
            next = clear + 2;
            codeSize = minimumCodeSize + 1;
        }
        prefix = pixel;
    }
    if (prefix >= 0)
        emit(prefix);
    emit(clear + 1);
    if (bitCount > 0)
        packed.push_back(static_cast<unsigned char>(bits));

    Bytes blocks;
    for (size_t at = 0; at < packed.size(); at += 255) {
        const size_t n = std::min<size_t>(255, packed.size() - at);
        blocks.push_back(static_cast<unsigned char>(n));
        blocks.insert(blocks.end(), packed.begin() + at, packed.begin() + at + n);
    }
    blocks.push_back(0);
    return blocks;
}

// Rows of a width x height image in the stored order of an interlaced file.
inline Bytes interlaced(const Bytes& pixels, int width, int height)
{
    Bytes out;
    static const int start[4] = {0, 4, 2, 1}, step[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = start[pass]; row < height; row += step[pass])
            out.insert(out.end(), pixels.begin() + row * width, pixels.begin() + (row + 1) * width);
    return out;
}

// A colour table of 2^bits entries, entry i = (i, 255 - i, 3i).
inline Bytes colourTable(int bits)
{
    Bytes table;
    for (int i = 0; i < (1 << bits); ++i) {
        table.push_back(static_cast<unsigned char>(i));
        table.push_back(static_cast<unsigned char>(255 - i));
        table.push_back(static_cast<unsigned char>(3 * i));
    }
    return table;
}

// The parts of a hand-made GIF file with one image.
struct GifParts {
    std::string signature = "GIF89a";
    int screenWidth = 0, screenHeight = 0;   // 0: the image's size
    int globalBits = 2;                      // 0: no global colour table
    int localBits = 0;                       // 0: no local colour table
    int transparentIndex = -1;               // a graphic control extension when 0 or more
    bool controlWithoutTransparency = false; // a graphic control extension without it
    int width = 4, height = 4;
    bool interlace = false;
    int minimumCodeSize = 2;
    Bytes pixels;                            // natural order; data made from them when data is empty
    Bytes data;                              // sub-blocks after the minimum code size byte
};

inline void put16(Bytes& b, int v)
{
    b.push_back(static_cast<unsigned char>(v));
    b.push_back(static_cast<unsigned char>(v >> 8));
}

inline Bytes gifBytes(const GifParts& p)
{
    Bytes b(p.signature.begin(), p.signature.end());
    put16(b, p.screenWidth ? p.screenWidth : p.width);
    put16(b, p.screenHeight ? p.screenHeight : p.height);
    b.push_back(static_cast<unsigned char>(p.globalBits ? 0x80 | (p.globalBits - 1) : 0));
    b.push_back(0);
    b.push_back(0);
    if (p.globalBits) {
        const Bytes table = colourTable(p.globalBits);
        b.insert(b.end(), table.begin(), table.end());
    }
    // A comment extension first: extensions other than the control are passed over.
    const char comment[] = "made for a test";
    b.insert(b.end(), {0x21, 0xFE, static_cast<unsigned char>(sizeof comment - 1)});
    b.insert(b.end(), comment, comment + sizeof comment - 1);
    b.push_back(0);
    if (p.transparentIndex >= 0 || p.controlWithoutTransparency)
        b.insert(b.end(), {0x21, 0xF9, 4, static_cast<unsigned char>(p.transparentIndex >= 0 ? 1 : 0), 0, 0,
                           static_cast<unsigned char>(std::max(p.transparentIndex, 0)), 0});
    b.push_back(0x2C);
    put16(b, 0);
    put16(b, 0);
    put16(b, p.width);
    put16(b, p.height);
    b.push_back(static_cast<unsigned char>((p.localBits ? 0x80 | (p.localBits - 1) : 0) | (p.interlace ? 0x40 : 0)));
    if (p.localBits) {
        Bytes table = colourTable(p.localBits);
        for (unsigned char& v : table)
            v = static_cast<unsigned char>(v ^ 0x5A);   // told apart from the global table
        b.insert(b.end(), table.begin(), table.end());
    }
    b.push_back(static_cast<unsigned char>(p.minimumCodeSize));
    const Bytes data = !p.data.empty() ? p.data
                                       : lzwData(p.interlace ? interlaced(p.pixels, p.width, p.height) : p.pixels,
                                                 p.minimumCodeSize);
    b.insert(b.end(), data.begin(), data.end());
    b.push_back(0x3B);
    return b;
}

// The picture netpbm's giftopnm decodes from a file; false when it decodes none.
inline bool netpbmReference(const std::string& file, RgbPicture& out)
{
    out = rgbOf(parsePnm(commandBytes("giftopnm '" + file + "' 2>/dev/null")));
    return out.width > 0;
}

// Every row of a frame, natural order, as one block of width x height bytes.
inline Bytes readAllRows(Imbra::ReadImageFileFrameInterface* frame)
{
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    return joinedRows(readRows(*frame), columns);
}

using GifTest = ScratchSessionTest;

} // namespace GifTesting

#endif
