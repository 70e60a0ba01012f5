// The data set's readers of an image's samples: uncompressed blocks and row
// spans of byte-sized and bit-packed samples, VQ blocks and text data.

#include <algorithm>
#include <climits>
#include <cstring>

#include "codecs/geo/nitf/NITFDataSet.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFSamples.h"
#include "codecs/geo/nitf/NITFText.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

// The most a reader holds of the file at once when the samples it wants are
// spread out (interleaved bands).
constexpr int64_t kWindowBytes = 1 << 20;
// A coded block is 64 by 64 codes of 12 bits, 64 * 64 * 12 / 8 = 6144 bytes. Each code stands for
// 4 by 4 pixels, which makes the side 4 * 64 = 256.
constexpr int kVQBlockSide = 256;
constexpr int kVQCodedBytes = 6144;

// The three bands a composite pixel is made of, and whether they hold YCbCr.
struct ColourBands {
    // In the order composePixels takes its planes: red, green, blue, or Y, Cb, Cr.
    int band[3];
    bool ycbcr;
};

// Answers false, leaving colours untouched, for an image that is not three-colour. A three-colour
// image that is not RGB is taken as YCbCr.
bool colourBandsOf(const NITFImageHeader& header, ColourBands& colours)
{
    if (!header.isThreeColour())
        return false;
    if (header.representation == NITFRgb)
        colours = {{header.redBand, header.greenBand, header.blueBand}, false};
    else
        colours = {{header.yBand, header.cbBand, header.crBand}, true};
    return true;
}

// Saturates instead of wrapping: -3 becomes 0 and 260 becomes 255.
unsigned char clampedByte(int value) { return static_cast<unsigned char>(std::clamp(value, 0, 255)); }

// Composite pixels R, G, B, 255 from three planes of count samples.
void composePixels(const unsigned char* first, const unsigned char* second, const unsigned char* third, int64_t count,
                   bool ycbcr, unsigned char* out)
{
    // The choice is made once for the whole run, which keeps the test out of the loop over the
    // pixels.
    if (!ycbcr) {
        // Bytes R, G, B, 255 in memory order, a pixel a store.
        for (int64_t i = 0; i < count; ++i, out += 4) {
            const unsigned char pixel[4] = {first[i], second[i], third[i], 255};
            std::memcpy(out, pixel, 4);
        }
        return;
    }
    for (int64_t i = 0; i < count; ++i, out += 4) {
        int r = 0, g = 0, b = 0;
        ycbcrToRGB(first[i], second[i], third[i], r, g, b);
        out[0] = clampedByte(r);
        out[1] = clampedByte(g);
        out[2] = clampedByte(b);
        out[3] = 255;
    }
}

} // namespace

// --- helpers

const NITFImageHeader* NITFDataSet::uncompressedFrame(int frame, int& band) const
{
    // A null answer means that the frame cannot be read as uncompressed samples. The band is set
    // even then, so callers test the pointer before they use it; -1 stands for the colour
    // composite.
    const NITFImageHeader* header = imageHeader(frame);
    band = frameBand(frame);
    return header && header->valid && header->isUncompressed() && band >= -1 ? header : nullptr;
}

// Writes count samples of the pad value, or zeros when the header gives no pad. The value goes out
// in the machine's byte order, so the readers call this only after swapSamples and on samples
// outside the swapped range.
void NITFDataSet::fillSamples(const NITFImageHeader& header, unsigned char* out, int64_t count) const
{
    const uint64_t pad = header.padPixelBits > 0 ? header.padPixelValue : 0;
    const int size = static_cast<int>(header.sampleSize);
    // memset repeats a single byte, which is right only for one-byte samples and for zero.
    if (pad == 0 || size == 1) {
        std::memset(out, static_cast<int>(pad & 0xFF), static_cast<size_t>(count * size));
        return;
    }
    unsigned char sample[8] = {};
    // Narrowing first keeps the low-order bytes on a machine of either byte order; copying 2 or 4
    // bytes straight from the 64-bit value would take the wrong end on a big-endian one.
    const uint16_t pad16 = static_cast<uint16_t>(pad);
    const uint32_t pad32 = static_cast<uint32_t>(pad);
    if (size == 2)
        std::memcpy(sample, &pad16, 2);
    else if (size == 4)
        std::memcpy(sample, &pad32, 4);
    else
        std::memcpy(sample, &pad, 8);
    for (int64_t i = 0; i < count; ++i)
        std::memcpy(out + i * size, sample, static_cast<size_t>(size));
}

