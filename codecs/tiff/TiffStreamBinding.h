#ifndef CODECS_TIFF_TIFFSTREAMBINDING_H
#define CODECS_TIFF_TIFFSTREAMBINDING_H

// How every TIFF file of the library reaches libtiff: by path, or over a
// library stream through libtiff's client procedures. libgeotiff's wrappers
// open and close the handles, so the GeoTIFF tags are known to every file.

#include <memory>

#include <tiffio.h>

#include "imbra/codec/DataStream.h"
#include "imbra/core/FileSpecifier.h"

// Closes a libtiff handle; one over a library stream closes the stream first.
struct TiffHandleCloser {
    Imbra::DataStreamInterface* stream = nullptr;
    void operator()(TIFF* handle) const;
};

// The one owner of a libtiff handle.
using TiffHandle = std::unique_ptr<TIFF, TiffHandleCloser>;

// Opens the specifier's path (any character type, handed to libtiff as
// UTF-8) read-only; null when libtiff cannot open it.
TiffHandle openTiffPath(const Imbra::FileSpecifier& file);
// Opens the path for writing (created or truncated); null when libtiff cannot.
TiffHandle createTiffPath(const Imbra::FileSpecifier& file);

// Opens the stream (for writing when mode begins with 'w') and a libtiff
// handle over it. The handle does not own the stream.
TiffHandle openTiffStream(Imbra::SeekableDataStreamInterface* stream, const char* name, const char* mode);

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
