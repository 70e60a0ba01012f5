// Every factory product against a plain per-pixel reference, on random rows
// at unaligned addresses, with the processor flags forced to the plain and
// to the SIMD paths.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "imbra/image/FastCopy.h"
#include "imbra/image/StitcherFactory.h"
#include "tests/imbra/image/ForcedSimdFlags.h"

using namespace Imbra;

namespace {

// Runs row stitchers, row splitters, pixel and column copiers, blenders, shearers and fastCopy on
// random data, next to slow reference loops that compute the same result. Except in the shear
// test, the reference works on a copy of the destination's whole storage, guard bytes included, so
// the final comparison also catches stray writes. Movers come from the factory functions while the
// fixture's flags object is alive, so a path must be forced before a mover is made. The random
// values come from one generator in the fixture, so adding or moving a draw changes the cases that
// follow it in that test.
const int kBits[] = {1, 8, 16, 32, 64, 128};

// A row buffer placed at a chosen misalignment inside guard bytes, so that
// writes outside the row show up in the comparison.
struct Buffer {
    std::vector<uint8_t> storage;
    // Index of the row's first byte in storage. The expected vectors are copies of storage, so the
    // reference loops add this same offset to reach the matching byte.
    int offset;
    int bytes;
    // Of the 64 extra bytes, 16 plus the misalignment lie before the row and the rest behind it. A
    // misalignment of 7 leaves 23 bytes in front and 41 behind; fastCopy's largest, 15, leaves 31
    // and 33.
    Buffer(int size, int misalignment, std::mt19937& rng)
        : storage(size + 64), offset(16 + misalignment), bytes(size)
    {
        // Guards are filled along with the row, so a stray write nearly always changes a byte,
        // which a constant guard value would not ensure.
        for (auto& b : storage)
            b = static_cast<uint8_t>(rng());
    }
    uint8_t* data() { return storage.data() + offset; }
    const uint8_t* data() const { return storage.data() + offset; }
};

// Pixel p of a row of `bits`-bit pixels, as bytes (a 1-bit pixel is 0 or 1).
struct Pixel {
    // Sixteen bytes hold the widest pixel, 128 bits. The zero start matters because readers fill
    // just the pixel's own bytes, and because a default Pixel serves as the all-zero key.
    uint8_t b[16] = {};
    bool operator==(const Pixel& o) const { return std::memcmp(b, o.b, 16) == 0; }
};

// One-bit pixels are stored from the high bit down: pixel 10 is in byte 1, shifted right by 7 - 2
// = 5. The index may run past one row, since callers address whole tiles as one run of pixels;
// hence the long.
Pixel getPixel(const uint8_t* row, long p, int bits)
{
    Pixel px;
    if (bits == 1)
        px.b[0] = (row[p / 8] >> (7 - p % 8)) & 1;
    else
        std::memcpy(px.b, row + p * (bits / 8), bits / 8);
    return px;
}

void setPixel(uint8_t* row, long p, int bits, const Pixel& px)
{
    // A 1-bit write must keep the other seven bits, because untouched neighbours are compared too.
    // For pixel 10 the mask is 0x80 >> 2 = 0x20 in byte 1.
    if (bits == 1) {
        const uint8_t mask = static_cast<uint8_t>(0x80 >> (p % 8));
        row[p / 8] = px.b[0] ? (row[p / 8] | mask) : (row[p / 8] & ~mask);
    } else {
        std::memcpy(row + p * (bits / 8), px.b, bits / 8);
    }
}

// What a transparent mover skips: 0 bits, the key, or alpha 0.
struct Transparency {
    // With None the key is ignored and nothing is skipped, which is how the opaque runs use this
    // struct.
    enum Kind { None, Key, Alpha } kind = None;
    Pixel key;
    bool skip(const Pixel& px, int bits) const
    {
        if (kind == None)
            return false;
        // Tested before the kind, so with transparency on, a 1-bit pixel of 0 is skipped whatever
        // the key holds.
        if (bits == 1)
            return px.b[0] == 0;
        // Byte 3 is the alpha byte. The tests choose Alpha just for 32-bit pixels, where that byte
        // exists.
        if (kind == Alpha)
            return px.b[3] == 0;
        // The comparison covers the full pixel width, so a 64-bit or 128-bit pixel that agrees
        // with the key in its first word alone still gets drawn.
        return std::memcmp(px.b, key.b, bits / 8) == 0;
    }
};

// Random pixels drawn from a small alphabet that contains the key, pixels
// sharing only the key's first word, and alpha-0 pixels, so that every
// transparency rule meets both outcomes.
void randomise(uint8_t* row, long pixels, int bits, const Pixel& key, std::mt19937& rng)
{
    for (long p = 0; p < pixels; ++p) {
        Pixel px;
        // One draw in six picks the key itself and one the near-key. The draw is made for 1-bit
        // pixels as well, though they do not use it.
        const int choice = rng() % 6;
        if (bits == 1) {
            // A third of the pixels follow a pattern of seven zeros then seven ones (pixels 0 to
            // 6, 7 to 13), the others are random, so solid and mixed bytes both turn up.
            px.b[0] = (rng() % 3 == 0) ? (p / 7) % 2 : rng() % 2; // some runs
        } else if (choice == 0) {
            px = key;
        } else if (choice == 1) {
            px = key;
            // Catches a mover that compares too few bytes of a wide key. For 8-bit pixels the last
            // byte is the whole pixel, so this is simply another value.
            px.b[bits / 8 - 1] ^= 0x40; // differs in the last byte only
        } else {
            for (int i = 0; i < bits / 8; ++i)
                px.b[i] = static_cast<uint8_t>(rng());
            // Narrower pixels have no byte 3. The colour bytes stay random, so an alpha test can
            // be told apart from a test for an all-zero pixel.
            if (choice == 2 && bits >= 32)
                px.b[3] = 0;
        }
        setPixel(row, p, bits, px);
    }
}

// Maps a pixel width to the data type number the factories take; the default branch serves 128
// bits, the remaining entry of kBits.
int dataTypeOf(int bits)
{
    switch (bits) {
    case 1: return 0;
    case 8: return 1;
    case 16: return 2;
    case 32: return 3;
    case 64: return 4;
    default: return 5;
    }
}

ImagePixel keyPixel(std::mt19937& rng, int pixelType)
{
    // All 16 value bytes are set whatever the type, so firstBytes can take a key of up to 128 bits
    // from it.
    ImagePixel key(pixelType);
    for (int i = 0; i < 16; ++i)
        key.value()[i] = static_cast<uint8_t>(rng());
    return key;
}

// Callers pass 1 for 1-bit pixels, because bits / 8 would be 0 there and no key byte would be
// copied.
Pixel firstBytes(const ImagePixel& p, int bytes)
{
    Pixel px;
    std::memcpy(px.b, p.value(), bytes);
    return px;
}

// Splits count into random pieces, zero-length ones included.
std::vector<int> randomPieces(int count, std::mt19937& rng)
{
    std::vector<int> pieces;
    int left = count;
    while (left > 0) {
        // A nonzero piece is between 1 and left, so left never drops below zero and the loop ends.
        // With left at 10, rng() % left gives 0 to 9 and the piece is 1 to 10.
        const int n = rng() % 4 == 0 ? 0 : 1 + rng() % left;
        pieces.push_back(n);
        left -= n;
    }
    // Makes sure a zero-length call happens at least once, even when count is 0 and the loop body
    // does not run.
    pieces.push_back(0);
    return pieces;
}

enum class Path { Plain, Simd };

class MoverDifferential : public testing::TestWithParam<Path> {
protected:
    // A member rather than a local, so the forced flags cover the whole test body, including the
    // factory calls.
    ForcedSimdFlags flags_{GetParam() == Path::Plain ? 1 : 0};
    // The fixed seed makes failures repeatable. The test framework builds a new fixture for each
    // test, so both paths of a test start from the same sequence.
    std::mt19937 rng_{1234};
};

} // namespace

