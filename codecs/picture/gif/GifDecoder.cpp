#include "codecs/picture/gif/GifDecoder.h"

#include <cstring>
#include <new>

#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/DataStream.h"
#include "imbra/core/IMBRAException.h"

using namespace Imbra;

namespace {

constexpr int kExtensionIntroducer = 0x21;
constexpr int kImageSeparator = 0x2C;
constexpr int kGraphicControlLabel = 0xF9;

// How many pixels a stretch of data can make. A code of w bits is read while
// the table holds fewer than 2^w entries, so it stands for at most 2^w
// pixels: 2^w / w pixels a bit, most for the widest code. Every 12 bits of
// data make at most 4096 pixels, whatever the minimum code size.
constexpr int64_t kWidestCodeBits = 12;
constexpr int64_t kMostPixelsPerCode = GifDecoder::TableSize;

} // namespace

GifDecoder::GifDecoder(SeekableDataStreamInterface* stream)
    : stream_(stream), width_(0), height_(0), paletteBits_(1), transparentIndex_(-1), dataPosition_(0),
      minimumCodeSize_(0), interlaced_(false), codeSize_(0), codeMask_(0), clearCode_(0), endCode_(0),
      nextFreeCode_(0), threshold_(0), firstCharacter_(0), previousCode_(0), stackDepth_(0), blockLength_(0),
      blockIndex_(0), bits_(0), bitCount_(0), endOfData_(true), streamPosition_(0), imageDecoded_(false)
{
    std::memset(palette_, 255, sizeof palette_);
    std::memset(prefix_, 0, sizeof prefix_);
    std::memset(suffix_, 0, sizeof suffix_);
    readHeaders();
}

int GifDecoder::readByte()
{
    unsigned char byte = 0;
    int got = 0;
    stream_->read(1, &byte, got);
    if (got != 1)
        throwCorruptImageFile();
    return byte;
}

void GifDecoder::skipSubBlocks()
{
    for (int size = readByte(); size != 0; size = readByte())
        stream_->seek(size, SeekableDataStreamInterface::FromCurrent);
}

void GifDecoder::readHeaders()
{
    stream_->open(DataStreamInterface::Reading);
    stream_->rewind();

    unsigned char header[13];
    if (readFully(*stream_, header, sizeof header) != static_cast<int>(sizeof header))
        throwCorruptImageFile();
    const int screenPacked = header[10];
    paletteBits_ = (screenPacked & 7) + 1;
    int64_t tablePosition = -1;
    if (screenPacked & 0x80) {
        tablePosition = sizeof header;
        stream_->seek(3 * (int64_t(1) << paletteBits_), SeekableDataStreamInterface::FromCurrent);
    }

    // Extensions and stray bytes up to the first image descriptor.
    for (;;) {
        const int byte = readByte();
        if (byte == kImageSeparator)
            break;
        if (byte != kExtensionIntroducer)
            continue;
        if (readByte() == kGraphicControlLabel) {
            const int size = readByte();
            if (size == 4) {
                if (readByte() & 1) {
                    stream_->seek(2, SeekableDataStreamInterface::FromCurrent);
                    transparentIndex_ = readByte();
                } else {
                    stream_->seek(3, SeekableDataStreamInterface::FromCurrent);
                }
            } else {
                stream_->seek(size, SeekableDataStreamInterface::FromCurrent);
            }
        }
        skipSubBlocks();
    }

    unsigned char descriptor[9];
    if (readFully(*stream_, descriptor, sizeof descriptor) != static_cast<int>(sizeof descriptor))
        throwCorruptImageFile();
    width_ = littleEndian16(descriptor + 4);
    height_ = littleEndian16(descriptor + 6);
    const int imagePacked = descriptor[8];
    if (imagePacked & 0x80) {
        paletteBits_ = (imagePacked & 7) + 1;
        tablePosition = stream_->seek(0, SeekableDataStreamInterface::FromCurrent);
        stream_->seek(3 * (int64_t(1) << paletteBits_), SeekableDataStreamInterface::FromCurrent);
    }
    interlaced_ = (imagePacked & 0x40) != 0;

    minimumCodeSize_ = readByte();
    dataPosition_ = stream_->seek(0, SeekableDataStreamInterface::FromCurrent);
    if (width_ < 1 || height_ < 1 || minimumCodeSize_ < MinimumMinimumCodeSize ||
        minimumCodeSize_ > MaximumMinimumCodeSize)
        throwCorruptImageFile();

    // An image is refused when the rest of the stream could not describe that
    // many pixels: a claimed size beyond it is damage, and would otherwise be
    // decoded (or, interlaced, buffered) in full.
    const int64_t end = stream_->seek(0, SeekableDataStreamInterface::FromEnd);
    const int64_t dataBytes = end > dataPosition_ ? end - dataPosition_ : 0;
    const int64_t widestCodes = dataBytes * 8 / kWidestCodeBits + 1;
    if (!claimFitsData(int64_t(width_) * height_, widestCodes, kMostPixelsPerCode))
        throwCorruptImageFile();
    if (interlaced_ && int64_t(width_) * height_ > codecMemoryLimitBytes())
        throwMemoryBudgetTooSmall();

    const int entries = paletteSize();
    if (tablePosition >= 0) {
        if (stream_->seek(tablePosition, SeekableDataStreamInterface::FromStart) == tablePosition)
            readFully(*stream_, palette_, 3 * entries);   // a short table keeps 255 in the rest
    } else {
        // No colour table at all: a gray ramp over the palette's entries.
        for (int i = 0; i < entries; ++i)
            std::memset(palette_ + 3 * i, entries > 1 ? i * 255 / (entries - 1) : 0, 3);
    }
    stream_->seek(dataPosition_, SeekableDataStreamInterface::FromStart);

    clearCode_ = 1 << minimumCodeSize_;
    endCode_ = clearCode_ + 1;
    for (int i = 0; i < clearCode_; ++i)
        suffix_[i] = static_cast<uint8_t>(i);
}

