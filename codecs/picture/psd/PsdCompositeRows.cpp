#include "codecs/picture/psd/PsdCompositeRows.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

#include "codecs/picture/psd/PsdChannelCoding.h"
#include "codecs/picture/psd/PsdDocumentInfo.h"
#include "codecs/picture/psd/PsdLayerRecord.h"
#include "imbra/codec/ClaimedSize.h"
#include "imbra/codec/DataStream.h"

using namespace Imbra;
using namespace PsdChannelCoding;

namespace {

constexpr int64_t kMostPackBitsBytesPerByte = 64; // a run of 128 from a packet of 2
constexpr int64_t kMostZipBytesPerByte = 1032;    // deflate's densest coding
// What zlib holds for one inflater: its state and 32 KB window.
constexpr int64_t kInflaterBytes = 48 * 1024;

// Products of header values saturate at 2^62, far beyond any file, with
// room left for the sums made of them.
int64_t saturatedProduct(int64_t a, int64_t b)
{
    constexpr int64_t kLimit = int64_t(1) << 62;
    if (a <= 0 || b <= 0)
        return 0;
    return a > kLimit / b ? kLimit : std::min(a * b, kLimit);
}

// Bytes of the stream from a position to an end, read ahead in a buffer of
// their own. The stream is shared, so every refill seeks first.
class FileCursor {
public:
    static constexpr size_t kBufferBytes = 32 * 1024;

    // The buffer of a cursor from position to end: no larger than what it reads.
    static size_t bufferBytes(int64_t position, int64_t end)
    {
        return size_t(std::clamp<int64_t>(end - position, 1, int64_t(kBufferBytes)));
    }

    FileCursor(SeekableDataStreamInterface& stream, int64_t position, int64_t end)
        : stream_(stream), next_(std::min(position, end)), end_(end)
    {
    }

    int64_t position() const { return next_ - int64_t(filled_ - at_); }
    // The bytes read ahead and not yet taken; fill() reads more when none are left.
    const unsigned char* data() const { return buffer_.data() + at_; }
    size_t available() const { return filled_ - at_; }
    void consume(size_t count) { at_ += std::min(count, available()); }
    bool fill()
    {
        if (available() > 0)
            return true;
        if (next_ >= end_)
            return false;
        if (buffer_.empty())
            buffer_.resize(bufferBytes(next_, end_));
        const int want = int(std::min<int64_t>(int64_t(buffer_.size()), end_ - next_));
        int got = 0;
        if (stream_.seek(next_, SeekableDataStreamInterface::FromStart) == next_)
            stream_.read(want, buffer_.data(), got);
        if (got <= 0) {
            end_ = next_;
            return false;
        }
        at_ = 0;
        filled_ = size_t(got);
        next_ += got;
        return true;
    }
    bool byte(unsigned char& value)
    {
        if (!fill())
            return false;
        value = buffer_[at_++];
        return true;
    }
    // Up to count bytes; fewer only where the data end.
    size_t read(unsigned char* out, size_t count)
    {
        size_t done = 0;
        while (done < count && fill()) {
            const size_t take = std::min(count - done, available());
            std::memcpy(out + done, data(), take);
            consume(take);
            done += take;
        }
        return done;
    }
    // Moves on by count bytes, to the end at most, reading nothing it can pass.
    void skip(int64_t count)
    {
        if (count <= int64_t(available())) {
            consume(size_t(count));
            return;
        }
        next_ = std::min(end_, position() + count);
        at_ = filled_ = 0;
    }

private:
    SeekableDataStreamInterface& stream_;
    std::vector<unsigned char> buffer_;
    size_t at_ = 0, filled_ = 0;
    int64_t next_;
    int64_t end_;
};

} // namespace

// One plane's rows, decoded from its own place in the file.
class PsdCompositeRows::PlaneDecoder {
public:
    explicit PlaneDecoder(FileCursor cursor) : cursor_(std::move(cursor)) {}
    virtual ~PlaneDecoder() = default;
    // Fills the row, 0 past what the data give; false when they end first.
    virtual bool row(unsigned char* out, size_t bytes) = 0;

protected:
    FileCursor cursor_;
};

namespace {

// Raw samples, row after row.
class RawPlane : public PsdCompositeRows::PlaneDecoder {
public:
    using PlaneDecoder::PlaneDecoder;
    bool row(unsigned char* out, size_t bytes) override
    {
        const size_t got = cursor_.read(out, bytes);
        std::memset(out + got, 0, bytes - got);
        return got == bytes;
    }
};

// One stream of PackBits packets for the whole plane: a packet may run on
// from one row into the next. A header below 128 copies the next h + 1
// bytes, 128 is skipped, one above 128 repeats the next byte 257 - h times.
class PackBitsPlane : public PsdCompositeRows::PlaneDecoder {
public:
    using PlaneDecoder::PlaneDecoder;

