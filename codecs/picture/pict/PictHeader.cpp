/*
 * Recognises a picture by its first bytes and finds where it begins in a file. pictPictureStart
 * tries pictVersionAt behind the preamble first and at byte 0 only if that fails.
 */
#include "codecs/picture/pict/PictHeader.h"

#include <algorithm>

#include "imbra/codec/CodecBytes.h"

using Imbra::bigEndian16;

PictVersion pictVersionAt(const unsigned char* start, size_t count, int64_t fileSize, int64_t base)
{
    const size_t frameEnd = 10;
    if (count < frameEnd + 2)
        return PictVersion::None;
    const unsigned size = bigEndian16(start);
    const unsigned top = bigEndian16(start + 2), left = bigEndian16(start + 4);
    const unsigned bottom = bigEndian16(start + 6), right = bigEndian16(start + 8);
    if (size > fileSize || top >= bottom || left >= right)
        return PictVersion::None;
    // These two bytes are the version-1 opcode. A size word of 1000 passes for a 1000-byte file,
    // and also for a 1512-byte file with base 512.
    if (start[frameEnd] == 0x11 && start[frameEnd + 1] == 0x01)
        return size == fileSize || size == fileSize - base ? PictVersion::One : PictVersion::None;
    if (start[frameEnd] != 0)
        return PictVersion::None;
    size_t at = frameEnd;
    while (at < count && start[at] == 0)
        ++at;
    // The scan stops at count at the latest, so this subtraction cannot wrap below zero.
    if (count - at < 3 || start[at] != 0x11 || start[at + 1] != 0x02 || start[at + 2] != 0xFF)
        return PictVersion::None;
    return PictVersion::Two;
}

int64_t pictPictureStart(const unsigned char* file, size_t length)
{
    const auto testAt = [&](size_t base) {
        return length > base
            && pictVersionAt(file + base, std::min<size_t>(length - base, kPictHeaderTestBytes),
                             static_cast<int64_t>(length), static_cast<int64_t>(base))
            != PictVersion::None;
    };
    // The preamble's length is also the answer when neither place passes, even for a file shorter
    // than that.
    return !testAt(kPictPreambleBytes) && testAt(0) ? 0 : kPictPreambleBytes;
}