void GifDecoder::resetTables()
{
    std::memset(prefix_, 0, sizeof prefix_);
    nextFreeCode_ = clearCode_ + 2;
    codeSize_ = minimumCodeSize_ + 1;
    codeMask_ = (1 << codeSize_) - 1;
    threshold_ = 2 * clearCode_;
}

void GifDecoder::reset()
{
    releaseImage();
    blockLength_ = 0;
    blockIndex_ = 0;
    bits_ = 0;
    bitCount_ = 0;
    endOfData_ = false;
    stackDepth_ = 0;
    firstCharacter_ = 0;
    previousCode_ = -1;   // none until the first code
    resetTables();
    streamPosition_ = stream_->seek(dataPosition_, SeekableDataStreamInterface::FromStart);
    if (streamPosition_ != dataPosition_)
        endOfData_ = true;

    if (!interlaced_)
        return;
    const size_t bytes = size_t(width_) * size_t(height_);
    image_.reset(new (std::nothrow) unsigned char[bytes]);
    if (!image_)
        throwCorruptImageFile();
    std::memset(image_.get(), 255, bytes);
    static const int passStart[4] = {0, 4, 2, 1};
    static const int passStep[4] = {8, 8, 4, 2};
    for (int pass = 0; pass < 4; ++pass)
        for (int row = passStart[pass]; row < height_; row += passStep[pass])
            decodePixels(image_.get() + size_t(row) * size_t(width_), width_);
    imageDecoded_ = true;
}

void GifDecoder::decodeRow(int row, unsigned char* out)
{
    if (row < 0 || row >= height_)
        return;
    if (!interlaced_) {
        decodePixels(out, width_);
        return;
    }
    if (!imageDecoded_)
        reset();
    std::memcpy(out, image_.get() + size_t(row) * size_t(width_), size_t(width_));
}

void GifDecoder::releaseImage()
{
    image_.reset();
    imageDecoded_ = false;
}

// Reads the next data sub-block behind the bits still held. The stream may
// have been moved by another decoder sharing it, so the position is checked
// first.
bool GifDecoder::fillBlock()
{
    if (endOfData_)
        return false;
    if (stream_->seek(0, SeekableDataStreamInterface::FromCurrent) != streamPosition_
        && stream_->seek(streamPosition_, SeekableDataStreamInterface::FromStart) != streamPosition_) {
        endOfData_ = true;
        return false;
    }
    unsigned char size = 0;
    int got = 0;
    stream_->read(1, &size, got);
    if (got != 1 || size == 0) {
        endOfData_ = true;
        return false;
    }
    blockLength_ = readFully(*stream_, block_, size);
    blockIndex_ = 0;
    streamPosition_ += 1 + blockLength_;
    if (blockLength_ == 0) {
        endOfData_ = true;
        return false;
    }
    return true;
}

int GifDecoder::readCode()
{
    while (bitCount_ < codeSize_) {
        if (blockIndex_ >= blockLength_ && !fillBlock())
            return -1;
        bits_ |= uint32_t(block_[blockIndex_++]) << bitCount_;
        bitCount_ += 8;
    }
    const int code = static_cast<int>(bits_ & uint32_t(codeMask_));
    bits_ >>= codeSize_;
    bitCount_ -= codeSize_;
    return code;
}

int GifDecoder::nextPixel()
{
    if (stackDepth_ > 0)
        return stack_[--stackDepth_];
    if (endOfData_ && bitCount_ < codeSize_)
        return 255;

    int code = readCode();
    if (code < 0)
        return 255;
    if (code == clearCode_) {
        resetTables();
        do
            code = readCode();
        while (code == clearCode_);
        if (code < 0)
            return 255;
        if (code >= clearCode_) {
            // After a clear only a single-pixel code can follow.
            endOfData_ = true;
            bitCount_ = 0;
            return 255;
        }
        firstCharacter_ = code;
        previousCode_ = code;
        return code;
    }
    // A code not yet defined, other than the one being defined, or the end
    // code: the data end here.
    if (code == endCode_ || code > nextFreeCode_ || (code == nextFreeCode_ && previousCode_ < 0)) {
        endOfData_ = true;
        bitCount_ = 0;
        return 255;
    }

    // Every entry's prefix is an earlier entry, so a chain is shorter than
    // the table and the stack cannot overflow.
    int k = code;
    if (code == nextFreeCode_) {
        stack_[stackDepth_++] = static_cast<uint8_t>(firstCharacter_);
        k = previousCode_;
    }
    while (k >= clearCode_) {
        stack_[stackDepth_++] = suffix_[k];
        k = prefix_[k];
    }
    firstCharacter_ = suffix_[k];
    stack_[stackDepth_++] = static_cast<uint8_t>(firstCharacter_);

    if (nextFreeCode_ < TableSize && previousCode_ >= 0) {
        prefix_[nextFreeCode_] = static_cast<uint16_t>(previousCode_);
        suffix_[nextFreeCode_] = static_cast<uint8_t>(firstCharacter_);
        ++nextFreeCode_;
        if (nextFreeCode_ >= threshold_ && threshold_ < TableSize) {
            ++codeSize_;
            codeMask_ = (1 << codeSize_) - 1;
            threshold_ *= 2;
        }
    }
    previousCode_ = code;
    return stack_[--stackDepth_];
}

void GifDecoder::decodePixels(unsigned char* out, int count)
{
    for (int i = 0; i < count; ++i)
        out[i] = static_cast<unsigned char>(nextPixel());
}
