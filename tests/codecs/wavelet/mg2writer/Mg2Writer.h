#pragma once
// Test-side writer of MG2 images (second-generation MrSID), for holding a
// decoder against files whose every coefficient is known. It is built from the
// file format alone: forward 9/7 analysis, subband weights, the forward
// quantiser with subtractive dither, Huffman tables computed from the symbol
// counts of each band table, byte stuffing, blocks and code-blocks of any
// size, gray / RGB / CMYK planes, classical metadata (with or without
// "IMAGE::NO_DITHER") and crops.
//
// Usage:
//
//     using namespace mg2writer;
//     SourceImage src = SourceImage::fromU8(200, 120, ColourModel::Gray, pixels);
//     WriterOptions opt;
//     opt.levels = 3;                                        // default: up to 5, every level decodable
//     opt.tiling = Tiling{32, 32, 16, 8};                    // blocks 32 x 32, code-blocks 16 x 8 (0: whole subband)
//     opt.step = 0.5f;                                       // band step s (stepFor: per subband, block, band)
//     opt.dither = false;                                    // metadata gets "IMAGE::NO_DITHER"
//     opt.crop = Crop{10, 20, 149, 99, 0};                   // FF D2 section
//     Mg2File f = writeMg2(src, opt);
//     f.save(path);                                          // a whole MG2 file; f.mg2ImagePayload() for an
//                                                            // MG3 container's MG2Image packet (same bytes)
//     f.subbands[i].blocks[k].bands[b].codeBlocks[j]         // rect, offset, symbols of every code-block
//     f.codeBlockCoefficients(i, k, b, j)                    // its quantised values, raster order
//     f.subbands[i].blocks[k].bands[b].effectiveStep         // t at level 0 (effectiveStep(s, shape, k) at level k)
//     std::vector<Plane> ref = referencePlanes(f, level);    // what the file's coefficients stand for at a level
//     std::vector<Plane> rec = reconstructedPlanes(f, level);// what an exact decoder rebuilds (dequantised)
//     std::vector<Plane> bound = errorBound(f, level);       // |rec - ref| per plane and pixel, at most this
//     toSamples(rec, f.model, SampleType::U8);               // a decoder's output samples
//
// writeMg2Coefficients writes given quantised coefficients instead of a
// source image (known-answer files). Planes, subbands and levels are as in
// Mg2Geometry.h; the pixel rectangle a crop presents at a level is
// f.presented(level), in the coordinates of the planes at level + crop level.
//
// Dither: band 0 of a dithered file (no "IMAGE::NO_DITHER") is quantised as
// v + t D[(dy + y) mod 128][(dx + x) mod 128], and the decoder subtracts t D.
// D is opt.ditherTable (DitherTable in Mg2Quantiser.h: the twelve entries the
// format gives, zeros elsewhere, unless the test passes its decoder's table);
// (dx, dy) are the subband's dither offsets, by default ((37 i + 5) mod 128,
// (71 i + 11) mod 128) for subband i, or opt.ditherOffsets.

#include "Mg2CodeBlockCoder.h"
#include "Mg2ColourTransform.h"
#include "Mg2Geometry.h"
#include "Mg2Grid.h"
#include "Mg2Huffman.h"
#include "Mg2Quantiser.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace mg3writer {
class MrsidMetadataWriter;
}

namespace mg2writer {

// Blocks and code-blocks of a subband. A size of 0 takes the whole subband
// (blocks) or the whole block (code-blocks); edge blocks and code-blocks are cut.
struct Tiling {
    std::uint32_t blockWidth = 0, blockHeight = 0;
    std::uint32_t codeBlockWidth = 64, codeBlockHeight = 64;
};

struct WriterOptions {
    int levels = -1;                                   // -1: defaultLevels(width, height)
    std::array<std::uint8_t, 3> version = {1, 1, 0};   // major, minor, third byte
    Tiling tiling;
    std::function<Tiling(const SubbandShape&)> tilingFor; // overrides tiling per subband

    float step = 1.0f; // band step s of every band table (>= 0; 0 writes zeros)
    std::function<float(const SubbandShape&, std::size_t block, int band)> stepFor;
    bool fitSteps = true; // raise a band's step until its values fit -32767 .. 32767 (else std::out_of_range)

