/*
 * Splits file blocks into the packed in-memory form and turns encoded sidebands into 16-bit values
 * or scaled floats. EcwUnpackBlockSidebands rewrites a block's offset table and codes,
 * EcwSidebandAt then finds one sideband in that form, and EcwSidebandDecoder reads it a line at a
 * time through start and decode. A decoder keeps its position, unfinished zero run and running sum
 * between calls, so lines must be read in order after one start. EcwUnpackData is a separate path
 * that decodes a whole buffer in one call, with the same six codes.
 */
#include "codecs/wavelet/ecw/EcwUnpack.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwStatus.h"

namespace {

constexpr int kEndSymbol = 256;

uint32_t bigEndian32(const uint8_t* at)
{
    return (uint32_t(at[0]) << 24) | (uint32_t(at[1]) << 16) | (uint32_t(at[2]) << 8) | at[3];
}

void putBigEndian32(uint8_t* at, uint32_t value)
{
    at[0] = uint8_t(value >> 24);
    at[1] = uint8_t(value >> 16);
    at[2] = uint8_t(value >> 8);
    at[3] = uint8_t(value);
}

// Copying the bytes needs no alignment, unlike a cast pointer. The order is the machine's own, as
// EcwUnpackBlockSidebands and EcwMakeZeroBlock store the codes.
uint16_t nativeCode(const uint8_t* at)
{
    uint16_t code;
    std::memcpy(&code, at, sizeof code);
    return code;
}

void putLittleEndian16(uint8_t* at, uint16_t value)
{
    at[0] = uint8_t(value);
    at[1] = uint8_t(value >> 8);
}

int16_t littleEndian16(const uint8_t* at) { return int16_t(uint16_t(at[0] | (at[1] << 8))); }

// A run word: bit 15 stands for (word AND 0x7FFF) zeros; any other word is a
// magnitude of 14 bits, negative with bit 14.
int16_t runWordValue(uint16_t word)
{
    // 0x4005 has magnitude 5 and bit 14 set, so it gives -5, while 0x0005 gives 5. Values run from
    // -16383 to 16383.
    const int magnitude = word & 0x3FFF;
    return int16_t((word & 0x4000) ? -magnitude : magnitude);
}

// Without deltas each symbol is one output byte; with deltas each symbol is a signed step added to
// a 16-bit running value. A failure can leave the output partly written.
int unpackRange(uint8_t* out, const uint8_t* payload, uint64_t length, uint64_t outputBytes, bool deltas)
{
    std::unique_ptr<EcwFrequencyModel> model(new (std::nothrow) EcwFrequencyModel);
    if (!model)
        return EcwFailure;
    model->reset();
    EcwRangeDecoder decoder;
    decoder.start(payload, payload + length);
    if (!deltas) {
        for (uint64_t i = 0; i < outputBytes; ++i) {
            const int symbol = decoder.decode(*model);
            if (symbol == kEndSymbol || !decoder.intact())
                return EcwFailure;
            out[i] = uint8_t(symbol);
        }
        return EcwSuccess;
    }
    // The first two symbols seed the running value, high byte first, and are not output
    // themselves. With symbols 1, 0 and 255 the seed is 256, the 255 reads as a step of -1, and
    // the first word written is 255.
    const int high = decoder.decode(*model);
    const int low = decoder.decode(*model);
    uint16_t running = uint16_t(((high & 0xFF) << 8) | (low & 0xFF));
    for (uint64_t i = 0; i < outputBytes / 2; ++i) {
        const int symbol = decoder.decode(*model);
        if (symbol == kEndSymbol || !decoder.intact())
            return EcwFailure;
        running = uint16_t(running + int8_t(uint8_t(symbol)));
        putLittleEndian16(out + 2 * i, running);
    }
    return decoder.intact() ? EcwSuccess : EcwFailure;
}

// Stops once outputBytes / 2 values are written and ignores any payload left over; a payload that
// ends earlier is a failure.
int unpackRunWords(uint8_t* out, const uint8_t* payload, uint64_t length, uint64_t outputBytes)
{
    uint64_t remaining = outputBytes / 2;
    uint64_t at = 0;
    while (remaining > 0) {
        if (at + 2 > length)
            return EcwFailure;
        const uint16_t word = uint16_t(payload[at] | (payload[at + 1] << 8));
        at += 2;
        if (word & 0x8000) {
            // A run longer than the space left is cut so that it cannot write past the output:
            // 0x8005 with 3 values remaining writes 3 zeros.
            const uint64_t zeros = std::min<uint64_t>(word & 0x7FFF, remaining);
            std::memset(out, 0, zeros * 2);
            out += zeros * 2;
            remaining -= zeros;
        } else {
            putLittleEndian16(out, uint16_t(runWordValue(word)));
            out += 2;
            --remaining;
        }
    }
    return EcwSuccess;
}

} // namespace

