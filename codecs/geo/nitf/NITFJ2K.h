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

class NITFJ2KStream : public CEcwJPCFileIOStream {
public:
    NITFJ2KStream() = default;
    NITFJ2KStream(int64_t baseOffset, int64_t length) : baseOffset_(baseOffset), length_(length) {}

    // Opens the segment's bytes of the file; false when the file is missing
    // or does not hold all of them.
    bool open(const std::u16string& path) { return openRange(path, baseOffset_, length_); }
    int64_t baseOffset() const { return baseOffset_; }

private:
    int64_t baseOffset_ = 0;
    int64_t length_ = 0;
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
