#ifndef CODECS_WAVELET_MRSID_MRSIDREADERSTATUS_H
#define CODECS_WAVELET_MRSID_MRSIDREADERSTATUS_H

// Status numbers of the MrSID image readers (0 is success; 8 is the kit's
// out of memory). Codes of the container and of the MG2 file structure
// pass through them unchanged.

namespace Sidkit {

enum MrSIDReaderStatusCode : int {
    MrSIDReaderStatusSuccess = 0,
    // The image's colour space, or an MG2 band count, that no kit pixel has.
    MrSIDReaderStatusUnsupportedColorSpace = 50601,
    // An unexpected failure while reading the MG2 file structure.
    MrSIDReaderStatusUnexpectedFailure = 50603,
    MrSIDReaderStatusMetadataUnreadable = 50605,
    MrSIDReaderStatusCannotOpen = 50613,
};

} // namespace Sidkit

#endif
