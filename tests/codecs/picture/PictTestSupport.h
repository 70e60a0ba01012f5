#ifndef TESTS_CODECS_PICTURE_PICTTESTSUPPORT_H
#define TESTS_CODECS_PICTURE_PICTTESTSUPPORT_H

// Shared pieces of the PICT tests: a writer of picture opcode streams built
// from the format description (frames, opcodes, bitmaps, indexed and direct
// pixel maps, PackBits rows) and the decoded picture's rows in a scratch
// session.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "codecs/picture/pict/PictDecoder.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchSessionTest.h"

namespace PictTesting {

using lumora_test::Bytes;
using lumora_test::fileSpec;

struct Rect {
    int top, left, bottom, right;
};

struct Rgb16 {
    unsigned red, green, blue;
};

// One row in PackBits, in units of `unit` bytes: three or more equal units
// make a repeat, the others literal runs of at most 128 units.
inline Bytes packBits(const Bytes& row, size_t unit = 1)
{
    const size_t units = row.size() / unit;
    auto same = [&](size_t a, size_t b) {
        for (size_t k = 0; k < unit; ++k)
            if (row[a * unit + k] != row[b * unit + k])
                return false;
        return true;
    };
    Bytes out;
    size_t i = 0;
    while (i < units) {
        size_t run = 1;
        while (i + run < units && run < 128 && same(i, i + run))
            ++run;
        if (run >= 3) {
            out.push_back(static_cast<unsigned char>(257 - run));
            out.insert(out.end(), row.begin() + i * unit, row.begin() + (i + 1) * unit);
            i += run;
            continue;
        }
        size_t literal = 0;
        while (i + literal < units && literal < 128) {
            if (i + literal + 2 < units && same(i + literal, i + literal + 1) && same(i + literal, i + literal + 2))
                break;
            ++literal;
        }
        out.push_back(static_cast<unsigned char>(literal - 1));
        out.insert(out.end(), row.begin() + i * unit, row.begin() + (i + literal) * unit);
        i += literal;
    }
    return out;
}

// Pixel values of `bits` bits packed into bytes, the first pixel in the
// high bits, the row padded to rowBytes.
inline Bytes packPixels(const Bytes& values, int bits, int rowBytes)
{
    Bytes out(static_cast<size_t>(rowBytes), 0);
    for (size_t i = 0; i < values.size(); ++i) {
        const size_t bit = i * bits;
        if (bit / 8 < out.size())
            out[bit / 8] |= static_cast<unsigned char>(values[i] << (8 - bits - bit % 8));
    }
    return out;
}

// A picture put together opcode by opcode.
class Picture {
public:
    explicit Picture(Rect frame, int version = 2, bool withPreamble = true) : version_(version)
    {
        if (withPreamble)
            data_.assign(512, 0);
        start_ = data_.size();
        word(0);
        rect(frame);
        if (version == 2)
            raw({0x00, 0x11, 0x02, 0xFF});
        else
            raw({0x11, 0x01});
    }

