/*
 * Opens another read file on an open file's specifier, handing the codec a local copy of it.
 */
#include "imbra/codec/CodecFactories.h"

#include "imbra/codec/ImageFormatCodec.h"

namespace Imbra {

ReadImageFileInterface* reopenByPath(const ImageFormatCodec& codec, const ReadImageFileInterface& file)
{
    const FileSpecifier copy(file.fileSpecifier());
    return codec.newReadImageFile(copy);
}

} // namespace Imbra
