#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_PIPE_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_PIPE_H

// The inverse wavelet pipe: reconstructs a region of an MG3 image at a
// resolution, two rows at a time from top to bottom, by inverting n levels
// from the coarsest (one PipeSeg each) over subband rows that it asks of the
// DecodeBase. When e finer levels are left out, the residual band of the
// first of them (subband 4n + 1) is added to the output. Levels whose
// subbands the image does not have (an enlargement) invert zeros.
//
// Level j (0 the finest inverted) uses subbands 4(n - j) - 3 .. 4(n - j);
// the coarsest takes subband 0 as its low-pass input. The level-0 pipe
// (n = 0) hands out subband 0 (plus subband 1 when e > 0).

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "codecs/wavelet/mrsid/mg3/decode/MG3LevelGeometry.h"

namespace Sidkit {

class DecodeBase;
class PipeSeg;

class Pipe {
public:
    // Null when n = 0, height or width 2 or less, no bands, a region outside
    // the height x width output, or no memory.
    static std::unique_ptr<Pipe> create(uint32_t levels, uint32_t height, uint32_t width, uint16_t bands,
                                        const MG3Rect& region, uint32_t finerLevels);
    // Null when height or width is 2 or less or there are no bands.
    static std::unique_ptr<Pipe> createLevel0(uint32_t height, uint32_t width, uint32_t finerLevels, uint16_t bands);
    virtual ~Pipe();
    Pipe(const Pipe&) = delete;
    Pipe& operator=(const Pipe&) = delete;

    // Rows r0 .. r1 (at most two, in increasing order over the calls) of
    // columns x0 .. x1 of the region into rows[b] + (row - r0) x stride; 2009
    // for rows or columns outside the output. A subband status is passed on
    // and leaves the pipe unusable.
    int decodeRows(uint32_t x0, uint32_t x1, uint32_t r0, uint32_t r1, int32_t* const* rows, size_t stride,
                   DecodeBase& base);

private:
    Pipe(uint32_t levels, uint32_t height, uint32_t width, uint16_t bands, uint32_t finerLevels);

    uint32_t levels_;
    uint32_t finerLevels_;
    uint32_t height_, width_;
    uint16_t bands_;
    // The columns the pipe was built for (all of them for the level-0 pipe).
    uint32_t firstColumn_ = 0, lastColumn_ = 0;
    // Finest first.
    std::vector<std::unique_ptr<PipeSeg>> segments_;
    std::vector<const int32_t*> extra_;
    std::vector<int32_t> zeros_;
    int64_t nextRow_ = 0;
};

} // namespace Sidkit

#endif
