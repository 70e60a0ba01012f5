/*
 * Turns an image's metadata records into pixels, sample ranges, a colour lookup table, geo
 * coordinates and coordinate-system text. Each public function looks records up by tag, checks
 * their type and count, and touches the caller's output only once the whole result has passed, so
 * a failure leaves that output as it was. Pixel values go through bandValues, fitsSample and
 * fillPixel, so the sample range and the special pixels obey the same rules. Nothing is kept
 * between calls.
 */
#include "platform/sidkit/KitMetadataUtilities.h"

#include <cmath>
#include <vector>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

bool isNumeric(const KitMetadataRecord& record) { return kitMetadataValueBytes(record.valueType()) > 0; }

// The record's values for each band of pixel: one value for all, or one per
// band; false for any other count or a text record.
bool bandValues(const KitMetadataRecord& record, const KitPixel& pixel, std::vector<double>& values)
{
    // With a 3-band pixel, counts 1 and 3 pass while 2 and 4 are refused.
    if (!isNumeric(record) || (record.count() != 1 && record.count() != pixel.bands()))
        return false;
    values.resize(pixel.bands());
    // A single value is read from index 0 for every band; otherwise the index follows the band.
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        values[band] = record.numericValue(record.count() == 1 ? 0 : band);
    return true;
}

// Tells whether a sample can hold the value exactly enough to store. For an unsigned 8-bit sample
// 12 passes, while 256, -1 and 12.5 do not; a 32-bit float sample takes 12.5 as well.
bool fitsSample(const KitSample& sample, double value)
{
    // The finite test has to be explicit: NaN compares false with both limits and would otherwise
    // pass the range check.
    if (!std::isfinite(value) || value < kitMinimumValue(sample.dataType()) ||
        value > kitMaximumValue(sample.dataType()))
        return false;
    return sample.dataType() == KitDataTypeFloat32 || value == std::floor(value);
}

// Fills pixel (already in its layout) from the record; false when the values
// do not fit.
bool fillPixel(const KitMetadataRecord& record, KitPixel& pixel)
{
    std::vector<double> values;
    if (!bandValues(record, pixel, values))
        return false;
    // All bands are checked before the first one is set, so a value that fails in the last band
    // does not leave the pixel half filled.
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        if (!fitsSample(pixel.sample(band), values[band]))
            return false;
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        pixel.sample(band).setValue(values[band]);
    return true;
}

// Two numbers from a record; false when it is not numeric or holds another count.
bool numberPair(const KitMetadataRecord& record, double& first, double& second)
{
    if (!isNumeric(record) || record.count() != 2)
        return false;
    first = record.numericValue(0);
    second = record.numericValue(1);
    // Both outputs are already written when this test fails, so callers pass locals and use them
    // only on true.
    return std::isfinite(first) && std::isfinite(second);
}

bool singleText(const KitMetadataRecord& record, std::string& text)
{
    if (!record.isText() || record.count() != 1)
        return false;
    text = record.textValue(0);
    return true;
}

} // namespace

int adjustPixelFromMetadata(const KitMetadataDatabase& metadata, KitPixel& pixel)
{
    const KitMetadataRecord* record = metadata.record(KitMetadataTag::SamplePrecision);
    if (!record)
        return KitStatusSuccess;
    // Only integer types are taken here, so the bit count has no fraction to lose in the cast
    // below.
    if (!kitMetadataValueIsInteger(record->valueType()) || record->count() != 1)
        return KitStatusMetadataUnusableRecord;
    const double bits = record->numericValue(0);
    // The limit is tested for every band first, so the precision is set in all bands or in none. A
    // value of 12 fits a 2-byte sample (at most 16) but not a 1-byte one (at most 8).
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        if (bits < 1 || bits > pixel.sample(band).bytes() * 8)
            return KitStatusMetadataUnusableRecord;
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        pixel.sample(band).setPrecision(int(bits));
    return KitStatusSuccess;
}

int sampleRangeFromMetadata(const KitMetadataDatabase& metadata, const KitPixel& pixel, KitPixel& minimum,
                            KitPixel& maximum)
{
    // The copies carry the layout over; their sample values are then replaced by the limits of
    // each band's data type. An unsigned 8-bit pixel whose metadata gives only a minimum of 16
    // ends up with 16 to 255.
    KitPixel low = pixel;
    KitPixel high = pixel;
    for (uint16_t band = 0; band < pixel.bands(); ++band) {
        low.sample(band).setValue(kitMinimumValue(pixel.sample(band).dataType()));
        high.sample(band).setValue(kitMaximumValue(pixel.sample(band).dataType()));
    }
    if (const KitMetadataRecord* record = metadata.record(KitMetadataTag::SampleMinimum))
        if (!fillPixel(*record, low))
            return KitStatusMetadataUnusableRecord;
    if (const KitMetadataRecord* record = metadata.record(KitMetadataTag::SampleMaximum))
        if (!fillPixel(*record, high))
            return KitStatusMetadataUnusableRecord;
    // This can fail only when both records are there, since a value that passed fillPixel already
    // lies within the type's limits. Equal ends are accepted; 200 with 100 is not.
    for (uint16_t band = 0; band < pixel.bands(); ++band)
        if (low.sample(band).value() > high.sample(band).value())
            return KitStatusMetadataUnusableRecord;
    minimum = low;
    maximum = high;
    return KitStatusSuccess;
}

