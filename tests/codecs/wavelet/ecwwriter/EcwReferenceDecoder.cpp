/*
 * Decodes whole ECW files held in memory. readFile walks the header, level records, block index
 * and blocks in file order, and sends each encoded sideband through unpackSideband to unpackData,
 * whose first byte picks one of six encodings. Two of them run on RangeDecoder, which looks each
 * symbol up in the FrequencyModel it owns and then updates that model, so symbols must be decoded
 * strictly in order; another runs on HuffmanDecoder. Bad Huffman data throws inside unpackData and
 * comes out as an empty result, which readFile turns back into a std::runtime_error.
 */
#include "tests/codecs/wavelet/ecwwriter/EcwReferenceDecoder.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace lumora_test::ecw::reference {

// ---- adaptive model ----------------------------------------------------------------------------------------

FrequencyModel::FrequencyModel() {
    cf_[0] = 0;
    // The two ends of cf_ are set once, because rescale rewrites only entries 1 to n_ - 1.
    cf_[n_] = 4096;
    // Sentinel for lookup, which also reads the bucket after the target's; rescale fills buckets
    // only up to 4095 >> 5 = 127.
    search_[128] = uint16_t(n_ - 1);
    interval_ = (n_ >> 4) | 2;
    remainder_ = 0;
    // The counts must add up to 4096: 241 symbols get 16 and the other 16 get 15, so 3856 + 240 =
    // 4096.
    for (int i = 0; i < n_; ++i)
        f_[i] = i < 4096 % n_ ? 16 : 15;
    rescale();
}

// Starts a new stretch of updates. A full rebuild turns the counts into cumulative ones, halves
// them and plans increments that bring the total back to 4096 by the next rebuild.
void FrequencyModel::rescale() {
    // Second part of an interval: the division remainder is spread by adding one more per update,
    // and the cumulative table stays as it is.
    if (remainder_ > 0) {
        increment_ = increment_ + 1;
        left_ = remainder_;
        remainder_ = 0;
        return;
    }
    // Rebuilds grow rarer as the model settles: the interval goes 36, 72, 144 and so on, capped at
    // 2000.
    if (interval_ < target_) {
        interval_ <<= 1;
        if (interval_ > target_)
            interval_ = target_;
    }
    uint32_t c = 4096, missing = 4096;
    for (int i = n_ - 1; i >= 1; --i) {
        c = c - f_[i];
        cf_[i] = uint16_t(c);
        // Setting bit 1 before halving keeps each count at 1 or more (0 and 1 both give 1), so no
        // symbol loses its range. 16 becomes 9 and 15 becomes 7.
        f_[i] = uint16_t((f_[i] | 2) >> 1);
        missing = missing - f_[i];
    }
    f_[0] = uint16_t((f_[0] | 2) >> 1);
    missing = missing - f_[0];
    // After the first rebuild 1815 is missing over 36 updates: 21 updates add 50, then 15 add 51,
    // and 1050 + 765 = 1815.
    increment_ = int(missing / uint32_t(interval_));
    remainder_ = int(missing % uint32_t(interval_));
    left_ = interval_ - remainder_;
    // Each bucket covers 32 targets. Walking downwards lets the lowest symbol that touches a
    // bucket overwrite the others, which gives lookup its lower bound.
    for (int i = n_; i >= 1; --i)
        for (uint32_t k = cf_[i - 1] >> 5; k <= uint32_t(cf_[i] - 1) >> 5; ++k)
            search_[k] = uint16_t(i - 1);
}

// Finds the symbol s with cf_[s] <= t < cf_[s + 1] by bisecting between two bucket entries; t must
// be below 4096. In the starting model t = 100 falls in bucket 3, so the search runs from 6 to 9
// and returns 6, which covers 96 to 111.
int FrequencyModel::lookup(uint32_t t) const {
    int i = search_[t >> 5], j = search_[(t >> 5) + 1] + 1;
    while (i + 1 < j) {
        const int m = (i + j) >> 1;
        if (t < cf_[m])
            j = m;
        else
            i = m;
    }
    return i;
}

void FrequencyModel::update(int s) {
    // Rescaling waits until the next update needs it, so the table changes before this symbol is
    // counted, not after the previous one.
    if (left_ <= 0)
        rescale();
    left_ = left_ - 1;
    f_[s] = uint16_t(f_[s] + increment_);
}

// ---- range decoder -----------------------------------------------------------------------------------------

