/*
 * Connects libtiff handles to files by path, or to a library stream through client callbacks. The
 * stream pointer itself travels as libtiff's client data; the callbacks cast it back and forward
 * the call, translating between libtiff's sizes and return codes and the stream's int counts and
 * bools. They all work on the stream's one position, so asking for the size has to put it back
 * afterwards.
 */
#include "codecs/tiff/TiffStreamBinding.h"

#include <climits>
#include <string>

#include <geotiff/xtiffio.h>

#include "imbra/core/TextConversion.h"

void TiffHandleCloser::operator()(TIFF* handle) const
{
    if (stream)
        stream->close();
    XTIFFClose(handle);
}

TiffHandle openTiffPath(const Imbra::FileSpecifier& file)
{
    const std::string path = Imbra::utf8Text(file.path());
    if (path.empty())
        return nullptr;
    // Not memory-mapped: a mapped file would count its whole size against
    // the process's resident memory while it is read.
    return TiffHandle(XTIFFOpen(path.c_str(), "rm"));
}

TiffHandle createTiffPath(const Imbra::FileSpecifier& file)
{
    const std::string path = Imbra::utf8Text(file.path());
    if (path.empty())
        return nullptr;
    return TiffHandle(XTIFFOpen(path.c_str(), "w"));
}

TiffHandle openTiffStream(Imbra::SeekableDataStreamInterface* stream, const char* name, const char* mode)
{
    if (!stream)
        return nullptr;
    stream->open(mode && mode[0] == 'w' ? Imbra::DataStreamInterface::Writing : Imbra::DataStreamInterface::Reading);
    // A unique_ptr skips its deleter for a null handle, so when libtiff cannot open the stream,
    // the closer does not close it.
    return TiffHandle(XTIFFClientOpen(name, mode, static_cast<thandle_t>(stream), tiffStreamRead, tiffStreamWrite,
                                      tiffStreamSeek, tiffStreamClose, tiffStreamSize, tiffStreamMap, tiffStreamUnmap),
                      TiffHandleCloser{stream});
}

namespace {

Imbra::SeekableDataStreamInterface* streamOf(thandle_t handle)
{
    return static_cast<Imbra::SeekableDataStreamInterface*>(handle);
}

} // namespace

tmsize_t tiffStreamRead(thandle_t stream, void* buffer, tmsize_t size)
{
    // The stream counts in int; libtiff never asks for more in one call
    // than a strip or tile it has already bounded, but larger asks are split.
    tmsize_t total = 0;
    char* out = static_cast<char*>(buffer);
    while (total < size) {
        const int chunk = static_cast<int>(std::min<tmsize_t>(size - total, INT_MAX));
        int got = 0;
        streamOf(stream)->read(chunk, out + total, got);
        // Bytes already read win over a later end or error: the partial count is returned, and
        // only a call that got nothing answers 0 or, for a negative count, -1.
        if (got <= 0)
            return total > 0 ? total : (got < 0 ? -1 : 0);
        total += got;
        if (got < chunk)
            break;
    }
    return total;
}

tmsize_t tiffStreamWrite(thandle_t stream, void* buffer, tmsize_t size)
{
    // The stream takes an int count and answers only yes or no, so a write is all or nothing and a
    // larger size is refused, not split.
    if (size > INT_MAX)
        return -1;
    return streamOf(stream)->write(static_cast<int>(size), buffer) ? size : -1;
}

toff_t tiffStreamSeek(thandle_t stream, toff_t offset, int whence)
{
    int origin = Imbra::SeekableDataStreamInterface::FromStart;
    if (whence == SEEK_CUR)
        origin = Imbra::SeekableDataStreamInterface::FromCurrent;
    else if (whence == SEEK_END)
        origin = Imbra::SeekableDataStreamInterface::FromEnd;
    // A backward move arrives as a wrapped unsigned offset; the cast to int64_t makes it negative
    // again.
    return static_cast<toff_t>(streamOf(stream)->seek(static_cast<int64_t>(offset), origin));
}

int tiffStreamClose(thandle_t stream)
{
    streamOf(stream)->close();
    return 0;
}

toff_t tiffStreamSize(thandle_t stream)
{
    Imbra::SeekableDataStreamInterface* s = streamOf(stream);
    const int64_t position = s->seek(0, Imbra::SeekableDataStreamInterface::FromCurrent);
    const int64_t size = s->seek(0, Imbra::SeekableDataStreamInterface::FromEnd);
    s->seek(position, Imbra::SeekableDataStreamInterface::FromStart);
    return static_cast<toff_t>(size);
}

int tiffStreamMap(thandle_t stream, void** base, toff_t* size)
{
    *base = nullptr;
    *size = tiffStreamSize(stream);
    // 0 tells libtiff that nothing was mapped, so it reads through tiffStreamRead instead.
    return 0;
}

void tiffStreamUnmap(thandle_t, void*, toff_t) {}

void silenceTiffLibrary()
{
    // With no handlers set, failures show only in libtiff's return values.
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
}