// Kinds 0 and 1 read along a tile row, 2 and 3 down a tile column; the odd kinds fill the
// destination from right to left. The source and destination are set once, then several stitch
// calls must continue where the previous one stopped.
TEST_P(MoverDifferential, RowStitchersMatchTheReference)
{
    for (int bits : kBits) {
        for (int kind = 0; kind < 4; ++kind) {
            for (int transparent = 0; transparent < 2; ++transparent) {
                for (int keyType : {int(DataModel::Data32), int(DataModel::Rgba), int(DataModel::Data8),
                                    int(DataModel::Gray)}) {
                    for (int trial = 0; trial < 12; ++trial) {
                        SCOPED_TRACE(testing::Message() << bits << " bits, kind " << kind << ", transparent "
                                                        << transparent << ", key type " << keyType);
                        const ImagePixel key = keyPixel(rng_, keyType);
                        Transparency t;
                        if (transparent) {
                            t.kind = Transparency::Key;
                            t.key = firstBytes(key, bits / 8 ? bits / 8 : 1);
                            // For 32-bit pixels just a Data32 key is compared as a value; the
                            // other key types tried here make alpha 0 the transparent case.
                            if (bits == 32 && keyType != DataModel::Data32)
                                t.kind = Transparency::Alpha;
                            if (bits == 8 && keyType != DataModel::Data8 && keyType != DataModel::Gray)
                                t.key = Pixel(); // any other key type means key byte 0
                        }
                        std::unique_ptr<RowStitcher> stitcher(
                            newRowStitcher(dataTypeOf(bits), kind, transparent != 0, &key));
                        ASSERT_TRUE(stitcher);
                        const bool column = kind >= 2;
                        // A source tile: rows of rowBytes, several lines.
                        const int tileWidth = 1 + rng_() % 40, tileRows = 1 + rng_() % 40;
                        const int srcRowBytes = rowBytes(tileWidth, dataTypeOf(bits));
                        // Pixels per stored row, taken from its byte size and not from tileWidth,
                        // so that padding is stepped over. A stored row of 4 bytes counts as 32
                        // one-bit pixels even if the tile is 10 wide.
                        const int perRow = srcRowBytes * 8 / bits;
                        Buffer src(srcRowBytes * tileRows, rng_() % 8, rng_);
                        randomise(src.data(), long(perRow) * tileRows, bits, t.key, rng_);
                        // A fixed column for column kinds and a fixed row for row kinds; available
                        // below is then the length along the other axis.
                        const int line = column ? rng_() % tileWidth : rng_() % tileRows;
                        const int available = column ? tileRows : tileWidth;

                        const int destWidth = 1 + rng_() % 100;
                        Buffer dst(rowBytes(destWidth, dataTypeOf(bits)), rng_() % 8, rng_);
                        Buffer second(dst.bytes, rng_() % 8, rng_);
                        // Copied after the random fill and before any stitching, so pixels that
                        // are skipped or outside the target must keep their old bytes.
                        std::vector<uint8_t> expected(dst.storage), expectedSecond(second.storage);
                        const int count = rng_() % (destWidth + 1);
                        // Keeps start + count within destWidth. With a width of 10 and a count of
                        // 4, start is 0 to 6.
                        const int start = rng_() % (destWidth - count + 1);
                        stitcher->setSource(srcRowBytes, line);
                        stitcher->setDestination(dst.data(), start, count);
                        // The neighbouring column exists only inside the tile.
                        int direction = 0;
                        ColumnStitcher* columnStitcher = dynamic_cast<ColumnStitcher*>(stitcher.get());
                        // A second destination needs a neighbouring column, hence tileWidth > 1.
                        // It is tried for opaque pixels of 8 bits or more.
                        const bool useSecond = columnStitcher && bits > 1 && !transparent && tileWidth > 1;
                        if (useSecond) {
                            // The first column can look only right and the last only left; a
                            // column between them picks a side at random.
                            direction = line == 0 ? 1 : line == tileWidth - 1 ? -1 : (rng_() % 2 ? 1 : -1);
                            columnStitcher->setSecondDestination(second.data(), direction);
                        }
                        // The odd kinds begin at the right end of the target: with start 5 and
                        // count 4 they write 8, 7, 6, 5.
                        int pos = (kind == 0 || kind == 2) ? start : start + count - 1;
                        const int step = (kind == 0 || kind == 2) ? 1 : -1;
                        for (int n : randomPieces(count, rng_)) {
                            // Keeps first + take inside the source. With 10 pixels available and n
                            // = 4, first is 0 to 6; when n exceeds what is available, the modulus
                            // is 1 and first is 0.
                            const int first = rng_() % (available - std::min(n, available) + 1);
                            // A piece may be longer than the tile side and is then cut, so the
                            // target can end up partly unfilled. The reference advances by take as
                            // well, which keeps both in step.
                            const int take = std::min(n, available);
                            stitcher->stitch(src.data(), first, take);
                            for (int k = 0; k < take; ++k) {
                                // Column kinds step a whole stored row per pixel and stay at
                                // column line; row kinds step one pixel inside row line.
                                const long at = column ? long(first + k) * perRow + line
                                                       : long(line) * perRow + first + k;
                                const Pixel px = getPixel(src.data(), at, bits);
                                if (!t.skip(px, bits))
                                    setPixel(expected.data() + dst.offset, pos + step * k, bits, px);
                                if (useSecond)
                                    setPixel(expectedSecond.data() + second.offset, pos + step * k, bits,
                                             getPixel(src.data(), at + direction, bits));
                            }
                            pos += step * take;
                        }
                        ASSERT_EQ(expected, dst.storage);
                        // Checked also when no second destination was set; the buffer must then be
                        // unchanged.
                        ASSERT_EQ(expectedSecond, second.storage);
                    }
                }
            }
        }
    }
}

