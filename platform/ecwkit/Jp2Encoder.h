#ifndef PLATFORM_ECWKIT_JP2ENCODER_H
#define PLATFORM_ECWKIT_JP2ENCODER_H

// JPEG 2000 encoding over OpenJPEG: a JP2 file of 8-bit unsigned components
// written from a file information record, its lines pulled in order. The
// code stream is tiled, so that only one row of tiles is held at a time.
// Compression ratio 1 (or 0) is lossless (reversible 5/3); a higher ratio is
// irreversible 9/7 at that ratio. RGB (colour space 4, three or more bands)
// is coded with the multiple-component transform. The record's origin, cell
// sizes, rotation and units go into a GeoJP2 box unless they are the
// defaults, and its datum and projection, when either is not "RAW", into the
// kit's XML box.

#include <cstdint>
#include <functional>

class CEcwJPCIOStream;
struct EcwFileInfo;

// Fills one line per band (info.width bytes each) with the next image line;
// 0 for success.
using Jp2LineSource = std::function<int(uint8_t* const* bandLines)>;

// 0 when the whole file was written; 1 when a line, OpenJPEG or a write
// failed (the line source's own status when it failed); 46 when a row of
// tiles exceeds the memory budget; 1 for a record the encoder cannot write.
int encodeJp2(const EcwFileInfo& info, CEcwJPCIOStream& output, const Jp2LineSource& nextLine);

#endif
