/*
 * Gathers the correlations kept in files beside one image and passes them on to a codec's sets.
 * The constructor fills the set for reading or writing, readCompanionFiles then loads the values,
 * and addValidTo or newFirstCorrelation hands them on. The walks use start, next and current,
 * which move a position held by the set itself, so walks of the same set cannot be nested.
 */
#include "imbra/codec/CorrelationPropertySetIterator.h"

#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/CompanionFiles.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ResFile.h"
#include "imbra/codec/TabFile.h"
#include "imbra/codec/WorldFile.h"

using namespace Imbra;

namespace {

// Each companion-file correlation of a set in turn.
template <class Call>
void forEachCompanion(FormatCodecPropertySetIterator& set, Call&& call)
{
    // Members of other kinds fail the cast and are passed over. The callback must not start a walk
    // of the same set, since that would move the position this loop continues from.
    for (set.start(); !set.isDone(); set.next())
        if (FormatCodecExternalCorrelation* external = dynamic_cast<FormatCodecExternalCorrelation*>(set.current()))
            call(*external);
}

} // namespace

CorrelationPropertySetIterator::CorrelationPropertySetIterator(bool forWriting, const ImageFormatCodec* codec,
                                                               const FileSpecifier& image,
                                                               CompanionFileResolverInterface* resolver)
{
    // The correlations added in both branches are locals that end with the constructor, so the set
    // depends on add storing clones and not their addresses.
    if (forWriting) {
        const FormatCodecWorldCorrelation world(image);
        add(&world);
        const FormatCodecResourceCorrelation resource(image);
        add(&resource);
        return;
    }
    // The order of adding is an order of preference: newFirstCorrelation stops at the first match,
    // so a valid world file wins over a valid .res file, and that over a .tab file.
    const FormatCodecWorldCorrelation world(codec, image, resolver);
    add(&world);
    const FormatCodecResourceCorrelation resource(codec, image, resolver);
    add(&resource);
    const FormatCodecTabCorrelation tab(codec, image, resolver);
    add(&tab);
}

// Accepts the base type, so a plain property set can become one of this class. copyOf passes this
// class itself and so gets the implicit copy constructor, which copies through the base class as
// well.
CorrelationPropertySetIterator::CorrelationPropertySetIterator(const FormatCodecPropertySetIterator& other)
    : FormatCodecPropertySetIterator(other)
{
}

std::unique_ptr<CorrelationPropertySetIterator> CorrelationPropertySetIterator::companionsOf(
    const Imbra::ImageFormatCodec* codec, const Imbra::FileSpecifier& image,
    Imbra::CompanionFileResolverInterface* resolver)
{
    return std::unique_ptr<CorrelationPropertySetIterator>(
        new CorrelationPropertySetIterator(false, codec, image, resolver));
}

void CorrelationPropertySetIterator::addValidTo(Imbra::FormatCodecPropertySetIterator& set)
{
    for (start(); !isDone(); next()) {
        const Imbra::FormatCodecCorrelation* correlation =
            dynamic_cast<const Imbra::FormatCodecCorrelation*>(current());
        if (correlation && correlation->isValid())
            set.add(correlation);
    }
}

void CorrelationPropertySetIterator::addAllTo(Imbra::FormatCodecPropertySetIterator& set)
{
    for (start(); !isDone(); next())
        if (dynamic_cast<const Imbra::FormatCodecCorrelation*>(current()))
            set.add(current());
}

const Imbra::FormatCodecCorrelation* CorrelationPropertySetIterator::asValidCorrelation(
    const Imbra::FormatCodecPropertyInterface* property)
{
    const Imbra::FormatCodecCorrelation* correlation = dynamic_cast<const Imbra::FormatCodecCorrelation*>(property);
    return correlation && correlation->isValid() ? correlation : nullptr;
}

std::unique_ptr<CorrelationPropertySetIterator> CorrelationPropertySetIterator::templatesFor(
    const Imbra::FileSpecifier& image)
{
    return std::unique_ptr<CorrelationPropertySetIterator>(
        new CorrelationPropertySetIterator(true, nullptr, image, nullptr));
}

std::unique_ptr<CorrelationPropertySetIterator> CorrelationPropertySetIterator::copyOf(
    const CorrelationPropertySetIterator* set)
{
    return std::unique_ptr<CorrelationPropertySetIterator>(set ? new CorrelationPropertySetIterator(*set) : nullptr);
}

// The caller owns the clone. If the world correlation is invalid and the .res one valid, false
// yields a clone of the former and true a clone of the latter.
Imbra::FormatCodecPropertyInterface* CorrelationPropertySetIterator::newFirstCorrelation(bool validOnly)
{
    for (start(); !isDone(); next()) {
        const Imbra::FormatCodecCorrelation* correlation =
            dynamic_cast<const Imbra::FormatCodecCorrelation*>(current());
        if (correlation && (!validOnly || correlation->isValid()))
            return correlation->clone();
    }
    return nullptr;
}

void CorrelationPropertySetIterator::readCompanionFiles(int rows, int columns)
{
    forEachCompanion(*this, [&](FormatCodecExternalCorrelation& external) {
        external.setImageSize(rows, columns);
        external.read();
    });
}

void CorrelationPropertySetIterator::readCompanionFiles(int rows, int columns, const Imbra::Vector2d& pixelSize,
                                                        int unit)
{
    forEachCompanion(*this, [&](FormatCodecExternalCorrelation& external) {
        external.setImageSize(rows, columns);
        // Pixel size and unit must precede read: set afterwards, they would overwrite what the
        // file supplied.
        external.setPixelSize(pixelSize);
        external.setUnits(unit);
        external.read();
    });
}

void CorrelationPropertySetIterator::writeCompanionFiles(Imbra::FormatCodecPropertySetIterator& set, int rows,
                                                         int columns, int bitsPerPixel, WriteFailure failure)
{
    forEachCompanion(set, [&](FormatCodecExternalCorrelation& external) {
        if (!external.isValid())
            return;
        external.setImageSize(rows, columns);
        if (bitsPerPixel != KeepBitsPerPixel)
            external.setBitsPerPixel(bitsPerPixel);
        // With Throws the first failure ends the walk and later files stay unwritten. With Ignored
        // each write is guarded separately, so one failure does not keep the next file from being
        // written.
        if (failure == WriteFailure::Throws) {
            external.write();
            return;
        }
        // A companion file that cannot be written leaves the image as it is.
        resultOr(false, [&] {
            external.write();
            return true;
        });
    });
}