// Kinds 2 and 3 write down a tile column and the rest along a row; kinds 0 and 2 read the source
// forwards, the others mirrored. Kinds 1, 4 and 5 must therefore give the same result.
TEST_P(MoverDifferential, RowSplittersMatchTheReference)
{
    for (int bits : kBits) {
        for (int kind = 0; kind < 6; ++kind) {
            for (int transparent = 0; transparent < 2; ++transparent) {
                for (int trial = 0; trial < 25; ++trial) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, kind " << kind << ", transparent " << transparent);
                    // Splitters take the key's first bytes whatever its type.
                    const ImagePixel key = keyPixel(rng_, DataModel::Rgba);
                    Transparency t;
                    if (transparent) {
                        t.kind = Transparency::Key;
                        t.key = firstBytes(key, bits / 8 ? bits / 8 : 1);
                    }
                    std::unique_ptr<RowSplitter> splitter(newRowSplitter(dataTypeOf(bits), kind, transparent != 0, &key));
                    ASSERT_TRUE(splitter);
                    const bool column = kind == 2 || kind == 3;
                    const bool mirrored = kind != 0 && kind != 2;

                    const int width = 1 + rng_() % 80;
                    Buffer in(rowBytes(width, dataTypeOf(bits)), rng_() % 8, rng_);
                    Buffer in2(in.bytes, rng_() % 8, rng_);
                    randomise(in.data(), width, bits, t.key, rng_);
                    randomise(in2.data(), width, bits, t.key, rng_);

                    // At least two columns, so the second source has a neighbouring column to land
                    // in wherever destColumn falls.
                    const int tileWidth = 2 + rng_() % 30, tileRows = 1 + rng_() % 80;
                    const int destColumn = rng_() % tileWidth;
                    // Strides of the reference, in pixels.
                    const long stride = bits == 1 ? long((tileWidth + 7) / 8) * 8 : tileWidth;
                    // A column target needs the full tile. For 1-bit pixels a row is rounded up to
                    // whole bytes: a width of 10 gives a stride of 16, and 3 rows take 48 bits or
                    // 6 bytes. Row targets use a fixed 80 pixels.
                    const int destBytes = column ? int((stride * tileRows * bits + 7) / 8) : rowBytes(80, dataTypeOf(bits));
                    Buffer dst(destBytes, rng_() % 8, rng_);
                    std::vector<uint8_t> expected(dst.storage);

                    splitter->setSource(in.data(), width);
                    splitter->setDestinationLayout(tileWidth, destColumn);
                    int direction = 1;
                    ColumnSplitter* columnSplitter = dynamic_cast<ColumnSplitter*>(splitter.get());
                    const bool useSecond = columnSplitter && bits > 1 && !transparent;
                    if (useSecond) {
                        // At the first column just the right neighbour exists and at the last just
                        // the left one; in between, -1, 0 and 1 are all tried.
                        direction = destColumn == 0 ? 1 : destColumn == tileWidth - 1 ? 0 : int(rng_() % 3) - 1;
                        columnSplitter->setSecondSource(in2.data(), direction);
                    }
                    // Directions 0 and -1 both mean the column to the left, 1 the column to the
                    // right.
                    const int neighbour = direction < 1 ? -1 : 1;
                    const int limit = column ? tileRows : 80;
                    // Unlike a stitcher, a splitter is given its destination position on each
                    // call, so the pieces are independent and may overlap; later pieces overwrite
                    // earlier ones in both results.
                    for (int piece = 0; piece < 3; ++piece) {
                        const int n = rng_() % 4 == 0 ? 0 : rng_() % (std::min(width, limit) + 1);
                        const int first = rng_() % (width - n + 1);
                        const int start = rng_() % (limit - n + 1);
                        splitter->split(dst.data(), start, first, n);
                        for (int k = 0; k < n; ++k) {
                            // When mirrored, first counts from the right end of the whole source:
                            // with width 10 and first 2 the pixels read are 7, 6, 5 and so on.
                            const int from = mirrored ? width - 1 - first - k : first + k;
                            const long at = column ? long(start + k) * stride + destColumn : start + k;
                            const Pixel px = getPixel(in.data(), from, bits);
                            if (!t.skip(px, bits))
                                setPixel(expected.data() + dst.offset, at, bits, px);
                            if (useSecond)
                                setPixel(expected.data() + dst.offset, at + neighbour, bits,
                                         getPixel(in2.data(), from, bits));
                        }
                    }
                    ASSERT_EQ(expected, dst.storage);
                }
            }
        }
    }
}