int EcwUnpackBlockSidebands(const EcwLevel* level0, uint64_t blockNumber, EcwBlockBuffer& packed,
                            const uint8_t* bytes, uint64_t length)
{
    const EcwLevel* level = EcwLevelOfBlock(level0, blockNumber);
    if (!level)
        return EcwFailure;
    const uint64_t count = uint64_t(level->sidebandsPerBand()) * level->bands;
    // One 32-bit offset for each sideband but the first, which starts at 0. A count of 0 wraps
    // here, but the check below returns before the result is used.
    const uint64_t table = 4 * (count - 1);
    if (count == 0 || length < table + count)
        return EcwFailure;
    const uint8_t* body = bytes + table;
    const uint64_t bodyLength = length - table;
    // The whole table is checked before anything is copied, so the copy loop can index the body
    // directly. Strictly ascending offsets also give each sideband at least its code byte.
    uint64_t previous = 0;
    for (uint64_t i = 1; i < count; ++i) {
        const uint64_t offset = bigEndian32(bytes + 4 * (i - 1));
        if (offset <= previous || offset >= bodyLength)
            return EcwFailure;
        previous = offset;
    }
    // An upper bound: widening the code adds one byte per sideband and padding at most one more.
    // The true size replaces it after the copy.
    packed.length = length + 2 * count;
    packed.data.reset(new (std::nothrow) uint8_t[packed.length]);
    if (!packed.data)
        return EcwFailure;
    uint8_t* out = packed.data.get();
    uint64_t written = table;
    for (uint64_t i = 0; i < count; ++i) {
        const uint64_t start = i == 0 ? 0 : bigEndian32(bytes + 4 * (i - 1));
        const uint64_t end = i + 1 < count ? bigEndian32(bytes + 4 * i) : bodyLength;
        const uint64_t fileLength = end - start;
        // The sidebands have grown, so their offsets are written anew, still counted from the end
        // of the table.
        if (i > 0)
            putBigEndian32(out + 4 * (i - 1), uint32_t(written - table));
        const uint16_t code = body[start];
        std::memcpy(out + written, &code, sizeof code);
        std::memcpy(out + written + 2, body + start + 1, fileLength - 1);
        written += fileLength + 1;
        // The widened sideband has fileLength + 1 bytes, so an even file length needs the pad: 4
        // file bytes become 5 and then 6, while 5 become 6 without a pad.
        if (fileLength % 2 == 0)
            out[written++] = 0;
    }
    packed.length = written;
    return EcwSuccess;
}

int EcwUnpackData(uint8_t* output, const uint8_t* encoded, uint64_t encodedLength, uint64_t outputBytes,
                  int codeWidth, std::unique_ptr<uint8_t[]>* newBuffer)
{
    const uint64_t codeBytes = codeWidth == 1 ? 1 : 2;
    if (!encoded || encodedLength < codeBytes)
        return EcwFailure;
    // One byte is the code's form in the file, a native 16-bit value its form in a packed block.
    const uint16_t code = codeWidth == 1 ? encoded[0] : nativeCode(encoded);
    const uint8_t* payload = encoded + codeBytes;
    const uint64_t length = encodedLength - codeBytes;
    std::unique_ptr<uint8_t[]> owned;
    if (!output) {
        owned.reset(new (std::nothrow) uint8_t[outputBytes ? outputBytes : 1]);
        if (!owned)
            return EcwFailure;
        output = owned.get();
    }
    int status = EcwFailure;
    switch (code) {
    case EcwRaw:
        if (length >= outputBytes) {
            std::memcpy(output, payload, outputBytes);
            status = EcwSuccess;
        }
        break;
    case EcwHuffman: {
        CEcwHuffmanCoder coder;
        status = coder.unpack(payload, length, output, outputBytes) == EcwSuccess ? EcwSuccess : EcwFailure;
        break;
    }
    case EcwRangeBytes:
        status = unpackRange(output, payload, length, outputBytes, false);
        break;
    case EcwRangeDeltas:
        status = unpackRange(output, payload, length, outputBytes, true);
        break;
    case EcwZeros:
        std::memset(output, 0, outputBytes);
        status = EcwSuccess;
        break;
    case EcwRunWords:
        status = unpackRunWords(output, payload, length, outputBytes);
        break;
    default:
        break;
    }
    // The new buffer is handed over only on success; after a failure, or without newBuffer, it is
    // freed on return.
    if (status == EcwSuccess && newBuffer && owned)
        *newBuffer = std::move(owned);
    return status;
}

