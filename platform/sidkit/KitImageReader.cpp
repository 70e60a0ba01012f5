/*
 * Builds a reader's image description out of its metadata. describePixelFromMetadata settles
 * precision and sample range, then the special pixels, then the lookup table, each checked against
 * the pixel fixed before it, and stops at the first failure with the earlier parts already set.
 * The metadata must therefore be loaded before it is called.
 */
#include "platform/sidkit/KitImageReader.h"

#include <memory>
#include <vector>

#include "platform/sidkit/KitMetadataUtilities.h"
#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

namespace {

// The special pixel of the record, the fallback when the metadata has none.
int specialPixel(const KitMetadataDatabase& metadata, const char* tag, const char* secondTag, const KitPixel& layout,
                 const KitPixel* fallback, KitPixel& pixel, bool& found)
{
    found = false;
    int status = pixelFromMetadata(metadata, tag, layout, pixel);
    // The second tag is tried only when the first is absent; a record that is there but fails is
    // reported, not covered up by the fallback.
    if (status == KitStatusMetadataNotFound && secondTag)
        status = pixelFromMetadata(metadata, secondTag, layout, pixel);
    if (status == KitStatusMetadataNotFound) {
        // Having no special pixel at all is a success, told apart by found staying false.
        if (!fallback)
            return KitStatusSuccess;
        pixel = *fallback;
        status = KitStatusSuccess;
    }
    found = status == KitStatusSuccess;
    return status;
}

} // namespace

void KitImageReader::initializeReader() { setStripHeight(DefaultStripHeight); }

int KitImageReader::describePixelFromMetadata(KitPixel pixel, const KitPixel* backgroundFallback,
                                              const KitPixel* noDataFallback)
{
    // Precision comes first because the sample range is worked out from the adjusted pixel.
    int status = adjustPixelFromMetadata(metadata(), pixel);
    if (status != KitStatusSuccess)
        return status;
    KitPixel minimum, maximum;
    status = sampleRangeFromMetadata(metadata(), pixel, minimum, maximum);
    if (status == KitStatusSuccess)
        status = setPixelProps(pixel);
    // Must follow setPixelProps, which resets the range to the data types' full range and would
    // undo this one.
    if (status == KitStatusSuccess)
        status = setDynamicRange(minimum, maximum);
    if (status != KitStatusSuccess)
        return status;

    KitPixel special;
    bool found = false;
    const char* noDataForBackground = pixel.dataType() == KitDataTypeUint8 ? KitMetadataTag::NoDataValue : nullptr;
    status = specialPixel(metadata(), KitMetadataTag::DefaultDataValue, noDataForBackground, pixel, backgroundFallback,
                          special, found);
    // When nothing was found, null clears a background pixel set earlier.
    if (status == KitStatusSuccess)
        status = setBackgroundPixel(found ? &special : nullptr);
    if (status != KitStatusSuccess)
        return status;
    status =
        specialPixel(metadata(), KitMetadataTag::TransparentDataValue, nullptr, pixel, noDataFallback, special, found);
    if (status == KitStatusSuccess)
        status = setNoDataPixel(found ? &special : nullptr);
    if (status != KitStatusSuccess)
        return status;

    std::unique_ptr<KitColorLookupTable> table;
    status = lookupTableFromMetadata(metadata(), table);
    // A missing table is no failure; the image then keeps the table it had.
    if (status == KitStatusSuccess)
        setColorLookupTable(table.get());
    else if (status != KitStatusMetadataNotFound)
        return status;
    return KitStatusSuccess;
}

int KitImageReader::finishMetadata(const std::string& inputName)
{
    // A name already recorded wins, which also avoids the duplicate tag status from addRecord.
    if (inputName.empty() || metadata().has(InputNameTag))
        return KitStatusSuccess;
    return metadata().addRecord(std::make_unique<KitMetadataRecord>(InputNameTag, std::vector<std::string>{inputName}));
}

} // namespace Sidkit
