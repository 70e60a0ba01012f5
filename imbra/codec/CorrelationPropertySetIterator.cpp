#include "imbra/codec/CorrelationPropertySetIterator.h"

#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ResFile.h"
#include "imbra/codec/TabFile.h"
#include "imbra/codec/WorldFile.h"

using namespace Imbra;

CorrelationPropertySetIterator::CorrelationPropertySetIterator(bool forWriting, const ImageFormatCodec* codec,
                                                               const FileSpecifier& image,
                                                               CompanionFileResolverInterface* resolver)
{
    if (forWriting) {
        const FormatCodecWorldCorrelation world(image);
        add(&world);
        const FormatCodecResourceCorrelation resource(image);
        add(&resource);
        return;
    }
    const FormatCodecWorldCorrelation world(codec, image, resolver);
    add(&world);
    const FormatCodecResourceCorrelation resource(codec, image, resolver);
    add(&resource);
    const FormatCodecTabCorrelation tab(codec, image, resolver);
    add(&tab);
}

CorrelationPropertySetIterator::CorrelationPropertySetIterator(const FormatCodecPropertySetIterator& other)
    : FormatCodecPropertySetIterator(other)
{
}

std::unique_ptr<CorrelationPropertySetIterator> CorrelationPropertySetIterator::companionsOf(
    const Imbra::ImageFormatCodec* codec, const Imbra::FileSpecifier& image,
    Imbra::CompanionFileResolverInterface* resolver)
{
    std::unique_ptr<CorrelationPropertySetIterator> set(new CorrelationPropertySetIterator(false, codec, image, resolver));
    if (set->count() < 1)
        set.reset();
    return set;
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
