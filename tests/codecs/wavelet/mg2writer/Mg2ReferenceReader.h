#pragma once
// A small, separate reader of MG2 files for the writer's own tests: it
// parses the header, sections, subband headers, block records and band
// tables, and Huffman-decodes every code-block (tree built from the counts,
// stuffed bytes dropped, never reading past a code-block's bytes and the two
// after them), so the writer's bytes can be held against its coefficients.
// It is deliberately plain and shares no code with the writer.

#include <cstdint>
#include <optional>
#include <vector>

namespace mg2writer::reference {

struct CodeBlockData {
    std::int64_t x0, y0, x1, y1;
    std::vector<std::int32_t> values; // raster order
};

struct BandData {
    std::uint8_t counts[16];
    std::vector<std::uint8_t> symbols;
    float step;
    std::uint32_t cw, ch;
    std::vector<CodeBlockData> codeBlocks;
};

struct BlockData {
    std::int64_t x0, y0, x1, y1;
    std::vector<std::optional<BandData>> bands; // none where the band offset is 0
};

struct SubbandData {
    bool present = false;
    std::uint8_t ditherX = 0, ditherY = 0;
    std::vector<BlockData> blocks;
};

struct FileData {
    std::uint8_t version[3];
    std::uint32_t bands, levels, width, height;
    std::uint32_t metadataOffset = 0;
    bool cropped = false;
    std::uint32_t crop[5] = {};
    std::vector<SubbandData> subbands;
    std::vector<std::uint8_t> metadata; // the classical stream after FF D1
};

// Throws std::runtime_error on anything malformed.
FileData read(const std::uint8_t* data, std::size_t size);

} // namespace mg2writer::reference
