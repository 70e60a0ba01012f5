#ifndef CODECS_WAVELET_MRSID_MG3_MG3STATUS_H
#define CODECS_WAVELET_MRSID_MG3_MG3STATUS_H

// Status numbers of the MG3 container classes (0 is success).

namespace Sidkit {

enum MG3StatusCode : int {
    MG3StatusSuccess = 0,
    // A read failed or came up short, or a header that cannot be used.
    MG3StatusReadFailed = 2001,
    MG3StatusWriteFailed = 2002,
    // A stream position could not be told or restored.
    MG3StatusPositionFailed = 2004,
    // A geo record with flags the reader does not know.
    MG3StatusBadGeoFlags = 2005,
    // Not an MG3 file, a version or flag this reader does not support.
    MG3StatusUnsupported = 2006,
    // No such image, descriptor or packet; a scene the image cannot give.
    MG3StatusNotFound = 2009,
    // Opened twice, a missing header or planeset packet, a packet type
    // without an object.
    MG3StatusNoObject = 2010,
    MG3StatusOutOfMemory = 2012,
    // A packet class that cannot be written.
    MG3StatusCannotWrite = 2014,
    MG3StatusLevelSizeOverflow = 2020,
    // The container's lock initialised twice or used before initialisation.
    MG3StatusLockMisuse = 3010,
};

} // namespace Sidkit

#endif
