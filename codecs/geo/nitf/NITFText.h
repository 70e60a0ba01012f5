#ifndef CODECS_GEO_NITF_NITFTEXT_H
#define CODECS_GEO_NITF_NITFTEXT_H

// The subheader of one NITF text segment.

#include <cstdint>
#include <string>
#include <vector>

namespace Imbra {
class SeekableDataStreamInterface;
}

class NITFFileHeader;

// TXTFMT: "MTF" 1, "UT1" 2, "U8S" 3, "JTC" 4, "OTH" 5, anything else 0.
enum NITFTextFormat { NITFUnknownTextFormat = 0, NITFTextMTF = 1, NITFTextUT1 = 2, NITFTextU8S = 3, NITFTextJTC = 4,
                      NITFTextOther = 5 };

class NITFText {
public:
    // Parses the subheader of segment `segmentIndex`; valid only for a text segment whose subheader reads.
    NITFText(const NITFFileHeader& fileHeader, Imbra::SeekableDataStreamInterface& stream, int segmentIndex);

    bool valid = false;
    int segmentIndex;
    int format = NITFUnknownTextFormat;
    std::vector<unsigned char> raw;
    int64_t dataOffset = -1;
    int64_t dataLength = 0;
    std::string identifier;   // TEXTID
    std::string title;        // TXTITL

private:
    bool parse(const NITFFileHeader& fileHeader, Imbra::SeekableDataStreamInterface& stream);
};

#endif
