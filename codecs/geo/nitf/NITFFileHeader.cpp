/*
 * Reads the header of an NITF 2 file during construction and answers queries from the members it
 * filled. It first finds the header length, whose position depends on the version and the
 * downgrade field, then loads that many bytes into raw and walks them with a cursor through the
 * segment tables and, for 2.0 and 2.1, the two extension areas. The user-defined area leads to the
 * RPF locations elsewhere in the stream, and these lead to the VQ tables, so the steps must stay
 * in this order.
 */
#include "codecs/geo/nitf/NITFFileHeader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "codecs/geo/nitf/NITFFieldText.h"
#include "codecs/geo/nitf/NITFImageHeader.h"
#include "codecs/geo/nitf/NITFTaggedRecords.h"
#include "codecs/geo/nitf/NITFText.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;

namespace {

constexpr int kVersionBytes = 9;
constexpr int kHeaderLengthDigits = 6;
constexpr int64_t kHeaderLengthAt = 354;
// The 40 bytes of FSDEVT push the length field back: 354 + 40 = 394.
constexpr int64_t kDowngradedHeaderLengthAt = 394;
constexpr int64_t kDowngradeAt = 280;
constexpr const char* kDowngradeByEvent = "999998";
constexpr int kRPFLocationRecordBytes = 10;

struct MetadataField {
    const char* name;
    int offset;
    int width;
};

const MetadataField kVersion21Fields[] = {
    {"NITF_FHDR", 0, 9},      {"NITF_CLEVEL", 9, 2},   {"NITF_STYPE", 11, 4},   {"NITF_OSTAID", 15, 10},
    {"NITF_FDT", 25, 14},     {"NITF_FTITLE", 39, 80}, {"NITF_FSCLAS", 119, 1}, {"NITF_FSCLSY", 120, 2},
    {"NITF_FSCODE", 122, 11}, {"NITF_FSCTLH", 133, 2}, {"NITF_FSREL", 135, 20}, {"NITF_FSDCTP", 155, 2},
    {"NITF_FSDCDT", 157, 8},  {"NITF_FSDCXM", 165, 4}, {"NITF_FSDG", 169, 1},   {"NITF_FSDGDT", 170, 8},
    {"NITF_FSCLTX", 178, 43}, {"NITF_FSCATP", 221, 1}, {"NITF_FSCAUT", 222, 40}, {"NITF_FSCRSN", 262, 1},
    {"NITF_FSSRDT", 263, 8},  {"NITF_FSCTLN", 271, 15}, {"NITF_FSCOP", 286, 5},  {"NITF_FSCPYS", 291, 5},
    {"NITF_ENCRYP", 296, 1},
};
const MetadataField kVersion21Originator[] = {{"NITF_ONAME", 300, 24}, {"NITF_OPHONE", 324, 18}};

const MetadataField kVersion20Fields[] = {
    {"NITF_FHDR", 0, 9},      {"NITF_CLEVEL", 9, 2},    {"NITF_STYPE", 11, 4},   {"NITF_OSTAID", 15, 10},
    {"NITF_FDT", 25, 14},     {"NITF_FTITLE", 39, 80},  {"NITF_FSCLAS", 119, 1}, {"NITF_FSCODE", 120, 40},
    {"NITF_FSCTLH", 160, 40}, {"NITF_FSREL", 200, 40},  {"NITF_FSCAUT", 240, 20}, {"NITF_FSCTLN", 260, 20},
    {"NITF_FSDWNG", 280, 6},
};
// After FSDWNG; they move by the 40 bytes of FSDEVT when it is present.
const MetadataField kVersion20Trailing[] = {
    {"NITF_FSCOP", 286, 5}, {"NITF_FSCPYS", 291, 5}, {"NITF_ENCRYP", 296, 1},
    {"NITF_ONAME", 297, 27}, {"NITF_OPHONE", 324, 18},
};

struct SegmentTable {
    int subheaderDigits;
    int dataDigits;
    int type;
};

int64_t headerLengthOffset(bool downgradedByEvent)
{
    return downgradedByEvent ? kDowngradedHeaderLengthAt : kHeaderLengthAt;
}

} // namespace

