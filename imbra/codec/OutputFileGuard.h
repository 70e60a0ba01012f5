#ifndef IMBRA_CODEC_OUTPUTFILEGUARD_H
#define IMBRA_CODEC_OUTPUTFILEGUARD_H

// The output file of one writeFrame on a path: opened for writing (created,
// or truncated when it exists) and, unless the write is kept, closed and
// removed on the way out when this guard created it, so that a failed or
// interrupted write leaves no partial file of its own making:
//
//     OutputFileGuard output(file_);        // throws the stream's exception when the path cannot be opened
//     if (!writeImage(output.stream(), frame, rows))
//         return 0;                         // closed and removed
//     output.keep();                        // closed; the file stays
//
// openFileToWrite opens an output without that clean-up, for a write file
// that keeps its stream from setFileSpecifier on.

#include <memory>
#include <string>

#include "imbra/codec/DataStream.h"

namespace Imbra {

// The path opened for writing (created, or truncated when it exists); null
// when it cannot be opened.
std::unique_ptr<FormatStreamIo> openFileToWrite(const FileSpecifier& file);

class OutputFileGuard {
public:
    explicit OutputFileGuard(const FileSpecifier& file);
    ~OutputFileGuard();
    OutputFileGuard(const OutputFileGuard&) = delete;
    OutputFileGuard& operator=(const OutputFileGuard&) = delete;

    FormatStreamIo& stream() { return *stream_; }
    // Closes the stream and keeps the file.
    void keep();

private:
    std::string path_;
    bool created_;
    bool kept_;
    std::unique_ptr<FormatStreamIo> stream_;
};

} // namespace Imbra

#endif