// The counterpart of fillSamples for packed samples: out is addressed by bit, so the fill may
// start inside a byte that already holds samples.
void NITFDataSet::fillBits(const NITFImageHeader& header, unsigned char* out, int64_t outBit, int64_t count) const
{
    const int bits = header.bitsPerPixel;
    // The mask drops pad bits beyond the sample's width, and the value is then moved to the top of
    // two bytes, where copyBits starts. With 12 bits, 0xABC becomes the bytes AB C0. Two bytes
    // limit this to samples of at most 16 bits.
    const uint64_t pad = header.padPixelBits > 0 ? header.padPixelValue & ((uint64_t(1) << bits) - 1) : 0;
    const unsigned char sample[2] = {static_cast<unsigned char>(pad << (16 - bits) >> 8),
                                     static_cast<unsigned char>(pad << (16 - bits))};
    for (int64_t i = 0; i < count; ++i)
        copyBits(out, outBit + i * bits, sample, 0, bits);
}

// Reads count samples of sampleBytes each, stride bytes apart, the first at
// position; done counts the samples copied before the file ended.
bool NITFDataSet::gatherSamples(int64_t position, int64_t count, int64_t stride, int sampleBytes,
                                unsigned char* out, int64_t& done)
{
    done = 0;
    // Adjacent samples need no window and are read straight into out.
    if (stride == sampleBytes) {
        while (done < count) {
            // A request's size is an int, so a long run is split, always into whole samples.
            const int64_t samples = std::min<int64_t>(count - done, (INT_MAX / 2) / sampleBytes);
            const int bytes = static_cast<int>(samples * sampleBytes);
            const int got = readFullyAt(*stream_, position + done * sampleBytes, out + done * sampleBytes, bytes);
            // A sample cut off by the end of the file does not count: 7 bytes of 2-byte samples
            // add 3.
            done += got / sampleBytes;
            if (got < bytes)
                return false;
        }
        return true;
    }
    // The last sample needs only its own bytes, not a full stride. One-byte samples 3 apart give
    // 1048575 / 3 + 1 = 349526 a window, which span exactly 1048576 bytes. The stride must be
    // positive; one wider than the window gives a single sample a request.
    const int64_t perWindow = std::max<int64_t>(1, (kWindowBytes - sampleBytes) / stride + 1);
    while (done < count) {
        const int64_t samples = std::min(perWindow, count - done);
        const int64_t bytes = (samples - 1) * stride + sampleBytes;
        window_.resize(static_cast<size_t>(bytes));
        const int got = readFullyAt(*stream_, position + done * stride, window_.data(), static_cast<int>(bytes));
        // After a short read only the samples that arrived whole are copied, and done stops at the
        // first one that did not.
        for (int64_t i = 0; i < samples && i * stride + sampleBytes <= got; ++i, ++done)
            std::memcpy(out + done * sampleBytes, window_.data() + i * stride, static_cast<size_t>(sampleBytes));
        if (got < bytes)
            return false;
    }
    return true;
}

// The same for samples of `bits` bits at bit positions, copied to out from outBit on.
bool NITFDataSet::gatherBits(int64_t bitPosition, int64_t count, int64_t stride, int bits, unsigned char* out,
                             int64_t outBit, int64_t& done)
{
    done = 0;
    // Two bytes are held back so that up to 7 leading bits and the rounding up to whole bytes
    // still fit in the window.
    const int64_t perWindow = std::max<int64_t>(1, (8 * (kWindowBytes - 2) - bits) / stride + 1);
    while (done < count) {
        const int64_t samples = std::min(perWindow, count - done);
        const int64_t first = bitPosition + done * stride;
        // A read starts at a whole byte, so the first sample may begin up to 7 bits into the
        // window. Three adjacent 12-bit samples from bit 13 start at byte 1 with 5 bits skipped
        // and need (5 + 24 + 12 + 7) / 8 = 6 bytes.
        const int64_t skipped = first % 8;
        const int64_t bytes = (skipped + (samples - 1) * stride + bits + 7) / 8;
        window_.resize(static_cast<size_t>(bytes));
        const int got = readFullyAt(*stream_, first / 8, window_.data(), static_cast<int>(bytes));
        // The samples that lie entirely in the bytes read. If only 4 of the 6 bytes above arrive,
        // (32 - 5 - 12) / 12 + 1 = 2 samples are whole.
        const int64_t whole = std::min(samples, got * 8 >= skipped + bits ? (got * 8 - skipped - bits) / stride + 1 : 0);
        // Adjacent samples are moved as one run of bits; spread ones are picked out singly.
        if (stride == bits) {
            copyBits(out, outBit + done * bits, window_.data(), skipped, whole * bits);
        } else {
            for (int64_t i = 0; i < whole; ++i)
                copyBits(out, outBit + (done + i) * bits, window_.data(), skipped + i * stride, bits);
        }
        done += whole;
        if (whole < samples)
            return false;
    }
    return true;
}