// --- segment records

NITFSegmentInfo::NITFSegmentInfo()
    : type(0), subheaderOffset(-1), subheaderLength(0), dataOffset(-1), dataLength(0)
{
}

// Defaulted here and not in the header, because destroying the unique_ptr members needs the
// complete NITFImageHeader and NITFText.
NITFSegmentInfo::NITFSegmentInfo(NITFSegmentInfo&&) noexcept = default;
NITFSegmentInfo& NITFSegmentInfo::operator=(NITFSegmentInfo&&) noexcept = default;
NITFSegmentInfo::~NITFSegmentInfo() = default;

// --- the file header

NITFFileHeader::NITFFileHeader(SeekableDataStreamInterface& stream) { valid = parse(stream); }

NITFFileHeader::~NITFFileHeader() = default;

bool NITFFileHeader::parse(SeekableDataStreamInterface& stream)
{
    char head[kVersionBytes];
    // The prefix test ignores case, but isVersion20 and isVersion21 compare all nine bytes
    // exactly. A header that passes here and matches neither gets only its image table read.
    if (readFullyAt(stream, 0, head, kVersionBytes) < kVersionBytes || ::strncasecmp(head, "NITF02", 6) != 0)
        return false;
    version.assign(head, kVersionBytes);

    bool downgradedByEvent = false;
    // In version 2.0 this field decides where the header length stands, so it is read straight
    // from the stream before raw is filled.
    if (isVersion20()) {
        char downgrade[6];
        if (readFullyAt(stream, kDowngradeAt, downgrade, 6) < 6)
            return false;
        downgradedByEvent = std::memcmp(downgrade, kDowngradeByEvent, 6) == 0;
    }
    const int64_t lengthAt = headerLengthOffset(downgradedByEvent);
    char digits[kHeaderLengthDigits + 1];
    if (readFullyAt(stream, lengthAt, digits, kHeaderLengthDigits) < kHeaderLengthDigits)
        return false;
    digits[kHeaderLengthDigits] = '\0';
    const int64_t headerLength = fieldNumber(digits);
    fileSize = stream.seek(0, SeekableDataStreamInterface::FromEnd);
    // A length field without digits reads as 0 and is refused here. Passing also means that raw
    // reaches at least to lengthAt, which covers the metadata fields, and six digits keep the
    // length within int.
    if (headerLength < lengthAt || fileSize < headerLength)
        return false;
    raw.resize(static_cast<size_t>(headerLength));
    if (readFullyAt(stream, 0, raw.data(), static_cast<int>(headerLength)) < headerLength)
        return false;

    recordMetadata(downgradedByEvent ? 40 : 0);
    NITFFieldReader fields(raw.data(), headerLength);
    fields.seek(lengthAt + kHeaderLengthDigits);
    if (!readSegmentTables(fields))
        return false;
    // For other versions the cursor has not been brought to the extension areas. Each call needs
    // what the one before it stored: the user-defined area, then the locations.
    if (isVersion20() || isVersion21()) {
        readExtensionAreas(fields);
        readRPFLocations(stream);
        readVQTables(stream);
    }
    dropSegmentsPastTheEnd();
    return true;
}

