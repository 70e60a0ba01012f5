/*
 * Parses an MG2 file from memory into plain structures and decodes its code-blocks to coefficient
 * values, throwing on the malformed input it detects. The header gives a table of subband offsets;
 * each subband lists its blocks, each block its band tables, and each table its Huffman code, step
 * and code-block offsets. Apart from the metadata offset, the ends read here are not stored: a
 * piece ends where the next one starts, so offsets must ascend in file order. Cursor reads the
 * structured fields, while Bits reads the entropy-coded data.
 */
#include "Mg2ReferenceReader.h"

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

namespace mg2writer::reference {
namespace {

[[noreturn]] void fail(const std::string& what)
{
    throw std::runtime_error("reference reader: " + what);
}

// Reads big-endian fields and moves forward as it goes. The wider reads are built from u8, so its
// bounds check covers them too; pos may also be set directly to jump to an offset.
struct Cursor {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t pos = 0;

    void need(std::size_t n) const
    {
        if (pos + n > size)
            fail("short read at " + std::to_string(pos));
    }
    std::uint8_t u8()
    {
        need(1);
        return data[pos++];
    }
    std::uint16_t u16()
    {
        // The high byte is read in its own statement because C++ does not fix the order in which
        // the operands of | are evaluated. Bytes 01 02 give 0x0102.
        const std::uint16_t hi = u8();
        return std::uint16_t(hi << 8 | u8());
    }
    std::uint32_t u32()
    {
        const std::uint32_t hi = u16();
        return hi << 16 | u16();
    }
    float f32()
    {
        const std::uint32_t bits = u32();
        float f;
        // The bit pattern is copied because reading an integer through a float pointer would break
        // the aliasing rules.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    void expect(std::uint16_t marker, const char* what)
    {
        if (u16() != marker)
            fail(std::string("missing marker ") + what);
    }
};

// Bit reader over a code-block: bytes from after FF A3 to the end of its
// bytes plus the two that follow.
class Bits {
public:
    Bits(const std::uint8_t* p, std::size_t n) : m_p(p), m_n(n) {}
    int bit()
    {
        if (m_left == 0) {
            if (m_pos >= m_n)
                fail("code-block data ran out");
            m_byte = m_p[m_pos++];
            // An FF data byte is followed by a stuffed 00, which is skipped while the FF still
            // delivers its eight ones. Any other follower is a marker, so the data ended before
            // the coefficients did.
            if (m_byte == 0xFF) {
                if (m_pos >= m_n || m_p[m_pos] != 0x00)
                    fail("decoding ran into a marker");
                ++m_pos;
            }
            m_left = 8;
        }
        --m_left;
        return (m_byte >> m_left) & 1;
    }
    std::uint32_t bits(int n)
    {
        // The first bit read ends up most significant, matching the order in which extra bits are
        // written.
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i)
            v = v << 1 | std::uint32_t(bit());
        return v;
    }

private:
    const std::uint8_t* m_p;
    std::size_t m_n, m_pos = 0;
    std::uint8_t m_byte = 0;
    int m_left = 0;
};

// Returns exactly count coefficients or throws. The bytes passed in must include the two that
// follow the code-block, since an empty block is recognised by the marker found there.
std::vector<std::int32_t> decodeCodeBlock(const std::uint8_t* p, std::size_t available, const BandData& band,
                                          std::size_t count)
{
    if (available < 4 || p[0] != 0xFF || p[1] != 0xA3)
        fail("code-block without FF A3");
    std::vector<std::int32_t> out;
    // A marker directly after FF A3 means the block has no data, and all its coefficients are 0.
    if (p[2] == 0xFF && p[3] != 0x00)
        return std::vector<std::int32_t>(count, 0);
    // (length, code) -> symbol, codes assigned in table order.
    std::map<std::pair<int, std::uint32_t>, int> codes;
    std::vector<int> lengths;
    for (int l = 1; l <= 16; ++l)
        for (int i = 0; i < band.counts[l - 1]; ++i)
            lengths.push_back(l);
    std::uint32_t code = 0;
    for (std::size_t k = 0; k < lengths.size(); ++k) {
        // The length is part of the key because 0 and 00 are different codes with the same number.
        codes[{lengths[k], code}] = band.symbols.at(k);
        ++code;
        // The shift follows the growth in length: from length 2 to length 3, code 00 becomes 01
        // and then 010. Equal lengths shift by nothing.
        if (k + 1 < lengths.size())
            code <<= lengths[k + 1] - lengths[k];
    }
    Bits bits(p + 2, available - 2);
    while (out.size() < count) {
        int length = 0;
        std::uint32_t c = 0;
        int symbol = -1;
        while (symbol < 0) {
            // The code grows by one bit until it matches an entry. In a prefix code the first
            // match is the right one, and 16 bits is the longest a table can describe.
            c = c << 1 | std::uint32_t(bits.bit());
            if (++length > 16)
                fail("invalid Huffman code");
            const auto it = codes.find({length, c});
            if (it != codes.end())
                symbol = it->second;
        }
        // Symbols up to 100 are zero runs of that length, 101 to 106 take extra bits, and the rest
        // stand for the value symbol - 180, from -73 for 107 to 75 for 255. Symbol 104 widens its
        // word before negating, so 0x8000 gives 32768 instead of overflowing.
        std::int64_t run = 0;
        if (symbol <= 100)
            run = symbol;
        else if (symbol == 101)
            out.push_back(std::int32_t(bits.bits(8)));
        else if (symbol == 102)
            out.push_back(-std::int32_t(bits.bits(8)));
        else if (symbol == 103)
            out.push_back(std::int16_t(bits.bits(16)));
        else if (symbol == 104)
            out.push_back(-std::int32_t(std::int16_t(bits.bits(16))));
        else if (symbol == 105)
            run = bits.bits(8);
        else if (symbol == 106)
            run = bits.bits(16);
        else
            out.push_back(symbol - 180);
        // The run stops at the end of the block, and whatever is left over is an error: with 3 of
        // 4 coefficients filled, a run of 2 is refused.
        for (; run > 0 && out.size() < count; --run)
            out.push_back(0);
        if (run > 0)
            fail("zero run past the code-block's end");
    }
    if (out.size() > count)
        fail("more coefficients than the code-block holds");
    return out;
}

} // namespace

FileData read(const std::uint8_t* data, std::size_t size)
{
    Cursor in{data, size};
    FileData f;
    // The magic is compared directly in memory, outside the cursor, so its four bytes must be
    // checked first.
    in.need(4);
    if (std::memcmp(data, "msid", 4) != 0)
        fail("magic");
    in.pos = 4;
    for (auto& v : f.version)
        v = in.u8();
    f.bands = in.u32();
    f.levels = in.u32();
    f.width = in.u32();
    f.height = in.u32();
    // The limits are tested before the offset table is sized from levels; 30 levels give at most
    // 91 entries.
    if (f.levels > 30 || f.bands == 0 || f.bands > 4)
        fail("header values");
    // One low-pass subband plus three detail subbands for each level.
    std::vector<std::uint32_t> offsets(3 * f.levels + 1);
    for (auto& o : offsets)
        o = in.u32();
    std::uint16_t marker = in.u16();
    // The optional parts are nested: a crop rectangle is looked for only after a metadata offset.
    // Each branch reads the next marker, so the check for FF D3 works for all the combinations.
    if (marker == 0xFFD0) {
        f.metadataOffset = in.u32();
        marker = in.u16();
        if (marker == 0xFFD2) {
            f.cropped = true;
            for (auto& c : f.crop)
                c = in.u32();
            marker = in.u16();
        }
    }
    if (marker != 0xFFD3)
        fail("no FF D3 after the header");

    // End of every piece of data: the next subband, the metadata or the closing bytes.
    const std::size_t fileEnd = f.metadataOffset ? f.metadataOffset : size - 2;
    f.subbands.resize(offsets.size());
    for (std::size_t i = 0; i < offsets.size(); ++i) {
        // Offset 0 marks an absent subband. Its slot stays in place with default contents, so
        // indices still match the file order.
        if (offsets[i] == 0)
            continue;
        std::size_t subbandEnd = fileEnd;
        for (std::size_t j = i + 1; j < offsets.size(); ++j)
            if (offsets[j] != 0) {
                subbandEnd = offsets[j];
                break;
            }
        SubbandData& s = f.subbands[i];
        s.present = true;
        in.pos = offsets[i];
        in.expect(0xFFAC, "FF AC");
        s.ditherX = in.u8();
        s.ditherY = in.u8();
        const std::uint32_t n = in.u32();
        // The block records come first and the band tables follow, so the offsets are put aside
        // until all records have been read.
        std::vector<std::vector<std::uint32_t>> bandOffsets(n);
        for (std::uint32_t k = 0; k < n; ++k) {
            BlockData b;
            for (std::uint32_t band = 0; band < f.bands; ++band)
                bandOffsets[k].push_back(in.u32());
            b.x0 = in.u32();
            b.y0 = in.u32();
            b.x1 = in.u32();
            b.y1 = in.u32();
            s.blocks.push_back(b);
        }
        // Band offsets in file order, to find where each band ends.
        std::vector<std::uint32_t> starts;
        // Absent bands are left out here, and next is advanced only for present ones in the same
        // block and band order. After the increment, starts[next] is therefore the start of the
        // following table.
        for (const auto& rec : bandOffsets)
            for (std::uint32_t o : rec)
                if (o)
                    starts.push_back(o);
        std::size_t next = 0;
        for (std::uint32_t k = 0; k < n; ++k) {
            BlockData& b = s.blocks[k];
            for (std::uint32_t band = 0; band < f.bands; ++band) {
                const std::uint32_t o = bandOffsets[k][band];
                if (!o) {
                    b.bands.emplace_back();
                    continue;
                }
                ++next;
                const std::size_t bandEnd = next < starts.size() ? starts[next] : subbandEnd;
                in.pos = o;
                in.expect(0xFFAA, "FF AA");
                BandData d;
                std::size_t symbolCount = 0;
                for (auto& c : d.counts) {
                    c = in.u8();
                    // The sum of the sixteen counts is the number of symbol bytes that follow.
                    symbolCount += c;
                }
                for (std::size_t j = 0; j < symbolCount; ++j)
                    d.symbols.push_back(in.u8());
                d.step = in.f32();
                d.cw = in.u32();
                d.ch = in.u32();
                if (d.cw == 0 || d.ch == 0)
                    fail("code-block size 0");
                // Corners are inclusive, hence the + 1. The divisions round up, so a width of 100
                // with code-blocks of 64 gives 2 across.
                const std::int64_t bw = b.x1 - b.x0 + 1, bh = b.y1 - b.y0 + 1;
                const std::int64_t across = (bw + d.cw - 1) / d.cw, down = (bh + d.ch - 1) / d.ch;
                std::vector<std::uint32_t> cbOffsets(std::size_t(across * down));
                for (auto& c : cbOffsets)
                    c = in.u32();
                for (std::int64_t j = 0; j < across * down; ++j) {
                    CodeBlockData c;
                    // Code-blocks run row by row from the block's corner, and those at the right
                    // and bottom edges are cut to the block.
                    c.x0 = b.x0 + (j % across) * d.cw;
                    c.y0 = b.y0 + (j / across) * d.ch;
                    c.x1 = std::min<std::int64_t>(c.x0 + d.cw - 1, b.x1);
                    c.y1 = std::min<std::int64_t>(c.y0 + d.ch - 1, b.y1);
                    const std::size_t start = cbOffsets[std::size_t(j)];
                    // A code-block ends where the next one starts, and the last one where its band
                    // ends.
                    const std::size_t end = std::size_t(j + 1) < cbOffsets.size() ? cbOffsets[std::size_t(j + 1)] : bandEnd;
                    if (end < start || end + 2 > size)
                        fail("code-block extent");
                    // The two extra bytes are the start of whatever follows. They give an empty
                    // block, which holds just FF A3, the four bytes the decoder asks for.
                    c.values = decodeCodeBlock(data + start, end - start + 2, d,
                                               std::size_t((c.x1 - c.x0 + 1) * (c.y1 - c.y0 + 1)));
                    d.codeBlocks.push_back(std::move(c));
                }
                b.bands.emplace_back(std::move(d));
            }
        }
    }
    if (f.metadataOffset) {
        in.pos = f.metadataOffset;
        in.expect(0xFFD1, "FF D1");
        // Metadata is everything after its marker up to the end of the input.
        f.metadata.assign(data + in.pos, data + size);
    } else if (data[size - 2] != 0xFF || data[size - 1] == 0x00) {
        fail("closing bytes are not a marker");
    }
    return f;
}

} // namespace mg2writer::reference