// --- uncompressed samples of byte size

int NITFDataSet::readBandBlock(const NITFImageHeader& header, int blockColumn, int blockRow, int band,
                               unsigned char* out)
{
    // Reads one band of a block as width * height samples and writes the whole buffer whatever
    // happens. Answers 0 when the samples were all read, 1 for a block of the grid without data,
    // and 2 for a position with no block or for data that end early.
    const int64_t width = header.blockWidth, height = header.blockHeight, size = header.sampleSize;
    const int64_t count = width * height;
    const int64_t entry = header.blockOffset(blockColumn, blockRow, band);
    if (entry < 0) {
        fillSamples(header, out, count);
        return header.hasBlock(blockColumn, blockRow) ? 1 : 2;
    }
    int64_t done = 0;
    bool complete = true;
    // Only when both the samples and the rows touch can the block be read as a single run.
    if (header.pixelOffset == size && header.lineOffset == width * size) {
        complete = gatherSamples(entry, count, size, static_cast<int>(size), out, done);
    } else {
        // The loop stops at the first incomplete row, so the samples read are always the first
        // done of the block and the fill below can start right after them.
        for (int64_t row = 0; row < height && complete; ++row) {
            int64_t got = 0;
            complete = gatherSamples(entry + row * header.lineOffset, width, header.pixelOffset,
                                     static_cast<int>(size), out + done * size, got);
            done += got;
        }
    }
    // Only the samples read are swapped; those filled in below already have the machine's byte
    // order.
    swapSamples(out, static_cast<int>(size), done, size);
    if (complete)
        return 0;
    fillSamples(header, out + done * size, count - done);
    return 2;
}