    // Where the plane that starts at `start` and makes `planeBytes` bytes
    // ends: a packet is used up even where the plane is full before it.
    static int64_t planeEnd(SeekableDataStreamInterface& stream, int64_t start, int64_t end, int64_t planeBytes)
    {
        FileCursor cursor(stream, start, end);
        int64_t made = 0;
        unsigned char header = 0, value = 0;
        while (made < planeBytes && cursor.byte(header)) {
            if (header < 128) {
                made += std::min<int64_t>(header + 1, planeBytes - made);
                cursor.skip(header + 1);
            } else if (header > 128) {
                if (!cursor.byte(value))
                    break;
                made += std::min<int64_t>(257 - header, planeBytes - made);
            }
        }
        return cursor.position();
    }

    bool row(unsigned char* out, size_t bytes) override
    {
        size_t done = 0;
        while (done < bytes && !ended_) {
            if (literal_ > 0) {
                const size_t want = std::min(literal_, bytes - done);
                const size_t got = cursor_.read(out + done, want);
                done += got;
                literal_ -= got;
                ended_ = got < want;
            } else if (run_ > 0) {
                const size_t take = std::min(run_, bytes - done);
                std::memset(out + done, value_, take);
                done += take;
                run_ -= take;
            } else {
                unsigned char header = 0;
                if (!cursor_.byte(header))
                    ended_ = true;
                else if (header < 128)
                    literal_ = size_t(header) + 1;
                else if (header > 128) {
                    ended_ = !cursor_.byte(value_);
                    run_ = ended_ ? 0 : 257u - header;
                }
            }
        }
        std::memset(out + done, 0, bytes - done);
        return done == bytes;
    }

private:
    size_t literal_ = 0, run_ = 0;
    unsigned char value_ = 0;
    bool ended_ = false;
};

// The planes' one zip stream, inflated past the planes before this one.
class ZipPlane : public PsdCompositeRows::PlaneDecoder {
public:
    ZipPlane(FileCursor cursor, int64_t skip) : PlaneDecoder(std::move(cursor)), skip_(skip)
    {
        std::memset(&z_, 0, sizeof z_);
        ended_ = inflateInit(&z_) != Z_OK;
        initialised_ = !ended_;
    }
    ~ZipPlane() override
    {
        if (initialised_)
            inflateEnd(&z_);
    }
    ZipPlane(const ZipPlane&) = delete;
    ZipPlane& operator=(const ZipPlane&) = delete;

    bool row(unsigned char* out, size_t bytes) override
    {
        // The planes before this one pass through the row's own buffer.
        while (skip_ > 0 && !ended_) {
            const size_t slice = size_t(std::min<int64_t>(skip_, int64_t(bytes)));
            skip_ -= int64_t(inflate(out, slice));
            if (skip_ > 0 && ended_)
                skip_ = 0;
        }
        const size_t done = ended_ ? 0 : inflate(out, bytes);
        std::memset(out + done, 0, bytes - done);
        return done == bytes;
    }

private:
    // Inflates up to count bytes; fewer once the stream ends or fails.
    size_t inflate(unsigned char* out, size_t count)
    {
        size_t done = 0;
        while (done < count && !ended_) {
            if (!cursor_.fill()) {
                ended_ = true;
                break;
            }
            const uInt in = uInt(std::min<size_t>(cursor_.available(), UINT_MAX));
            const uInt room = uInt(std::min<size_t>(count - done, UINT_MAX));
            z_.next_in = const_cast<unsigned char*>(cursor_.data());
            z_.avail_in = in;
            z_.next_out = out + done;
            z_.avail_out = room;
            const int status = ::inflate(&z_, Z_SYNC_FLUSH);
            const size_t usedIn = in - z_.avail_in, usedOut = room - z_.avail_out;
            cursor_.consume(usedIn);
            done += usedOut;
            if (status == Z_STREAM_END || (status != Z_OK && status != Z_BUF_ERROR) || (usedIn == 0 && usedOut == 0))
                ended_ = true;
        }
        return done;
    }

    z_stream z_;
    int64_t skip_;
    bool initialised_ = false;
    bool ended_ = false;
};

} // namespace

