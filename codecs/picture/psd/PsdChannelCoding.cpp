/*
 * Converts PSD channel bytes to sample planes and back with a PackBits codec, wrappers over zlib,
 * and row prediction with the byte swap it relies on. The functions share no state and work in
 * buffers the caller owns, except that deflateBytes allocates its result. For a 16-bit predicted
 * plane the order of calls matters: inflate, swap to host order, then undo the prediction, since
 * the differences are sums of whole 16-bit numbers. Writing takes the same steps backwards.
 */
#include "codecs/picture/psd/PsdChannelCoding.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include <zlib.h>

namespace PsdChannelCoding {

void packBitsDecode(const unsigned char* in, size_t inLength, unsigned char* out, size_t outLength,
                    size_t& consumed, size_t& produced)
{
    size_t i = 0, o = 0;
    while (i < inLength && o < outLength) {
        const unsigned header = in[i++];
        if (header < 128) {
            // The copy is clipped by input and output, but the input then advances by the whole
            // packet: a header of 4 with room for 3 bytes copies 3 and still passes 5, so consumed
            // lands on the next header.
            const size_t count = std::min<size_t>({header + 1u, inLength - i, outLength - o});
            std::memcpy(out + o, in + i, count);
            i += std::min<size_t>(header + 1u, inLength - i);
            o += count;
        } else if (header > 128) {
            if (i >= inLength)
                break;
            const size_t count = std::min<size_t>(257u - header, outLength - o);
            std::memset(out + o, in[i++], count);
            o += count;
        }
    }
    consumed = i;
    produced = o;
}

int packBitsEncode(const unsigned char* in, int length, unsigned char* out, int room)
{
    // Base has no packet that can grow, Literal has one whose header still counts up, Run ends in
    // a repeat packet, and LiteralRun is a repeat right behind a literal, which the next byte may
    // still fold back.
    enum State { Base, Literal, Run, LiteralRun };
    State state = Base;
    int o = 0;
    int literalHeader = -1; // index of the header of the literal being gathered
    int i = 0;
    while (i < length) {
        const unsigned char b = in[i++];
        int n = 1;
        while (i < length && in[i] == b) {
            ++n;
            ++i;
        }
        // Places one group of n equal bytes; it goes round again when only the state changed or
        // when a run beyond 128 has bytes left.
        for (;;) {
            // A new packet takes two bytes, so two are asked for even where an open literal grows
            // by one.
            if (room - o < 2)
                return -1;
            if (state == LiteralRun) {
                // A run of two between literal bytes costs as much as two
                // more literal bytes: fold it into the literal.
                if (n == 1 && out[o - 2] == 0xFF && out[literalHeader] < 126) {
                    // The run's header byte is overwritten with its value, which leaves the value
                    // twice: for 1 2 2 3 the output 00 01 FF 02 becomes 02 01 02 02, and adding
                    // the 3 gives 03 01 02 02 03. The limit of 126 above keeps the header from
                    // passing 127.
                    out[literalHeader] = static_cast<unsigned char>(out[literalHeader] + 2);
                    out[o - 2] = out[o - 1];
                    state = out[literalHeader] == 127 ? Base : Literal;
                } else {
                    state = Run;
                }
                continue;
            }
            if (n > 1) {
                state = state == Literal ? LiteralRun : Run;
                const int run = std::min(n, 128);
                // The narrowing wraps into 129 to 255: a run of 3 gives -2, stored as 254, and the
                // decoder gets 257 - 254 = 3 back.
                out[o++] = static_cast<unsigned char>(1 - run);
                out[o++] = b;
                n -= run;
                if (n > 0)
                    continue;
                break;
            }
            if (state == Literal) {
                out[o++] = b;
                // A header of 127 already stands for 128 bytes, so the next single byte must open
                // a new literal.
                if (++out[literalHeader] == 127)
                    state = Base;
                break;
            }
            literalHeader = o;
            out[o++] = 0;
            out[o++] = b;
            state = Literal;
            break;
        }
    }
    if (o % 2 != 0) {
        if (o >= room)
            return -1;
        out[o++] = 128;
    }
    return o;
}

bool inflateInto(const unsigned char* in, size_t inLength, unsigned char* plane, size_t planeLength)
{
    z_stream z;
    // Null allocator fields make zlib use its own allocation functions, and inflateInit reads
    // them.
    std::memset(&z, 0, sizeof z);
    if (inflateInit(&z) != Z_OK)
        return false;
    int status = Z_OK;
    size_t inDone = 0, outDone = 0;
    // zlib counts in 32 bits: larger inputs and planes are handed over in slices.
    while (status == Z_OK && inDone < inLength && outDone < planeLength) {
        const size_t inSlice = std::min<size_t>(inLength - inDone, UINT_MAX);
        const size_t outSlice = std::min<size_t>(planeLength - outDone, UINT_MAX);
        z.next_in = const_cast<unsigned char*>(in + inDone);
        z.avail_in = static_cast<uInt>(inSlice);
        z.next_out = plane + outDone;
        z.avail_out = static_cast<uInt>(outSlice);
        status = inflate(&z, Z_SYNC_FLUSH);
        const size_t usedIn = inSlice - z.avail_in, usedOut = outSlice - z.avail_out;
        inDone += usedIn;
        outDone += usedOut;
        // No progress: the stream ends early, which leaves what was inflated.
        if (status == Z_BUF_ERROR || (status == Z_OK && usedIn == 0 && usedOut == 0)) {
            status = Z_OK;
            break;
        }
    }
    const bool intact = status == Z_OK || status == Z_STREAM_END;
    // inflateEnd stands first so that zlib's state is freed after a data error too. True does not
    // promise a full plane: input that merely stops early also counts as intact.
    return inflateEnd(&z) == Z_OK && intact;
}

std::vector<unsigned char> deflateBytes(const unsigned char* in, size_t length)
{
    if (length > UINT_MAX)
        return {};
    // The worst-case size goes in as the room and comes back from compress2 as the length used, to
    // which the vector is then cut.
    uLongf bound = compressBound(static_cast<uLong>(length));
    std::vector<unsigned char> out(bound);
    if (compress2(out.data(), &bound, in, static_cast<uLong>(length), Z_DEFAULT_COMPRESSION) != Z_OK)
        return {};
    out.resize(bound);
    return out;
}

void bigEndianSamplesToHost(unsigned char* samples, size_t sampleCount)
{
    const uint16_t probe = 1;
    unsigned char first;
    std::memcpy(&first, &probe, 1);
    if (first == 0)
        return; // big-endian host
    for (size_t k = 0; k < sampleCount; ++k)
        std::swap(samples[2 * k], samples[2 * k + 1]);
}

namespace {

template <typename Sample>
void eachRow(unsigned char* plane, size_t planeLength, int64_t width, Sample step)
{
    // A row of 0 bytes would keep the loop below from advancing. The steps can also rely on at
    // least one sample.
    if (width <= 0)
        return;
    const size_t rowBytes = static_cast<size_t>(width) * step.bytes;
    // Only whole rows are handed on; a partial row at the end of the plane stays as it is.
    for (size_t start = 0; start + rowBytes <= planeLength; start += rowBytes)
        step(plane + start, static_cast<size_t>(width));
}

struct Undo8 {
    static constexpr size_t bytes = 1;
    void operator()(unsigned char* row, size_t n) const
    {
        // Runs forward because each sum needs the restored neighbour: 10 5 250 becomes 10 15 9, as
        // 15 + 250 wraps to 9.
        for (size_t x = 1; x < n; ++x)
            row[x] = static_cast<unsigned char>(row[x] + row[x - 1]);
    }
};

struct Undo16 {
    static constexpr size_t bytes = 2;
    void operator()(unsigned char* row, size_t n) const
    {
        uint16_t previous;
        // Samples go through memcpy because the row is a byte buffer with no promise of 16-bit
        // alignment.
        std::memcpy(&previous, row, 2);
        for (size_t x = 1; x < n; ++x) {
            uint16_t value;
            std::memcpy(&value, row + 2 * x, 2);
            previous = static_cast<uint16_t>(value + previous);
            std::memcpy(row + 2 * x, &previous, 2);
        }
    }
};

struct Apply8 {
    static constexpr size_t bytes = 1;
    void operator()(unsigned char* row, size_t n) const
    {
        // Runs backward so that the left neighbour still holds its original value: 10 15 9 becomes
        // 10 5 250. The first sample is kept as the row's starting point.
        for (size_t x = n; x-- > 1;)
            row[x] = static_cast<unsigned char>(row[x] - row[x - 1]);
    }
};

struct Apply16 {
    static constexpr size_t bytes = 2;
    void operator()(unsigned char* row, size_t n) const
    {
        for (size_t x = n; x-- > 1;) {
            uint16_t value, before;
            std::memcpy(&value, row + 2 * x, 2);
            std::memcpy(&before, row + 2 * (x - 1), 2);
            value = static_cast<uint16_t>(value - before);
            std::memcpy(row + 2 * x, &value, 2);
        }
    }
};

} // namespace

void undoPrediction(unsigned char* plane, size_t planeLength, int64_t width, int bytesPerSample)
{
    // Sizes other than 2 are treated as single bytes.
    if (bytesPerSample == 2)
        eachRow(plane, planeLength, width, Undo16());
    else
        eachRow(plane, planeLength, width, Undo8());
}

void applyPrediction(unsigned char* plane, size_t planeLength, int64_t width, int bytesPerSample)
{
    if (bytesPerSample == 2)
        eachRow(plane, planeLength, width, Apply16());
    else
        eachRow(plane, planeLength, width, Apply8());
}

} // namespace PsdChannelCoding
