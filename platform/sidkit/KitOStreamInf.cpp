/*
 * Works on streams through their virtual interface alone: one function measures what remains, the
 * other pumps bytes through a single reused buffer.
 */
#include "platform/sidkit/KitOStreamInf.h"

#include <algorithm>
#include <vector>

#include "platform/sidkit/KitStatus.h"

namespace Sidkit {

uint64_t bytesLeft(KitOStreamInf& stream)
{
    const int64_t position = stream.tell();
    const int64_t length = stream.size();
    if (position < 0 || length < 0 || position >= length)
        return 0;
    return uint64_t(length - position);
}

int copyStream(KitOStreamInf& source, KitOStreamInf& target, uint64_t length, uint64_t* copied)
{
    constexpr size_t PieceSize = 65536;
    const bool toEnd = length == ~uint64_t(0);
    std::vector<unsigned char> piece(PieceSize);
    uint64_t moved = 0;
    int status = KitStatusSuccess;
    while (toEnd || moved < length) {
        const size_t wanted = toEnd ? PieceSize : size_t(std::min<uint64_t>(PieceSize, length - moved));
        const size_t got = source.read(piece.data(), wanted);
        // A short write ends the copy with the target's own status when it has one; that piece is
        // not counted in copied.
        if (got > 0 && target.write(piece.data(), got) != got) {
            status = target.lastError() ? target.lastError() : KitStatusStreamWriteFailed;
            break;
        }
        moved += got;
        // A short read ends the loop. The source's lastError separates a failure from the plain
        // end, which is an error only when a definite length was asked for.
        if (got < wanted) {
            if (source.lastError())
                status = source.lastError();
            else if (!toEnd)
                status = KitStatusStreamReadFailed;
            break;
        }
    }
    if (copied)
        *copied = moved;
    return status;
}

} // namespace Sidkit
