#ifndef CODECS_TIFF_TIFFSTREAMBINDING_H
#define CODECS_TIFF_TIFFSTREAMBINDING_H

// How every TIFF file of the library reaches libtiff: by path, or over a
// library stream through libtiff's client procedures. libgeotiff's wrappers
// open and close the handles, so the GeoTIFF tags are known to every file.

#include <tiffio.h>

#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"

// Opens the specifier's path (any character type, handed to libtiff as
// UTF-8) read-only; null when libtiff cannot open it.
TIFF* openTiffPath(const Imbra::FileSpecifier& file);

// Opens the stream (for writing when mode begins with 'w') and a libtiff
// handle over it. The handle does not own the stream.
TIFF* openTiffStream(Imbra::SeekableDataStreamInterface* stream, const char* name, const char* mode);
// Closes the stream, then the handle.
void closeTiffStream(TIFF* handle, Imbra::DataStreamInterface* stream);

// The client procedures of a stream handle (the handle's client data is the
// stream).
tmsize_t tiffStreamRead(thandle_t stream, void* buffer, tmsize_t size);
tmsize_t tiffStreamWrite(thandle_t stream, void* buffer, tmsize_t size);
toff_t tiffStreamSeek(thandle_t stream, toff_t offset, int whence);
int tiffStreamClose(thandle_t stream);
toff_t tiffStreamSize(thandle_t stream);
int tiffStreamMap(thandle_t stream, void** base, toff_t* size);
void tiffStreamUnmap(thandle_t stream, void* base, toff_t size);

// Removes libtiff's error and warning handlers for the whole process.
void silenceTiffLibrary();

#endif
