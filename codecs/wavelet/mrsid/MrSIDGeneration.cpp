/*
 * Tells the MrSID generation from the first 8 bytes: the letters "msid" and the version byte after
 * them.
 */
#include "codecs/wavelet/mrsid/MrSIDGeneration.h"

#include <cstring>

#include "codecs/wavelet/mrsid/MrSIDReaderStatus.h"
#include "platform/sidkit/KitOFileStream.h"

namespace Sidkit {

int probeMrSIDGeneration(KitOStreamInf& stream, int& generation)
{
    generation = 0;
    unsigned char head[8] = {};
    // A short read gives the stream's own error if it has one; otherwise the file is merely too
    // short to be MrSID.
    if (stream.read(head, sizeof head) != sizeof head)
        return stream.lastError() != 0 ? stream.lastError() : MrSIDReaderStatusNotMrSID;
    // Rewinds so that the caller can go on to read the same stream from its start.
    stream.seek(0, KitOStreamInf::FromStart);
    // Version bytes 1 and 2 both count as generation 2; other values except 3 leave generation at
    // 0.
    if (std::memcmp(head, "msid", 4) == 0 && (head[4] == 1 || head[4] == 2))
        generation = 2;
    else if (std::memcmp(head, "msid", 4) == 0 && head[4] == 3)
        generation = 3;
    return generation ? MrSIDReaderStatusSuccess : MrSIDReaderStatusNotMrSID;
}

int probeMrSIDGeneration(const std::string& path, int& generation)
{
    generation = 0;
    KitOFileStream stream(path);
    if (stream.open() != 0)
        return MrSIDReaderStatusNotMrSID;
    const int status = probeMrSIDGeneration(stream, generation);
    stream.close();
    return status;
}

} // namespace Sidkit
