#ifndef CODECS_WAVELET_ECW_ECWSTATUS_H
#define CODECS_WAVELET_ECW_ECWSTATUS_H

// The status numbers the ECW decoder answers (the wavelet kit's error numbers).

enum EcwStatus {
    EcwSuccess = 0,
    EcwFailure = 1,
    EcwViewClosing = 2,
    EcwOutOfMemory = 5,
    EcwNullArgument = 41,
    EcwHeaderUnreadable = 42,
    EcwNoMemory = 46,
    EcwInvalidView = 47,
    EcwFileReadError = 48,
    EcwWindowOutsideImage = 55,
    EcwZeroOutputSize = 57,
    EcwTooManyBands = 58,
    EcwBandOutOfRange = 59
};

#endif
