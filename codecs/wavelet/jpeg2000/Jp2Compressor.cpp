/*
 * Encodes the rows of an iterator into a JPEG 2000 file. compress passes on the image description,
 * opens the output and starts the write; writeLineBands supplies the lines, splitting one
 * interleaved row into bands per call. The encoded bytes leave through a stream adapter over the
 * library's output file, and the file is kept only if the write succeeds. The iterator is borrowed
 * and has to outlive the compressor, whose destructor finishes it.
 */
#include "codecs/wavelet/jpeg2000/Jp2Compressor.h"

#include <algorithm>
#include <cstring>

#include "codecs/wavelet/ecw/EcwStatus.h"
#include "imbra/codec/OutputFileGuard.h"
#include "imbra/codec/RowIterator.h"
#include "platform/ecwkit/EcwJPCIOStream.h"

using namespace Imbra;

namespace {

// The kit writes through the library's output file.
class OutputFileStream : public CEcwJPCIOStream {
public:
    explicit OutputFileStream(FormatStreamIo& file) : file_(file) {}

    uint64_t read(void*, uint64_t) override { return 0; }

    bool write(const void* data, uint64_t count) override
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        while (count > 0) {
            // The file takes its count as an int, so larger blocks are split: 2.5 GiB goes out as
            // 1, 1 and 0.5 GiB.
            const int chunk = int(std::min<uint64_t>(count, 1 << 30));
            if (!file_.write(chunk, bytes))
                return false;
            bytes += chunk;
            count -= uint64_t(chunk);
            position_ += chunk;
            // The size is the furthest position written, so going back to rewrite bytes does not
            // shrink it: after 100 bytes, a seek to 20 and 10 more, position is 30 and size still
            // 100.
            size_ = std::max(size_, position_);
        }
        return true;
    }

    bool seek(int64_t offset, Origin origin) override
    {
        const int64_t target = (origin == FromStart ? 0 : origin == FromCurrent ? position_ : size_) + offset;
        // position_ changes only once the file confirms the exact target, so a failed seek leaves
        // it as it was.
        if (target < 0 || file_.seek(target, SeekableDataStreamInterface::FromStart) != target)
            return false;
        position_ = target;
        return true;
    }

    int64_t tell() const override { return position_; }
    int64_t size() const override { return size_; }

private:
    FormatStreamIo& file_;
    int64_t position_ = 0;
    int64_t size_ = 0;
};

} // namespace

CJp2Compressor::CJp2Compressor(const FileSpecifier& file, RowIteratorInterface& rows, const EcwFileInfo& info)
    : file_(file), rows_(rows), info_(info)
{
    rows_.firstRow();
}

CJp2Compressor::~CJp2Compressor() { rows_.finish(); }

int CJp2Compressor::compress()
{
    const int status = setFileInfo(info_);
    if (status != EcwSuccess)
        return status;
    // Sized once and reused for each line.
    row_.resize(rows_.rowBytes());
    OutputFileGuard output(file_);
    if (!output.stream().open(DataStreamInterface::Writing))
        return EcwFailure;
    OutputFileStream stream(output.stream());
    const int written = write(stream);
    if (written == EcwSuccess)
        output.keep();
    return written;
}

int CJp2Compressor::writeLineBands(uint8_t* const* lines)
{
    const size_t width = info_.width;
    const size_t pixelBytes = info_.bands == 1 ? 1 : 4;
    // The copies below run over the described width, not the iterator's, so the buffer is measured
    // against it. The sign is tested first because a negative length would become huge as size_t.
    if (row_.length() < 0 || size_t(row_.length()) < width * pixelBytes)
        return EcwFailure;
    rows_.getRow(row_);
    const unsigned char* pixels = row_.data();
    if (info_.bands == 1) {
        std::memcpy(lines[0], pixels, width);
    } else {
        for (size_t i = 0; i < width; ++i) {
            // The stride is 4 bytes: for two pixels the first band takes bytes 0 and 4, and bytes
            // 3 and 7 are passed over.
            lines[0][i] = pixels[4 * i];
            lines[1][i] = pixels[4 * i + 1];
            lines[2][i] = pixels[4 * i + 2];
        }
    }
    return rows_.nextRow() ? EcwSuccess : EcwFailure;
}
