#ifndef CODECS_TIFF_TIFFRAWDIRECTORY_H
#define CODECS_TIFF_TIFFRAWDIRECTORY_H

// Tags that libtiff reads past without keeping them (the gray response
// curve and unit, the old subfile type) are taken from the current
// directory's entries directly.

#include <cstdint>
#include <vector>

#include <tiffio.h>

// The SHORT values of a tag of the handle's current directory, at most
// maxCount of them; false when the directory has no such SHORT entry or it
// cannot be read.
bool readRawShortTag(TIFF* handle, uint16_t tag, uint32_t maxCount, std::vector<uint16_t>& values);

#endif