void NITFFileHeader::recordMetadata(int64_t downgradeShift)
{
    auto record = [&](const MetadataField& field, int64_t shift) {
        if (field.offset + shift + field.width <= static_cast<int64_t>(raw.size()))
            listSetFieldValue(metadata, raw.data(), static_cast<int>(field.offset + shift), field.width, field.name);
    };
    if (isVersion21()) {
        for (const MetadataField& field : kVersion21Fields)
            record(field, 0);
        // These are three raw bytes, not text, so they are formatted as numbers: 0, 128 and 255
        // give "  0,128,255".
        char colour[16];
        std::snprintf(colour, sizeof colour, "%3d,%3d,%3d", raw[297], raw[298], raw[299]);
        listSetNameValue(metadata, "NITF_FBKGC", colour);
        for (const MetadataField& field : kVersion21Originator)
            record(field, 0);
    } else if (isVersion20()) {
        for (const MetadataField& field : kVersion20Fields)
            record(field, 0);
        // FSDEVT occupies bytes 286 to 325, so FSCOP then moves from 286 to 326.
        if (downgradeShift > 0)
            record({"NITF_FSDEVT", 286, 40}, 0);
        for (const MetadataField& field : kVersion20Trailing)
            record(field, downgradeShift);
    }
}

// The tables must be listed in header order, since one cursor walks the counts and lengths and one
// running offset places the segments.
bool NITFFileHeader::readSegmentTables(NITFFieldReader& fields)
{
    // Type 0 stands for NUMX, three reserved digits with no table.
    static const SegmentTable kImages = {6, 10, NITFImageSegment};
    static const SegmentTable kGraphics = {4, 6, NITFGraphicSegment};
    static const SegmentTable kReserved = {0, 0, 0};
    static const SegmentTable kSymbols = {4, 6, NITFSymbolSegment};
    static const SegmentTable kLabels = {4, 3, NITFLabelSegment};
    static const SegmentTable kTexts = {4, 5, NITFTextSegment};
    static const SegmentTable kDataExtensions = {4, 9, NITFDataExtensionSegment};
    static const SegmentTable kReservedExtensions = {4, 7, NITFReservedExtensionSegment};
    static const std::vector<SegmentTable> kVersion21 = {kImages, kGraphics, kReserved, kTexts, kDataExtensions,
                                                         kReservedExtensions};
    static const std::vector<SegmentTable> kVersion20 = {kImages, kSymbols, kLabels, kTexts, kDataExtensions,
                                                         kReservedExtensions};
    static const std::vector<SegmentTable> kOtherVersions = {kImages};
    const std::vector<SegmentTable>& tables =
        isVersion21() ? kVersion21 : (isVersion20() ? kVersion20 : kOtherVersions);

    // Segments follow the header without gaps, each subheader before its data. With a header of
    // 404 bytes, a subheader of 439 and data of 10000, the data start at 843 and the next segment
    // at 10843.
    int64_t offset = static_cast<int64_t>(raw.size());
    for (const SegmentTable& table : tables) {
        if (table.type == 0) {
            fields.skip(3);
            continue;
        }
        const int64_t count = fields.nextNumber(3);
        // The conversion accepts a minus sign, so negative counts and lengths can occur. Refusing
        // them keeps the offsets from falling, which dropSegmentsPastTheEnd relies on.
        if (count < 0)
            return false;
        // An overrun ends the loop early, and the return below then refuses the header.
        for (int64_t i = 0; i < count && !fields.overrun(); ++i) {
            NITFSegmentInfo segment;
            segment.type = table.type;
            segment.subheaderLength = fields.nextNumber(table.subheaderDigits);
            segment.dataLength = fields.nextNumber(table.dataDigits);
            if (segment.subheaderLength < 0 || segment.dataLength < 0)
                return false;
            segment.subheaderOffset = offset;
            segment.dataOffset = offset + segment.subheaderLength;
            offset = segment.dataOffset + segment.dataLength;
            segments.push_back(std::move(segment));
        }
    }
    return !fields.overrun();
}

void NITFFileHeader::readExtensionAreas(NITFFieldReader& fields)
{
    // Continues where the segment tables ended. The second area has overflow digits only in
    // version 2.1. An area that is too long is cut, and the header stays valid.
    userDefined = fields.nextExtensionArea(true);
    extended = fields.nextExtensionArea(isVersion21());
}

