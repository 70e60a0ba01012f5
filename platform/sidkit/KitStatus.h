#ifndef PLATFORM_SIDKIT_KITSTATUS_H
#define PLATFORM_SIDKIT_KITSTATUS_H

// Status numbers of the MrSID kit. Every kit operation that can fail returns
// an int: 0 for success, else one of these (or a status it passes on from a
// stream, a delegate or a decoder it calls).

namespace Sidkit {

enum KitStatusCode : int {
    KitStatusSuccess = 0,
    KitStatusOutOfMemory = 8,

    // Work stopped because an interrupt delegate asked for it.
    KitStatusInterrupted = 50201,

    // Streams.
    KitStatusStreamCannotOpen = 50301,
    KitStatusStreamReadFailed = 50302,
    KitStatusStreamWriteFailed = 50303,
    KitStatusStreamSeekFailed = 50304,
    KitStatusStreamPositionFailed = 50305,
    KitStatusStreamNotOpen = 50306,
    KitStatusStreamInvalidRange = 50307,

    // Images, pixels and scenes.
    KitStatusSceneOutsideImage = 50401,
    KitStatusMagnificationOutOfRange = 50402,
    KitStatusSceneBufferMismatch = 50403,
    KitStatusPixelMismatch = 50404,
    KitStatusInvalidImageProperty = 50405,
    // The images of a mosaic differ in resolution or are rotated.
    KitStatusMosaicResolutionMismatch = 50406,

    // Metadata.
    KitStatusMetadataDuplicateTag = 50501,
    KitStatusMetadataInvalidRecord = 50502,
    KitStatusMetadataNotFound = 50503,
    KitStatusMetadataUnusableRecord = 50504,
    KitStatusMetadataFormatError = 50505,
    // A world file that does not hold six numbers.
    KitStatusWorldFileInvalid = 50506,
};

} // namespace Sidkit

#endif
