#ifndef CODECS_WAVELET_MRSID_MRSIDWORLDFILE_H
#define CODECS_WAVELET_MRSID_MRSIDWORLDFILE_H

// The world file beside a MrSID image: the image's path with its extension
// made of the extension's first and last characters and "w" ("W" when both
// are capital letters), so that "a.sid" has "a.sdw"; an extension of fewer
// than two characters (or none) becomes "xxx".

#include <string>

namespace Sidkit {

std::string mrsidWorldFilePath(const std::string& imagePath);

} // namespace Sidkit

#endif
