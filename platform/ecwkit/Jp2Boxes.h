#ifndef PLATFORM_ECWKIT_JP2BOXES_H
#define PLATFORM_ECWKIT_JP2BOXES_H

// The box structure of JP2 files (ISO/IEC 15444-1 Annex I) as far as the kit
// needs it: telling a JP2 file from a bare code stream, finding the boxes
// that carry the geo-reference and the code stream, and writing the boxes
// around a code stream.

#include <cstdint>
#include <string>
#include <vector>

class CEcwJPCIOStream;

enum class Jp2DataKind { NotJpeg2000, Jp2File, CodeStream };

// What the first bytes of the stream hold; the stream is left at its start.
Jp2DataKind jp2DataKind(CEcwJPCIOStream& stream);

// The payloads of the top-level boxes that may carry a geo-reference: the
// GeoJP2 uuid box (the payload after its uuid), every XML box, and the XML
// boxes inside association boxes (where GMLJP2 keeps its coverage), each
// kept only when it is small enough to be one. Damaged box lengths end the
// scan.
struct Jp2GeoBoxes {
    std::vector<uint8_t> geoJp2;
    std::vector<std::string> xml;
    std::vector<std::string> associatedXml;
};
Jp2GeoBoxes readJp2GeoBoxes(CEcwJPCIOStream& stream);

// One channel a JP2 palette (pclr box, mapped by a cmap box) makes of the
// code stream's components: a column of the palette looked up by the
// component's samples, or the component itself.
struct Jp2PaletteChannel {
    uint32_t component = 0;
    bool fromPalette = false;
    uint32_t column = 0;
    // Of the palette's column; a component's own channel takes the component's.
    uint32_t precision = 8;
    bool isSigned = false;
};
// The channels of the file's palette, in order; none for a file without a
// palette and its mapping (whose components are its channels). Damaged
// boxes give none.
std::vector<Jp2PaletteChannel> readJp2PaletteChannels(CEcwJPCIOStream& stream);

// Where the payload of the first contiguous code-stream box lies; false when
// the file has none its box lengths reach.
bool findJp2CodeStream(CEcwJPCIOStream& stream, int64_t& start, int64_t& length);

// The header of a JP2 file written before its code stream.
struct Jp2Header {
    uint32_t width = 0, height = 0;
    uint16_t components = 0;
    bool greyscale = true;
    // Written as a GeoJP2 uuid box and an XML box when not empty.
    std::vector<uint8_t> geoJp2;
    std::string xml;
};

// Writes the signature, file type, header, geo-reference boxes and the head
// of the contiguous code-stream box, whose length finishJp2CodeStreamBox
// fills in once the code stream follows it. False when a write fails.
bool writeJp2Head(CEcwJPCIOStream& stream, const Jp2Header& header, int64_t& codeStreamBox);
bool finishJp2CodeStreamBox(CEcwJPCIOStream& stream, int64_t codeStreamBox);

#endif
