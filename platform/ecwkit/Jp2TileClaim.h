#ifndef PLATFORM_ECWKIT_JP2TILECLAIM_H
#define PLATFORM_ECWKIT_JP2TILECLAIM_H

// Weighing the tiles a JPEG 2000 code stream's image and tile sizes claim
// against the stream's bytes, before OpenJPEG reads the header: it makes a
// few kilobytes of state for every tile there, so a header of a hundred bytes
// claiming tiles of one pixel would take hundreds of megabytes. Every tile
// has at least one tile-part, a start-of-tile segment of 12 bytes and a
// start-of-data marker of 2: a claim of more tiles than that is damage.

#include <cstdint>

#include "platform/ecwkit/Jp2Boxes.h"

// Whether the code stream (the stream itself, or a JP2 file's code-stream
// box) holds bytes enough for its tiles. A stream whose image and tile
// sizes cannot be read is left for OpenJPEG to judge. The stream is left at
// its start.
bool jp2TilesFitCodeStream(CEcwJPCIOStream& stream, Jp2DataKind kind);

#endif