void NITFFileHeader::readRPFLocations(SeekableDataStreamInterface& stream)
{
    int recordLength = 0;
    const unsigned char* rpf =
        findTaggedRecord(raw.data() + userDefined.start, userDefined.length, "RPFHDR", &recordLength);
    // The pointer to the location section occupies bytes 44 to 47, hence the minimum of 48.
    if (!rpf || recordLength < 48)
        return;
    const int64_t location = bigEndian32(rpf + 44);
    if (location == 0)
        return;
    unsigned char countBytes[2];
    if (readFullyAt(stream, location + 6, countBytes, 2) < 2)
        return;
    const int count = bigEndian16(countBytes);
    std::vector<unsigned char> records(static_cast<size_t>(count) * kRPFLocationRecordBytes);
    const int got = records.empty() ? 0 : readFullyAt(stream, location + 14, records.data(), int(records.size()));
    // Only complete records become entries: 37 bytes read give 3, and a short table is no error.
    for (int i = 0; i < got / kRPFLocationRecordBytes; ++i) {
        const unsigned char* record = records.data() + static_cast<size_t>(i) * kRPFLocationRecordBytes;
        NITFRPFLocation entry;
        entry.componentId = bigEndian16(record);
        entry.length = bigEndian32(record + 2);
        entry.location = bigEndian32(record + 6);
        rpfLocations.push_back(entry);
    }
}

void NITFFileHeader::readVQTables(SeekableDataStreamInterface& stream)
{
    const int64_t lookup = rpfComponentLocation(kCompressionLookupComponent);
    if (lookup <= 0)
        return;
    // Filled aside and moved into vqTables only when all four are complete, so vqTable finds
    // either nothing or 4 * 16384 = 65536 bytes.
    std::vector<unsigned char> tables(4 * static_cast<size_t>(kVQTableBytes));
    for (int k = 0; k < 4; ++k) {
        unsigned char offsetBytes[4];
        // The table offsets are stored 14 bytes apart, at 16, 30, 44 and 58, and count from the
        // start of the lookup component.
        if (readFullyAt(stream, lookup + 16 + 14 * k, offsetBytes, 4) < 4)
            return;
        const int64_t at = lookup + bigEndian32(offsetBytes);
        if (readFullyAt(stream, at, tables.data() + static_cast<size_t>(k) * kVQTableBytes, kVQTableBytes)
            < kVQTableBytes)
            return;
    }
    vqTables = std::move(tables);
}

// A segment whose subheader does not lie within the file is dropped with
// every segment after it; the data of the last segment kept end at the end
// of the file at the latest.
void NITFFileHeader::dropSegmentsPastTheEnd()
{
    // Data offsets never fall from one segment to the next, so once one lies past the end, all
    // later ones do too.
    const auto pastTheEnd = std::find_if(segments.begin(), segments.end(), [&](const NITFSegmentInfo& segment) {
        return segment.dataOffset > fileSize;
    });
    segments.erase(pastTheEnd, segments.end());
    // Kept segments have a dataOffset of at most fileSize, so the difference is not negative; data
    // starting right at the end get length 0.
    for (NITFSegmentInfo& segment : segments)
        segment.dataLength = std::min(segment.dataLength, fileSize - segment.dataOffset);
}

// Once construction is done, dropped segments are no longer counted, so the result can be below
// the count in the header.
int NITFFileHeader::segmentCount(int type) const
{
    return static_cast<int>(std::count_if(segments.begin(), segments.end(),
                                          [type](const NITFSegmentInfo& segment) { return segment.type == type; }));
}

const unsigned char* NITFFileHeader::vqTable(int k) const
{
    if (vqTables.empty() || k < 0 || k > 3)
        return nullptr;
    return vqTables.data() + static_cast<size_t>(k) * kVQTableBytes;
}

// The first entry wins if a component is listed twice.
int64_t NITFFileHeader::rpfComponentLocation(int componentId) const
{
    for (const NITFRPFLocation& entry : rpfLocations)
        if (entry.componentId == componentId)
            return entry.location;
    return -1;
}
