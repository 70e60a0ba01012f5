#ifndef CODECS_WAVELET_MRSID_MG3_DECODE_MG3DECODELIMITS_H
#define CODECS_WAVELET_MRSID_MG3_DECODE_MG3DECODELIMITS_H

// How large an MG3 image the decoder takes on. The partial plane table and
// the per-subblock working memory grow with the image's description, not
// with its plane data, so a small damaged file
// could otherwise ask for any amount of memory. Images beyond these limits
// are refused as out of memory (2012) when their planes are indexed.
//
// - subblocks over all subbands: at most 2^30 (an image of about 2 million
//   pixels square in subblocks of 64);
// - the samples of one subblock in all its bands (S x S x bands): at most
//   2^26 (the decoder's state words and coefficient strips).

#include <cstdint>

namespace Sidkit {

struct MG3ImageInfo;

constexpr uint64_t MG3MaxTotalSubblocks = uint64_t(1) << 30;
constexpr uint64_t MG3MaxSubblockSamples = uint64_t(1) << 26;

// 0 when the image lies within the limits, else 2012.
int mg3CheckDecodeLimits(const MG3ImageInfo& info);

} // namespace Sidkit

#endif
