#ifndef CODECS_WAVELET_MRSID_MRSIDGENERATION_H
#define CODECS_WAVELET_MRSID_MRSIDGENERATION_H

// Which generation of MrSID a stream or file holds, from its first 8 bytes:
// 2 for "msid" followed by version byte 1 or 2 (MG2), 3 for version byte 3
// (an MG3 container), else 0 with status 50607.

#include <string>

#include "platform/sidkit/KitOStreamInf.h"

namespace Sidkit {

// The stream is left at its start. A short read answers the stream's error,
// or 50607 when the stream simply ended.
int probeMrSIDGeneration(KitOStreamInf& stream, int& generation);
// Opens the file for the probe (50607 when it cannot be opened).
int probeMrSIDGeneration(const std::string& path, int& generation);

} // namespace Sidkit

#endif
