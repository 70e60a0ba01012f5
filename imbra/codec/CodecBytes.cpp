/*
 * Gathers a byte count from streams that may deliver it in pieces; the positioned variant seeks
 * first and then runs the same loop.
 */
#include "imbra/codec/CodecBytes.h"

#include "imbra/codec/DataStream.h"

namespace Imbra {

int readFully(DataStreamInterface& stream, void* buffer, int count)
{
    unsigned char* bytes = static_cast<unsigned char*>(buffer);
    int total = 0;
    while (total < count) {
        int got = 0;
        stream.read(count - total, bytes + total, got);
        // Zero or less ends the loop, so a stream at its end cannot keep it spinning.
        if (got <= 0)
            break;
        total += got;
    }
    return total;
}

int readFullyAt(SeekableDataStreamInterface& stream, int64_t offset, void* buffer, int count)
{
    if (count <= 0 || offset < 0 || stream.seek(offset, SeekableDataStreamInterface::FromStart) != offset)
        return 0;
    return readFully(stream, buffer, count);
}

} // namespace Imbra
