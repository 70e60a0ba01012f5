#include "codecs/picture/flic/FlicFrameDecoder.h"

#include <algorithm>
#include <cstring>

#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

enum ChunkType {
    WordDeltaChunk = 7,
    BytePaletteChunk = 4,
    SixBitPaletteChunk = 11,
    ByteDeltaChunk = 12,
    BlackChunk = 13,
    ByteRunChunk = 15,
    CopyChunk = 16,
    FrameRecord = 0xF1FA
};

const int kChunkHeaderBytes = 6;
const int kFrameRecordExtraBytes = 10;

// Thrown inside the decoder when a chunk's data or the file run out; the
// chunk is then left as decoded so far.
struct DataEnded {
};

// The most pixels one byte of chunk data can set: a word-delta packet of
// 4 bytes repeats a pair 128 times, and no other chunk does better. Black
// chunks set nothing: the frame starts black.
constexpr int64_t kMostPixelsPerByte = 64;

} // namespace

// The bytes of one chunk behind its header: reads never go past the chunk's
// declared size or the end of the file.
class FlicFrameDecoder::ChunkData {
public:
    ChunkData(SeekableDataStreamInterface& stream, int64_t size) : stream_(stream), remaining_(size) {}

    void read(int count, unsigned char* bytes)
    {
        if (count > remaining_)
            throw DataEnded();
        int got = 0;
        stream_.read(count, bytes, got);
        if (got != count)
            throw DataEnded();
        remaining_ -= count;
    }

    unsigned char byte()
    {
        unsigned char value;
        read(1, &value);
        return value;
    }

    int signedByte() { return static_cast<signed char>(byte()); }

    unsigned word16()
    {
        unsigned char bytes[2];
        read(2, bytes);
        return littleEndian16(bytes);
    }

private:
    SeekableDataStreamInterface& stream_;
    int64_t remaining_;
};

FlicFrameDecoder::FlicFrameDecoder(SeekableDataStreamInterface& stream) : width_(0), height_(0), dirty_(false)
{
    std::memset(palette_, 0, sizeof palette_);
    unsigned char header[HeaderBytes];
    int got = 0;
    stream.read(HeaderBytes, header, got);
    if (got != HeaderBytes)
        throwCorruptImageFile();
    width_ = static_cast<int>(littleEndian16(header + 8));
    height_ = static_cast<int>(littleEndian16(header + 10));
    // A frame larger than the file's chunks could paint is damage, and its
    // buffer is refused before it is made.
    const int64_t pixels = int64_t(width_) * height_;
    const int64_t fileBytes = stream.seek(0, SeekableDataStreamInterface::FromEnd);
    const int64_t dataBytes = fileBytes > HeaderBytes ? fileBytes - HeaderBytes : 0;
    if (pixels <= 0 || !claimFitsData(pixels, dataBytes, kMostPixelsPerByte) || pixels > codecMemoryLimitBytes())
        throwCorruptImageFile();
    image_.assign(static_cast<size_t>(pixels), 0);
    decodeChunks(stream, static_cast<int>(littleEndian16(header + 6)));
}

void FlicFrameDecoder::decodeChunks(SeekableDataStreamInterface& stream, int budget)
{
    // The budget before the first frame record is the header's frame count;
    // the record then sets it to its number of subchunks. Only one record is
    // entered, so the loop ends after at most twice 65535 chunks.
    int64_t position = HeaderBytes;
    int frameCounter = -1;
    while (budget != 0) {
        --budget;
        if (stream.seek(position, SeekableDataStreamInterface::FromStart) != position)
            return;
        unsigned char header[kChunkHeaderBytes + kFrameRecordExtraBytes];
        int got = 0;
        stream.read(kChunkHeaderBytes, header, got);
        if (got != kChunkHeaderBytes)
            return;
        const int64_t size = littleEndian32(header);
        const int type = static_cast<int>(littleEndian16(header + 4));
        if (type == FrameRecord) {
            if (++frameCounter > 0)
                return;
            stream.read(kFrameRecordExtraBytes, header + kChunkHeaderBytes, got);
            if (got != kFrameRecordExtraBytes)
                return;
            budget = static_cast<int>(littleEndian16(header + kChunkHeaderBytes));
            position += kChunkHeaderBytes + kFrameRecordExtraBytes;
            continue;
        }
        // A chunk too short for its own header leaves no way to the next one.
        if (size < kChunkHeaderBytes)
            return;
        ChunkData data(stream, size - kChunkHeaderBytes);
        try {
            decodeChunk(type, data);
        } catch (DataEnded&) {
        }
        position += size;
    }
}

