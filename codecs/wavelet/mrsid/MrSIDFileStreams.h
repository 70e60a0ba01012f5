#ifndef CODECS_WAVELET_MRSID_MRSIDFILESTREAMS_H
#define CODECS_WAVELET_MRSID_MRSIDFILESTREAMS_H

// The kit streams the MrSID readers open on files: the image file itself,
// and the world file beside it.

#include <memory>
#include <string>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

// An open read-only stream on the file; 50613, recorded in the kit's status
// data with the path, when it cannot be opened.
int openMrSIDImageFile(const std::string& path, std::unique_ptr<KitOStreamInf>& stream);

// An open stream on the image's world file (named as mrsidWorldFilePath
// says) when that is a regular file that opens; else null.
std::unique_ptr<KitOStreamInf> openMrSIDWorldFile(const std::string& imagePath);

} // namespace Sidkit

#endif