// Three copies and then a fill run on the same destination, with the comparison after each one.
// Copies honour transparency; the fill writes all its pixels.
TEST_P(MoverDifferential, PixelCopiersMatchTheReference)
{
    for (int bits : kBits) {
        for (int transparent = 0; transparent < 2; ++transparent) {
            for (int keyType : {int(DataModel::Rgba), int(DataModel::Data32), int(DataModel::PalettedRgb),
                                int(DataModel::Data1)}) {
                for (int trial = 0; trial < 30; ++trial) {
                    SCOPED_TRACE(testing::Message() << bits << " bits, transparent " << transparent << ", key type " << keyType);
                    const ImagePixel key = keyPixel(rng_, keyType);
                    Transparency t;
                    if (transparent) {
                        t.kind = Transparency::Key;
                        t.key = firstBytes(key, bits / 8 ? bits / 8 : 1);
                        // The key rule differs from the stitchers' here: an Rgba key selects the
                        // alpha test, while the other types tried compare the full 32-bit value.
                        if (bits == 32 && keyType == DataModel::Rgba)
                            t.kind = Transparency::Alpha;
                        // Eight-bit copies use the key's byte for a PalettedRgb key alone; with
                        // the other types tried, byte 0 is transparent.
                        if (bits == 8 && keyType != DataModel::PalettedRgb)
                            t.key = Pixel();
                    }
                    std::unique_ptr<PixelCopier> copier(newPixelCopier(dataTypeOf(bits), transparent != 0, &key));
                    ASSERT_TRUE(copier);
                    const int width = 1 + rng_() % 150;
                    Buffer src(rowBytes(width, dataTypeOf(bits)), rng_() % 8, rng_);
                    Buffer dst(src.bytes, rng_() % 8, rng_);
                    randomise(src.data(), width, bits, t.key, rng_);
                    std::vector<uint8_t> expected(dst.storage);
                    for (int op = 0; op < 4; ++op) {
                        const int n = rng_() % 5 == 0 ? 0 : rng_() % (width + 1);
                        const int si = rng_() % (width - n + 1), di = rng_() % (width - n + 1);
                        if (op == 3) {
                            ImagePixel value = keyPixel(rng_, keyType);
                            // A random byte is 0 just once in 256 draws, so the value is forced to
                            // zero half the time to test filling with both bit values.
                            if (bits == 1)
                                value.value()[0] = rng_() % 2 ? 0 : static_cast<uint8_t>(1 + rng_() % 255);
                            copier->fill(dst.data(), di, value, n);
                            Pixel px = firstBytes(value, bits / 8 ? bits / 8 : 1);
                            // A nonzero fill byte means a set bit, so a value such as 6 has to be
                            // reduced to 1 before the reference stores it.
                            if (bits == 1)
                                px.b[0] = px.b[0] != 0;
                            for (int k = 0; k < n; ++k)
                                setPixel(expected.data() + dst.offset, di + k, bits, px);
                        } else {
                            copier->copy(dst.data(), di, src.data(), si, n);
                            for (int k = 0; k < n; ++k) {
                                const Pixel px = getPixel(src.data(), si + k, bits);
                                if (!t.skip(px, bits))
                                    setPixel(expected.data() + dst.offset, di + k, bits, px);
                            }
                        }
                        ASSERT_EQ(expected, dst.storage) << "operation " << op << " n " << n;
                    }
                    copier->copy(dst.data(), 0, src.data(), 0, -3); // a negative count changes nothing
                    ASSERT_EQ(expected, dst.storage);
                }
            }
        }
    }
}

