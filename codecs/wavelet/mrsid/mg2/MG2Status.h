#ifndef CODECS_WAVELET_MRSID_MG2_MG2STATUS_H
#define CODECS_WAVELET_MRSID_MG2_MG2STATUS_H

// Status numbers of MG2 decoding (0 is success). Deep inside decoding they
// travel as LTUtilException and are returned at the decoder's entry points.

namespace Sidkit {

enum MG2StatusCode : int {
    MG2StatusSuccess = 0,
    // A region outside its node's dimensions or inverted, or a node whose
    // size would pass 31 bits.
    MG2StatusRegionOutsideNode = 8008,
    MG2StatusLevelTooDeep = 8009,
    // A strip tree whose shape or regions do not match the tree it takes
    // coefficients from.
    MG2StatusOverlapMismatch = 8011,
    MG2StatusArrayDoesNotFit = 8018,
    MG2StatusPlaneCountMismatch = 8019,
    MG2StatusCodeBlockMarkerMissing = 8021,
    // An invalid Huffman code, a code table over 256 codes or not fitting
    // the tree, or a code-block whose data ran out.
    MG2StatusInvalidCode = 8022,
    MG2StatusLowChildrenMisaligned = 8024,
    MG2StatusHighChildrenMisaligned = 8026,
    MG2StatusInterrupted = 8040,
    // A read error or short read, or a table that cannot be used (outside
    // the stream, inverted, not ascending).
    MG2StatusReadFailed = 8101,
    // Seek, open or close failed.
    MG2StatusSeekFailed = 8103,
    MG2StatusBadMagic = 8104,
    MG2StatusUnsupportedVersion = 8105,
    // An expected FF AC, FF AA or FF A3 marker is missing.
    MG2StatusMarkerMissing = 8106,
    MG2StatusUnexpectedFailure = 8114,
    MG2StatusSceneOutsideImage = 8117,
    MG2StatusFloatCMYK = 8118,
};

} // namespace Sidkit

#endif
