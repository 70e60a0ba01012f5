/*
 * Reads the header records of a DTED file in file order and copies their fields from fixed byte
 * offsets into the struct. read() drives the parse methods: it passes over leading labels, checks
 * each record's length and tag, then hands the bytes on. A failure stops it with valid false but
 * keeps the fields of records already parsed, so test valid before using them. Offsets count from
 * 0 at the first byte of the tag.
 */
#include "codecs/geo/dted/DtedHeader.h"

#include <cstring>
#include <vector>

#include "codecs/geo/GeoText.h"
#include "imbra/codec/CodecBytes.h"
#include "imbra/codec/DataStream.h"

using namespace DtedFields;

namespace {

// Unlike the label test below, this one is case-sensitive. The record must hold at least three
// bytes.
bool hasTag(const char* record, const char* tag) { return std::memcmp(record, tag, 3) == 0; }

bool isVolumeOrHeaderLabel(const char* record)
{
    const std::string_view tag(record, 3);
    return GeoText::equalIgnoringCase(tag, "VOL") || GeoText::equalIgnoringCase(tag, "HDR");
}

// An accuracy field of four characters, taken only when it is a number.
void takeAccuracy(const char* field, int& value, bool& present)
{
    // When the field is no number, value keeps what it had, 0 in a new header; present tells that
    // apart from an accuracy of 0.
    present = isNumeric(field, 4);
    if (present)
        value = integer(field, 4);
}

} // namespace

void DtedHeader::read(Imbra::SeekableDataStreamInterface& stream)
{
    valid = false;
    char label[LabelBytes];
    do {
        // The loop ends at a short read or at the first record that is neither VOL nor HDR. That
        // record is already in label, so the UHL test needs no further read.
        if (Imbra::readFully(stream, label, LabelBytes) < LabelBytes)
            return;
    } while (isVolumeOrHeaderLabel(label));
    if (!hasTag(label, "UHL"))
        return;
    parseLabel(label);

    // One buffer, sized for the longer ACC record, serves both reads; the DSI record fills only
    // its front.
    std::vector<char> record(AccuracyBytes);
    if (Imbra::readFully(stream, record.data(), IdentificationBytes) < IdentificationBytes ||
        !hasTag(record.data(), "DSI"))
        return;
    parseIdentification(record.data());
    if (Imbra::readFully(stream, record.data(), AccuracyBytes) < AccuracyBytes || !hasTag(record.data(), "ACC"))
        return;
    parseAccuracy(record.data());
    valid = true;
}

void DtedHeader::parseLabel(const char* r)
{
    uhlLongitudeOrigin = angle(r + 4, 8);
    uhlLatitudeOrigin = angle(r + 12, 8);
    // The field counts tenths of a second: 0030 gives 3.0.
    uhlLongitudeInterval = real(r + 20, 4) / 10;
    uhlLatitudeInterval = real(r + 24, 4) / 10;
    uhlAbsoluteVerticalAccuracy = integer(r + 28, 4);
    securityCode = text(r + 32, 3);
    uhlLongitudeLines = integer(r + 47, 4);
    uhlLatitudePoints = integer(r + 51, 4);
    multipleAccuracy = text(r + 55, 1);
}

void DtedHeader::parseIdentification(const char* r)
{
    securityClassification = text(r + 3, 1);
    productLevel = text(r + 59, 5);
    dataEditionNumber = text(r + 87, 3);
    matchMergeVersion = text(r + 89, 1);
    maintenanceDate = yearAndMonth(r + 90, 4);
    matchMergeDate = yearAndMonth(r + 94, 4);
    maintenanceDescription = text(r + 98, 4);
    producerCode = text(r + 102, 8);
    productSpecification = text(r + 126, 9);
    amendmentNumber = text(r + 135, 1);
    changeNumber = text(r + 136, 1);
    productSpecificationDate = yearAndMonth(r + 137, 4);
    verticalDatum = text(r + 141, 3);
    horizontalDatum = text(r + 144, 5);
    compilationDate = yearAndMonth(r + 159, 4);
    latitudeOrigin = angle(r + 185, 9);
    longitudeOrigin = angle(r + 194, 10);
    // A corner takes 15 bytes, 7 of latitude and 8 of longitude. Corner 1 has them at 219 and 226,
    // and the fourth ends at 264, where the orientation starts.
    for (int corner = 0; corner < 4; ++corner) {
        cornerLatitudes[corner] = angle(r + 204 + 15 * corner, 7);
        cornerLongitudes[corner] = angle(r + 211 + 15 * corner, 8);
    }
    // Degrees, minutes and seconds brought to arc-seconds: 0013000.0 gives 3600 + 1800 = 5400.
    orientation = integer(r + 264, 3) * 3600.0 + integer(r + 267, 2) * 60.0 + real(r + 269, 4);
    // The latitude interval comes first, as in every cell that is written
    // (the UHL record's own pair, longitude then latitude, agrees); the two
    // differ only above 50 degrees, where the longitude interval is wider.
    latitudeInterval = real(r + 273, 4) / 10;
    longitudeInterval = real(r + 277, 4) / 10;
    latitudeLines = integer(r + 281, 4);
    longitudeLines = integer(r + 285, 4);
    partialCell = integer(r + 289, 2);
    // A blank field reads as 0 and so counts as complete too.
    completeCell = partialCell == 0;
}

void DtedHeader::parseAccuracy(const char* r)
{
    takeAccuracy(r + 3, absoluteHorizontalAccuracy, hasAbsoluteHorizontalAccuracy);
    takeAccuracy(r + 7, absoluteVerticalAccuracy, hasAbsoluteVerticalAccuracy);
    takeAccuracy(r + 11, relativeHorizontalAccuracy, hasRelativeHorizontalAccuracy);
    takeAccuracy(r + 15, relativeVerticalAccuracy, hasRelativeVerticalAccuracy);
    subregions = integer(r + 55, 2);
    hasSubregions = subregions > 0;
}
