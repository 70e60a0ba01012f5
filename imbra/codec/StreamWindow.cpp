/*
 * Serves reads from one stretch of a borrowed stream, keeping a position of its own that advances
 * by the bytes actually delivered.
 */
#include "imbra/codec/StreamWindow.h"

#include <algorithm>

#include "imbra/codec/CodecBytes.h"

namespace Imbra {

StreamWindow::StreamWindow(SeekableDataStreamInterface& stream, int64_t offset, int64_t end)
    : stream_(stream), offset_(offset), end_(std::max(offset, end)), position_(offset)
{
}

void StreamWindow::read(int count, void* buffer, int& got)
{
    // Stays -1 at the window's end, for a null buffer and after a failed read.
    got = -1;
    // With 10 bytes left, a request for 64 is cut to 10.
    const int64_t wanted = std::min<int64_t>(count, end_ - position_);
    if (wanted <= 0 || !buffer)
        return;
    const int read = readFullyAt(stream_, position_, buffer, static_cast<int>(wanted));
    if (read <= 0)
        return;
    position_ += read;
    got = read;
}

bool StreamWindow::write(int, const void*) { return false; }
bool StreamWindow::open(int mode) { return mode == Reading; }

bool StreamWindow::rewind()
{
    position_ = offset_;
    return true;
}

void StreamWindow::close() {}

} // namespace Imbra