bool EcwSidebandAt(const uint8_t* block, uint64_t blockLength, uint32_t sidebands, uint32_t index,
                   EcwSidebandView& view)
{
    const uint64_t table = 4 * (uint64_t(sidebands) - 1);
    if (sidebands == 0 || index >= sidebands || blockLength < table)
        return false;
    const uint64_t bodyLength = blockLength - table;
    const uint64_t start = index == 0 ? 0 : bigEndian32(block + 4 * (index - 1));
    // Sidebands that share an offset (as in a zero block) end with the next
    // larger one.
    uint64_t end = bodyLength;
    // In a zero block of 3 sidebands the body has 6 bytes and both offsets are 2. Sideband 0 ends
    // at 2, while sidebands 1 and 2 find no larger offset and both cover bytes 2 to 5.
    for (uint32_t next = index + 1; next < sidebands; ++next) {
        const uint64_t offset = bigEndian32(block + 4 * (next - 1));
        if (offset > start) {
            end = offset;
            break;
        }
    }
    // Each sideband must hold at least its 16-bit code. This also rejects a start beyond the body,
    // since end is then bodyLength.
    if (start + 2 > end || end > bodyLength)
        return false;
    view.code = nativeCode(block + table + start);
    view.payload = block + table + start + 2;
    view.length = end - start - 2;
    return true;
}

EcwBlockBuffer EcwMakeZeroBlock(uint32_t sidebands)
{
    EcwBlockBuffer zero;
    if (sidebands == 0)
        return zero;
    // 4 bytes for each of the c - 1 offsets and 2 for each code make 4(c - 1) + 2c = 6c - 4, so 3
    // sidebands take 14 bytes.
    const uint64_t length = 6 * uint64_t(sidebands) - 4;
    zero.data.reset(new (std::nothrow) uint8_t[length]);
    if (!zero.data)
        return zero;
    zero.length = length;
    uint8_t* at = zero.data.get();
    for (uint32_t i = 1; i < sidebands; ++i, at += 4)
        putBigEndian32(at, 2);
    const uint16_t code = EcwZeros;
    for (uint32_t i = 0; i < sidebands; ++i, at += 2)
        std::memcpy(at, &code, sizeof code);
    return zero;
}

// Clears the position and pending zeros so that one decoder can serve several sidebands in turn,
// keeping its tree and range objects for reuse. The payload is not copied, so the block must stay
// alive while decode is in use.
bool EcwSidebandDecoder::start(const EcwSidebandView& sideband)
{
    code_ = sideband.code;
    payload_ = sideband.payload;
    length_ = sideband.length;
    position_ = 0;
    pendingZeros_ = 0;
    switch (code_) {
    case EcwRaw:
    case EcwZeros:
    case EcwRunWords:
        return true;
    case EcwHuffman: {
        if (!tree_)
            tree_.reset(new (std::nothrow) CEcwHuffmanCoder::CTree);
        if (!tree_)
            return false;
        uint64_t tableEnd = 0;
        try {
            if (!tree_->read(payload_, length_, tableEnd))
                return false;
        } catch (const std::bad_alloc&) {
            return false;
        }
        stream_ = payload_ + tableEnd;
        // For the prefix code, position_ counts bits from stream_, just behind the code table, and
        // this is its limit.
        bitLength_ = (length_ - tableEnd) * 8;
        return true;
    }
    case EcwRangeBytes:
    case EcwRangeDeltas: {
        if (!range_)
            range_.reset(new (std::nothrow) RangeState);
        if (!range_)
            return false;
        range_->model.reset();
        range_->decoder.start(payload_, payload_ + length_);
        if (code_ == EcwRangeDeltas) {
            // The seed is consumed once here, so the first decode call begins at the first delta;
            // running_ then carries over from line to line.
            const int high = range_->decoder.decode(range_->model);
            const int low = range_->decoder.decode(range_->model);
            running_ = uint16_t(((high & 0xFF) << 8) | (low & 0xFF));
        }
        return range_->decoder.intact();
    }
    default:
        return false;
    }
}

