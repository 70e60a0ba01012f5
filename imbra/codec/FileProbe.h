#ifndef IMBRA_CODEC_FILEPROBE_H
#define IMBRA_CODEC_FILEPROBE_H

// The detection scaffold of codecs that recognise their files by reading
// them. The codec writes only what its format checks:
//
//     ImageFormatCodec::FormatDecodability GifFormatCodec::isDecodableFile(const FileSpecifier& file,
//                                                                          CompanionFileResolverInterface*) const
//     {
//         return probeFile(file, [](SeekableDataStreamInterface& stream) {
//             unsigned char signature[6];
//             if (readFully(stream, signature, 6) < 6 || std::memcmp(signature, "GIF8", 4) != 0)
//                 return NotThisFormat;
//             return Decodable;
//         });
//     }
//
// The probe reads the file from its first byte; the scaffold answers
// NotThisFormat for a specifier that is not a file path, for a file that
// cannot be opened and for a library exception thrown while probing, so
// that detection never throws.

#include <memory>

#include "imbra/codec/CodecErrors.h"
#include "imbra/codec/DataStream.h"
#include "imbra/codec/ImageFormatCodec.h"

namespace Imbra {

// The file opened for reading, or null for a specifier that is not a file
// path and for a file that cannot be opened.
std::unique_ptr<FormatStreamIo> openFileToRead(const FileSpecifier& file);

// probe(SeekableDataStreamInterface&) answers a FormatDecodability.
template <class Probe>
ImageFormatCodec::FormatDecodability probeFile(const FileSpecifier& file, Probe&& probe)
{
    return resultOr(ImageFormatCodec::NotThisFormat, [&]() -> ImageFormatCodec::FormatDecodability {
        std::unique_ptr<FormatStreamIo> stream = openFileToRead(file);
        return stream ? probe(*stream) : ImageFormatCodec::NotThisFormat;
    });
}

} // namespace Imbra

#endif
