/*
 * Builds the bytes of an ECW file from image samples or from ready-made coefficients. makePlan
 * first settles and checks the options; analyseBand then splits a band from the full resolution
 * down to level 0 and quantises it, BlockEncoder cuts the planes into encoded blocks, and assemble
 * writes header, level records, index and blocks. ecwWrite runs the whole path, while ecwAnalyse
 * stops at the pyramid and ecwEncode starts from one. Bands must pass through in ascending order,
 * because each block is built by appending, and the EcwFileLayout is filled in along the way.
 */
#include "tests/codecs/wavelet/ecwwriter/EcwTestWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include "tests/codecs/wavelet/ecwwriter/EcwTestSidebandEncoder.h"
#include "tests/codecs/wavelet/ecwwriter/EcwTestWavelet.h"

namespace lumora_test::ecw {

namespace {

constexpr uint8_t kSignature = 0x65;
constexpr uint8_t kSidebandsOfLevel0 = 4;

void require(bool condition, const char* message) {
    if (!condition)
        throw std::invalid_argument(message);
}

template <typename T>
EcwSourceImage makeSource(uint32_t width, uint32_t height, uint16_t bands, std::vector<T> samples) {
    // Widening the first factor forms the product in 64 bits; 70000 x 70000 would already wrap in
    // 32.
    require(uint64_t(width) * height * bands == samples.size(), "sample count must be width x height x bands");
    EcwSourceImage image;
    image.width = width;
    image.height = height;
    image.bands = bands;
    image.samples = std::move(samples);
    return image;
}

// Everything the options leave open, settled for one image.
struct Plan {
    uint8_t version = 2;
    uint8_t compressFormat = 1;
    uint16_t bands = 1;
    uint16_t rate = 1;
    // Holds one entry more than there are stored levels, so it must be filled before levelCount()
    // is called.
    std::vector<std::array<uint32_t, 2>> sizes;   // per level, the full resolution last
    std::vector<std::vector<uint32_t>> binSizes;  // [level][band]
    // Per stored level: the block grid, and the number of its first block in one numbering that
    // runs through the file from level 0 up.
    std::vector<uint32_t> blocksAcross, blocksDown, firstBlock;
    uint32_t blockCount = 0;

