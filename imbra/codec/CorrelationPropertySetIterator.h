#ifndef IMBRA_CODEC_CORRELATIONPROPERTYSETITERATOR_H
#define IMBRA_CODEC_CORRELATIONPROPERTYSETITERATOR_H

// The companion-file correlations of one image (world, .res and .tab files),
// gathered for a codec's read or write file, and what codecs do with them:
//
//     read file:   CorrelationPropertySetIterator::companionsOf(codec, file, resolver) becomes its member;
//     read frame:  correlations->readCompanionFiles(rows, columns) once the size is known,
//                  correlations->addValidTo(set) in newPropertySetIterator,
//                  correlations->newFirstCorrelation(true) for getProperty(CorrelationProperty);
//     write frame: templatesFor(output) becomes its member, templates->addAllTo(set),
//                  and after the image: writeCompanionFiles(toWrite, rows, columns, bits, ...).

#include <memory>

#include "imbra/codec/FormatCodecProperty.h"

namespace Imbra {
class CompanionFileResolverInterface;
class FileSpecifier;
class FormatCodecCorrelation;
class ImageFormatCodec;
class Vector2d;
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

    // The property as a correlation a write frame accepts: a valid one; null otherwise.
    static const Imbra::FormatCodecCorrelation* asValidCorrelation(
        const Imbra::FormatCodecPropertyInterface* property);

    // The writing set of a write file's output: templates named after it.
    static std::unique_ptr<CorrelationPropertySetIterator> templatesFor(const Imbra::FileSpecifier& image);

    // A copy of the set for a frame of its own; null for null.
    static std::unique_ptr<CorrelationPropertySetIterator> copyOf(const CorrelationPropertySetIterator* set);

    // Adds every valid correlation of this set to another set (which clones it).
    void addValidTo(Imbra::FormatCodecPropertySetIterator& set);
    // Adds every correlation, valid or not (a write frame's templates).
    void addAllTo(Imbra::FormatCodecPropertySetIterator& set);
    // A new clone of the first correlation, or of the first valid one; null when there is none.
    Imbra::FormatCodecPropertyInterface* newFirstCorrelation(bool validOnly);

    // Gives every companion-file correlation the image's size and reads its
    // file; a correlation whose file was not found stays invalid.
    void readCompanionFiles(int rows, int columns);
    // The same, each correlation starting from a pixel size and unit of the
    // image's own that its file then replaces.
    void readCompanionFiles(int rows, int columns, const Imbra::Vector2d& pixelSize, int unit);

    // What a companion file that cannot be written does to the image's write.
    enum class WriteFailure { Throws, Ignored };
    // For writeCompanionFiles: each correlation keeps the bit count it has.
    static constexpr int KeepBitsPerPixel = -1;
    // Writes the file of every valid companion-file correlation of the set
    // (a write frame's correlations to write) for the image written.
    static void writeCompanionFiles(Imbra::FormatCodecPropertySetIterator& set, int rows, int columns,
                                    int bitsPerPixel, WriteFailure failure);

    // The reading set of an image that a read file receives; a correlation
    // whose companion file was not found is in it, invalid.
    static std::unique_ptr<CorrelationPropertySetIterator> companionsOf(const Imbra::ImageFormatCodec* codec,
                                                                        const Imbra::FileSpecifier& image,
                                                                        Imbra::CompanionFileResolverInterface* resolver);
};

#endif