RangeDecoder::RangeDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {
    // Drops the start byte; it still counts in consumed().
    next();
    last_ = next();
    // Only seven bits of the byte enter low_. The eighth stays in last_ until normalise shifts it
    // in, so low_ runs one bit behind the bytes read.
    low_ = last_ >> 1;
    range_ = 0x80;
}

// Past the end it supplies zeros and sets a flag instead of throwing, so callers have to check
// overrun() when they are done.
uint8_t RangeDecoder::next() {
    if (position_ >= size_) {
        overrun_ = true;
        return 0;
    }
    return data_[position_++];
}

// Keeps range_ above 0x800000, so that help_ in decode is at least 0x800 and never a zero divisor.
// The first call shifts three times, from 0x80 to 0x80000000.
void RangeDecoder::normalise() {
    while (range_ <= 0x800000) {
        low_ = (low_ << 8) | ((last_ & 1u) << 7);
        last_ = next();
        low_ = low_ | (last_ >> 1);
        range_ = range_ << 8;
    }
}

int RangeDecoder::decode() {
    normalise();
    help_ = range_ >> 12;
    uint32_t t = low_ / help_;
    // The division by 4096 drops a remainder, so low_ can lie beyond 4096 steps; such targets
    // belong to the topmost symbol.
    if (t >> 12)
        t = 4095;
    const int s = model_.lookup(t);
    const uint32_t lo = model_.cumulative(s), width = model_.cumulative(s + 1) - lo;
    low_ = low_ - help_ * lo;
    // The topmost symbol takes all that is left of the range, including the part lost in rounding
    // help_ down, which matches the clamp above.
    if (lo + width < 4096)
        range_ = help_ * width;
    else
        range_ = range_ - help_ * lo;
    model_.update(s);
    return s;
}

// ---- Huffman -----------------------------------------------------------------------------------------------

HuffmanDecoder::HuffmanDecoder(const uint8_t* data, size_t size) : data_(data), size_(size) {
    if (size < 2)
        throw std::runtime_error("Huffman table shorter than its count");
    size_t position = 2;
    // One more than the node count, because readNode decrements before it tests: a count of 3
    // allows three nodes, and a count of 0 leaves the tree empty.
    int budget = int(data[0] | data[1] << 8) + 1;
    readNode(position, budget);
    tableLength_ = position;
}

// Reads one subtree in pre-order and returns its index, or -1 once the budget is spent. Position
// and budget are shared by the whole recursion.
int HuffmanDecoder::readNode(size_t& position, int& budget) {
    if (--budget <= 0)
        return -1;
    if (position >= size_)
        throw std::runtime_error("Huffman table runs past its sideband");
    const uint8_t b = data_[position++];
    const int index = int(nodes_.size());
    nodes_.emplace_back();
    if (b == 0) {
        nodes_[index].internal = true;
        // The recursive calls can reallocate nodes_, so the node is reached by index again
        // afterwards and no reference is held across them.
        const int first = readNode(position, budget);
        nodes_[index].child[0] = first;
        const int second = readNode(position, budget);
        nodes_[index].child[1] = second;
        return index;
    }
    uint16_t c = 0;
    if (b & 0x40) {
        // Short leaf: 0x53 gives 0x4003, the value -3, and 0x65 gives 0x8005, a run of five zeros.
        c = uint16_t(((b >> 5) & 1) << 15 | ((b >> 4) & 1) << 14 | (b & 0x0F));
    } else {
        if (position + 2 > size_)
            throw std::runtime_error("Huffman leaf runs past its sideband");
        c = uint16_t(data_[position] | data_[position + 1] << 8);
        position += 2;
    }
    HuffmanSymbol& s = nodes_[index].symbol;
    if (c & 0x8000) {
        s.run = true;
        s.value = int16_t((c & 0x7FFF) - 1);
    } else {
        const int magnitude = c & 0x3FFF;
        s.value = int16_t(c & 0x4000 ? -magnitude : magnitude);
    }
    return index;
}

// Follows one bit per internal node, least significant bit first. A tree that is a single leaf
// yields its symbol without using any bits.
HuffmanSymbol HuffmanDecoder::decode() {
    if (nodes_.empty())
        throw std::runtime_error("empty Huffman tree");
    int node = 0;
    while (nodes_[node].internal) {
        const size_t byte = tableLength_ + bit_ / 8;
        if (byte >= size_)
            throw std::runtime_error("Huffman stream ends before its coefficients");
        const int bit = data_[byte] >> (bit_ % 8) & 1;
        ++bit_;
        node = nodes_[node].child[bit];
        if (node < 0)
            throw std::runtime_error("Huffman code leads to a missing child");
    }
    return nodes_[node].symbol;
}

