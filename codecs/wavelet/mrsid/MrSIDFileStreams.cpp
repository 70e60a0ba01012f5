/*
 * Opens file streams for the readers and hands ownership to the caller. A failing image file is an
 * error with a status, while a world file that cannot be used is just a null result.
 */
#include "codecs/wavelet/mrsid/MrSIDFileStreams.h"

#include <sys/stat.h>

#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "codecs/wavelet/mrsid/MrSIDWorldFile.h"
#include "platform/sidkit/KitOFileStream.h"
#include "platform/sidkit/KitStatusData.h"

namespace Sidkit {

int openMrSIDImageFile(const std::string& path, std::unique_ptr<KitOStreamInf>& stream)
{
    auto file = std::make_unique<KitOFileStream>(path);
    if (file->open() != 0) {
        KitStatusData::record(MrSIDReaderStatusCannotOpen, path);
        // Drops whatever stream the caller passed in, so a failure never leaves an older one in
        // place.
        stream.reset();
        return MrSIDReaderStatusCannotOpen;
    }
    stream = std::move(file);
    return MrSIDReaderStatusSuccess;
}

std::unique_ptr<KitOStreamInf> openMrSIDWorldFile(const std::string& imagePath)
{
    const std::string path = mrsidWorldFilePath(imagePath);
    struct stat info;
    // Checked before opening, so a directory of that name counts as no world file.
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return nullptr;
    auto stream = std::make_unique<KitOFileStream>(path);
    if (stream->open() != 0)
        return nullptr;
    return stream;
}

} // namespace Sidkit