    size_t levelCount() const { return sizes.size() - 1; }
    int firstSideband(size_t level) const { return level == 0 ? 0 : 1; }
    // Above level 0 the LL is rebuilt from the level below and not stored, so with three bands a
    // block holds 12 sidebands at level 0 and 9 elsewhere.
    uint32_t sidebandsPerBlock(size_t level) const { return uint32_t(4 - firstSideband(level)) * bands; }
};

// Adds levels until the smallest one fits in a single block. With 256 x 256 blocks, a 1000 x 600
// image gives 500 x 300 for one level and 250 x 150 for two, so the answer is 2. The cap of 255 is
// what the file's one-byte level count can hold.
uint8_t defaultLevels(uint32_t width, uint32_t height, const EcwWriterOptions& o) {
    uint8_t n = 1;
    auto sizes = levelSizes(width, height, n);
    while (n < 255 && (sizes[0][0] > o.blockWidth || sizes[0][1] > o.blockHeight))
        sizes = levelSizes(width, height, ++n);
    return n;
}

// Settles everything that later steps index by, and throws on options that contradict each other
// or the image. Both the analysis and the encoding rely on the sizes, bin size table and block
// numbering made here, so they must work from the same plan.
Plan makePlan(uint32_t width, uint32_t height, uint16_t bands, const EcwWriterOptions& o) {
    require(o.version == 1 || o.version == 2, "version must be 1 or 2");
    require(width >= 2 && height >= 2, "the image needs at least 2 x 2 samples: every level is smaller");
    require(bands >= 1, "the image needs a band");
    require(o.blockWidth >= 1 && o.blockHeight >= 1, "blocks need a size");
    require(o.rate >= 1, "rate must be at least 1");
    require(!o.encodings.empty(), "at least one sideband encoding");
    for (uint8_t e : o.encodings)
        require(e >= 1 && e <= 6, "sideband encodings are 1 to 6");
    require(o.indexEncoding >= 1 && o.indexEncoding <= 6, "index encodings are 1 to 6");
    Plan p;
    p.version = o.version;
    p.bands = bands;
    p.rate = o.rate;
    // A format of 0 leaves the choice to the band count: 1 band gives 1, 3 bands give 2, and any
    // other count gives 3.
    p.compressFormat = o.compressFormat != 0 ? o.compressFormat : bands == 1 ? 1 : bands == 3 ? 2 : 3;
    require(p.compressFormat >= 1 && p.compressFormat <= 3, "compress format must be 1, 2 or 3");
    require(p.compressFormat != 2 || bands >= 3, "compress format 2 needs three bands");
    const uint8_t n = o.levels != 0 ? o.levels : defaultLevels(width, height, o);
    p.sizes = levelSizes(width, height, n);
    // Without a table, the single bin size applies to every level and band.
    if (o.binSizes.empty()) {
        p.binSizes.assign(n, std::vector<uint32_t>(bands, o.binSize));
    } else {
        require(o.binSizes.size() == n, "binSizes needs one row per level");
        for (const auto& row : o.binSizes)
            require(row.size() == bands, "binSizes needs one entry per band");
        p.binSizes = o.binSizes;
    }
    for (size_t k = 0; k < n; ++k) {
        p.firstBlock.push_back(p.blockCount);
        // Rounded up, so a partly filled block at the right or bottom edge still counts: 500
        // columns in blocks of 256 need (500 + 255) / 256 = 2.
        p.blocksAcross.push_back((p.sizes[k][0] + o.blockWidth - 1) / o.blockWidth);
        p.blocksDown.push_back((p.sizes[k][1] + o.blockHeight - 1) / o.blockHeight);
        // Summed in 64 bits so that the limit is tested before the total is narrowed. The index
        // needs one offset more than there are blocks, and that count still fits in 32 bits.
        const uint64_t total = uint64_t(p.blockCount) + uint64_t(p.blocksAcross[k]) * p.blocksDown[k];
        require(total < 0xFFFFFFFFu, "too many blocks");
        p.blockCount = uint32_t(total);
    }
    return p;
}

// One band's quantised sidebands, [level][sideband].
using BandLevels = std::vector<std::array<std::vector<int16_t>, 4>>;

// With format 2 and RGB input, the first three bands are converted sample by sample and one
// component is returned; further bands pass through unchanged. makePlan has made sure that format
// 2 comes with at least three bands.
double bandSample(const EcwSourceImage& source, uint16_t band, uint32_t x, uint32_t y, const Plan& plan,
                  bool rgbIn) {
    if (plan.compressFormat == 2 && rgbIn && band < 3)
        return rgbToYcbcr(source.sample(0, x, y), source.sample(1, x, y), source.sample(2, x, y))[band];
    return source.sample(band, x, y);
}

// Rounds to the nearest multiple of the step, with ties going to the even number in the default
// rounding mode. With bin size 3 and rate 2 the step is 1.5, so 7.4 becomes 5, which stands for
// 7.5.
int16_t quantise(double c, double step, size_t level, uint16_t band) {
    const double v = std::nearbyint(c / step);
    // The range is tested on the double, because converting an out-of-range value to int16_t would
    // be undefined. Such a coefficient is refused rather than clamped, which would silently change
    // the image.
    if (!std::isfinite(v) || v < -32768.0 || v > 32767.0)
        throw std::range_error("coefficient of level " + std::to_string(level) + ", band " + std::to_string(band) +
                               " does not fit in 16 bits: use a larger bin size or a smaller rate");
    return int16_t(v);
}

// Works from the largest level to the smallest, each pass splitting the LL left by the pass
// before. That LL is handed on unquantised, so the rounding at one level does not reach the
// coefficients of the levels below it. Sideband 0 is filled for level 0 only and stays empty
// above.
BandLevels analyseBand(const EcwSourceImage& source, uint16_t band, const Plan& plan, bool rgbIn) {
    const size_t n = plan.levelCount();
    BandLevels out(n);
    // Workspace of the level being split: even-sized, the image in its top-left corner, the spare row and
    // column 0.
    auto workspaceFor = [](std::array<uint32_t, 2> size) {
        const size_t stride = 2 * size_t(lowerLevelSize(size[0]));
        return std::make_pair(stride, std::vector<float>(stride * 2 * lowerLevelSize(size[1]), 0.0f));
    };
    auto [stride, workspace] = workspaceFor(plan.sizes[n]);
    for (uint32_t y = 0; y < source.height; ++y)
        for (uint32_t x = 0; x < source.width; ++x) {
            const double v = bandSample(source, band, x, y, plan, rgbIn);
            require(std::isfinite(v), "samples must be finite");
            workspace[y * stride + x] = float(v);
        }
    // Testing before decrementing visits n - 1 down to 0 without wrapping the unsigned counter.
    for (size_t k = n; k-- > 0;) {
        analyseLevelInPlace(workspace.data(), stride, plan.sizes[k + 1][0], plan.sizes[k + 1][1]);
        const uint32_t w = plan.sizes[k][0], h = plan.sizes[k][1];
        require(plan.binSizes[k][band] >= 1, "bin sizes must be at least 1");
        // The same step the decoder multiplies by, bin size / rate; the cast avoids an integer
        // division.
        const double step = double(plan.binSizes[k][band]) / plan.rate;
        // The analysis leaves the four sidebands interleaved, so each is picked out with a stride
        // of two. Sideband 2 at m = 1, c = 3 is read from row 2, column 7.
        for (int s = plan.firstSideband(k); s < 4; ++s) {
            auto& plane = out[k][s];
            plane.resize(size_t(w) * h);
            for (uint32_t m = 0; m < h; ++m)
                for (uint32_t c = 0; c < w; ++c)
                    plane[size_t(m) * w + c] =
                        quantise(workspace[(2 * m + (s & 1)) * stride + 2 * c + (s >> 1)], step, k, band);
        }
        // The LL of level 0 has just been stored as sideband 0, so there is nothing left to split.
        if (k == 0)
            break;
        // The LL sits at the even rows and columns. It is packed into the corner of a new zeroed
        // workspace, because the next split expects its image contiguous and its spare row and
        // column 0.
        auto [nextStride, next] = workspaceFor(plan.sizes[k]);
        for (uint32_t m = 0; m < h; ++m)
            for (uint32_t c = 0; c < w; ++c)
                next[m * nextStride + c] = workspace[2 * m * stride + 2 * c];
        // Stride and workspace describe the same buffer and must change together, after the copy
        // has read the old pair.
        stride = nextStride;
        workspace = std::move(next);
    }
    return out;
}

// A block under construction: its sidebands back to back and where each ends.
struct BlockBuild {
    std::vector<uint8_t> sidebands;
    // Running totals counted from the start of the sidebands: lengths of 10, 20 and 5 bytes give
    // 10, 30, 35.
    std::vector<uint32_t> ends;
};

// Keeps every block of the file open until the last band has been added, since a block holds the
// sidebands of all bands. It refers to the plan, options and layout without copying them, so these
// must outlive it.
class BlockEncoder {
public:
    BlockEncoder(const Plan& plan, const EcwWriterOptions& options, EcwFileLayout& layout)
        : plan_(plan), options_(options), layout_(layout), blocks_(plan.blockCount) {}

