#ifndef CODECS_PICTURE_DDS_DDSREADER_H
#define CODECS_PICTURE_DDS_DDSREADER_H

// One opened DirectDraw Surface file: its header, its pixel format and the
// stored data of its mip levels, decoded level by level.

#include <cstdint>
#include <vector>

#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"

struct DDSPixelFormatInfo {
    int totalBits;
    uint32_t masks[4]; // red, green, blue, alpha; channel bit counts for FourCC formats
    int formatCode;
};

class DDSReader {
public:
    enum TextureType { Plain = 0, CubeMap = 1, Volume = 2 };
    static constexpr int kUnknownFormat = -1;

    DDSReader();

    // False when the file is not a DDS file or its header is unusable.
    bool open(const Imbra::FileSpecifier& file);
    // True for a file that starts with "DDS " and is longer than 128 bytes.
    static bool isDDSFile(const Imbra::FileSpecifier& file);
    // The table entry of the header's pixel format, or null.
    const DDSPixelFormatInfo* pixelFormat() const;
    // The first uncompressed entry of the code, RGB entries before luminance
    // ones, or null.
    static const DDSPixelFormatInfo* uncompressedFormat(int formatCode);
    static bool isLuminanceEntry(const DDSPixelFormatInfo* entry);
    // The block-compressed codes are the FourCCs "DXT1" to "DXT5".
    static bool isBlockCode(int formatCode);

    int formatCode() const { return formatCode_; }
    int textureType() const { return textureType_; }
    bool isCompressed() const { return compressed_; }
    bool isConverted() const { return converted_; }
    // False when the level sizes cannot fit in the file or in the decoder.
    bool hasSaneSizes() const { return saneSizes_; }
    const Imbra::FileSpecifier& fileSpecifier() const { return file_; }

    // The header's depth field.
    int depth() const;
    int faceCount() const;
    int levelCount() const;
    int levelWidth(int level) const;
    int levelHeight(int level) const;
    int imageType() const;

    int64_t levelSize(int level) const;
    int rowBytes(int level) const;
    int64_t levelOffset(int level, int storedFace) const;

    // Stored bytes of every face of the level, face slots in order; empty
    // when the file is short or not open.
    std::vector<unsigned char> readLevel(int level);
    // faceCount x levelHeight rows of rowBytes each; empty when unreadable.
    std::vector<unsigned char> decodeLevel(int level);
    // Whether decoding the level stays within a buffer's share of the
    // session's memory budget.
    bool levelFitsBudget(int level) const;

private:
    uint32_t field(int offset) const;
    int storedFaceCount() const;
    bool faceStored(int slot) const;
    bool checkSizes();
    void convertPixels(const unsigned char* in, unsigned char* out, int width, int height) const;
    void decodeDXTBlocks(const unsigned char* in, unsigned char* out, int width, int height) const;

    unsigned char header_[124];
    InternalFormatStreamIo stream_;
    Imbra::FileSpecifier file_;
    int64_t fileLength_;
    int formatCode_;
    int textureType_;
    bool faces_[6];
    bool compressed_;
    bool converted_;
    bool saneSizes_;
};

#endif
