#ifndef CODECS_WAVELET_MRSID_MG2_MG2SYNTHESIS_H
#define CODECS_WAVELET_MRSID_MG2_MG2SYNTHESIS_H

// The inverse CDF 9/7 wavelet of MG2 images, in lifting form and single
// precision. A signal x of n samples interleaves the low-pass values s
// (x[2i] = s[i]) and the high-pass values d (x[2i + 1] = d[i]); it is
// extended at both ends by whole-sample symmetry, and the lifting steps are
//   s[i] -= 0.4435068 (d[i - 1] + d[i]);  d[i] -= 0.8829111 (s[i] + s[i + 1]);
//   s[i] += 0.0529801 (d[i - 1] + d[i]);  d[i] += 1.5861344 (s[i] + s[i + 1]).
// There is no final scaling step: the subband weights carry it. A node is
// synthesised over its region only, columns first (the two halves of low
// and high x), then rows, from its children's regions.

#include <vector>

#include "codecs/wavelet/mrsid/mg2/MG2Subband.h"
#include "platform/sidkit/KitDelegates.h"

namespace Sidkit {

// Fills the node's planes over its region from its four children, which
// must hold their planes (they are released afterwards). Throws
// LTUtilException: 8024 / 8026 when the low-x or high-x children do not
// cover the same columns, 8040 when the interrupt delegate (may be null)
// answers true after a row.
void mg2SynthesiseNode(MG2Subband& node, KitInterruptDelegate* interrupt);

// A whole line: ceil(n/2) low-pass values followed by floor(n/2) high-pass
// values become the n samples (a line of one sample stays as it is).
void mg2SynthesiseLine(std::vector<float>& line);

} // namespace Sidkit

#endif
