#ifndef CODECS_WAVELET_MRSID_MG3_MG3STATUS_H
#define CODECS_WAVELET_MRSID_MG3_MG3STATUS_H

// Status numbers of the MG3 container and decoding classes (0 is success).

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
    // A read-ahead buffer ran out at the end of the plane data.
    MG3StatusBufferExhausted = 2005,
    // Not an MG3 file, a version or flag this reader does not support.
    MG3StatusUnsupported = 2006,
    // No such image, descriptor or packet; a scene the image cannot give.
    MG3StatusNotFound = 2009,
    // A region, level or subblock order the decoder cannot work with.
    MG3StatusInvalidRequest = 2009,
    // Opened twice, a missing header or planeset packet, a packet type
    // without an object.
    MG3StatusNoObject = 2010,
    // A wide plane header of more than eight bytes.
    MG3StatusHeaderTooLong = 2010,
    MG3StatusOutOfMemory = 2012,
    // A packet class that cannot be written.
    MG3StatusCannotWrite = 2014,
    // A plane value width or sample type the decoder has no code for.
    MG3StatusUnsupportedValue = 2014,
    // A plane-index memory model that does not exist, or a header scan asked
    // of a plane layout that cannot do one.
    MG3StatusUnsupportedModel = 2015,
    MG3StatusLevelSizeOverflow = 2020,
    // The container's lock initialised twice or used before initialisation.
    MG3StatusLockMisuse = 3010,

    // The decoder tool: a sample type it cannot hand out, a colour space
    // code it does not know.
    MG3StatusUnsupportedSampleType = 50001,
    MG3StatusUnknownColorSpace = 50019,
};

} // namespace Sidkit

#endif