TEST_P(MoverDifferential, ColumnCopiersMatchTheReference)
{
    for (int bits : kBits) {
        for (int kind : {2, 3}) {
            for (int trial = 0; trial < 40; ++trial) {
                SCOPED_TRACE(testing::Message() << bits << " bits, kind " << kind);
                std::unique_ptr<PixelColumnCopier> copier(newPixelColumnCopier(dataTypeOf(bits), kind));
                ASSERT_TRUE(copier);
                const int width = 1 + rng_() % 100;
                Buffer src(rowBytes(width, dataTypeOf(bits)), rng_() % 8, rng_);
                const int stride = 1 + rng_() % 40, rows = 1 + rng_() % 100;
                // Stride in pixels as the reference needs it. For 1-bit pixels a stride of 13
                // becomes 16, because a row starts on a byte boundary.
                const long strideRef = bits == 1 ? long((stride + 7) / 8) * 8 : stride;
                Buffer dst(int((strideRef * rows * bits + 7) / 8), rng_() % 8, rng_);
                std::vector<uint8_t> expected(dst.storage);
                const int column = rng_() % stride;
                copier->setDestinationLayout(stride, column);
                const int n = rng_() % 5 == 0 ? 0 : rng_() % (std::min(width, rows) + 1);
                const int si = rng_() % (width - n + 1), firstRow = rng_() % (rows - n + 1);
                copier->copy(dst.data(), firstRow, src.data(), si, n);
                for (int k = 0; k < n; ++k) {
                    // Kind 3 reverses within the copied run, not across the whole row as the
                    // splitters do: si = 4 and n = 3 reads 6, 5, 4.
                    const int from = kind == 2 ? si + k : si + n - 1 - k;
                    setPixel(expected.data() + dst.offset, long(firstRow + k) * strideRef + column, bits,
                             getPixel(src.data(), from, bits));
                }
                ASSERT_EQ(expected, dst.storage);
            }
        }
    }
}

