/*
 * Turns an opened grid's header into the properties of its frame. Each constructor reads what it
 * needs from the dataset and fills itself in, and the set's constructor builds the four one after
 * another. Transparency and void data both start from noDataSample, so the two carry the same
 * value.
 */
#include "codecs/geo/aaigrid/AAIGridProperty.h"

#include <cmath>
#include <cstdint>
#include <cstring>

#include "codecs/geo/aaigrid/AAIGridDataset.h"

using namespace Imbra;

namespace {

// Each id stands for two texts, since setTexts also gets the id plus one: 21104 takes 21105 with
// it. A new id must leave the next number free.
enum MessageId {
    kCorrelationName = 21104,
    kSampleFormatName = 21106,
    kTransparencyName = 21108,
    kVoidDataName = 21111
};

// The vertical-unit code of grids whose elevation unit the file does not say.
constexpr int kUnstatedVerticalUnit = 1;

bool isFloatGrid(const AAIGridDataset& dataset) { return dataset.sampleFormat() == AAIGridDataset::FloatSamples; }

} // namespace

AAIGridCorrelationProperty::AAIGridCorrelationProperty(const AAIGridDataset& dataset, bool geographic)
{
    setTexts(kCorrelationName, kCorrelationName + 1);
    double minimumX = 0, minimumY = 0, maximumX = 0, maximumY = 0;
    dataset.extent(minimumX, minimumY, maximumX, maximumY);
    const double cell = dataset.pixelWidth();
    setPosition(Point3d(minimumX, minimumY, 0.0));
    setPixelSize(Vector2d(cell, dataset.pixelHeight()));
    setVerticalUnits(kUnstatedVerticalUnit);
    // The whole extent must fit, not just the corner. From -10, 40, a grid of 100 columns and 50
    // rows with cells of 0.1 ends at 0, 45 and passes; with cells of 1 it ends at 90, 90 and fails
    // on the cell size alone.
    const bool inDegrees = std::fabs(minimumX) <= 180 && std::fabs(maximumX) <= 180 && std::fabs(minimumY) <= 90 &&
                           std::fabs(maximumY) <= 90 && cell < 1 && dataset.pixelHeight() < 1;
    if (geographic && inDegrees) {
        setUnits(Degree);
        setVerticalUnits(Metre);
    }
}

AAIGridTransparencyProperty::AAIGridTransparencyProperty(const AAIGridDataset& dataset) : GeoCodecProperty(KeyValues)
{
    setTexts(kTransparencyName, kTransparencyName + 1);
    setFlags(true, secondFlag());
    setAttributes(1, secondAttribute());
    // The key is the sample's bit pattern: -9999 gives 0xFFFFD8F1 in an integer grid and
    // 0xC61C3C00 in a floating-point one.
    const uint32_t key = dataset.noDataSample();
    setKeys32(1, &key);
}

AAIGridSampleFormatProperty::AAIGridSampleFormatProperty(const AAIGridDataset& dataset)
    : GeoCodecProperty(isFloatGrid(dataset) ? FloatingPoint : SignedInteger,
                       isFloatGrid(dataset) ? FloatingPoint : SignedInteger)
{
    setTexts(kSampleFormatName, kSampleFormatName + 1);
    setFlags(true, secondFlag());
    setAttributes(1, secondAttribute());
}

AAIGridVoidDataProperty::AAIGridVoidDataProperty(const AAIGridDataset& dataset)
{
    setTexts(kVoidDataName, kVoidDataName + 1);
    setFlags(true, false);
    const uint32_t sample = dataset.noDataSample();
    if (isFloatGrid(dataset)) {
        // The sample holds the float's bits, so they are copied; a cast would turn the pattern
        // itself into a number.
        float value = 0;
        std::memcpy(&value, &sample, sizeof value);
        setValueType(FloatValue);
        setFloatValue(value);
    } else {
        setValueType(Int32Value);
        setInt32Value(static_cast<int32_t>(sample));
    }
}

AAIGridPropertySetIterator::AAIGridPropertySetIterator(const AAIGridDataset& dataset, bool geographic)
{
    // An invalid dataset can still hold numbers from a header that was turned down, so none of
    // them may reach a property.
    if (!dataset.isValid())
        return;
    const AAIGridCorrelationProperty correlation(dataset, geographic);
    add(&correlation);
    const AAIGridTransparencyProperty transparency(dataset);
    add(&transparency);
    const AAIGridSampleFormatProperty sampleFormat(dataset);
    add(&sampleFormat);
    const AAIGridVoidDataProperty voidData(dataset);
    add(&voidData);
}