// Reads one band's rows across the blocks they cross. The rows must lie in a single row of blocks
// and the columns inside the image; readRowSpans sees to both. Missing data are not reported, but
// become the pad value.
void NITFDataSet::readBandRowSpans(const NITFImageHeader& header, int row, int rows, int firstColumn, int lastColumn,
                                   int band, unsigned char* out, int64_t outRowBytes)
{
    const int64_t width = header.blockWidth, size = header.sampleSize;
    const int64_t lineOffset = header.lineOffset, pixelOffset = header.pixelOffset;
    const int blockRow = row / header.blockHeight;
    // The inner maximum prevents a division by zero, the outer one keeps at least one row in each
    // request.
    const int64_t rowInBlock = row - int64_t(blockRow) * header.blockHeight;
    // As many rows a request as a window holds.
    const int64_t perWindow = std::max<int64_t>(1, kWindowBytes / std::max<int64_t>(lineOffset, 1));
    for (int64_t column = firstColumn / width; column <= lastColumn / width; ++column) {
        // The part of the span in this block. With blocks 256 wide, columns 200 to 600 split into
        // 56 samples from column 200, 256 from 256 and 89 from 512.
        const int64_t start = std::max<int64_t>(firstColumn, column * width);
        const int64_t count = std::min<int64_t>(lastColumn, column * width + width - 1) - start + 1;
        unsigned char* target = out + (start - firstColumn) * size;
        const int64_t entry = header.blockOffset(static_cast<int>(column), blockRow, band);
        for (int64_t first = 0; first < rows; first += perWindow) {
            const int64_t group = std::min(perWindow, rows - first);
            int64_t got = 0;
            // The bytes from the first wanted sample of the group to the end of its last one,
            // including whatever lies between the rows and between the samples.
            const int64_t span = (group - 1) * lineOffset + (count - 1) * pixelOffset + size;
            if (span > kWindowBytes) {
                // A row wider than a window: gathered a window at a time.
                for (int64_t r = 0; r < group; ++r) {
                    unsigned char* line = target + (first + r) * outRowBytes;
                    int64_t done = 0;
                    // Without an offset done stays 0, and the whole line is filled.
                    if (entry >= 0) {
                        gatherSamples(entry + (rowInBlock + first + r) * lineOffset +
                                          (start - column * width) * pixelOffset,
                                      count, pixelOffset, static_cast<int>(size), line, done);
                        swapSamples(line, static_cast<int>(size), done, size);
                    }
                    fillSamples(header, line + done * size, count - done);
                }
                continue;
            }
            // Rows stored back to back as the output holds them are read in
            // place, others through the window.
            const bool inPlace = pixelOffset == size && lineOffset == count * size && outRowBytes == count * size;
            // A block without data leaves got at 0, so each of its rows is filled below.
            if (entry >= 0) {
                const int64_t position =
                    entry + (rowInBlock + first) * lineOffset + (start - column * width) * pixelOffset;
                if (!inPlace)
                    window_.resize(static_cast<size_t>(span));
                unsigned char* window = inPlace ? target + first * outRowBytes : window_.data();
                // A negative answer counts as nothing read.
                got = std::max(readFullyAt(*stream_, position, window, static_cast<int>(span)), 0);
            }
            for (int64_t r = 0; r < group; ++r) {
                unsigned char* line = target + (first + r) * outRowBytes;
                // Where row r starts in the bytes read. With rows 400 bytes apart, 200 samples of
                // 2 bytes each and 1000 bytes read, row 2 starts at 800 and has (1000 - 800 - 2) /
                // 2 + 1 = 100 samples; the other 100 are filled.
                const int64_t from = r * lineOffset;
                // The samples the window holds; the pad value for the rest.
                const int64_t done = got >= from + size ? std::min(count, (got - from - size) / pixelOffset + 1) : 0;
                // Rows read in place are where they belong. Others are copied whole if their
                // samples touch, or sample by sample if other bands lie between.
                if (!inPlace && done > 0 && pixelOffset == size) {
                    std::memcpy(line, window_.data() + from, static_cast<size_t>(done * size));
                } else if (!inPlace) {
                    for (int64_t i = 0; i < done; ++i)
                        std::memcpy(line + i * size, window_.data() + from + i * pixelOffset,
                                    static_cast<size_t>(size));
                }
                swapSamples(line, static_cast<int>(size), done, size);
                fillSamples(header, line + done * size, count - done);
            }
        }
    }
}

// Answers 2 for a request that cannot be met and 0 otherwise, even if missing samples had to be
// filled. A single band is written as stored samples, a composite as 4 bytes a pixel, with no gap
// between rows.
int NITFDataSet::readRowSpans(int frame, int row, int rows, int firstColumn, int lastColumn, void* out)
{
    int band = -2;
    const NITFImageHeader* header = uncompressedFrame(frame, band);
    // The last test subtracts instead of adding row and rows, so that large arguments cannot
    // overflow; row is known not to be negative by then.
    if (!header || header->isBitPacked() || !out || lastColumn < firstColumn || row < 0 || rows < 1 ||
        rows > header->rows - row)
        return 2;
    // The columns are clipped to the image, and out starts at the clipped first column: a request
    // from -10 puts column 0 first, with no room left for the 10 columns outside.
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, header->columns - 1);
    if (lastColumn < firstColumn)
        return 2;
    ColourBands colours{};
    if (band < 0 && !colourBandsOf(*header, colours))
        return 2;
    const int64_t count = int64_t(lastColumn) - firstColumn + 1;
    const int64_t size = header->sampleSize;
    unsigned char* bytes = static_cast<unsigned char*>(out);
    std::vector<unsigned char> planes(band < 0 ? static_cast<size_t>(3 * count * rows) : 0);
    // Row by row of blocks.
    for (int at = row; at < row + rows;) {
        // A group ends where the row of blocks does. With blocks 256 high, 100 rows from row 200
        // are read as 56 and then 44.
        const int blockEnd = (at / header->blockHeight + 1) * header->blockHeight;
        const int group = std::min(row + rows, blockEnd) - at;
        if (band >= 0) {
            readBandRowSpans(*header, at, group, firstColumn, lastColumn, band, bytes + (at - row) * count * size,
                             count * size);
        } else {
            // Each plane holds all the rows asked for, so plane k starts at k * rows * count and
            // the group goes in at its own row.
            for (int k = 0; k < 3; ++k)
                readBandRowSpans(*header, at, group, firstColumn, lastColumn, colours.band[k],
                                 planes.data() + (k * rows + (at - row)) * count, count);
        }
        at += group;
    }
    // Composition waits until the three planes are complete for all groups.
    if (band < 0) {
        const unsigned char* plane = planes.data();
        for (int64_t r = 0; r < rows; ++r)
            composePixels(plane + r * count, plane + (rows + r) * count, plane + (2 * rows + r) * count, count,
                          colours.ycbcr, bytes + 4 * count * r);
    }
    return 0;
}

