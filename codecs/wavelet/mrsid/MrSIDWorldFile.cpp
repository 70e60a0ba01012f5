#include "codecs/wavelet/mrsid/MrSIDWorldFile.h"

#include <cctype>

namespace Sidkit {

std::string mrsidWorldFilePath(const std::string& imagePath)
{
    const size_t slash = imagePath.find_last_of('/');
    const size_t dot = imagePath.find_last_of('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? imagePath.substr(0, dot) : imagePath;
    const std::string extension = hasExtension ? imagePath.substr(dot + 1) : std::string();
    if (extension.size() < 2)
        return stem + ".xxx";
    const char first = extension.front(), last = extension.back();
    const bool capitals =
        std::isupper(static_cast<unsigned char>(first)) && std::isupper(static_cast<unsigned char>(last));
    return stem + "." + first + last + (capitals ? 'W' : 'w');
}

} // namespace Sidkit
