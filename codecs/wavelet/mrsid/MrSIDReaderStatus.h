#ifndef CODECS_WAVELET_MRSID_MRSIDREADERSTATUS_H
#define CODECS_WAVELET_MRSID_MRSIDREADERSTATUS_H

// Status numbers of the MrSID image readers (0 is success; 8 is the kit's
// out of memory). Codes of the container and of the MG2 file structure
// pass through them unchanged.

namespace Sidkit {

enum MrSIDReaderStatusCode : int {
    MrSIDReaderStatusSuccess = 0,
    // An image index past the file's images.
    MrSIDReaderStatusIndexOutOfRange = 3,
    // The image's colour space, or an MG2 band count, that no kit pixel has.
    MrSIDReaderStatusUnsupportedColorSpace = 50601,
    MrSIDReaderStatusUnsupportedSampleType = 50602,
    // A memory mode other than 1 to 4, or an unexpected failure while
    // reading the MG2 file structure.
    MrSIDReaderStatusUnexpectedFailure = 50603,
    MrSIDReaderStatusMetadataUnreadable = 50605,
    // Not a MrSID file: a short head, magic other than "msid", or an unknown
    // generation.
    MrSIDReaderStatusNotMrSID = 50607,
    // An image of a kind the readers do not know in the container.
    MrSIDReaderStatusUnknownImageKind = 50612,
    MrSIDReaderStatusCannotOpen = 50613,
};

} // namespace Sidkit

#endif
