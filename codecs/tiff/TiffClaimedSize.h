#ifndef CODECS_TIFF_TIFFCLAIMEDSIZE_H
#define CODECS_TIFF_TIFFCLAIMEDSIZE_H

// Weighing the image a TIFF directory describes against the bytes of its
// file, before a strip or tile buffer is made or a row decoded: strip and
// tile sizes come from the directory's width, length and samples, never from
// data, so a header of a few hundred bytes can claim strips of a gigabyte.
// Each coding makes at most so many decoded bytes of one stored byte; an
// image beyond the file's bytes times that is damage.

#include <tiffio.h>

#include "codecs/tiff/TiffDirectory.h"

// Whether the file behind the handle (its directory selected) holds bytes
// enough for every strip or tile of the directory's image.
bool tiffImageFitsFile(TIFF* handle, const TiffDirectory& directory);

#endif
