#ifndef IMBRA_CODEC_CODECFACTORIES_H
#define IMBRA_CODEC_CODECFACTORIES_H

// The read- and write-file factories of a codec, one line each. A read file
// on a path takes the image's companion-file correlations as its first
// owner:
//
//     ReadImageFileInterface* BmpFormatCodec::newReadImageFile(const FileSpecifier& file,
//                                                              CompanionFileResolverInterface* resolver) const
//     {
//         return newReadFileWithCompanions<BmpReadFile>(this, file, resolver);
//     }
//     ReadImageFileInterface* BmpFormatCodec::reopenReadImageFile(const ReadImageFileInterface& file) const
//     {
//         return reopenByPath(*this, file);
//     }
//     ReadImageFileInterface* BmpFormatCodec::newReadImageFile(DataStreamInterface* stream) const
//     {
//         return newOnSeekableStream<BmpReadFile>(this, stream);
//     }
//
// The read file's constructor is ReadFile(codec, file,
// std::unique_ptr<CorrelationPropertySetIterator>); the stream factories
// call File(codec, stream) with the stream as they checked it.

#include <memory>
#include <utility>

#include "imbra/codec/CorrelationPropertySetIterator.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ReadImageFile.h"

namespace Imbra {

class CompanionFileResolverInterface;

// A new ReadFile on the path with the companion files found for it; more
// arguments of the format's constructor follow the correlations.
template <class ReadFile, class Codec, class... More>
ReadImageFileInterface* newReadFileWithCompanions(const Codec* codec, const FileSpecifier& file,
                                                  CompanionFileResolverInterface* resolver, More&&... more)
{
    return new ReadFile(codec, file, CorrelationPropertySetIterator::companionsOf(codec, file, resolver),
                        std::forward<More>(more)...);
}

// The codec's new read file on the path of an open read file.
ReadImageFileInterface* reopenByPath(const ImageFormatCodec& codec, const ReadImageFileInterface& file);

// A new File on the caller's stream; null unless the stream can seek.
template <class File, class Codec>
File* newOnSeekableStream(const Codec* codec, DataStreamInterface* stream)
{
    SeekableDataStreamInterface* seekable = dynamic_cast<SeekableDataStreamInterface*>(stream);
    return seekable ? new File(codec, seekable) : nullptr;
}

// A new File on the caller's stream; null for a null stream.
template <class File, class Codec>
File* newOnStream(const Codec* codec, DataStreamInterface* stream)
{
    return stream ? new File(codec, stream) : nullptr;
}

} // namespace Imbra

#endif
