/*
 * Expands one tile's coded cells into 32-bit integers in the caller's raster.
 * decodeBAIGridIntegerTile picks a decoder by type code, the decoders walk their input in row
 * order, and cell writes go through a CellWriter, which drops cells outside the visible part of
 * the tile. Integer cells become the tile minimum plus an unsigned offset, or the no-data value in
 * some runs; float tiles have no minimum and keep raw bit patterns. No state survives a call and
 * no failure is reported: on short or inconsistent data a decoder just returns.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridTileDecoder.h"

#include <memory>
#include <vector>

#include "codecs/tiff/CCITTCoder.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"

using namespace Imbra;

namespace {

// min + value as the stored 32 bits add up (wrapping, never overflowing).
int32_t offsetFrom(int32_t minimum, uint32_t value)
{
    // Signed overflow would be undefined, so the sum is formed unsigned: -5 and 7 add as
    // 0xFFFFFFFB + 7 and give 2.
    return static_cast<int32_t>(static_cast<uint32_t>(minimum) + value);
}

// The cells of a tile in row order, i = r * width + c.
class CellWriter {
public:
    // The count covers hidden cells too, because the coded data includes them and the position
    // must stay in step.
    explicit CellWriter(const BAIGridTileCells& out) : out_(out), count_(int64_t(out.width) * out.height) {}

    int width() const { return out_.width; }
    int height() const { return out_.height; }
    int64_t count() const { return count_; }
    void set(int64_t i, int32_t value) const
    {
        // With a width of 4, cell 10 is row 2, column 2. A width of zero makes count() zero, so
        // loops bounded by it never divide here.
        at(static_cast<int>(i / out_.width), static_cast<int>(i % out_.width), value);
    }
    void at(int row, int column, int32_t value) const
    {
        if (row < out_.visibleHeight && column < out_.visibleWidth)
            out_.cells[row * out_.stride + column] = value;
    }

private:
    // A reference, so the BAIGridTileCells must outlive the writer.
    const BAIGridTileCells& out_;
    int64_t count_;
};

// Cells whose value is min plus an unsigned value of width bytes, in row order.
void decodeValues(int32_t minimum, const unsigned char* data, int64_t length, int width, const CellWriter& cells)
{
    // The division drops a trailing partial value: 7 bytes of 16-bit values give 3 cells.
    const int64_t available = length / width;
    const int64_t count = available < cells.count() ? available : cells.count();
    for (int64_t i = 0; i < count; ++i) {
        const unsigned char* p = data + i * width;
        const uint32_t value = width == 1 ? p[0] : width == 2 ? bigEndian16(p) : bigEndian32(p);
        cells.set(i, offsetFrom(minimum, value));
    }
}

// Cell (r, c) reads bit c mod 8 of byte (r * width + c) / 8, the most significant first.
void decodeBits(int32_t minimum, const unsigned char* data, int64_t length, const CellWriter& cells)
{
    for (int r = 0; r < cells.height(); ++r)
        for (int c = 0; c < cells.width(); ++c) {
            // With a width of 16, cell (1, 3) reads byte 19 / 8 = 2 under the mask 0x80 >> 3 =
            // 0x10.
            const int64_t byte = (int64_t(r) * cells.width() + c) / 8;
            // The byte index never falls from one cell to the next, so the first one past the end
            // finishes the whole tile.
            if (byte >= length)
                return;
            const bool set = data[byte] & (0x80 >> (c % 8));
            cells.at(r, c, set ? offsetFrom(minimum, 1) : minimum);
        }
}

// Two cells per byte, high half first: with a minimum of 10, byte 0x3A gives 13 and then 20. Pairs
// run on across row ends, so in a tile of odd width a row can begin in a low half.
void decodeNibbles(int32_t minimum, const unsigned char* data, int64_t length, const CellWriter& cells)
{
    for (int64_t k = 0; k < cells.count() && k / 2 < length; ++k) {
        const unsigned char byte = data[k / 2];
        cells.set(k, offsetFrom(minimum, k % 2 == 0 ? byte >> 4 : byte & 0x0F));
    }
}

// Runs and literals: a count byte, then by tile type a value for the run,
// literal values, or nothing. Decoding stops where the data or the tile ends.
void decodeRuns(int type, int32_t minimum, const unsigned char* data, int64_t length, const CellWriter& cells)
{
    using namespace BAIGridTileType;
    const int64_t total = cells.count();
    int64_t i = 0;
    int64_t n = length;
    const unsigned char* p = data;
    // Does not check n itself; callers make sure that enough bytes are left.
    auto take = [&](int bytes) {
        const unsigned char* at = p;
        p += bytes;
        n -= bytes;
        return at;
    };
    auto fill = [&](int64_t count, int32_t value) {
        for (int64_t end = i + count; i < end; ++i)
            cells.set(i, value);
    };
    while (i < total && n > 0) {
        const int c = *take(1);
        // The four excluded types use the whole byte as a run length, up to 255. Elsewhere a count
        // above 0x80 means 256 - c no-data cells, so 0xFE covers two.
        const bool noDataRun =
            c > 0x80 && type != Runs32 && type != Runs16 && type != Runs8 && type != Runs8Alternative;
        if (noDataRun) {
            const int m = 256 - c;
            if (i + m > total)
                return;
            fill(m, kBAIGridNoDataCell);
            continue;
        }
        switch (type) {
        case Runs32:
        case Runs16:
        case Runs8:
        case Runs8Alternative: {
            const int width = type == Runs32 ? 4 : type == Runs16 ? 2 : 1;
            // A run that would pass the end of the tile is dropped whole, not clipped. For Runs16
            // with a minimum of 100, the bytes 03 00 05 write three cells of 105.
            if (i + c > total || n < width)
                return;
            const unsigned char* v = take(width);
            fill(c, offsetFrom(minimum, width == 4 ? bigEndian32(v) : width == 2 ? bigEndian16(v) : v[0]));
            break;
        }
        case MinimumRuns:
            if (c == 0x80 || i + c > total)
                return;
            fill(c, minimum);
            break;
        case Literals8:
        case Literals16: {
            const int width = type == Literals16 ? 2 : 1;
            if (c == 0x80 || i + c > total)
                return;
            // Data is checked value by value, so literals ahead of an early end are still written.
            for (int k = 0; k < c; ++k) {
                if (n < width)
                    return;
                const unsigned char* v = take(width);
                cells.set(i++, offsetFrom(minimum, width == 2 ? bigEndian16(v) : v[0]));
            }
            break;
        }
        default: return; // a count of 0x80 or less in a tile type without runs
        }
    }
}

// The whole tile is one coded row of width x height pixels.
void decodeCcitt(int32_t minimum, const unsigned char* data, int64_t length, const CellWriter& cells)
{
    const int64_t pixels = cells.count();
    // The coder takes int sizes; the margin of 7 leaves room for rounding bits up to whole bytes.
    if (length > INT32_MAX || pixels > INT32_MAX - 7)
        return;
    std::vector<char> bits(static_cast<size_t>((pixels + 7) / 8));
    const std::unique_ptr<CCITTDecoder> decoder(newCCITTDecoder());
    decoder->setup(CCITTGroup3OneD, true, 0, static_cast<int>(pixels));
    const bool decoded = resultOr(false, [&] {
        return decoder->decodeBlock(data, static_cast<int>(length), bits.data(), static_cast<int>(bits.size()));
    });
    // Cells are written only after a successful decode, so a failed one leaves the tile untouched.
    if (!decoded)
        return;
    for (int64_t k = 0; k < pixels; ++k) {
        const bool set = static_cast<unsigned char>(bits[static_cast<size_t>(k / 8)]) & (0x80 >> (k % 8));
        cells.set(k, set ? offsetFrom(minimum, 1) : minimum);
    }
}

} // namespace

void decodeBAIGridIntegerTile(int type, int32_t minimum, const unsigned char* data, int64_t length,
                              const BAIGridTileCells& out)
{
    using namespace BAIGridTileType;
    const CellWriter cells(out);
    switch (type) {
    // Needs no input to stay in step with, so only the visible cells are visited.
    case Constant:
        for (int r = 0; r < out.visibleHeight; ++r)
            for (int c = 0; c < out.visibleWidth; ++c)
                cells.at(r, c, minimum);
        break;
    case Bits: decodeBits(minimum, data, length, cells); break;
    case Nibbles: decodeNibbles(minimum, data, length, cells); break;
    case Bytes: decodeValues(minimum, data, length, 1, cells); break;
    case Values16: decodeValues(minimum, data, length, 2, cells); break;
    case Values32: decodeValues(minimum, data, length, 4, cells); break;
    case Ccitt: decodeCcitt(minimum, data, length, cells); break;
    // Unlisted codes land here too; they can yield only no-data runs and stop at the first count
    // of 0x80 or less.
    default: decodeRuns(type, minimum, data, length, cells); break;
    }
}

void decodeBAIGridFloatTile(const unsigned char* data, int64_t length, const BAIGridTileCells& out)
{
    const CellWriter cells(out);
    const int64_t count = length / 4 < cells.count() ? length / 4 : cells.count();
    // The bits are kept, not converted: 1.0 is stored as 0x3F800000, so the cells must be read
    // back as floats.
    for (int64_t i = 0; i < count; ++i)
        cells.set(i, static_cast<int32_t>(bigEndian32(data + i * 4)));
}
