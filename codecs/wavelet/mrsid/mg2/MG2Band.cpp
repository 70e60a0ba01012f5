/*
 * Reads and checks one band table of an MG2 block, then answers where its code-blocks lie in the
 * stream and in the subband. The checks in read() carry the later methods: ascending offsets keep
 * the lengths from going negative, and nonzero code-block sizes make the grid divisions possible.
 * The caller's pointer is set only after the last check, so a failed read leaves it null.
 */
#include "codecs/wavelet/mrsid/mg2/MG2Band.h"

#include <cstring>

#include "codecs/wavelet/mrsid/MrSIDBigEndian.h"
#include "codecs/wavelet/mrsid/mg2/MG2Status.h"

namespace Sidkit {

int MG2Band::read(KitOStreamInf& stream, uint64_t offset, uint64_t end, const MG2Rect& block,
                  std::unique_ptr<MG2Band>& band)
{
    band.reset();
    if (stream.seek(int64_t(offset), KitOStreamInf::FromStart) != 0)
        return MG2StatusSeekFailed;
    uint16_t marker = 0;
    if (!readBigEndian(stream, marker))
        return MG2StatusReadFailed;
    if (marker != 0xFFAA)
        return MG2StatusMarkerMissing;
    std::unique_ptr<MG2Band> table(new MG2Band());
    if (stream.read(table->counts_.data(), 16) != 16)
        return MG2StatusReadFailed;
    // Sixteen byte counts add up to at most 4080 symbols, which bounds the allocation.
    size_t symbols = 0;
    for (uint8_t count : table->counts_)
        symbols += count;
    table->symbols_.resize(symbols);
    uint32_t stepBits = 0;
    if (stream.read(table->symbols_.data(), symbols) != symbols || !readBigEndian(stream, stepBits) ||
        !readBigEndian(stream, table->codeBlockWidth_) || !readBigEndian(stream, table->codeBlockHeight_))
        return MG2StatusReadFailed;
    // The bits are copied, not converted: 0x3F800000 becomes 1.0.
    std::memcpy(&table->step_, &stepBits, sizeof stepBits);
    if (table->codeBlockWidth_ == 0 || table->codeBlockHeight_ == 0)
        return MG2StatusReadFailed;

    table->block_ = block;
    table->end_ = end;
    // Rounded up, so a partial code-block at the edge counts: width 100 with code-blocks of 64
    // gives (100 + 63) / 64 = 2 columns.
    table->columns_ = (uint64_t(block.width()) + table->codeBlockWidth_ - 1) / table->codeBlockWidth_;
    const uint64_t rows = (uint64_t(block.height()) + table->codeBlockHeight_ - 1) / table->codeBlockHeight_;
    const uint64_t left = bytesLeft(stream);
    // An offset takes 4 bytes, so with 100 bytes left at most 25 fit, and 5 rows allow 5 columns.
    // Dividing avoids overflow in rows * columns, and the test comes before the allocation.
    if (rows > left / 4 || table->columns_ > left / 4 / rows)
        return MG2StatusReadFailed;
    table->offsets_.resize(size_t(rows * table->columns_));
    uint64_t previous = offset;
    for (uint32_t& codeBlock : table->offsets_) {
        if (!readBigEndian(stream, codeBlock))
            return MG2StatusReadFailed;
        // Equal neighbours pass and make a code-block of length 0.
        if (codeBlock < previous)
            return MG2StatusReadFailed;
        previous = codeBlock;
    }
    // The last code-block is read with the 2 bytes after it.
    const int64_t size = stream.size();
    // size < 2 is tested first, as the unsigned subtraction after it would wrap.
    if (previous > end || size < 2 || end > uint64_t(size) - 2)
        return MG2StatusReadFailed;
    band = std::move(table);
    return MG2StatusSuccess;
}

uint64_t MG2Band::codeBlockLength(size_t j) const
{
    // j must be below codeBlockCount(); it is not checked.
    return (j + 1 < offsets_.size() ? offsets_[j + 1] : end_) - offsets_[j];
}

MG2Rect MG2Band::codeBlockRect(size_t j) const
{
    const int64_t row = int64_t(j / columns_), column = int64_t(j % columns_);
    const int64_t x0 = block_.x0 + column * codeBlockWidth_, y0 = block_.y0 + row * codeBlockHeight_;
    // Corners are inclusive, hence the - 1: in a block spanning x 0 to 99 with code-blocks of 64,
    // column 1 covers 64 to 99, not 127.
    return MG2Rect{x0, y0, std::min<int64_t>(x0 + codeBlockWidth_ - 1, block_.x1),
                   std::min<int64_t>(y0 + codeBlockHeight_ - 1, block_.y1)};
}

} // namespace Sidkit