// ---- whole-buffer unpacking --------------------------------------------------------------------------------

namespace {

void putWord(std::vector<uint8_t>& out, size_t index, uint16_t w) {
    out[2 * index] = uint8_t(w);
    out[2 * index + 1] = uint8_t(w >> 8);
}

} // namespace

// Sizes are checked against the payload, and the output starts as zeros, so zero runs need only
// move the index. Encodings 2, 4 and 6 work on 16-bit little-endian words, the others on bytes.
std::optional<std::vector<uint8_t>> unpackData(const uint8_t* encoded, size_t size, size_t count) {
    if (size < 1)
        return std::nullopt;
    const uint8_t code = encoded[0];
    const uint8_t* payload = encoded + 1;
    const size_t length = size - 1;
    std::vector<uint8_t> out(count, 0);
    const size_t words = count / 2;
    try {
        switch (code) {
        case 1:
            if (length < count)
                return std::nullopt;
            std::memcpy(out.data(), payload, count);
            return out;
        case 2: {
            HuffmanDecoder huffman(payload, length);
            for (size_t i = 0; i < words;) {
                const HuffmanSymbol s = huffman.decode();
                if (s.run) {
                    // The symbol stores the run less one; a run reaching past the end is cut to
                    // the words that remain.
                    const size_t zeros = std::min<size_t>(size_t(s.value) + 1, words - i);
                    i += zeros;
                } else {
                    putWord(out, i++, uint16_t(s.value));
                }
            }
            if (huffman.tableLength() + (huffman.bitsUsed() + 7) / 8 != length)
                return std::nullopt; // bytes left over: the writer must produce exact payloads
            return out;
        }
        case 3: {
            RangeDecoder range(payload, length);
            for (size_t i = 0; i < count; ++i)
                out[i] = uint8_t(range.decode());
            if (range.overrun() || range.consumed() != length)
                return std::nullopt;
            return out;
        }
        case 4: {
            RangeDecoder range(payload, length);
            // The first two symbols are the high and low byte of a starting value that is not
            // itself output; each later symbol is a signed step from it. Start 256 and symbol 255
            // give a first word of 255.
            const int high = range.decode(), low = range.decode();
            uint16_t running = uint16_t(high << 8 | low);
            for (size_t i = 0; i < words; ++i) {
                const int s = range.decode();
                // The model has 257 symbols, and this one does not fit the byte that holds a step.
                if (s == 256)
                    return std::nullopt;
                running = uint16_t(running + int8_t(uint8_t(s)));
                putWord(out, i, running);
            }
            if (range.overrun() || range.consumed() != length)
                return std::nullopt;
            return out;
        }
        // All zeros: the buffer is already right and no payload is read.
        case 5:
            return out;
        case 6: {
            size_t position = 0;
            for (size_t i = 0; i < words;) {
                if (position + 2 > length)
                    return std::nullopt;
                const uint16_t w = uint16_t(payload[position] | payload[position + 1] << 8);
                position += 2;
                // The same word layout as a Huffman leaf, but stored plainly and with the run
                // length not reduced by one.
                if (w & 0x8000) {
                    i += std::min<size_t>(w & 0x7FFF, words - i);
                } else {
                    const int magnitude = w & 0x3FFF;
                    putWord(out, i++, uint16_t(w & 0x4000 ? -magnitude : magnitude));
                }
            }
            if (position != length)
                return std::nullopt;
            return out;
        }
        default:
            return std::nullopt;
        }
    } catch (const std::runtime_error&) {
        // Only HuffmanDecoder throws here; the range decoder reports trouble through its overrun
        // flag.
        return std::nullopt;
    }
}

std::optional<std::vector<int16_t>> unpackSideband(const uint8_t* encoded, size_t size, size_t count) {
    const auto bytes = unpackData(encoded, size, 2 * count);
    if (!bytes)
        return std::nullopt;
    std::vector<int16_t> values(count);
    for (size_t i = 0; i < count; ++i)
        values[i] = int16_t(uint16_t((*bytes)[2 * i] | (*bytes)[2 * i + 1] << 8));
    return values;
}

