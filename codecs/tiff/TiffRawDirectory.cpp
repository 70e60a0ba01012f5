/*
 * Reads SHORT values straight from the file through the handle's own read and seek procedures,
 * working on the bytes of the current directory in either the classic or the BigTIFF layout.
 * readRawShortTag loads the whole entry table, finds the tag and follows its offset if the values
 * lie elsewhere, while unpack puts the file's byte order right. The client's file position is
 * moved and not restored.
 */
#include "codecs/tiff/TiffRawDirectory.h"

#include <cstring>

namespace {

// A directory of more entries than this is not read.
constexpr uint64_t kMaxEntries = 4096;

// Collects the bytes from the most significant down. The bytes 01 02 give 0x0201 when not swapped
// and 0x0102 when swapped.
uint64_t unpack(const unsigned char* bytes, int size, bool swapped)
{
    uint64_t value = 0;
    for (int i = 0; i < size; ++i) {
        const int at = swapped ? i : size - 1 - i;
        value = (value << 8) | bytes[at];
    }
    // Machines this library runs on are little-endian: the file's order is
    // the machine's unless libtiff says the bytes are swapped.
    return value;
}

} // namespace

bool readRawShortTag(TIFF* handle, uint16_t tag, uint32_t maxCount, std::vector<uint16_t>& values)
{
    values.clear();
    if (!handle)
        return false;
    TIFFReadWriteProc read = TIFFGetReadProc(handle);
    TIFFSeekProc seek = TIFFGetSeekProc(handle);
    thandle_t client = TIFFClientdata(handle);
    const bool big = TIFFIsBigTIFF(handle) != 0;
    const bool swapped = TIFFIsByteSwapped(handle) != 0;
    const uint64_t directory = TIFFCurrentDirOffset(handle);
    if (directory == 0 || seek(client, directory, SEEK_SET) != directory)
        return false;
    // A classic directory has a 2-byte count and 12-byte entries with a 4-byte value field;
    // BigTIFF has 8, 20 and 8.
    const int countSize = big ? 8 : 2;
    const int entrySize = big ? 20 : 12;
    const int valueSize = big ? 8 : 4;
    unsigned char countBytes[8];
    if (read(client, countBytes, countSize) != countSize)
        return false;
    const uint64_t entries = unpack(countBytes, countSize, swapped);
    // The count comes from the file, so it is bounded before it sizes the table, which thus stays
    // within 4096 * 20 = 81920 bytes.
    if (entries > kMaxEntries)
        return false;
    std::vector<unsigned char> table(static_cast<size_t>(entries * entrySize));
    if (!table.empty() && read(client, table.data(), static_cast<tmsize_t>(table.size())) != static_cast<tmsize_t>(table.size()))
        return false;
    for (uint64_t e = 0; e < entries; ++e) {
        const unsigned char* entry = table.data() + e * entrySize;
        if (unpack(entry, 2, swapped) != tag)
            continue;
        if (unpack(entry + 2, 2, swapped) != TIFF_SHORT)
            return false;
        const uint64_t held = unpack(entry + 4, big ? 8 : 4, swapped);
        const uint64_t count = held < maxCount ? held : maxCount;
        const unsigned char* field = entry + 4 + (big ? 8 : 4);
        std::vector<unsigned char> bytes(static_cast<size_t>(count * 2));
        // The held count, not the clipped one, tells where the values are. In a classic file 2
        // values (4 bytes) sit in the entry, while 3 lie at an offset even if maxCount is 1.
        if (held * 2 <= static_cast<uint64_t>(valueSize)) {
            std::memcpy(bytes.data(), field, bytes.size());
        } else {
            const uint64_t at = unpack(field, valueSize, swapped);
            if (seek(client, at, SEEK_SET) != at)
                return false;
            if (!bytes.empty() && read(client, bytes.data(), static_cast<tmsize_t>(bytes.size())) != static_cast<tmsize_t>(bytes.size()))
                return false;
        }
        values.resize(static_cast<size_t>(count));
        for (uint64_t i = 0; i < count; ++i)
            values[static_cast<size_t>(i)] = static_cast<uint16_t>(unpack(bytes.data() + 2 * i, 2, swapped));
        // The first entry with the tag settles the result. One that holds no values gives true
        // with an empty list.
        return true;
    }
    return false;
}
