#ifndef IMBRA_CODEC_STREAMWINDOW_H
#define IMBRA_CODEC_STREAMWINDOW_H

// A stretch of a seekable stream read as a stream of its own: a codec hands
// a decoder the bytes of one block or segment, and the decoder can read no
// byte past its end.
//
//     StreamWindow block(stream, blockOffset, segmentEnd);
//     setJfifStreamSource(decompressor, &block);

#include <cstdint>

#include "imbra/codec/DataStream.h"

namespace Imbra {

class StreamWindow : public DataStreamInterface {
public:
    // Borrows the stream. Each read moves the stream to the window's own
    // position first, so other readers of the stream may come between.
    StreamWindow(SeekableDataStreamInterface& stream, int64_t offset, int64_t end);

    void read(int count, void* buffer, int& got) override;
    bool write(int count, const void* data) override;   // false: the window is read-only
    bool open(int mode) override;                       // true for reading
    bool rewind() override;
    void close() override;

private:
    SeekableDataStreamInterface& stream_;
    int64_t offset_;
    int64_t end_;
    int64_t position_;
};

} // namespace Imbra

#endif