    // Cuts one band's sidebands into blocks and encodes them; bands must come in order.
    void addBand(uint16_t band, const std::vector<const std::array<std::vector<int16_t>, 4>*>& levels) {
        const uint32_t bw = options_.blockWidth, bh = options_.blockHeight;
        for (size_t k = 0; k < plan_.levelCount(); ++k) {
            const uint32_t lw = plan_.sizes[k][0], lh = plan_.sizes[k][1];
            const int first = plan_.firstSideband(k);
            const uint32_t perBand = uint32_t(4 - first);
            for (uint32_t row = 0; row < plan_.blocksDown[k]; ++row)
                for (uint32_t col = 0; col < plan_.blocksAcross[k]; ++col) {
                    // Blocks are numbered row by row within a level, after those of the smaller
                    // levels.
                    const uint32_t number = plan_.firstBlock[k] + row * plan_.blocksAcross[k] + col;
                    const uint32_t x0 = col * bw, y0 = row * bh;
                    // Edge blocks are cut short, not padded: in a level 500 wide with blocks of
                    // 256, the second block starts at 256 and is 244 wide.
                    const uint32_t w = std::min(bw, lw - x0), h = std::min(bh, lh - y0);
                    for (int s = first; s < 4; ++s) {
                        const auto& plane = (*levels[k])[s];
                        std::vector<int16_t> piece(size_t(w) * h);
                        for (uint32_t y = 0; y < h; ++y)
                            std::copy_n(plane.data() + size_t(y0 + y) * lw + x0, w, piece.data() + size_t(y) * w);
                        // The sideband's place selects its encoding, cycling through the list.
                        // With three bands and two encodings, block 1 of level 0, band 2, sideband
                        // 1 gives 1 x 12 + 2 x 4 + 1 = 21, hence the second encoding.
                        const uint64_t ordinal = uint64_t(number) * plan_.sidebandsPerBlock(k) +
                                                 uint64_t(band) * perBand + uint64_t(s - first);
                        append(blocks_[number], encode(options_.encodings[ordinal % options_.encodings.size()], piece));
                    }
                }
        }
    }