TEST_P(MoverDifferential, RgbaBlendersMatchTheReference)
{
    const auto blendChannel = [](int s, int d, int opacity) {
        const int b = std::max(0, std::min(255, opacity));
        const auto entry = [](double v) { return v <= 0 ? 0 : v >= 255 ? 255 : int(v); };
        // The two weighted parts are cut to whole numbers before they are added. For s = 200, d =
        // 100 and opacity 128 they are 100.39 and 49.80, giving 100 + 49 = 149, where cutting the
        // sum once would give 150. Keep the order of the divisions too, since rounding in them can
        // move a result across a whole number.
        const int sum = entry(((s / 255.0) * (b / 255.0)) * 255.0) + entry(((d / 255.0) * ((255 - b) / 255.0)) * 255.0);
        return std::min(255, sum);
    };
    for (int transparent = 0; transparent < 2; ++transparent) {
        // Values outside 0 to 255 are included because the blend clamps them: -5 must act as 0 and
        // 300 as 255.
        for (int opacity : {-5, 0, 1, 5, 77, 128, 200, 254, 255, 300}) {
            SCOPED_TRACE(testing::Message() << "opacity " << opacity << ", transparent " << transparent);
            const ImagePixel key = keyPixel(rng_, DataModel::Data32); // never read
            for (int variant = 0; variant < 3; ++variant) {
                const int width = 1 + rng_() % 60;
                Buffer src(width * 4, rng_() % 8, rng_);
                Buffer dst(width * 4, rng_() % 8, rng_);
                // The zero key gives pixels that are entirely zero and others that are zero except
                // for alpha 0x40, so the skip test has to look at alpha and not at colour.
                randomise(src.data(), width, 32, Pixel(), rng_);
                std::vector<uint8_t> expected(dst.storage);
                const auto blendInto = [&](long at, const uint8_t* s) {
                    if (transparent && variant < 2 && s[3] == 0)
                        return;
                    uint8_t* d = expected.data() + dst.offset + 4 * at;
                    // Three channels are blended; the destination's fourth byte keeps its old
                    // value.
                    for (int c = 0; c < 3; ++c)
                        d[c] = static_cast<uint8_t>(blendChannel(s[c], d[c], opacity));
                };
                const int n = rng_() % (width + 1);
                const int first = rng_() % (width - n + 1), start = rng_() % (width - n + 1);
                if (variant < 2) { // blend splitters, left to right and mirrored
                    std::unique_ptr<RowSplitter> splitter(newRgbaBlendRowSplitter(variant == 1, opacity, transparent != 0, &key));
                    splitter->setSource(src.data(), width);
                    // The layout has no effect on the reference for these row splitters: the
                    // target pixel is start + k alone.
                    splitter->setDestinationLayout(5, 1);
                    splitter->split(dst.data(), start, first, n);
                    for (int k = 0; k < n; ++k)
                        blendInto(start + k, src.data() + 4 * (variant == 1 ? width - 1 - first - k : first + k));
                } else { // blenders: copy, then fill (which ignores alpha)
                    std::unique_ptr<PixelCopier> blender(newRgbaBlender(opacity, transparent != 0, &key));
                    blender->copy(dst.data(), start, src.data(), first, n);
                    for (int k = 0; k < n; ++k) {
                        const uint8_t* s = src.data() + 4 * (first + k);
                        if (!(transparent && s[3] == 0)) {
                            uint8_t* d = expected.data() + dst.offset + 4 * (start + k);
                            for (int c = 0; c < 3; ++c)
                                d[c] = static_cast<uint8_t>(blendChannel(s[c], d[c], opacity));
                        }
                    }
                    ImagePixel value(DataModel::Rgba);
                    for (int i = 0; i < 4; ++i)
                        value.value()[i] = static_cast<uint8_t>(rng_());
                    // Alpha 0 is deliberate: with transparency on, a fill that skipped such pixels
                    // would fail here.
                    value.value()[3] = 0;
                    // The fill starts at first, so it can overlap the pixels just blended by the
                    // copy. The reference must therefore apply the copy completely before the
                    // fill.
                    blender->fill(dst.data(), first, value, n);
                    for (int k = 0; k < n; ++k) {
                        uint8_t* d = expected.data() + dst.offset + 4 * (first + k);
                        for (int c = 0; c < 3; ++c)
                            d[c] = static_cast<uint8_t>(blendChannel(value.value()[c], d[c], opacity));
                    }
                }
                ASSERT_EQ(expected, dst.storage) << "variant " << variant;
            }
        }
    }
}

