// A caller's seekable stream held in memory, with knobs for the ways a
// caller's stream can disappoint a codec, and a stream that cannot be used.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "imbra/codec/DataStream.h"

namespace lumora_test {

class MemoryStream : public Imbra::SeekableDataStreamInterface {
public:
    MemoryStream() = default;
    explicit MemoryStream(std::vector<unsigned char> initial) : bytes(std::move(initial)) {}

    std::vector<unsigned char> bytes;
    size_t position = 0;
    bool opens = true;             // what open answers
    bool readOnly = false;         // opens only for reading and refuses writes
    int failWritesAfter = -1;      // writes that succeed before every further one fails; -1 never fails
    int largestRead = 0;           // above 0: no read delivers more bytes than this
    bool rewindsOnOpen = false;    // open goes back to the start, as the library's file stream does
    int closes = 0;

    void read(int count, void* buffer, int& got) override
    {
        if (position >= bytes.size() || count <= 0) {
            got = -1;
            return;
        }
        size_t wanted = static_cast<size_t>(count);
        if (largestRead > 0)
            wanted = std::min(wanted, static_cast<size_t>(largestRead));
        got = static_cast<int>(std::min(wanted, bytes.size() - position));
        std::memcpy(buffer, bytes.data() + position, static_cast<size_t>(got));
        position += static_cast<size_t>(got);
    }
    // Writes land at the position and grow the bytes as needed.
    bool write(int count, const void* data) override
    {
        if (readOnly || count < 0 || failWritesAfter == 0)
            return false;
        if (failWritesAfter > 0)
            --failWritesAfter;
        const size_t n = static_cast<size_t>(count);
        if (position + n > bytes.size())
            bytes.resize(position + n, 0);
        if (n)
            std::memcpy(bytes.data() + position, data, n);
        position += n;
        return true;
    }
    bool open(int mode) override
    {
        if (rewindsOnOpen)
            position = 0;
        return opens && (!readOnly || mode == Reading);
    }
    bool rewind() override
    {
        position = 0;
        return true;
    }
    void close() override { ++closes; }
    int64_t seek(int64_t offset, int origin) override
    {
        const int64_t base = origin == FromStart ? 0
                             : origin == FromEnd ? static_cast<int64_t>(bytes.size())
                                                 : static_cast<int64_t>(position);
        if (base + offset >= 0)
            position = static_cast<size_t>(base + offset);
        return static_cast<int64_t>(position);
    }
};

// A stream that can only be read forward and holds nothing.
class ForwardStream : public Imbra::DataStreamInterface {
public:
    void read(int, void*, int& got) override { got = -1; }
    bool write(int, const void*) override { return false; }
    bool open(int) override { return true; }
    bool rewind() override { return false; }
    void close() override {}
};

} // namespace lumora_test
