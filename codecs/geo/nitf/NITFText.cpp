/*
 * Reads one text segment's subheader into memory and picks out its identifier, title and text
 * format by fixed offsets. The constructor runs parse once and keeps its result in valid, which
 * callers need to check before using the other fields.
 */
#include "codecs/geo/nitf/NITFText.h"

#include <cstring>

#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFFileHeader.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

const char* const kTextFormats[] = {"MTF", "UT1", "U8S", "JTC", "OTH"};

} // namespace

NITFText::NITFText(const NITFFileHeader& fileHeader, SeekableDataStreamInterface& stream, int segmentIndex)
    : segmentIndex(segmentIndex)
{
    valid = parse(fileHeader, stream);
}

bool NITFText::parse(const NITFFileHeader& fileHeader, SeekableDataStreamInterface& stream)
{
    if (segmentIndex < 0 || segmentIndex >= static_cast<int>(fileHeader.segments.size()))
        return false;
    const NITFSegmentInfo& segment = fileHeader.segments[static_cast<size_t>(segmentIndex)];
    // The read below counts bytes in an int, so a longer subheader is refused before the buffer is
    // allocated.
    if (segment.type != NITFTextSegment || segment.subheaderLength > INT32_MAX)
        return false;
    raw.resize(static_cast<size_t>(segment.subheaderLength));
    if (readFullyAt(stream, segment.subheaderOffset, raw.data(), static_cast<int>(raw.size()))
        < static_cast<int>(raw.size()))
        return false;
    const NITFFieldReader fields(raw.data(), static_cast<int64_t>(raw.size()));
    identifier = fields.text(2, fileHeader.isVersion21() ? 7 : 10);
    title = fields.text(26, 80);
    // In version 2.0, "999998" at offset 267 means that a 40-byte field follows, which moves the
    // format code from 274 to 314. The fits test must come before the comparison, which reads raw
    // directly.
    const bool downgradedByEvent = fileHeader.isVersion20() && fields.fits(267, 6)
                                   && std::memcmp(raw.data() + 267, "999998", 6) == 0;
    const std::string textFormat = fields.text(downgradedByEvent ? 314 : 274, 3);
    // The order of kTextFormats must follow the enum, since index i becomes value i + 1; an
    // unlisted code leaves the format at 0.
    for (int i = 0; i < 5; ++i)
        if (textFormat == kTextFormats[i])
            format = i + 1;
    dataOffset = segment.dataOffset;
    dataLength = segment.dataLength;
    return true;
}