    std::vector<BlockBuild>& blocks() { return blocks_; }

private:
    // The encoded form, or raw when the encoding cannot hold the values (unless strict).
    std::vector<uint8_t> encode(uint8_t encoding, const std::vector<int16_t>& values) {
        auto encoded = encodeSideband(encoding, values);
        if (!encoded) {
            if (options_.strictEncodings)
                throw std::invalid_argument("sideband encoding " + std::to_string(encoding) +
                                            " cannot hold a sideband of this image");
            // Raw can hold any 16-bit values, so this second attempt yields a result.
            encoded = encodeSideband(kEncodingRaw, values);
        }
        // Counted by the byte actually written, so a fallback shows up as raw and not as the
        // encoding asked for.
        ++layout_.sidebandsByEncoding[(*encoded)[0]];
        return *encoded;
    }

    static void append(BlockBuild& block, const std::vector<uint8_t>& sideband) {
        block.sidebands.insert(block.sidebands.end(), sideband.begin(), sideband.end());
        // Tested before the end is narrowed to the 32 bits it has in the block's offset table.
        if (block.sidebands.size() > 0xFFFFFFFFu)
            throw std::invalid_argument("block too large");
        block.ends.push_back(uint32_t(block.sidebands.size()));
    }

    const Plan& plan_;
    const EcwWriterOptions& options_;
    EcwFileLayout& layout_;
    std::vector<BlockBuild> blocks_;
};

// Appends header fields and block offsets to a growing buffer. Integers go out high byte first,
// while doubles go out low byte first, so the two must not be mixed up when a field is added.
class ByteWriter {
public:
    void u8(uint32_t v) { bytes.push_back(uint8_t(v)); }
    void u16(uint32_t v) {
        // u8 keeps only the low eight bits, so the higher ones need no mask here.
        u8(v >> 8);
        u8(v);
    }
    void u32(uint32_t v) {
        u16(v >> 16);
        u16(v);
    }
    void doubleLittleEndian(double d) {
        // The bit pattern is copied into an integer and shifted out, which gives the same file
        // order on any host byte order.
        uint64_t bits = 0;
        std::memcpy(&bits, &d, sizeof bits);
        for (int i = 0; i < 8; ++i)
            u8(uint32_t(bits >> (8 * i)));
    }
    void text16(const std::string& s, const char* what) {
        require(s.size() <= 16, what);
        bytes.insert(bytes.end(), s.begin(), s.end());
        // Pads with zeros to exactly 16 bytes: a text of 5 characters gets 11, and one of 16 has
        // no terminator.
        bytes.resize(bytes.size() + 16 - s.size(), 0);
    }
    std::vector<uint8_t> bytes;
};

// Writes each 64-bit offset as four 16-bit words, lowest first, so that the index can go through
// the sideband encoders; 0x12345 becomes 0x2345, 1, 0, 0. The raw form is built in any case, both
// as the fallback and as the length limit for the encoded one: two offsets take 1 + 16 = 17 bytes.
std::vector<uint8_t> encodeIndex(const std::vector<uint64_t>& offsets, const EcwWriterOptions& options,
                                 EcwFileLayout& layout) {
    std::vector<uint8_t> raw{kEncodingRaw};
    std::vector<int16_t> words;
    for (uint64_t offset : offsets)
        for (int i = 0; i < 4; ++i)
            words.push_back(int16_t(uint16_t(offset >> (16 * i))));
    for (int16_t w : words) {
        raw.push_back(uint8_t(uint16_t(w)));
        raw.push_back(uint8_t(uint16_t(w) >> 8));
    }
    if (options.indexEncoding == kEncodingRaw)
        return raw;
    // An encoded index may not be longer than the raw one: the reader refuses such a length.
    auto encoded = encodeSideband(options.indexEncoding, words);
    // Both a failed encoding and one that grew past the raw length end in the raw index, or in an
    // exception when strict.
    if (encoded && encoded->size() <= raw.size())
        return *encoded;
    if (options.strictEncodings)
        throw std::invalid_argument("index encoding " + std::to_string(options.indexEncoding) +
                                    " cannot hold this index within the raw index's length");
    return raw;
}

// Lays out the file front to back and notes the position of each part in the layout just before
// writing it. The index stands ahead of the blocks but needs their lengths, so all blocks are
// packed in memory first. The blocks passed in are emptied on the way.
EcwFile assemble(const Plan& plan, const EcwWriterOptions& o, std::vector<BlockBuild>& blocks,
                 EcwFileLayout layout) {
    ByteWriter out;
    out.u8(kSignature);
    out.u8(plan.version);
    out.u8(o.formatByte);
    out.u8(plan.compressFormat);
    out.u8(uint32_t(plan.levelCount()));
    out.u8(kSidebandsOfLevel0);
    out.u32(plan.sizes.back()[0]);
    out.u32(plan.sizes.back()[1]);
    out.u16(plan.bands);
    out.u16(plan.rate);
    out.u16(o.blockWidth);
    out.u16(o.blockHeight);
    if (plan.version == 2) {
        out.u16(o.compressionRatio);
        out.u8(o.cellUnits);
        out.doubleLittleEndian(o.cellIncrementX);
        out.doubleLittleEndian(o.cellIncrementY);
        out.doubleLittleEndian(o.originX);
        out.doubleLittleEndian(o.originY);
        out.text16(o.datum, "the datum has at most 16 characters");
        out.text16(o.projection, "the projection has at most 16 characters");
    }
    // 22 bytes for version 1 and 89 for version 2, which adds the 67 bytes of georeferencing
    // fields above.
    layout.levelRecordsOffset = out.bytes.size();
    for (size_t k = 0; k < plan.levelCount(); ++k) {
        out.u8(uint32_t(k));
        out.u32(plan.sizes[k][0]);
        out.u32(plan.sizes[k][1]);
        for (uint32_t bin : plan.binSizes[k])
            out.u32(bin);
    }

    // Blocks: the offsets of sidebands 1 to c - 1 from the end of the offset table, then the sidebands.
    std::vector<std::vector<uint8_t>> packed(blocks.size());
    // Starting from 0 and adding each block's length gives one offset more than there are blocks;
    // the last is the total length of the data. All count from dataOffset.
    layout.blockOffsets.assign(1, 0);
    for (size_t i = 0; i < blocks.size(); ++i) {
        ByteWriter block;
        // The end of one sideband is the start of the next, so all ends but the last are written.
        // Lengths of 10, 20 and 5 give a table of 10 and 30 and a block of 8 + 35 = 43 bytes.
        for (size_t s = 0; s + 1 < blocks[i].ends.size(); ++s)
            block.u32(blocks[i].ends[s]);
        block.bytes.insert(block.bytes.end(), blocks[i].sidebands.begin(), blocks[i].sidebands.end());
        // The bytes are now in the packed block, so the build's buffers are released before the
        // next one is handled.
        blocks[i] = BlockBuild{};
        layout.blockOffsets.push_back(layout.blockOffsets.back() + block.bytes.size());
        packed[i] = std::move(block.bytes);
    }

    const auto index = encodeIndex(layout.blockOffsets, o, layout);
    // Points at the 32-bit length field; the encoding byte of the index follows four bytes later.
    layout.indexOffset = out.bytes.size();
    layout.indexLength = uint32_t(index.size());
    layout.indexEncoding = index[0];
    out.u32(layout.indexLength);
    out.bytes.insert(out.bytes.end(), index.begin(), index.end());
    layout.dataOffset = out.bytes.size();
    for (const auto& block : packed)
        out.bytes.insert(out.bytes.end(), block.begin(), block.end());
    return EcwFile{std::move(out.bytes), std::move(layout)};
}

} // namespace

EcwSourceImage EcwSourceImage::fromBytes(uint32_t width, uint32_t height, uint16_t bands, std::vector<uint8_t> s) {
    return makeSource(width, height, bands, std::move(s));
}

EcwSourceImage EcwSourceImage::fromUInt16(uint32_t width, uint32_t height, uint16_t bands, std::vector<uint16_t> s) {
    return makeSource(width, height, bands, std::move(s));
}

EcwSourceImage EcwSourceImage::fromFloat(uint32_t width, uint32_t height, uint16_t bands, std::vector<float> s) {
    return makeSource(width, height, bands, std::move(s));
}

// Samples are interleaved by pixel: in a 4-wide image of three bands, band 1 at x = 2, y = 1 is
// element (4 + 2) x 3 + 1 = 19. The coordinates are not checked.
double EcwSourceImage::sample(uint16_t band, uint32_t x, uint32_t y) const {
    const size_t i = (size_t(y) * width + x) * bands + band;
    return std::visit([i](const auto& v) { return double(v[i]); }, samples);
}

// The two chroma components are centred on 0 with no offset added, which suits signed
// coefficients. Each of their rows sums to 0 and the luma row to 1, so a grey of 100 gives 100, 0,
// 0.
std::array<double, 3> rgbToYcbcr(double r, double g, double b) {
    return {0.299 * r + 0.587 * g + 0.114 * b, -0.168736 * r - 0.331264 * g + 0.5 * b,
            0.5 * r - 0.418688 * g - 0.081312 * b};
}

void EcwFile::save(const std::string& path) const {
    std::unique_ptr<FILE, int (*)(FILE*)> f(std::fopen(path.c_str(), "wb"), &std::fclose);
    // The explicit flush brings out errors of buffered writes, as the result of fclose is dropped
    // by the unique_ptr.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f.get()) != bytes.size() || std::fflush(f.get()) != 0)
        throw std::runtime_error("cannot write " + path);
}

// Records the rate and bin sizes next to the coefficients, so that ecwEncode can later write the
// pyramid without knowing the options used here. Above level 0 the LL entries end up empty, as
// analyseBand leaves them.
EcwPyramid ecwAnalyse(const EcwSourceImage& source, const EcwWriterOptions& options) {
    const Plan plan = makePlan(source.width, source.height, source.bands, options);
    EcwPyramid p = EcwPyramid::zeros(source.width, source.height, source.bands, uint8_t(plan.levelCount()));
    p.rate = plan.rate;
    for (uint16_t b = 0; b < source.bands; ++b) {
        BandLevels levels = analyseBand(source, b, plan, options.rgbToYcbcr);
        for (size_t k = 0; k < plan.levelCount(); ++k) {
            p.levels[k].binSizes[b] = plan.binSizes[k][b];
            p.levels[k].sidebands[b] = std::move(levels[k]);
        }
    }
    return p;
}

// The pyramid's own level count, rate and bin sizes replace those in the options, since its
// coefficients mean nothing under other values. Block size, encodings and header fields still come
// from the options.
EcwFile ecwEncode(const EcwPyramid& pyramid, const EcwWriterOptions& options) {
    EcwWriterOptions o = options;
    o.levels = uint8_t(pyramid.levels.size());
    o.rate = pyramid.rate;
    require(!pyramid.levels.empty() && pyramid.levels.size() <= 255, "a pyramid has 1 to 255 levels");
    o.binSizes.clear();
    for (const auto& level : pyramid.levels)
        o.binSizes.push_back(level.binSizes);
    const Plan plan = makePlan(pyramid.width, pyramid.height, pyramid.bands, o);
    for (size_t k = 0; k < plan.levelCount(); ++k) {
        const auto& level = pyramid.levels[k];
        // addBand copies rows by the plan's sizes without bounds checks, so each plane it will
        // read must match them here. Sideband 0 above level 0 is never read and may be empty.
        require(level.width == plan.sizes[k][0] && level.height == plan.sizes[k][1] &&
                    level.sidebands.size() == pyramid.bands,
                "pyramid levels must have the sizes of levelSizes and one entry per band");
        for (const auto& band : level.sidebands)
            for (int s = plan.firstSideband(k); s < 4; ++s)
                require(band[s].size() == size_t(level.width) * level.height, "sidebands are width x height");
    }
    EcwFileLayout layout;
    BlockEncoder encoder(plan, o, layout);
    for (uint16_t b = 0; b < pyramid.bands; ++b) {
        // Pointers into the pyramid spare a copy of the planes.
        std::vector<const std::array<std::vector<int16_t>, 4>*> levels;
        for (const auto& level : pyramid.levels)
            levels.push_back(&level.sidebands[b]);
        encoder.addBand(b, levels);
    }
    return assemble(plan, o, encoder.blocks(), std::move(layout));
}

// Analyses and encodes one band at a time, so the quantised planes of only one band exist at once.
// The view points into levels, which must therefore live until addBand returns.
EcwFile ecwWrite(const EcwSourceImage& source, const EcwWriterOptions& options) {
    const Plan plan = makePlan(source.width, source.height, source.bands, options);
    EcwFileLayout layout;
    BlockEncoder encoder(plan, options, layout);
    for (uint16_t b = 0; b < source.bands; ++b) {
        const BandLevels levels = analyseBand(source, b, plan, options.rgbToYcbcr);
        std::vector<const std::array<std::vector<int16_t>, 4>*> view;
        for (const auto& level : levels)
            view.push_back(&level);
        encoder.addBand(b, view);
    }
    return assemble(plan, options, encoder.blocks(), std::move(layout));
}

} // namespace lumora_test::ecw
