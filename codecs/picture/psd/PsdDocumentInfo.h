#ifndef CODECS_PICTURE_PSD_PSDDOCUMENTINFO_H
#define CODECS_PICTURE_PSD_PSDDOCUMENTINFO_H

// What a PSD file says about itself before its layers: the file header, the
// colour mode data and the image resources, with the resources the model
// understands (resolution, layer state, version information) parsed.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codecs/picture/psd/PsdBlendMode.h"

class PsdStreamReader;
class PsdStreamWriter;

struct PsdHeader {
    static constexpr uint32_t kSignature = PsdBlendMode::key("8BPS");
    enum ColorMode { Bitmap = 0, Grayscale = 1, Indexed = 2, Rgb = 3 };

    uint32_t signature = 0;
    uint16_t version = 0;
    unsigned char reserved[6] = {};
    uint16_t channels = 0;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint16_t depth = 0;
    uint16_t mode = 0;

    // 1 at depth 8, 2 at depth 16, 0 for the depths the model cannot decode.
    int bytesPerSample() const { return depth == 8 ? 1 : depth == 16 ? 2 : 0; }
};

// Resource 1005 as published; resolutions are 16.16 fixed point.
struct PsdResolutionInfo {
    static constexpr int kBytes = 16;

    int32_t horizontalResolution = 0;
    uint16_t horizontalUnit = 0;
    uint16_t widthUnit = 0;
    int32_t verticalResolution = 0;
    uint16_t verticalUnit = 0;
    uint16_t heightUnit = 0;

    void parse(const unsigned char* bytes);
    void serialize(unsigned char* bytes) const;
};

struct PsdResourceBlock {
    static constexpr uint32_t kSignature = PsdBlendMode::key("8BIM");
    enum Id { ResolutionInfo = 1005, LayerState = 1024, VersionInfo = 1057 };

    uint32_t signature = kSignature;
    uint16_t id = 0;
    std::string name;
    // Rounded up to even on reading.
    uint32_t size = 0;
    // None for the parsed ids 1005, 1024 and 1057.
    std::vector<unsigned char> data;
};

class PsdDocumentInfo {
public:
    // Reads the 26-byte header; false unless it starts with "8BPS" and
    // version 1.
    bool readHeader(PsdStreamReader& reader);
    // Reads colour mode data and image resources from right after the
    // header, and leaves the reader at the end of the resource section.
    // False when a length runs past the end of the file; a block beyond the
    // memory limit is passed over and left out.
    bool readSections(PsdStreamReader& reader, int64_t memoryLimit);

    // 0.0 without a resolution record.
    float horizontalResolution() const;
    float verticalResolution() const;
    // The resolution record is created when missing.
    void setHorizontalResolution(float dotsPerUnit);
    void setVerticalResolution(float dotsPerUnit);
    // Both resolution units take the unit, width and height units 1.
    void setResolutionUnit(uint16_t unit);
    // A copy of the bytes; an empty block is refused.
    bool setColorModeData(const unsigned char* bytes, size_t length);
    void setLayerState(uint16_t state);
    // A new RGB file: "8BPS", version 1 and the given sizes.
    void setNewFileHeader(uint16_t channels, uint32_t rows, uint32_t columns, uint16_t depth);

    // Brings blocks 1005 and 1024 in line with the resolution record and
    // the layer state (appending them when missing) and computes the
    // length of the resource section.
    void prepareResources();
    // Header, colour mode data and image resources.
    void writeSections(PsdStreamWriter& writer) const;

    PsdHeader header;
    std::vector<unsigned char> colorModeData;
    std::optional<PsdResolutionInfo> resolution;
    std::optional<uint16_t> layerState;
    // Resource 1057.
    uint32_t version = 0;
    uint8_t hasRealMergedData = 0;
    std::u16string writerName;
    std::u16string readerName;
    uint32_t fileVersion = 0;

    int layerCount = 0;
    std::vector<PsdResourceBlock> resources;
    // The resource section length for writing (prepareResources).
    uint32_t resourceSectionLength = 0;

private:
    bool readResource(PsdStreamReader& reader, int64_t sectionEnd, int64_t memoryLimit);
};

// A Pascal string as written: at most 255 characters, a non-empty text
// padded with spaces until length byte and text fill a multiple of 4 bytes,
// then zero bytes up to a multiple of `alignment`.
std::vector<unsigned char> psdPascalString(const std::string& text, int alignment);

#endif
