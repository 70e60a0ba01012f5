/*
 * Writes a planned file front to back in one buffer and records in the plan where things landed.
 * encodeFile lays out the header and calls writeSubband, which writes the block records and calls
 * writeBandTable for the tables and code-blocks. Offsets precede the data they point to, so zeros
 * are written first and patched once the position is known. They count from the start of the file.
 */
#include "Mg2FileEncoder.h"

#include "../mg3writer/BigEndianWriter.h"
#include "../mg3writer/MrsidMetadataWriter.h"

#include <algorithm>
#include <stdexcept>

namespace mg2writer {
namespace {

using mg3writer::BigEndianWriter;

std::uint32_t offset32(std::size_t offset)
{
    // The largest offset that fits is 4294967295; a larger one throws instead of being cut to its
    // low 32 bits.
    if (offset > 0xFFFFFFFFu)
        throw std::length_error("MG2 offsets are 32-bit");
    return std::uint32_t(offset);
}

// Symbols of every code-block of a band table, its Huffman table from their
// counts, then the band table and the code-blocks.
void writeBandTable(BigEndianWriter& out, Subband& s, BandTable& t, const WriterOptions& o)
{
    const QuantisedPlane& q = s.quantised[std::size_t(t.band)];
    std::array<std::uint64_t, 256> frequencies{};
    for (CodeBlock& c : t.codeBlocks) {
        const std::vector<std::int32_t> values = q.region(c.rect);
        const bool allZero = std::all_of(values.begin(), values.end(), [](std::int32_t v) { return v == 0; });
        // With emptyCodeBlocks an all-zero block gets no symbols and is written as a bare FF A3
        // marker; otherwise its zeros are coded as runs.
        c.symbols = allZero && o.emptyCodeBlocks ? std::vector<Symbol>() : symbolise(values, o.symbols);
        countSymbols(c.symbols, frequencies);
    }
    // One table serves the whole band, so the symbols of its code-blocks are all counted before
    // the first is encoded.
    t.huffman = HuffmanTable::fromFrequencies(frequencies);
    const std::array<HuffmanCode, 256> codes = canonicalCodes(t.huffman);

    t.offset = out.size();
    out.u8(0xFF).u8(0xAA);
    for (std::uint8_t count : t.huffman.counts)
        out.u8(count);
    out.bytes(t.huffman.values);
    out.f32(t.step).u32(t.codeBlockWidth).u32(t.codeBlockHeight);
    const std::size_t table = out.size();
    for (std::size_t j = 0; j < t.codeBlocks.size(); ++j)
        out.u32(0);
    for (std::size_t j = 0; j < t.codeBlocks.size(); ++j) {
        CodeBlock& c = t.codeBlocks[j];
        c.offset = out.size();
        // Entries are 4 bytes apart: code-block 2 is patched at table + 8.
        out.patch(table + 4 * j, offset32(c.offset), 4);
        out.bytes(encodeCodeBlock(c.symbols, codes));
        // The length includes the two marker bytes.
        c.length = out.size() - c.offset;
    }
}

void writeSubband(BigEndianWriter& out, Subband& s, int bands, const WriterOptions& o)
{
    s.offset = out.size();
    out.u8(0xFF).u8(0xAC).u8(s.ditherX).u8(s.ditherY).u32(std::uint32_t(s.blocks.size()));
    // The records of all blocks come first, ahead of any band table. Each holds one offset per
    // band and four inclusive coordinates, 28 bytes for three bands. A band that is not present
    // keeps offset 0.
    for (Block& block : s.blocks) {
        block.recordOffset = out.size();
        for (int b = 0; b < bands; ++b)
            out.u32(0);
        out.u32(std::uint32_t(block.rect.x0)).u32(std::uint32_t(block.rect.y0));
        out.u32(std::uint32_t(block.rect.x1)).u32(std::uint32_t(block.rect.y1));
    }
    for (Block& block : s.blocks)
        for (BandTable& t : block.bands)
            if (t.present) {
                writeBandTable(out, s, t, o);
                out.patch(block.recordOffset + 4 * std::size_t(t.band), offset32(t.offset), 4);
            }
}

} // namespace

std::optional<Bytes> metadataStream(const WriterOptions& o)
{
    // A ready-made stream goes out unchanged and takes precedence over the other options, dither
    // included.
    if (o.metadataStream)
        return o.metadataStream;
    if (o.dither && !o.metadata && !o.metadataRecords)
        return std::nullopt;
    mg3writer::MrsidMetadataWriter w;
    w.startOfMetadata();
    // Only switched-off dithering is recorded, and it alone is enough to make a stream.
    if (!o.dither)
        w.u8("IMAGE::NO_DITHER", {1});
    if (o.metadataRecords)
        o.metadataRecords(w);
    return w.endOfMetadata();
}

void encodeFile(Mg2File& f, const WriterOptions& o)
{
    // Built before the header, because its presence decides whether the FF D0 section is written.
    const std::optional<Bytes> metadata = metadataStream(o);
    const int bands = f.bands();
    BigEndianWriter out;
    out.bytes(reinterpret_cast<const std::uint8_t*>("msid"), 4);
    out.u8(f.version[0]).u8(f.version[1]).u8(f.version[2]);
    out.u32(std::uint32_t(bands)).u32(std::uint32_t(f.levels)).u32(f.width).u32(f.height);
    const std::size_t offsetTable = out.size();
    for (std::size_t i = 0; i < f.subbands.size(); ++i)
        out.u32(0);
    std::size_t metadataField = 0;
    // A crop or metadataOffsetSection also brings in this section; without metadata its offset
    // stays 0. Metadata always does, so the later patch has a valid field.
    if (metadata || f.crop || o.metadataOffsetSection) {
        out.u8(0xFF).u8(0xD0);
        metadataField = out.size();
        out.u32(0);
    }
    if (f.crop)
        out.u8(0xFF).u8(0xD2).u32(f.crop->x0).u32(f.crop->y0).u32(f.crop->x1).u32(f.crop->y1).u32(f.crop->level);
    out.u8(0xFF).u8(0xD3);
    f.dataOffset = out.size();

    for (std::size_t i = 0; i < f.subbands.size(); ++i) {
        Subband& s = f.subbands[i];
        // An absent subband keeps 0 in the offset table, and its entry still takes its place.
        if (!s.present)
            continue;
        writeSubband(out, s, bands, o);
        out.patch(offsetTable + 4 * i, offset32(s.offset), 4);
    }

    if (metadata) {
        f.metadataOffset = out.size();
        out.patch(metadataField, offset32(f.metadataOffset), 4);
        out.u8(0xFF).u8(0xD1).bytes(*metadata);
    } else {
        out.u8(o.finalMarker[0]).u8(o.finalMarker[1]);
    }
    f.bytes = std::move(out.data());
}

} // namespace mg2writer
