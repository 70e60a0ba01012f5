#ifndef CODECS_PICTURE_GIF_GIFDECODER_H
#define CODECS_PICTURE_GIF_GIFDECODER_H

// The first image of a GIF file: its headers, palette and transparent index,
// and its LZW-coded pixels, decoded row by row in natural order (an
// interlaced image is decoded whole first). Each decoder reads the shared
// stream it is given and does not own it.

#include <cstdint>
#include <memory>

namespace Imbra {
class SeekableDataStreamInterface;
}

class GifDecoder {
public:
    static constexpr int TableSize = 4096;
    static constexpr int StackSize = 8192;
    // GIF's own minimum code sizes are 2 to 8; 1 is a writer's liberty for
    // two-colour images, 0 and 9 and above are damage.
    static constexpr int MinimumMinimumCodeSize = 1;
    static constexpr int MaximumMinimumCodeSize = 8;

    // Opens the stream for reading, rewinds it and parses the headers up to
    // the start of the first image's LZW data. Throws FormatCodecException
    // "Corrupt image file" (8) when the stream ends before an image, the
    // image has no pixels, its minimum code size is outside 1 to 8, or it
    // is larger than the rest of the stream could describe; an interlaced
    // image larger than a buffer's share of the memory budget throws
    // MemoryBudgetException.
    explicit GifDecoder(Imbra::SeekableDataStreamInterface* stream);
    GifDecoder(const GifDecoder&) = delete;
    GifDecoder& operator=(const GifDecoder&) = delete;

    int width() const { return width_; }
    int height() const { return height_; }
    int paletteSize() const { return 1 << paletteBits_; }
    // 768 bytes of RGB triples; entries beyond the palette size are 255.
    const unsigned char* palette() const { return palette_; }
    // -1 when the file names none.
    int transparentIndex() const { return transparentIndex_; }
    bool isInterlaced() const { return interlaced_; }

    // Starts decoding again from the first pixel; an interlaced image is
    // decoded whole here (FormatCodecException "Corrupt image file" (8)
    // when its buffer cannot be had). Once the data end, by a short stream,
    // the end code or a code the table cannot hold, every pixel is 255.
    void reset();
    // Decodes row (natural order) into width() bytes. Rows of a
    // non-interlaced image must be asked in order after reset.
    void decodeRow(int row, unsigned char* out);
    // Frees the whole-image buffer of an interlaced image.
    void releaseImage();

private:
    int readByte();
    void readHeaders();
    void skipSubBlocks();
    bool fillBlock();
    int readCode();
    void resetTables();
    int nextPixel();
    void decodePixels(unsigned char* out, int count);

    Imbra::SeekableDataStreamInterface* stream_;
    int width_;
    int height_;
    int paletteBits_;
    unsigned char palette_[768];
    int transparentIndex_;
    int64_t dataPosition_;
    int minimumCodeSize_;
    bool interlaced_;

    // LZW state.
    int codeSize_;
    int codeMask_;
    int clearCode_;
    int endCode_;
    int nextFreeCode_;
    int threshold_;
    int firstCharacter_;
    int previousCode_;
    uint16_t prefix_[TableSize];
    uint8_t suffix_[TableSize];
    uint8_t stack_[StackSize];
    int stackDepth_;

    // Bit reader over the concatenated data sub-blocks.
    unsigned char block_[256];
    int blockLength_;
    int blockIndex_;
    uint32_t bits_;
    int bitCount_;
    bool endOfData_;
    int64_t streamPosition_;

    std::unique_ptr<unsigned char[]> image_;
    bool imageDecoded_;
};

#endif
