#ifndef CODECS_PICTURE_FLIC_FLICFRAMEDECODER_H
#define CODECS_PICTURE_FLIC_FLICFRAMEDECODER_H

// Rebuilds the first frame of an FLI or FLC file from the chunks of its
// first frame record: palette chunks, black, byte-run and copy images, and
// the byte- and word-oriented deltas.

#include <cstdint>
#include <vector>

namespace Imbra {
class SeekableDataStreamInterface;
}

class FlicFrameDecoder {
public:
    static constexpr int HeaderBytes = 128;
    static constexpr int PaletteEntries = 256;

    // Reads the 128-byte header and decodes the frame from the stream, which
    // must be open for reading; the stream is not kept. Throws
    // FormatCodecException "Corrupt image file" (8) when the header is short,
    // a dimension is 0, or the image does not fit the session's memory budget.
    explicit FlicFrameDecoder(Imbra::SeekableDataStreamInterface& stream);

    int width() const { return width_; }
    int height() const { return height_; }
    // 256 RGB triples.
    const unsigned char* palette() const { return palette_; }
    // height x width bytes, top row first.
    const unsigned char* image() const { return image_.data(); }

private:
    class ChunkData;

    void decodeChunks(Imbra::SeekableDataStreamInterface& stream, int budget);
    void decodeChunk(int type, ChunkData& data);
    void readPalette(ChunkData& data, bool sixBitComponents);
    void readWordDelta(ChunkData& data);
    void readByteDelta(ChunkData& data);
    void readByteRun(ChunkData& data);
    void readCopy(ChunkData& data);
    void put(int64_t row, int64_t column, unsigned char value);

    int width_;
    int height_;
    // Whether the image may hold anything but zeros.
    bool dirty_;
    unsigned char palette_[3 * PaletteEntries];
    std::vector<unsigned char> image_;
};

#endif