// Serves the prefix code and the run words, whose zero runs may cross the end of a line. The rest
// of a run waits in pendingZeros_ and is used up first by the next call: a run of 10 with count 4
// writes 4 zeros and leaves 6, then 2 after the next line.
template <typename Emit>
bool EcwSidebandDecoder::decodeRuns(uint64_t count, Emit emit, float* out)
{
    uint64_t done = 0;
    auto zeros = [&](uint64_t n) {
        if (out)
            std::memset(out + done, 0, n * sizeof(float));
        done += n;
    };
    const uint64_t pending = std::min(pendingZeros_, count);
    zeros(pending);
    pendingZeros_ -= pending;
    while (done < count) {
        int16_t value = 0;
        bool run = false;
        if (code_ == EcwHuffman) {
            CEcwHuffmanCoder::Symbol symbol;
            if (!CEcwHuffmanCoder::decodeSymbol(*tree_, stream_, bitLength_, position_, symbol))
                return false;
            value = symbol.value;
            run = symbol.run;
            if (run) {
                if (value < 0)
                    return false;
                // A run symbol holds its length less one. A value of 32767 becomes -32768 here,
                // and the uint16_t cast below turns that into the intended 32768.
                value = int16_t(value + 1);
            }
        } else {
            if (position_ + 2 > length_)
                return false;
            const uint16_t word = uint16_t(payload_[position_] | (payload_[position_ + 1] << 8));
            position_ += 2;
            run = (word & 0x8000) != 0;
            value = run ? int16_t(word & 0x7FFF) : runWordValue(word);
        }
        if (run) {
            const uint64_t length = uint16_t(value);
            const uint64_t taken = std::min(length, count - done);
            zeros(taken);
            // The loop is entered only with no zeros pending, so this overwrites none. It is above
            // 0 only when the line is full, which ends the loop.
            pendingZeros_ = length - taken;
        } else {
            if (out)
                out[done] = emit(value);
            ++done;
        }
    }
    return true;
}

// Advances the sideband by count coefficients even without out, because the next line starts where
// this one stops. Only the raw code looks at exact and binSize; the others scale by step.
bool EcwSidebandDecoder::decode(uint64_t count, float* out, float step, bool exact, uint32_t binSize)
{
    switch (code_) {
    case EcwRaw: {
        // Halving the bytes left, rather than doubling count, keeps a huge count from overflowing
        // the test.
        if (count > (length_ - position_) / 2)
            return false;
        if (out) {
            const uint8_t* at = payload_ + position_;
            if (exact) {
                // The product is formed in 64 bits, so a large binSize cannot overflow before the
                // conversion to float.
                for (uint64_t i = 0; i < count; ++i)
                    out[i] = float(int64_t(binSize) * littleEndian16(at + 2 * i));
            } else {
                for (uint64_t i = 0; i < count; ++i)
                    out[i] = float(littleEndian16(at + 2 * i)) * step;
            }
        }
        position_ += 2 * count;
        return true;
    }
    case EcwZeros:
        if (out)
            std::memset(out, 0, count * sizeof(float));
        return true;
    case EcwHuffman:
    case EcwRunWords:
        return decodeRuns(count, [step](int16_t value) { return float(value) * step; }, out);
    case EcwRangeBytes: {
        for (uint64_t i = 0; i < count; ++i) {
            // Each coefficient takes two symbols, low byte first, the reverse of the delta seed's
            // order.
            const int low = range_->decoder.decode(range_->model);
            const int high = range_->decoder.decode(range_->model);
            if (out) {
                if (low == kEndSymbol)
                    return false;
                out[i] = float(int16_t(uint16_t((low & 0xFF) | ((high & 0xFF) << 8)))) * step;
            }
        }
        return range_->decoder.intact();
    }
    case EcwRangeDeltas: {
        for (uint64_t i = 0; i < count; ++i) {
            const int delta = range_->decoder.decode(range_->model);
            if (out && delta == kEndSymbol)
                return false;
            // The sum is kept up even when the line is dropped, since later coefficients build on
            // it.
            running_ = uint16_t(running_ + int8_t(uint8_t(delta)));
            if (out)
                out[i] = float(int16_t(running_)) * step;
        }
        return range_->decoder.intact();
    }
    default:
        return false;
    }
}