// A row shear gives each pixel v - table[v] plus the table value of its right neighbour; a column
// shear adds a stored carry in place of the neighbour. Types 1 and 3 are run with 1-byte and
// 4-byte pixels.
TEST_P(MoverDifferential, ShearersMatchThePlainRule)
{
    for (int dataType : {1, 3}) {
        for (int rowBytesWanted : {8, 64, 100, 257, 300, 513, 1024, 1028, 1280, 1300, 3072, 4000}) {
            // Four-byte pixels need a whole number of pixels per row, so 257 and 513 are left to
            // the 1-byte type.
            if (dataType == 3 && rowBytesWanted % 4)
                continue;
            for (bool preferSimd : {true, false}) {
                SCOPED_TRACE(testing::Message() << "type " << dataType << ", " << rowBytesWanted << " bytes, prefer SIMD " << preferSimd);
                std::unique_ptr<RowShearer> shearer(newRowShearer(dataType, rowBytesWanted, preferSimd));
                ASSERT_TRUE(shearer);
                const int n = rowBytesWanted;
                for (double f : {0.0, 0.25, 0.5, 0.999}) {
                    uint8_t table[256];
                    for (int v = 0; v < 256; ++v)
                        table[v] = static_cast<uint8_t>(v * f);
                    Buffer src(n, rng_() % 8, rng_);
                    std::vector<uint8_t> expected(n);
                    if (dataType == 1) {
                        // The last pixel has no right neighbour and adds 0. With f = 0.5, a pixel
                        // of 100 followed by 60 becomes 100 - 50 + 30 = 80.
                        for (int i = 0; i < n; ++i)
                            expected[i] = static_cast<uint8_t>(src.data()[i] - table[src.data()[i]] + (i + 1 < n ? table[src.data()[i + 1]] : 0));
                    } else {
                        for (int i = 0; i < n; i += 4) {
                            uint32_t v, t = 0, right = 0;
                            std::memcpy(&v, src.data() + i, 4);
                            uint8_t tb[4], rb[4] = {};
                            for (int c = 0; c < 4; ++c) {
                                tb[c] = table[src.data()[i + c]];
                                if (i + 4 < n)
                                    rb[c] = table[src.data()[i + 4 + c]];
                            }
                            std::memcpy(&t, tb, 4);
                            std::memcpy(&right, rb, 4);
                            // Word arithmetic keeps the channels apart here: a table value is at
                            // most its own pixel, so nothing is borrowed, and with one shared
                            // fraction the sum stays within 255.
                            const uint32_t out = v - t + right;
                            std::memcpy(expected.data() + i, &out, 4);
                        }
                    }
                    Buffer dst(n, rng_() % 8, rng_);
                    shearer->shearRow(dst.data(), src.data(), table);
                    ASSERT_EQ(0, std::memcmp(expected.data(), dst.data(), n)) << "fraction " << f;

                    // In place, shifted right by 3 pixels: the same values.
                    const int pixelBytes = dataType == 1 ? 1 : 4;
                    // Room for the row, the shift of three pixels and one leading byte that makes
                    // the start uneven: 8 bytes of 4-byte pixels need 8 + 12 + 1 = 21.
                    std::vector<uint8_t> shifted(n + 3 * pixelBytes + 1);
                    std::memcpy(shifted.data() + 1, src.data(), n);
                    // Source and destination overlap, with the destination further right. A simple
                    // left-to-right loop would overwrite source pixels before reading them, so the
                    // shearer has to allow for this case.
                    shearer->shearRow(shifted.data() + 1 + 3 * pixelBytes, shifted.data() + 1, table);
                    ASSERT_EQ(0, std::memcmp(expected.data(), shifted.data() + 1 + 3 * pixelBytes, n)) << "in place, fraction " << f;
                }

                // Vertical shear: each column from its own row and table.
                const int columns = dataType == 1 ? n : n / 4;
                const int pixelBytes = dataType == 1 ? 1 : 4;
                std::vector<Buffer> rows;
                for (int r = 0; r < 3; ++r)
                    rows.emplace_back(n, r, rng_);
                // Taken after rows has its final size, so no later growth can move the buffers
                // behind these pointers.
                const void* rowPointers[3] = {rows[0].data(), rows[1].data(), rows[2].data()};
                std::vector<int> rowOf(columns);
                // One 256-byte table per column, with column i's table starting at 256 * i.
                std::vector<uint8_t> tables(256 * size_t(columns));
                for (int i = 0; i < columns; ++i) {
                    rowOf[i] = rng_() % 3;
                    const double f = (rng_() % 256) / 256.0;
                    for (int v = 0; v < 256; ++v)
                        tables[256 * size_t(i) + v] = static_cast<uint8_t>(v * f);
                }
                // The carry row comes from the shearer and must go back through releaseRow on the
                // same object.
                uint8_t* carries = static_cast<uint8_t*>(shearer->allocateRow(n));
                for (int i = 0; i < n; ++i)
                    carries[i] = static_cast<uint8_t>(rng_() % 3);
                // Saved before the call, because shearColumns replaces the carries in place.
                std::vector<uint8_t> expectedCarries(carries, carries + n), expected(n);
                for (int i = 0; i < columns; ++i) {
                    const uint8_t* px = static_cast<const uint8_t*>(rowPointers[rowOf[i]]) + pixelBytes * i;
                    uint8_t tb[4];
                    for (int c = 0; c < pixelBytes; ++c)
                        tb[c] = tables[256 * size_t(i) + px[c]];
                    if (pixelBytes == 1) {
                        expected[i] = static_cast<uint8_t>(px[0] - tb[0] + expectedCarries[i]);
                        // The part taken from this pixel becomes the carry for the next row of the
                        // same column; the old carry has to be used first.
                        expectedCarries[i] = tb[0];
                    } else {
                        uint32_t v, t, c;
                        std::memcpy(&v, px, 4);
                        std::memcpy(&t, tb, 4);
                        std::memcpy(&c, &expectedCarries[4 * i], 4);
                        // Here channels can affect each other: carries are up to 2 and unrelated
                        // to the pixel, so 0xFF - 0 + 2 = 0x101 passes 1 to the next higher byte
                        // of the word. A reference working channel by channel would differ.
                        const uint32_t out = v - t + c;
                        std::memcpy(&expected[4 * i], &out, 4);
                        std::memcpy(&expectedCarries[4 * i], &t, 4);
                    }
                }
                Buffer dst(n, rng_() % 8, rng_);
                shearer->shearColumns(dst.data(), rowPointers, rowOf.data(), tables.data(), carries);
                // EXPECT instead of ASSERT, so that a mismatch does not leave the function before
                // releaseRow runs.
                EXPECT_EQ(0, std::memcmp(expected.data(), dst.data(), n));
                EXPECT_EQ(0, std::memcmp(expectedCarries.data(), carries, n));
                shearer->releaseRow(carries);
            }
        }
    }
}

