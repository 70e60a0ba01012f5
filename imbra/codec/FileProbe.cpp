/*
 * Opens a file path as a stream for format probes, where an unsuitable specifier, a failed open
 * and a caught exception all give null.
 */
#include "imbra/codec/FileProbe.h"

namespace Imbra {

std::unique_ptr<FormatStreamIo> openFileToRead(const FileSpecifier& file)
{
    if (file.type() != FileSpecifier::FilePath || file.path().length() <= 1)
        return nullptr;
    return resultOr(std::unique_ptr<FormatStreamIo>(), [&] {
        std::unique_ptr<FormatStreamIo> stream(new FormatStreamIo(file, false));
        if (!stream->open(DataStreamInterface::Reading))
            stream.reset();
        return stream;
    });
}

} // namespace Imbra