// A single band fills out with samples of the stored size, a composite with 4 bytes a pixel. The
// answers are those of readBandBlock.
int NITFDataSet::readBlock(int frame, int blockColumn, int blockRow, void* out)
{
    int band = -2;
    const NITFImageHeader* header = uncompressedFrame(frame, band);
    if (!header || header->isBitPacked() || !out)
        return 2;
    unsigned char* bytes = static_cast<unsigned char*>(out);
    if (band >= 0)
        return readBandBlock(*header, blockColumn, blockRow, band, bytes);
    ColourBands colours;
    if (!colourBandsOf(*header, colours))
        return 2;
    const int64_t count = int64_t(header->blockWidth) * header->blockHeight;
    std::vector<unsigned char> planes(static_cast<size_t>(3 * count));
    int answer = 0;
    // The worst answer of the three bands is returned. Each plane is filled even on failure, so
    // the pixels can be composed regardless.
    for (int k = 0; k < 3; ++k)
        answer = std::max(answer, readBandBlock(*header, blockColumn, blockRow, colours.band[k], planes.data() + k * count));
    composePixels(planes.data(), planes.data() + count, planes.data() + 2 * count, count, colours.ycbcr, bytes);
    return answer;
}

// The one-row case of readRowSpans, with the same clipping, layout and answers.
int NITFDataSet::readRowSpan(int frame, int row, int firstColumn, int lastColumn, void* out)
{
    return readRowSpans(frame, row, 1, firstColumn, lastColumn, out);
}

// --- uncompressed bit-packed samples

int NITFDataSet::readBitBlock(int frame, int blockColumn, int blockRow, void* out)
{
    int band = -2;
    const NITFImageHeader* header = uncompressedFrame(frame, band);
    // Packed samples are read one band at a time, so a composite frame is refused. Testing
    // hasBlock here means that a negative offset below can only be a block without data, answered
    // with 1.
    if (!header || !header->isBitPacked() || band < 0 || !out || !header->hasBlock(blockColumn, blockRow))
        return 2;
    unsigned char* bits = static_cast<unsigned char*>(out);
    const int nbpp = header->bitsPerPixel;
    const int64_t width = header->blockWidth, height = header->blockHeight;
    // The output is one run of count * nbpp bits; its rows do not start on a byte boundary unless
    // their bits happen to fill whole bytes.
    const int64_t count = width * height;
    const int64_t entry = header->blockOffset(blockColumn, blockRow, band);
    if (entry < 0) {
        fillBits(*header, bits, 0, count);
        return 1;
    }
    int64_t done = 0;
    bool complete = true;
    // For packed samples the block offset, line offset and pixel offset are all counted in bits,
    // the unit gatherBits takes.
    if (header->pixelOffset == nbpp && header->lineOffset == width * nbpp) {
        complete = gatherBits(entry, count, nbpp, nbpp, bits, 0, done);
    } else {
        // Here too the first incomplete row ends the loop, which keeps the samples read in one
        // piece ahead of the fill.
        for (int64_t row = 0; row < height && complete; ++row) {
            int64_t got = 0;
            complete = gatherBits(entry + row * header->lineOffset, width, header->pixelOffset, nbpp, bits, done * nbpp,
                                  got);
            done += got;
        }
    }
    if (complete)
        return 0;
    fillBits(*header, bits, done * nbpp, count - done);
    return 2;
}

