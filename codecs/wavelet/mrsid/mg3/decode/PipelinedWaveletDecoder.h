#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_PIPELINEDWAVELETDECODER_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_PIPELINEDWAVELETDECODER_H

// Turns a region of an MG3 image at a resolution into strips of samples:
// it drives the inverse wavelet pipe row pair by row pair and stores its
// rows as 8-bit or 16-bit samples clamped to the image's sample range,
// band-interleaved (sample b of column x of row y at
// ((y - first row) x columns + x - first column) x D + b). The buffer holds a
// strip and up to three rows more, since the pipe delivers even-odd pairs.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"

namespace Sidkit {

class DecodeBase;
class Pipe;

class PipelinedWaveletDecoder {
public:
    // n levels to invert (0: the level-0 pipe) for an output of
    // height x width, e finer levels left out. Null when the pipe cannot be
    // built.
    static std::unique_ptr<PipelinedWaveletDecoder> create(const MG3Rect& region, uint32_t levels, uint32_t height,
                                                           uint32_t width, uint16_t bands, uint32_t finerLevels,
                                                           DecodeBase& base);
    virtual ~PipelinedWaveletDecoder();
    PipelinedWaveletDecoder(const PipelinedWaveletDecoder&) = delete;
    PipelinedWaveletDecoder& operator=(const PipelinedWaveletDecoder&) = delete;

    void setSampleRange(int32_t minimum, int32_t maximum, uint32_t sampleTypeCode);
    // The pipe's row pair per band (2012).
    int allocateRowBuffers();
    void setStripHeight(uint32_t rows) { stripHeight_ = rows ? rows : 1; }
    uint32_t stripHeight() const { return stripHeight_; }
    // Allocates the output buffer (2012) and produces the first rows.
    int beginScene();
    // Rows first .. last of the next strip (first the first row not yet
    // handed out, at most the strip height of them): their samples at the
    // start of the buffer. 2009 for another strip, 2014 for a sample type
    // other than 8 or 16 bits.
    int nextStrip(uint32_t first, uint32_t last, const unsigned char*& samples);
    // Releases the buffers.
    int finish();

    const MG3Rect& region() const { return region_; }
    size_t bytesPerSample() const { return bytesPerSample_; }
    // The next row nextStrip hands out.
    int64_t nextRow() const { return firstPending_; }

private:
    PipelinedWaveletDecoder(const MG3Rect& region, uint16_t bands, DecodeBase& base);
    // Rows r0 .. r1 (at most two) into the output buffer at byte offset.
    int produce(uint32_t r0, uint32_t r1, size_t offset);

    DecodeBase& base_;
    int32_t minimum_ = 0, maximum_ = 255;
    uint32_t sampleTypeCode_ = 0;
    size_t bytesPerSample_ = 0;
    uint32_t stripHeight_ = 16;
    MG3Rect region_;
    std::unique_ptr<Pipe> pipe_;
    std::vector<int32_t> rowBuffer_;
    std::vector<int32_t*> rows_;
    uint16_t bands_;
    size_t bufferRows_ = 0;
    std::vector<unsigned char> output_;
    int64_t firstPending_ = 0;
    int64_t lastProduced_ = -1;
    // Produced rows after the strip handed out last: where they start and how many bytes.
    size_t keptOffset_ = 0;
    size_t keptBytes_ = 0;
};

} // namespace Sidkit

#endif
