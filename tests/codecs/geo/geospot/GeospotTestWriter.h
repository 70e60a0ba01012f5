// A test-side writer of GeoSPOT sets, built from the format's description:
// a raw sample file in one of the three band layouts, with skip bytes before
// the first row, record skip bytes before each band row, padding after band
// rows and rows, and gaps between bands, and the ".hdr" header that
// describes it. Filler bytes are 0xA5, so a reader that takes one for a
// sample shows.
#pragma once

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/FileBytes.h"

namespace spot_test {

using lumora_test::Bytes;

constexpr unsigned char kFiller = 0xA5;

// The value of a sample as its bits (an integer, or a float's bits).
using SampleFunction = std::function<uint32_t(int band, int row, int column)>;

struct SpotLayout {
    int columns = 4;
    int rows = 3;
    int bands = 1;
    int bits = 8;
    std::string layout = "BIL"; // as written in the header: BIL, BIP, BSQ
    int skipBytes = 0;
    int recordSkipBytes = 0; // before each band row (bil)
    int bandGapBytes = 0;    // between bands (bsq)
    int bandRowPadding = 0;  // after the samples of a band row (bil, bsq)
    int rowPadding = 0;      // after the bands of a row (bil, bip)

    int sampleBytes() const { return bits / 8; }
    bool isBip() const { return layout == "BIP" || layout == "bip"; }
    bool isBsq() const { return layout == "BSQ" || layout == "bsq"; }
    int bandRowBytes() const
    {
        return (isBsq() ? 0 : recordSkipBytes) + columns * sampleBytes() + (isBip() ? 0 : bandRowPadding);
    }
    int totalRowBytes() const
    {
        if (isBip())
            return columns * bands * sampleBytes() + rowPadding;
        if (isBsq())
            return bandRowBytes() * bands;
        return bandRowBytes() * bands + rowPadding;
    }
};

// The header lines that describe the layout, then more. The byte order is
// written out: little-endian is the reader's default, but not every reader's.
inline std::string headerText(const SpotLayout& l, const std::string& more = std::string())
{
    std::string text = "BYTEORDER I\nNCOLS " + std::to_string(l.columns) + "\nNROWS " + std::to_string(l.rows) +
                       "\nNBANDS " + std::to_string(l.bands) + "\nNBITS " + std::to_string(l.bits) + "\nLAYOUT " +
                       l.layout + "\nBANDROWBYTES " + std::to_string(l.bandRowBytes()) + "\nTOTALROWBYTES " +
                       std::to_string(l.totalRowBytes()) + "\n";
    if (l.skipBytes)
        text += "SKIPBYTES " + std::to_string(l.skipBytes) + "\n";
    if (l.recordSkipBytes)
        text += "RECORDSKIPBYTES " + std::to_string(l.recordSkipBytes) + "\n";
    if (l.bandGapBytes)
        text += "BANDGAPBYTES " + std::to_string(l.bandGapBytes) + "\n";
    return text + more;
}

inline void appendSample(Bytes& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<unsigned char>(value >> (8 * i)));
}

// The raw file of the layout: every sample little-endian at its place.
inline Bytes rawImage(const SpotLayout& l, const SampleFunction& sample)
{
    const int k = l.sampleBytes();
    Bytes out(static_cast<size_t>(l.skipBytes), kFiller);
    auto pad = [&out](int count) { out.insert(out.end(), static_cast<size_t>(count), kFiller); };
    if (l.isBsq()) {
        for (int b = 0; b < l.bands; ++b) {
            for (int r = 0; r < l.rows; ++r) {
                for (int c = 0; c < l.columns; ++c)
                    appendSample(out, sample(b, r, c), k);
                pad(l.bandRowPadding);
            }
            if (b + 1 < l.bands)
                pad(l.bandGapBytes);
        }
        return out;
    }
    for (int r = 0; r < l.rows; ++r) {
        if (l.isBip()) {
            for (int c = 0; c < l.columns; ++c)
                for (int b = 0; b < l.bands; ++b)
                    appendSample(out, sample(b, r, c), k);
        } else {
            for (int b = 0; b < l.bands; ++b) {
                pad(l.recordSkipBytes);
                for (int c = 0; c < l.columns; ++c)
                    appendSample(out, sample(b, r, c), k);
                pad(l.bandRowPadding);
            }
        }
        pad(l.rowPadding);
    }
    return out;
}

// The samples of one band's row as stored: columns first to last, k bytes each.
inline Bytes bandRow(const SpotLayout& l, const SampleFunction& sample, int band, int row, int firstColumn = 0,
                     int lastColumn = -1)
{
    if (lastColumn < 0)
        lastColumn = l.columns - 1;
    Bytes out;
    for (int c = firstColumn; c <= lastColumn; ++c)
        appendSample(out, sample(band, row, c), l.sampleBytes());
    return out;
}

// A pattern of distinct values that fit the sample width.
inline uint32_t patternSample(int bits, int band, int row, int column)
{
    const uint32_t value = static_cast<uint32_t>(band * 71 + row * 13 + column * 5 + 1);
    return bits >= 32 ? value * 2654435761u : value & ((1u << bits) - 1);
}

// A float sample's bits.
inline uint32_t floatBits(float value)
{
    uint32_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace spot_test
