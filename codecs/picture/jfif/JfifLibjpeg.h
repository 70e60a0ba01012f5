#ifndef CODECS_PICTURE_JFIF_JFIFLIBJPEG_H
#define CODECS_PICTURE_JFIF_JFIFLIBJPEG_H

// How the JPEG codec talks to libjpeg: the source and destination managers
// over the library's data streams, and the error exits. libjpeg's errors
// leave its frames by a jump back to the guarded call that entered it; the
// caller then decides what to throw, so no C++ exception ever crosses
// libjpeg.

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <memory>

#include <jpeglib.h>

namespace Imbra {
class DataStreamInterface;
}

// What the last jump out of libjpeg reported.
enum JfifFailure {
    JfifNoFailure = 0,
    JfifCorruptImage = 1,        // "Corrupt image file"
    JfifNotDecodable = 2,        // an error that does not make the file corrupt
    JfifReadingError = 0x2BAF6   // the reading-error signal of the reader
};

struct JfifErrorManager {
    jpeg_error_mgr pub;
    std::jmp_buf* recovery;   // the guarded call in progress
    int failure;
};

// Each sets up errors from jpeg_std_error with one of the error exits.
// Detection: the header errors that make a file corrupt report
// JfifCorruptImage, every other error JfifNotDecodable.
void setJfifDetectionErrors(JfifErrorManager& errors);
// Reading: every error raises the reading-error signal.
void setJfifReadErrors(JfifErrorManager& errors);
// Writing: every error reports JfifCorruptImage.
void setJfifWriteErrors(JfifErrorManager& errors);

// Runs call (which calls into libjpeg) and answers true, or false when
// libjpeg failed; errors.failure then tells how.
template <class Call>
bool jfifGuarded(JfifErrorManager& errors, Call call)
{
    std::jmp_buf recovery;
    std::jmp_buf* const outer = errors.recovery;
    errors.recovery = &recovery;
    errors.failure = JfifNoFailure;
    if (setjmp(recovery)) {
        errors.recovery = outer;
        return false;
    }
    call();
    errors.recovery = outer;
    return true;
}

// A decompressor made by jpeg_create_decompress, with its one owner that
// destroys and deletes it.
struct JfifDecompressorDeleter {
    void operator()(jpeg_decompress_struct* decompressor) const;
};
using JfifDecompressor = std::unique_ptr<jpeg_decompress_struct, JfifDecompressorDeleter>;

// Reads the decompressor's data from the stream through a 4096-byte buffer;
// a stream that ends early is completed with an end-of-image marker.
void setJfifStreamSource(j_decompress_ptr decompressor, Imbra::DataStreamInterface* stream);
// Writes the compressor's data to the stream through a 4096-byte buffer and
// closes the stream when the image is complete.
void setJfifStreamDestination(j_compress_ptr compressor, Imbra::DataStreamInterface* stream);

// Bounds what a hostile header can make libjpeg allocate or repeat: the
// memory of one decompressor and the number of scans it reads.
void limitJfifDecompressor(j_decompress_ptr decompressor);

#endif
