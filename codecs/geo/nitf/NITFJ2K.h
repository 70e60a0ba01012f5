#ifndef CODECS_GEO_NITF_NITFJ2K_H
#define CODECS_GEO_NITF_NITFJ2K_H

// The JPEG 2000 code stream of a C8 image segment, read through the kit's
// file view as though the segment's data were a file of its own:
//
//     NITFJ2K view;
//     if (view.openSegment(file, segmentDataOffset, segmentDataLength) == EcwSuccess
//         && view.fileType() == EcwFileTypeJpeg2000)
//         view.setView(...), view.readLineBands(...);   // as any kit view
//     view.close(true);
//
// The stream's position 0 is the segment's first byte and its size the
// segment's length: decoding never reads a byte of another segment.

#include <cstdint>
#include <string>

#include "platform/ecwkit/EcwFile.h"
#include "platform/ecwkit/EcwJPCIOStream.h"

namespace Imbra {
class FileSpecifier;
}

// The kit's buffered file stream on length bytes from baseOffset: seeks and
// reads are relative to the segment, and a failed one records the kit's
// status 48. The stream only reads.
class NITFJ2KStream : public CEcwJPCFileIOStream {
public:
    NITFJ2KStream(int64_t baseOffset, int64_t length) : baseOffset_(baseOffset), length_(length) {}

    // Opens the segment's bytes of the file; false when the file is missing
    // or does not hold all of them.
    bool open(const std::u16string& path) { return openRange(path, baseOffset_, length_); }

private:
    int64_t baseOffset_;
    int64_t length_;
};

class NITFJ2K : public CEcwFile {
public:
    // Opens the view on length bytes of the file from offset (a view open
    // already is closed first): the kit's status, 0 for success.
    virtual int openSegment(const Imbra::FileSpecifier& file, int64_t offset, int64_t length);
};

// The line the kit's log writes when a view refuses its window.
void logSetViewError(int status);

#endif