    bool dither = true; // false: the metadata carries "IMAGE::NO_DITHER" and nothing is dithered
    DitherTable ditherTable;
    std::function<std::pair<std::uint8_t, std::uint8_t>(const SubbandShape&)> ditherOffsets;

    bool metadata = false; // write a metadata block also when dithering
    std::function<void(mg3writer::MrsidMetadataWriter&)> metadataRecords; // further records of that block
    std::optional<Bytes> metadataStream; // the whole classical stream as given (dither then only sets the quantiser)
    bool metadataOffsetSection = false;  // an FF D0 section (offset 0) even without metadata or crop

    std::optional<Crop> crop; // FF D2 section; written after an FF D0 section (offset 0 without metadata)

    SymbolPolicy symbols;
    bool emptyCodeBlocks = true; // an all-zero code-block is written with no data

    std::set<int> absentSubbands; // offset 0 in the header
    std::set<int> emptySubbands;  // a subband header with no blocks
    std::function<bool(const SubbandShape&, std::size_t block, int band)> bandPresent; // else offset 0
    std::array<std::uint8_t, 2> finalMarker = {0xFF, 0xD9}; // closes a file without metadata

    bool keepCoefficients = true; // false: Subband::coefficients stay empty (large images; no referencePlanes)
};

// The most levels up to 5 for which every level of a W x H image decodes
// (both sides of the node above the coarsest level at least 2).
int defaultLevels(std::uint32_t width, std::uint32_t height);

struct CodeBlock {
    Rect rect;               // in subband coordinates
    std::size_t offset = 0;  // of its FF A3 marker
    std::size_t length = 0;  // up to the next code-block or the band's end
    std::vector<Symbol> symbols;
};

struct BandTable {
    int band = 0;
    bool present = false;
    std::size_t offset = 0; // of its FF AA marker (0 when absent)
    float step = 0;         // s as written
    float effectiveStep = 0; // t at level 0
    std::uint32_t codeBlockWidth = 0, codeBlockHeight = 0;
    HuffmanTable huffman;
    std::vector<CodeBlock> codeBlocks; // raster order over the block
};

struct Block {
    Rect rect; // in subband coordinates
    std::size_t recordOffset = 0;
    std::vector<BandTable> bands;
};

struct Subband {
    SubbandShape shape;
    float weight = 1;
    std::uint8_t ditherX = 0, ditherY = 0;
    bool present = false;    // has an offset in the header
    std::size_t offset = 0;
    std::vector<Block> blocks;
    std::vector<Plane> coefficients;       // per colour band: the analysis values the file holds (0 where none)
    std::vector<QuantisedPlane> quantised; // per colour band
};

struct Mg2File {
    Bytes bytes;
    std::uint32_t width = 0, height = 0;
    int levels = 0;
    ColourModel model = ColourModel::Gray;
    SampleType type = SampleType::U8;
    std::array<std::uint8_t, 3> version{};
    bool dithered = true;
    DitherTable ditherTable;
    std::optional<Crop> crop;
    std::size_t metadataOffset = 0; // of FF D1, 0 without metadata
    std::size_t dataOffset = 0;     // after FF D3
    std::vector<Subband> subbands;  // 3L+1, file order

    int bands() const { return bandCount(model); }
    const Bytes& mg2ImagePayload() const { return bytes; }
    void save(const std::string& path) const;
    // Levels the file presents: L minus the crop level.
    int presentedLevels() const { return levels - int(crop ? crop->level : 0); }
    Rect presented(int level) const;
    std::vector<std::int32_t> codeBlockCoefficients(int subband, std::size_t block, int band, std::size_t j) const;
};

Mg2File writeMg2(const SourceImage& source, const WriterOptions& options = {});

// Given quantised coefficients: per subband (file order, 3L+1) one plane per
// colour band of the subband's size; model and type only say what the planes
// are for. options.levels must be L.
struct CoefficientImage {
    std::uint32_t width = 0, height = 0;
    int levels = 0;
    ColourModel model = ColourModel::Gray;
    SampleType type = SampleType::U8;
    std::vector<std::vector<QuantisedPlane>> subbands;

    // All zeros, of the right sizes.
    static CoefficientImage zeros(std::uint32_t width, std::uint32_t height, int levels, ColourModel model);
};
Mg2File writeMg2Coefficients(const CoefficientImage& coefficients, const WriterOptions& options);

} // namespace mg2writer