TEST_P(MoverDifferential, FastCopyMatchesMemcpy)
{
    std::vector<int> sizes;
    // Every length up to 200 is tried, so short copies and all leftover tail lengths in that range
    // are covered.
    for (int s = 0; s <= 200; ++s)
        sizes.push_back(s);
    for (int s : {255, 256, 511, 1000, 4096, 65537})
        sizes.push_back(s);
    for (int size : sizes) {
        // Up to 200 bytes, all 8 by 16 offset pairs are tried. Larger sizes use source offsets 0,
        // 3, 6 and destination offsets 0, 5, 10, 15 to limit the run time.
        for (int srcOffset = 0; srcOffset < 8; srcOffset += (size > 200 ? 3 : 1)) {
            for (int dstOffset = 0; dstOffset < 16; dstOffset += (size > 200 ? 5 : 1)) {
                Buffer src(size, srcOffset, rng_);
                Buffer dst(size, dstOffset, rng_);
                std::vector<uint8_t> expected(dst.storage);
                if (size)
                    std::memcpy(expected.data() + dst.offset, src.data(), size);
                fastCopy(dst.data(), src.data(), static_cast<unsigned>(size));
                ASSERT_EQ(expected, dst.storage) << size << " bytes, offsets " << srcOffset << "/" << dstOffset;
            }
        }
    }
}

// Runs each test above once per path; the function passed last turns the parameter into the
// readable suffix Plain or Simd in the test name.
INSTANTIATE_TEST_SUITE_P(ProcessorPaths, MoverDifferential, testing::Values(Path::Plain, Path::Simd),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::Plain ? "Plain" : "Simd";
                         });