// ---- file --------------------------------------------------------------------------------------------------

namespace {

// Bounds-checked cursor over the header. It keeps a reference, so the vector must outlive it.
// Integers are big-endian, but ieee8 reads little-endian.
class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& b) : bytes_(b) {}
    void need(size_t n) const {
        if (position_ + n > bytes_.size())
            throw std::runtime_error("file ends inside its header");
    }
    uint32_t u8() {
        need(1);
        return bytes_[position_++];
    }
    uint32_t u16() {
        // The high part is read in its own statement because the operands of | have no fixed
        // evaluation order.
        const uint32_t hi = u8();
        return hi << 8 | u8();
    }
    uint32_t u32() {
        const uint32_t hi = u16();
        return hi << 16 | u16();
    }
    double ieee8() {
        need(8);
        uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= uint64_t(bytes_[position_ + i]) << (8 * i);
        position_ += 8;
        double d;
        std::memcpy(&d, &bits, sizeof d);
        return d;
    }
    // Always advances 16 bytes, but keeps at most 15 characters and stops at the first NUL.
    std::string text16() {
        need(16);
        const char* p = reinterpret_cast<const char*>(bytes_.data() + position_);
        position_ += 16;
        return std::string(p, strnlen(p, 15));
    }
    size_t position() const { return position_; }
    void seek(size_t p) { position_ = p; }

private:
    const std::vector<uint8_t>& bytes_;
    size_t position_ = 0;
};

// Index entries are little-endian, unlike the offsets inside a block, which be32 reads.
uint64_t le64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(p[i]) << (8 * i);
    return v;
}

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

} // namespace