    Picture& byte(unsigned v)
    {
        data_.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    Picture& word(unsigned v) { return byte(v >> 8).byte(v); }
    Picture& longWord(uint32_t v) { return word(v >> 16).word(v & 0xFFFF); }
    Picture& rect(Rect r) { return word(r.top & 0xFFFF).word(r.left & 0xFFFF).word(r.bottom & 0xFFFF).word(r.right & 0xFFFF); }
    Picture& rgb(Rgb16 c) { return word(c.red).word(c.green).word(c.blue); }
    Picture& raw(const Bytes& bytes)
    {
        data_.insert(data_.end(), bytes.begin(), bytes.end());
        return *this;
    }
    Picture& zeros(size_t count) { return raw(Bytes(count, 0)); }

    // Version 2: padded to an even offset from the picture start, then the word.
    Picture& opcode(unsigned op)
    {
        if (version_ == 1)
            return byte(op);
        if ((data_.size() - start_) & 1)
            byte(0);
        return word(op);
    }
    Picture& headerOpcode() { return opcode(0x0C00).word(0xFFFE).zeros(22); }
    Picture& end() { return opcode(version_ == 2 ? 0x00FF : 0xFF); }

    // A bitmap copy of bit rows of rowBytes bytes: 0x90 stores them plain,
    // 0x98 packed (plain below 8 bytes).
    Picture& bitmap(Rect bounds, Rect source, Rect destination, int mode, const std::vector<Bytes>& rows, int rowBytes,
                    unsigned op = 0x98)
    {
        opcode(op).word(static_cast<unsigned>(rowBytes)).rect(bounds).rect(source).rect(destination).word(mode);
        if (op == 0x91 || op == 0x99)
            word(10).rect(destination);
        for (const Bytes& row : rows)
            rowData(row, rowBytes, op >= 0x98, 1);
        return *this;
    }

    // An indexed pixel map of one value a pixel; the colour table lists the
    // entries in order (a device table) or under values given backwards.
    Picture& indexedPixMap(Rect bounds, Rect source, Rect destination, int mode, int pixelSize,
                           const std::vector<Rgb16>& table, const std::vector<Bytes>& indexes, unsigned op = 0x98,
                           bool deviceTable = true)
    {
        const int width = bounds.right - bounds.left;
        const int rowBytes = ((width * pixelSize + 15) / 16) * 2;
        opcode(op).word(0x8000 | static_cast<unsigned>(rowBytes));
        pixMap(bounds, 0, 0, pixelSize, 1, pixelSize);
        colorTable(table, deviceTable);
        rect(source).rect(destination).word(mode);
        if (op == 0x91 || op == 0x99)
            word(10).rect(destination);
        for (const Bytes& values : indexes)
            rowData(packPixels(values, pixelSize, rowBytes), rowBytes, op >= 0x98, 1);
        return *this;
    }

    // A direct pixel map whose rows are given as stored before packing:
    // big-endian words for 16-bit pixels; for 32-bit pixels component planes
    // (pack types 0 and 4), interleaved pixels (1) or RGB triples (2).
    Picture& directPixMap(Rect bounds, Rect source, Rect destination, int mode, int pixelSize, int componentCount,
                          int packType, const std::vector<Bytes>& rows, int rowBytes = 0)
    {
        const int width = bounds.right - bounds.left;
        if (rowBytes == 0)
            rowBytes = width * pixelSize / 8;
        opcode(0x9A).longWord(0xFF).word(0x8000 | static_cast<unsigned>(rowBytes));
        pixMap(bounds, 16, packType, pixelSize, componentCount, pixelSize == 16 ? 5 : 8);
        rect(source).rect(destination).word(mode);
        const bool packed = !(packType == 1 || (packType == 2 && pixelSize == 32));
        for (const Bytes& row : rows)
            rowData(row, rowBytes, packed, pixelSize == 16 ? 2 : 1);
        return *this;
    }

    Picture& opColor(Rgb16 c) { return opcode(0x1F).rgb(c); }

    // The file: the size word is the picture's length (its low 16 bits).
    Bytes bytes() const
    {
        Bytes out = data_;
        const size_t length = out.size() - start_;
        out[start_] = static_cast<unsigned char>(length >> 8);
        out[start_ + 1] = static_cast<unsigned char>(length);
        return out;
    }

    // A PixMap record behind its row-bytes word.
    void pixMap(Rect bounds, int pixelType, int packType, int pixelSize, int componentCount, int componentSize)
    {
        rect(bounds).word(0).word(static_cast<unsigned>(packType)).longWord(0);
        longWord(0x00480000).longWord(0x00480000);
        word(static_cast<unsigned>(pixelType)).word(static_cast<unsigned>(pixelSize));
        word(static_cast<unsigned>(componentCount)).word(static_cast<unsigned>(componentSize));
        longWord(0).longWord(0).longWord(0);
    }
    void colorTable(const std::vector<Rgb16>& table, bool device)
    {
        longWord(0).word(device ? 0x8000 : 0).word(static_cast<unsigned>(table.size() - 1));
        for (size_t i = 0; i < table.size(); ++i)
            word(device ? 0 : static_cast<unsigned>(table.size() - 1 - i)).rgb(table[device ? i : table.size() - 1 - i]);
    }
    // A row as stored: plain, or packed behind its byte count.
    void rowData(const Bytes& row, int rowBytes, bool packed, size_t unit)
    {
        if (!packed || rowBytes < 8) {
            raw(row);
            return;
        }
        const Bytes run = packBits(row, unit);
        if (rowBytes > 250)
            word(static_cast<unsigned>(run.size()));
        else
            byte(static_cast<unsigned>(run.size()));
        raw(run);
    }

private:
    Bytes data_;
    size_t start_;
    int version_;
};

// A picture as the decoder gives it.
struct Decoded {
    bool success = false;
    int rows = 0;
    int columns = 0;
    int bits = 0;
    int paletteEntries = 0;
    Bytes palette;   // 3 bytes an entry
    Bytes pixels;    // the rows one after the other: indexes, or red, green, blue and 255

    // The red, green and blue of a pixel, through the palette for indexes.
    Bytes rgbAt(int row, int column) const
    {
        if (bits == 8) {
            const size_t index = pixels[static_cast<size_t>(row) * columns + column];
            if (index >= static_cast<size_t>(paletteEntries))
                return {0, 0, 0};
            return Bytes(palette.begin() + 3 * index, palette.begin() + 3 * index + 3);
        }
        const size_t at = (static_cast<size_t>(row) * columns + column) * 4;
        return Bytes(pixels.begin() + at, pixels.begin() + at + 3);
    }
    // Every pixel's red, green and blue, rows first.
    Bytes rgb() const
    {
        Bytes all;
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                const Bytes p = rgbAt(r, c);
                all.insert(all.end(), p.begin(), p.end());
            }
        return all;
    }
};

// A scratch session whose folder holds the tests' pictures.
class PictTest : public lumora_test::ScratchSessionTest {
protected:
    std::string save(const Bytes& bytes, const std::string& name = "picture.pict") const
    {
        return fixture(name, bytes);
    }
    static Decoded decodeFile(const std::string& path)
    {
        PictDecoder decoder;
        decoder.parse(fileSpec(path));
        Decoded d;
        d.success = decoder.succeeded();
        d.rows = decoder.rows();
        d.columns = decoder.columns();
        d.bits = decoder.outputBits();
        d.paletteEntries = decoder.paletteEntries();
        d.palette.assign(3 * 256, 0);
        decoder.getPalette(d.paletteEntries, d.palette.data());
        const size_t rowBytes = static_cast<size_t>(d.columns) * (d.bits == 8 ? 1 : 4);
        d.pixels.assign(rowBytes * static_cast<size_t>(d.rows), 0);
        for (int r = 0; r < d.rows; ++r)
            decoder.getRow(r, d.pixels.data() + rowBytes * r, static_cast<int64_t>(rowBytes));
        return d;
    }
    Decoded decode(const Bytes& bytes) const { return decodeFile(save(bytes)); }
};

} // namespace PictTesting

#endif