int pixelFromMetadata(const KitMetadataDatabase& metadata, const std::string& tag, const KitPixel& layout,
                      KitPixel& pixel)
{
    const KitMetadataRecord* record = metadata.record(tag);
    if (!record)
        return KitStatusMetadataNotFound;
    // Reading into a copy gives the result the layout's bands and types, and keeps pixel unchanged
    // if the record does not fit.
    KitPixel read = layout;
    if (!fillPixel(*record, read))
        return KitStatusMetadataUnusableRecord;
    pixel = read;
    return KitStatusSuccess;
}

int lookupTableFromMetadata(const KitMetadataDatabase& metadata, std::unique_ptr<KitColorLookupTable>& table)
{
    const KitMetadataRecord* record = metadata.record(KitMetadataTag::InputLut);
    if (!record)
        return KitStatusMetadataNotFound;
    const bool eightBit = record->valueType() == KitMetadataValueUint8;
    // The values come in threes, so 768 of them make 256 entries and 767 are refused. The upper
    // bound is 65536 entries, one for each value a 16-bit index can take.
    if ((!eightBit && record->valueType() != KitMetadataValueUint16) || record->count() == 0 ||
        record->count() % 3 != 0 || record->count() / 3 > 65536)
        return KitStatusMetadataUnusableRecord;
    std::vector<KitColorLookupTable::Entry> entries(record->count() / 3);
    for (size_t i = 0; i < entries.size(); ++i) {
        // Entry 2 takes values 6, 7 and 8. The casts lose nothing, because the record holds 8 or
        // 16-bit unsigned values.
        entries[i].red = uint16_t(record->numericValue(3 * i));
        entries[i].green = uint16_t(record->numericValue(3 * i + 1));
        entries[i].blue = uint16_t(record->numericValue(3 * i + 2));
    }
    // The table's data type follows the record's value type, although the entries are held as
    // 16-bit numbers in both cases.
    table = std::make_unique<KitColorLookupTable>(eightBit ? KitDataTypeUint8 : KitDataTypeUint16, std::move(entries));
    return KitStatusSuccess;
}

int geoCoordFromMetadata(const KitMetadataDatabase& metadata, KitGeoCoord& geo)
{
    const KitMetadataRecord* origin = metadata.record(KitMetadataTag::GeoOrigin);
    const KitMetadataRecord* resolution = metadata.record(KitMetadataTag::GeoResolution);
    if (!origin || !resolution)
        return KitStatusMetadataNotFound;
    // The rotations start at 0 because their record may be absent; the other four are used only
    // after numberPair has set them.
    double x, y, xResolution, yResolution, xRotation = 0, yRotation = 0;
    if (!numberPair(*origin, x, y) || !numberPair(*resolution, xResolution, yResolution))
        return KitStatusMetadataUnusableRecord;
    // An optional record may be missing, but one that is present and malformed fails the whole
    // call instead of being passed over.
    if (const KitMetadataRecord* rotation = metadata.record(KitMetadataTag::GeoRotation))
        if (!numberPair(*rotation, xRotation, yRotation))
            return KitStatusMetadataUnusableRecord;
    std::string wkt;
    if (const KitMetadataRecord* text = metadata.record(KitMetadataTag::GeoWkt))
        if (!singleText(*text, wkt))
            return KitStatusMetadataUnusableRecord;
    geo = KitGeoCoord(x, y, xResolution, yResolution, xRotation, yRotation, wkt);
    return KitStatusSuccess;
}

int coordinateSystemFromGeoTiffRecords(const KitMetadataDatabase& metadata, std::string& text)
{
    // The first record present decides the outcome: a malformed projected code ends the search
    // with an error, and the geographic one is not tried in its place.
    for (const char* tag : {KitMetadataTag::GeoTiffProjectedCsType, KitMetadataTag::GeoTiffGeographicType}) {
        const KitMetadataRecord* record = metadata.record(tag);
        if (!record)
            continue;
        if (!kitMetadataValueIsInteger(record->valueType()) || record->count() != 1 || record->numericValue(0) < 1)
            return KitStatusMetadataUnusableRecord;
        // Going through an integer keeps decimals out of the text: 32633 becomes "EPSG:32633",
        // where the double itself would be printed with six decimals.
        text = "EPSG:" + std::to_string(int64_t(record->numericValue(0)));
        return KitStatusSuccess;
    }
    return KitStatusMetadataNotFound;
}

int coordinateSystemFromOtherRecords(const KitMetadataDatabase& metadata, std::string& text)
{
    const KitMetadataRecord* record = metadata.record(KitMetadataTag::CoordinateSystem);
    if (!record)
        return KitStatusMetadataNotFound;
    // The text is read into a local first and handed over once singleText has accepted the record.
    std::string read;
    if (!singleText(*record, read))
        return KitStatusMetadataUnusableRecord;
    text = read;
    return KitStatusSuccess;
}

} // namespace Sidkit