ParsedFile readFile(const std::vector<uint8_t>& bytes) {
    ParsedFile f;
    Reader r(bytes);
    if (r.u8() != 0x65)
        throw std::runtime_error("no ECW signature");
    f.version = uint8_t(r.u8());
    f.formatByte = uint8_t(r.u8());
    f.compressFormat = uint8_t(r.u8());
    const uint32_t n = r.u8();
    f.sidebandsOfLevel0 = uint8_t(r.u8());
    EcwPyramid& p = f.pyramid;
    p.width = r.u32();
    p.height = r.u32();
    p.bands = uint16_t(r.u16());
    p.rate = uint16_t(r.u16());
    f.blockWidth = uint16_t(r.u16());
    f.blockHeight = uint16_t(r.u16());
    // Later code divides by the rate and block sizes and reads the last level and its first bin
    // size, so none of these may be zero or absent.
    if (f.version > 2 || n == 0 || p.bands == 0 || p.rate == 0 || f.blockWidth == 0 || f.blockHeight == 0)
        throw std::runtime_error("header refused");
    f.compressionRatio = 1;
    f.cellUnits = 1;
    f.cellIncrementX = f.cellIncrementY = 1.0;
    f.datum = f.projection = "RAW";
    if (f.version == 2) {
        f.compressionRatio = uint16_t(r.u16());
        f.cellUnits = uint8_t(r.u8());
        f.cellIncrementX = r.ieee8();
        f.cellIncrementY = r.ieee8();
        f.originX = r.ieee8();
        f.originY = r.ieee8();
        f.datum = r.text16();
        f.projection = r.text16();
    }
    p.levels.resize(n);
    uint64_t blockCount = 0;
    std::vector<uint64_t> firstBlock(n), across(n), down(n);
    for (uint32_t k = 0; k < n; ++k) {
        auto& level = p.levels[k];
        if (r.u8() != k)
            throw std::runtime_error("level records out of order");
        level.width = r.u32();
        level.height = r.u32();
        if (level.width >= p.width || level.height >= p.height || level.width == 0 || level.height == 0)
            throw std::runtime_error("level not below the full size");
        for (uint16_t b = 0; b < p.bands; ++b)
            level.binSizes.push_back(r.u32());
        // Rounds up so that a partial block counts: width 100 with blocks of 64 gives 2 across.
        across[k] = (level.width + f.blockWidth - 1) / f.blockWidth;
        down[k] = (level.height + f.blockHeight - 1) / f.blockHeight;
        // Blocks are numbered through all levels, row by row within each, so a level starts where
        // the previous one ended.
        firstBlock[k] = blockCount;
        blockCount += across[k] * down[k];
    }
    if (f.version == 1 && p.rate >= 1)
        f.compressionRatio = uint16_t(p.levels.back().binSizes[0] / p.rate);

    const uint32_t indexLength = r.u32();
    // At most one encoding byte plus an 8-byte offset per block and one end offset: 3 blocks give
    // 33 bytes. Packed indexes may be shorter.
    if (indexLength > (blockCount + 1) * 8 + 1 || indexLength < 1)
        throw std::runtime_error("index length out of range");
    r.need(indexLength);
    const size_t indexStart = r.position();
    f.indexEncoding = bytes[indexStart];
    std::vector<uint8_t> entries;
    if (f.indexEncoding == 1) {
        if (indexLength != (blockCount + 1) * 8 + 1)
            throw std::runtime_error("raw index of the wrong length");
        entries.assign(bytes.begin() + indexStart + 1, bytes.begin() + indexStart + indexLength);
    } else {
        auto decoded = unpackData(bytes.data() + indexStart, indexLength, (blockCount + 1) * 8);
        if (!decoded)
            throw std::runtime_error("encoded index does not decode");
        entries = std::move(*decoded);
    }
    f.index.resize(blockCount + 1);
    for (size_t i = 0; i <= blockCount; ++i)
        f.index[i] = le64(entries.data() + 8 * i);
    const size_t data = indexStart + indexLength;
    // Offsets count from the end of the index. This check ties the last one to the file size, so
    // the per-block test against f.index.back() also bounds reads.
    if (f.index.back() + data != bytes.size())
        throw std::runtime_error("blocks do not end at the end of the file");

    for (uint32_t k = 0; k < n; ++k) {
        auto& level = p.levels[k];
        // Only level 0 stores sideband 0; on higher levels that plane is rebuilt from the level
        // below.
        const int first = k == 0 ? 0 : 1;
        const size_t perBand = size_t(f.sidebandsOfLevel0 - first), c = perBand * p.bands;
        level.sidebands.resize(p.bands);
        for (uint16_t b = 0; b < p.bands; ++b)
            for (int s = first; s < 4; ++s)
                level.sidebands[b][s].assign(size_t(level.width) * level.height, 0);
        for (uint64_t row = 0; row < down[k]; ++row)
            for (uint64_t col = 0; col < across[k]; ++col) {
                const uint64_t number = firstBlock[k] + row * across[k] + col;
                const uint64_t start = f.index[number], end = f.index[number + 1];
                if (end < start || end > f.index.back() || end - start < 4 * (c - 1))
                    throw std::runtime_error("block offsets out of order");
                const uint8_t* block = bytes.data() + data + start;
                const size_t length = size_t(end - start), table = 4 * (c - 1);
                const uint32_t x0 = uint32_t(col * f.blockWidth), y0 = uint32_t(row * f.blockHeight);
                // Blocks on the right and bottom edges are cut: with width 100 and blocks of 64,
                // the second column is 36 wide.
                const uint32_t w = std::min<uint32_t>(f.blockWidth, level.width - x0);
                const uint32_t h = std::min<uint32_t>(f.blockHeight, level.height - y0);
                for (size_t i = 0; i < c; ++i) {
                    // The table omits the first start, which is 0, and the last end, which is the
                    // block's end. A 50-byte block of three sidebands has an 8-byte table; offsets
                    // 10 and 25 give 0-10, 10-25 and 25-42.
                    const size_t from = i == 0 ? 0 : be32(block + 4 * (i - 1));
                    const size_t to = i + 1 == c ? length - table : be32(block + 4 * i);
                    // Refusing empty sidebands also makes the read of sideband[0] below valid.
                    if (from >= to || table + to > length)
                        throw std::runtime_error("sideband offsets out of order");
                    const uint8_t* sideband = block + table + from;
                    if (sideband[0] >= 1 && sideband[0] <= 6)
                        ++f.sidebandsByEncoding[sideband[0]];
                    const auto values = unpackSideband(sideband, to - from, size_t(w) * h);
                    if (!values)
                        throw std::runtime_error("sideband does not decode");
                    // Sidebands are grouped by band: with three per band above level 0, i = 4 is
                    // band 1, sideband 2.
                    auto& plane = level.sidebands[i / perBand][first + int(i % perBand)];
                    for (uint32_t y = 0; y < h; ++y)
                        std::copy_n(values->data() + size_t(y) * w, w,
                                    plane.data() + size_t(y0 + y) * level.width + x0);
                }
            }
    }
    return f;
}

} // namespace lumora_test::ecw::reference
