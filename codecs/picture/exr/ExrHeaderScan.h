#ifndef CODECS_PICTURE_EXR_EXRHEADERSCAN_H
#define CODECS_PICTURE_EXR_EXRHEADERSCAN_H

// A look at an OpenEXR file's first header before OpenEXR opens it: OpenEXR
// allocates what an attribute's length claims, and a table of every chunk's
// offset from the data window, before it reads them. The scan refuses a file
// whose attribute lengths run past its end, or whose data window needs more
// chunk offsets than the file has bytes for.

#include <string>

// Throws the library's corrupt-file exception for such a file; a file it
// cannot make sense of otherwise is left to OpenEXR.
void checkExrHeader(const std::string& path);

#endif