PsdCompositeRows::PsdCompositeRows(SeekableDataStreamInterface& stream, const PsdHeader& header, int64_t position,
                                   int planes)
    : stream_(stream), compression_(-1), dataStart_(position + 2), dataEnd_(0),
      planeCount_(std::clamp(std::min<int>(planes, header.channels), 0, 4)), rows_(header.rows),
      columns_(header.columns), channels_(header.channels), bytesPerSample_(header.bytesPerSample()),
      rowBytes_(saturatedProduct(header.columns, header.bytesPerSample())), nextRow_(0), started_(false)
{
    dataEnd_ = std::max<int64_t>(0, stream_.seek(0, SeekableDataStreamInterface::FromEnd));
    unsigned char word[2] = {};
    int got = 0;
    if (position > 0 && stream_.seek(position, SeekableDataStreamInterface::FromStart) == position)
        stream_.read(2, word, got);
    if (got == 2)
        compression_ = word[0] << 8 | word[1];
    dataStart_ = std::min(dataStart_, dataEnd_);
}

PsdCompositeRows::~PsdCompositeRows() = default;

int64_t PsdCompositeRows::planeBytes() const { return saturatedProduct(rows_, rowBytes_); }

bool PsdCompositeRows::decodable() const
{
    return compression_ == PsdChannelInfo::Raw || compression_ == PsdChannelInfo::PackBits ||
           compression_ == PsdChannelInfo::Zip || compression_ == PsdChannelInfo::ZipPredicted;
}

int64_t PsdCompositeRows::workingBytes() const
{
    const bool zip = compression_ == PsdChannelInfo::Zip || compression_ == PsdChannelInfo::ZipPredicted;
    return int64_t(planeCount_) * (int64_t(FileCursor::bufferBytes(dataStart_, dataEnd_)) + (zip ? kInflaterBytes : 0));
}

bool PsdCompositeRows::claimFitsData() const
{
    const int64_t claimed = saturatedProduct(planeBytes(), planeCount_);
    switch (compression_) {
    case PsdChannelInfo::Raw: return Imbra::claimFitsData(claimed, dataEnd_ - dataStart_, 1);
    case PsdChannelInfo::PackBits: return Imbra::claimFitsData(claimed, dataEnd_ - dataStart_, kMostPackBitsBytesPerByte);
    default: return Imbra::claimFitsData(claimed, dataEnd_ - dataStart_, kMostZipBytesPerByte);
    }
}

void PsdCompositeRows::start()
{
    started_ = true;
    const int64_t plane = planeBytes();
    switch (compression_) {
    case PsdChannelInfo::Raw:
        for (int p = 0; p < planeCount_; ++p)
            decoders_.push_back(std::make_unique<RawPlane>(
                FileCursor(stream_, dataStart_ + std::min(saturatedProduct(plane, p), dataEnd_), dataEnd_)));
        break;
    case PsdChannelInfo::PackBits: {
        // Behind a table of one 2-byte count a row of each channel, each
        // plane is one run of packets; the counts are not needed.
        int64_t start = dataStart_ + std::min(saturatedProduct(rows_, channels_ * 2), dataEnd_ - dataStart_);
        for (int p = 0; p < planeCount_; ++p) {
            decoders_.push_back(std::make_unique<PackBitsPlane>(FileCursor(stream_, start, dataEnd_)));
            if (p + 1 < planeCount_)
                start = PackBitsPlane::planeEnd(stream_, start, dataEnd_, plane);
        }
        break;
    }
    case PsdChannelInfo::Zip:
    case PsdChannelInfo::ZipPredicted:
        for (int p = 0; p < planeCount_; ++p)
            decoders_.push_back(
                std::make_unique<ZipPlane>(FileCursor(stream_, dataStart_, dataEnd_), saturatedProduct(plane, p)));
        break;
    default:
        break;
    }
}

bool PsdCompositeRows::nextRow(unsigned char* const rows[])
{
    if (!started_)
        start();
    const size_t bytes = size_t(rowBytes_);
    const bool past = nextRow_ >= rows_;
    ++nextRow_;
    bool whole = !past && !decoders_.empty();
    for (int p = 0; p < planeCount_; ++p) {
        if (past || decoders_.empty()) {
            std::memset(rows[p], 0, bytes);
            continue;
        }
        whole = decoders_[size_t(p)]->row(rows[p], bytes) && whole;
        if (bytesPerSample_ == 2)
            bigEndianSamplesToHost(rows[p], bytes / 2);
        if (compression_ == PsdChannelInfo::ZipPredicted)
            undoPrediction(rows[p], bytes, columns_, bytesPerSample_);
    }
    return whole;
}