void FlicFrameDecoder::decodeChunk(int type, ChunkData& data)
{
    switch (type) {
    case BytePaletteChunk: readPalette(data, false); break;
    case SixBitPaletteChunk: readPalette(data, true); break;
    case WordDeltaChunk: readWordDelta(data); break;
    case ByteDeltaChunk: readByteDelta(data); break;
    case BlackChunk:
        // Cleared only after a write, so that runs of black chunks cost nothing.
        if (dirty_)
            std::fill(image_.begin(), image_.end(), 0);
        dirty_ = false;
        break;
    case ByteRunChunk: readByteRun(data); break;
    case CopyChunk: readCopy(data); break;
    default: break;   // skipped: the loop goes on at the chunk's end
    }
}

void FlicFrameDecoder::readPalette(ChunkData& data, bool sixBitComponents)
{
    const unsigned packets = data.word16();
    int index = 0;
    for (unsigned packet = 0; packet < packets; ++packet) {
        index += data.byte();
        int changes = data.byte();
        if (changes == 0)
            changes = PaletteEntries;
        for (int change = 0; change < changes; ++change, ++index) {
            unsigned char rgb[3];
            data.read(3, rgb);
            if (index >= PaletteEntries)
                continue;
            for (int component = 0; component < 3; ++component)
                palette_[3 * index + component] =
                    static_cast<unsigned char>(sixBitComponents ? rgb[component] << 2 : rgb[component]);
        }
    }
}

void FlicFrameDecoder::readWordDelta(ChunkData& data)
{
    const unsigned lines = data.word16();
    int64_t row = 0;
    for (unsigned line = 0; line < lines; ++line, ++row) {
        unsigned opcode = data.word16();
        while ((opcode & 0xC000) != 0) {
            if ((opcode & 0xC000) == 0xC000)
                row += -static_cast<int16_t>(opcode);
            else if ((opcode & 0xC000) == 0x8000)
                put(row, width_ - 1, static_cast<unsigned char>(opcode & 0xFF));
            opcode = data.word16();
        }
        int64_t column = 0;
        for (unsigned packet = 0; packet < opcode; ++packet) {
            column += data.byte();
            const int count = data.signedByte();
            if (count >= 0) {
                for (int i = 0; i < count; ++i, column += 2) {
                    unsigned char pair[2];
                    data.read(2, pair);
                    put(row, column, pair[0]);
                    put(row, column + 1, pair[1]);
                }
            } else {
                unsigned char pair[2];
                data.read(2, pair);
                for (int i = 0; i < -count; ++i, column += 2) {
                    put(row, column, pair[0]);
                    put(row, column + 1, pair[1]);
                }
            }
        }
    }
}

void FlicFrameDecoder::readByteDelta(ChunkData& data)
{
    int64_t row = data.word16();
    const unsigned lines = data.word16();
    for (unsigned line = 0; line < lines; ++line, ++row) {
        const int packets = data.byte();
        int64_t column = 0;
        for (int packet = 0; packet < packets; ++packet) {
            column += data.byte();
            const int count = data.signedByte();
            if (count >= 0) {
                for (int i = 0; i < count; ++i)
                    put(row, column++, data.byte());
            } else {
                const unsigned char value = data.byte();
                for (int i = 0; i < -count; ++i)
                    put(row, column++, value);
            }
        }
    }
}

void FlicFrameDecoder::readByteRun(ChunkData& data)
{
    for (int row = 0; row < height_; ++row) {
        data.byte();   // the packet count, not relied on: the row's width ends it
        int column = 0;
        while (column < width_) {
            const int count = data.signedByte();
            if (count < 0) {
                for (int i = 0; i < -count; ++i)
                    put(row, column++, data.byte());
            } else {
                // A count of 0 still takes its byte, so every packet moves on in the data.
                const unsigned char value = data.byte();
                for (int i = 0; i < count; ++i)
                    put(row, column++, value);
            }
        }
    }
}

void FlicFrameDecoder::readCopy(ChunkData& data)
{
    for (int row = 0; row < height_; ++row) {
        dirty_ = true;
        data.read(width_, &image_[static_cast<size_t>(row) * width_]);
    }
}

void FlicFrameDecoder::put(int64_t row, int64_t column, unsigned char value)
{
    if (row < 0 || row >= height_ || column < 0 || column >= width_)
        return;
    image_[static_cast<size_t>(row * width_ + column)] = value;
    dirty_ = true;
}
