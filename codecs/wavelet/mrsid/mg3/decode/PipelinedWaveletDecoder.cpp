/*
 * Turns the 32-bit rows of a Pipe into strips of clamped samples, interleaved by band, for one
 * region. setSampleRange and allocateRowBuffers must come before beginScene, which decodes the
 * first rows; nextStrip then hands out consecutive strips, and finish releases the buffers. Both
 * beginScene and nextStrip work through produce(), which decodes one or two rows into rowBuffer_
 * and writes them to output_ as samples. Rows decoded beyond the end of a strip stay in output_
 * and move to its front on the next call.
 */
#include "codecs/wavelet/mrsid/mg3/decode/PipelinedWaveletDecoder.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "codecs/wavelet/mrsid/mg3/MG3CodeTables.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/Pipe.h"

namespace Sidkit {

namespace {

// Clamping comes before the conversion, so a value outside the range ends at its limit instead of
// wrapping: 300 in a range of 0 to 255 gives 255. The sample is written with memcpy because out
// need not be aligned for its type.
template <class Sample>
void store(const int32_t* values, size_t count, int32_t minimum, int32_t maximum, unsigned char* out, size_t step)
{
    for (size_t t = 0; t < count; ++t, out += step) {
        const Sample sample = Sample(std::min(std::max(values[t], minimum), maximum));
        std::memcpy(out, &sample, sizeof sample);
    }
}

} // namespace

PipelinedWaveletDecoder::PipelinedWaveletDecoder(const MG3Rect& region, uint16_t bands, DecodeBase& base)
    : base_(base), region_(region), bands_(bands)
{
}

PipelinedWaveletDecoder::~PipelinedWaveletDecoder() = default;

std::unique_ptr<PipelinedWaveletDecoder> PipelinedWaveletDecoder::create(const MG3Rect& region, uint32_t levels,
                                                                         uint32_t height, uint32_t width,
                                                                         uint16_t bands, uint32_t finerLevels,
                                                                         DecodeBase& base)
{
    std::unique_ptr<PipelinedWaveletDecoder> decoder;
    try {
        decoder.reset(new PipelinedWaveletDecoder(region, bands, base));
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
    // Pipe::create checks the region itself, but createLevel0 is not given one, hence the test
    // here. A region that fails it leaves pipe_ null, and so the result too.
    if (levels > 0) {
        decoder->pipe_ = Pipe::create(levels, height, width, bands, region, finerLevels);
    } else if (region.x0 >= 0 && region.x0 <= region.x1 && region.x1 < int64_t(width) && region.y0 >= 0 &&
               region.y0 <= region.y1 && region.y1 < int64_t(height)) {
        decoder->pipe_ = Pipe::createLevel0(height, width, finerLevels, bands);
    }
    if (!decoder->pipe_)
        return nullptr;
    return decoder;
}

void PipelinedWaveletDecoder::setSampleRange(int32_t minimum, int32_t maximum, uint32_t sampleTypeCode)
{
    minimum_ = minimum;
    maximum_ = maximum;
    sampleTypeCode_ = sampleTypeCode;
    bytesPerSample_ = size_t(mg3BytesPerSample(sampleTypeCode));
}

int PipelinedWaveletDecoder::allocateRowBuffers()
{
    const size_t columns = size_t(region_.width());
    try {
        // Each band has room for two rows, one band after another: 3 bands of 100 columns take 600
        // values, and band 1 starts at 200. The second row of a band lies one width further on,
        // which is the stride produce() passes.
        rowBuffer_.assign(size_t(bands_) * 2 * columns, 0);
        rows_.resize(bands_);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    }
    for (uint16_t b = 0; b < bands_; ++b)
        rows_[b] = rowBuffer_.data() + size_t(b) * 2 * columns;
    return MG3StatusSuccess;
}

int PipelinedWaveletDecoder::produce(uint32_t r0, uint32_t r1, size_t offset)
{
    if (sampleTypeCode_ < 5 || sampleTypeCode_ > 8)
        return MG3StatusUnsupportedValue;
    // finish empties rows_, so decoding again needs another allocateRowBuffers.
    if (rows_.size() != bands_)
        return MG3StatusInvalidRequest;
    const size_t columns = size_t(region_.width());
    if (const int status = pipe_->decodeRows(uint32_t(region_.x0), uint32_t(region_.x1), r0, r1, rows_.data(),
                                             columns, base_);
        status != MG3StatusSuccess)
        return status;
    // The step from one sample of a band to its next: 3 bands of 2 bytes make a pixel of 6 bytes,
    // with band 1 starting 2 bytes in.
    const size_t pixel = size_t(bands_) * bytesPerSample_;
    for (uint32_t r = r0; r <= r1; ++r) {
        unsigned char* out = output_.data() + offset + size_t(r - r0) * columns * pixel;
        for (uint16_t b = 0; b < bands_; ++b) {
            const int32_t* values = rows_[b] + size_t(r - r0) * columns;
            unsigned char* first = out + b * bytesPerSample_;
            switch (sampleTypeCode_) {
            case 5:
                store<uint8_t>(values, columns, minimum_, maximum_, first, pixel);
                break;
            case 6:
                store<int8_t>(values, columns, minimum_, maximum_, first, pixel);
                break;
            case 7:
                store<uint16_t>(values, columns, minimum_, maximum_, first, pixel);
                break;
            default:
                store<int16_t>(values, columns, minimum_, maximum_, first, pixel);
                break;
            }
        }
    }
    lastProduced_ = r1;
    return MG3StatusSuccess;
}

int PipelinedWaveletDecoder::beginScene()
{
    if (bytesPerSample_ == 0 || region_.empty())
        return MG3StatusUnsupportedValue;
    // nextStrip holds at most a strip and two more rows: the row it decodes ahead and, when that
    // row opens a pair, the second row of the pair.
    bufferRows_ = size_t(stripHeight_) + 3;
    try {
        output_.assign(size_t(region_.width()) * bands_ * bytesPerSample_ * bufferRows_, 0);
    } catch (const std::bad_alloc&) {
        return MG3StatusOutOfMemory;
    } catch (const std::length_error&) {
        return MG3StatusOutOfMemory;
    }
    firstPending_ = region_.y0;
    keptOffset_ = keptBytes_ = 0;
    // An odd first row is decoded alone, so that later requests start on even rows and match the
    // pairs of PipeSeg: from row 5 they are 5, then 6 to 7, then 8 to 9.
    const int64_t last = std::min<int64_t>((region_.y0 % 2 == 0) ? region_.y0 + 1 : region_.y0, region_.y1);
    if (const int status = produce(uint32_t(region_.y0), uint32_t(last), 0); status != MG3StatusSuccess)
        return status;
    keptBytes_ = size_t(last - region_.y0 + 1) * size_t(region_.width()) * bands_ * bytesPerSample_;
    return MG3StatusSuccess;
}

int PipelinedWaveletDecoder::nextStrip(uint32_t first, uint32_t last, const unsigned char*& samples)
{
    // Strips must follow each other without gaps, since only the rows after the last strip are
    // kept.
    if (int64_t(first) != firstPending_ || last < first || int64_t(last) > region_.y1 ||
        last - first + 1 > stripHeight_ || output_.empty())
        return MG3StatusInvalidRequest;
    const size_t rowBytes = size_t(region_.width()) * bands_ * bytesPerSample_;
    // The ranges can overlap when more rows are kept than the last strip had, hence memmove. It
    // overwrites that strip, so samples from one call must be used before the next.
    std::memmove(output_.data(), output_.data() + keptOffset_, keptBytes_);
    size_t held = keptBytes_;
    // One row beyond the strip is decoded where the region has one. With strips of 4 from row 0 in
    // a taller region, the first call adds rows 2 to 5 to the two of beginScene, hands out 0 to 3
    // and keeps 4 and 5.
    const int64_t target = std::min<int64_t>(int64_t(last) + 1, region_.y1);
    while (lastProduced_ < target) {
        const int64_t from = lastProduced_ + 1;
        const int64_t to = std::min<int64_t>(from + 1, region_.y1);
        if (const int status = produce(uint32_t(from), uint32_t(to), held); status != MG3StatusSuccess)
            return status;
        held += size_t(to - from + 1) * rowBytes;
    }
    const size_t stripBytes = size_t(last - first + 1) * rowBytes;
    keptOffset_ = stripBytes;
    keptBytes_ = held - stripBytes;
    firstPending_ = int64_t(last) + 1;
    samples = output_.data();
    return MG3StatusSuccess;
}

// Pointers handed out by nextStrip end here. The empty output_ makes a further nextStrip fail as
// an invalid request.
int PipelinedWaveletDecoder::finish()
{
    output_.clear();
    output_.shrink_to_fit();
    rowBuffer_.clear();
    rowBuffer_.shrink_to_fit();
    rows_.clear();
    return MG3StatusSuccess;
}

} // namespace Sidkit