// Writes the span as one run of bits from bit 0 of out, where the first column left after clipping
// goes. As in readRowSpans, missing samples are filled and the answer is still 0.
int NITFDataSet::readBitRowSpan(int frame, int row, int firstColumn, int lastColumn, void* out)
{
    int band = -2;
    const NITFImageHeader* header = uncompressedFrame(frame, band);
    if (!header || !header->isBitPacked() || band < 0 || !out || lastColumn < firstColumn || row < 0
        || row >= header->rows)
        return 2;
    firstColumn = std::max(firstColumn, 0);
    lastColumn = std::min(lastColumn, header->columns - 1);
    if (lastColumn < firstColumn)
        return 2;
    unsigned char* bits = static_cast<unsigned char*>(out);
    const int nbpp = header->bitsPerPixel;
    const int64_t width = header->blockWidth;
    const int blockRow = row / header->blockHeight;
    const int64_t rowInBlock = row - int64_t(blockRow) * header->blockHeight;
    int64_t outBit = 0;
    // One pass for each block the span crosses, their parts joined without a gap.
    for (int64_t column = firstColumn / width; column <= lastColumn / width; ++column) {
        const int64_t start = std::max<int64_t>(firstColumn, column * width);
        const int64_t count = std::min<int64_t>(lastColumn, column * width + width - 1) - start + 1;
        const int64_t entry = header->blockOffset(static_cast<int>(column), blockRow, band);
        int64_t done = 0;
        if (entry >= 0)
            gatherBits(entry + rowInBlock * header->lineOffset + (start - column * width) * header->pixelOffset, count,
                       header->pixelOffset, nbpp, bits, outBit, done);
        // Fills what was not read, which is the whole part when the block has no data.
        fillBits(*header, bits, outBit + done * nbpp, count - done);
        // Moves on by the full part, not by the samples read, so that a gap in one block does not
        // shift the next one.
        outBit += count * nbpp;
    }
    return 0;
}

// --- VQ blocks

int NITFDataSet::readVQBlock(int frame, int blockColumn, int blockRow, unsigned char* out)
{
    // Decodes a block of 12-bit codes by table lookup into 256 by 256 bytes. Nothing is written if
    // the request is refused here; later failures leave a block of zeros.
    const NITFImageHeader* header = imageHeader(frame);
    if (!header || !header->valid || !header->isVQ() || frameBand(frame) < 0 || !out || !header_->vqTable(0)
        || !header->hasBlock(blockColumn, blockRow))
        return 2;
    const int64_t entry = header->blockOffset(blockColumn, blockRow, 0);
    if (entry < 0) {
        std::memset(out, 0, kVQBlockSide * kVQBlockSide);
        return 1;
    }
    unsigned char coded[kVQCodedBytes];
    // The coded block is read whole before any lookup, so a short one gives zeros and not a partly
    // decoded picture.
    if (readFullyAt(*stream_, entry, coded, kVQCodedBytes) < kVQCodedBytes) {
        std::memset(out, 0, kVQBlockSide * kVQBlockSide);
        return 2;
    }
    // Table k holds row k of each code's 4 by 4 pixels, four bytes a code. A 12-bit value reaches
    // 4095, so a lookup touches up to byte 16383 of a table.
    const unsigned char* tables[4] = {header_->vqTable(0), header_->vqTable(1), header_->vqTable(2),
                                      header_->vqTable(3)};
    for (int codeRow = 0; codeRow < 64; ++codeRow) {
        for (int code = 0; code < 64; ++code) {
            // A row of 64 codes takes 96 bytes, and each pair of codes shares three of them. The
            // bytes 12 34 56 in hexadecimal hold the codes 123 and 456.
            const unsigned char* triple = coded + codeRow * 96 + (code / 2) * 3;
            const int value = code % 2 == 0 ? (triple[0] << 4 | triple[1] >> 4) : ((triple[1] & 0x0F) << 8 | triple[2]);
            for (int k = 0; k < 4; ++k)
                std::memcpy(out + (4 * codeRow + k) * kVQBlockSide + 4 * code, tables[k] + 4 * value, 4);
        }
    }
    return 0;
}

// --- texts

int NITFDataSet::readTextData(const NITFText* text, char* buffer)
{
    // The length is checked against INT_MAX because the read takes an int. The buffer must hold
    // dataLength bytes, and no terminating zero is added.
    if (!text || !buffer || text->dataLength > INT_MAX)
        return 2;
    const int length = static_cast<int>(text->dataLength);
    // An empty text is a success and needs no read.
    if (length == 0)
        return 0;
    return readFullyAt(*stream_, text->dataOffset, buffer, length) == length ? 0 : 2;
}
