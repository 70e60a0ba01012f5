/*
 * Builds the world file's path from the image's path alone, without looking whether such a file
 * exists.
 */
#include "codecs/wavelet/mrsid/MrSIDWorldFile.h"

#include <cctype>

#include "imbra/codec/CompanionFileAccess.h"

namespace Sidkit {

std::string mrsidWorldFilePath(const std::string& imagePath)
{
    const Imbra::CompanionPathParts parts = Imbra::splitCompanionPath(imagePath);
    const std::string stem = parts.folder + parts.name;
    const std::string extension = parts.extension.empty() ? std::string() : parts.extension.substr(1);
    if (extension.size() < 2)
        return stem + ".xxx";
    const char first = extension.front(), last = extension.back();
    // Both letters must be capitals: "a.SID" gives "a.SDW", but "a.Sid" gives "a.Sdw". The casts
    // keep negative char values out of isupper, which is undefined for them.
    const bool capitals =
        std::isupper(static_cast<unsigned char>(first)) && std::isupper(static_cast<unsigned char>(last));
    return stem + "." + first + last + (capitals ? 'W' : 'w');
}

} // namespace Sidkit
