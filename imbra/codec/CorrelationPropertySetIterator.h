#ifndef IMBRA_CODEC_CORRELATIONPROPERTYSETITERATOR_H
#define IMBRA_CODEC_CORRELATIONPROPERTYSETITERATOR_H

// The companion-file correlations of one image, gathered for a codec's read
// or write file.

#include <memory>

#include "imbra/codec/FormatCodecProperty.h"

namespace Imbra {
class CompanionFileResolverInterface;
class FileSpecifier;
class ImageFormatCodec;
}

class CorrelationPropertySetIterator : public Imbra::FormatCodecPropertySetIterator {
public:
    // For writing: a world-file and a .res correlation named after the image
    // (codec and resolver are not used). For reading: a world-file, a .res
    // and a .tab correlation in this order, each valid only when its
    // companion file was found; their values come from the files once read
    // is called.
    CorrelationPropertySetIterator(bool forWriting, const Imbra::ImageFormatCodec* codec,
                                   const Imbra::FileSpecifier& image,
                                   Imbra::CompanionFileResolverInterface* resolver);
    // Clones every member of the set.
    explicit CorrelationPropertySetIterator(const Imbra::FormatCodecPropertySetIterator& other);

    // Adds every valid correlation of this set to another set (which clones it).
    void addValidTo(Imbra::FormatCodecPropertySetIterator& set);

    // The reading set of an image that a read file receives, or null when
    // no companion file of the image was found.
    static std::unique_ptr<CorrelationPropertySetIterator> companionsOf(const Imbra::ImageFormatCodec* codec,
                                                                        const Imbra::FileSpecifier& image,
                                                                        Imbra::CompanionFileResolverInterface* resolver);
};

#endif
