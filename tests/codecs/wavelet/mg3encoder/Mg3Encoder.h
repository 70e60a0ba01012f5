#pragma once
// Test-side MG3 encoder: turns a gray or colour source image into the header
// and planeset packets of an MG3 image, written through the container writer
// of ../mg3writer, and hands back, beside the file bytes, what a decoder must
// produce from them.
//
// Usage:
//
//     using namespace mg3encoder;
//     SourceImage src = SourceImage::pattern(300, 200, 1, SampleType::U8); // or generate(w, h, bands, type, f)
//     EncoderOptions o;                   // 2 levels, subblocks of 64, 32 planes, pipe order, data first, narrow
//     o.levels = 3;
//     o.order = SubblockOrder::Subband;   // 1 pipe, 5 subband
//     o.layout = PlaneLayout::Interleaved; // 0, 2 data first, 3 raster block (o.rasterSections)
//     o.headers = HeaderWidth::Wide;      // planeset version 0.1: wide plane headers, 8-byte index offset
//     o.colourCode = 10;                  // RGB: 1 none, 10/13 or 4/7 (decoder runs the inverse or forward lifting)
//     o.crop = mg3writer::CropBlock{10, 10, 99, 79, 0};
//     o.cuts.push_back(PlaneCut{});       // truncation: planes after lastPlane are absent (or a gap)
//     o.rawPlane = rawFromPlane(28);      // planes 28..31 coded raw
//     EncodedImage e = Mg3Encoder(o).encode(std::move(src));
//     e.file;                             // the container ("msid" head, header and planeset packets)
//     e.source, e.lowPass[k];             // the source, and the encoder's low-pass band after k levels
//     e.expected[k];                      // a decoder's output at coded level k (clamped; mid-points when cut)
//     e.coefficients[s], e.decoded[s];    // subband s as coded, and what subblock decoding must give
//     e.planeMap;                         // file offsets of every plane header and body
//     interleavedSamples(e.expected[k], e.source.type, rect); // the bytes of a decoded strip
//
//     mg3writer::Mg3ContainerWriter w;    // or several images and other packets in one container:
//     Mg3Encoder(o).encodeInto(w, std::move(src)); // header and planeset packets of o.imageId
//
// The forward transform is the exact inverse of the decoder's pipe: per colour
// band a 5/3 lifting level (horizontal, then vertical) after another; subband
// 0 is the last low-pass band; the residual band of level n carries what the
// low-pass band of that level lacks after the coarser levels are decoded (zero
// when they are lossless); then the colour lifting over the first three bands
// of every subband, and bit-plane coding of every subblock's coded region.

#include "ColourLifting.h"
#include "IntPlane.h"
#include "PlaneDataWriter.h"
#include "SourceImage.h"
#include "SubblockOrders.h"

#include "../mg3writer/Mg3ContainerWriter.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace mg3encoder {

struct PlaneKey {
    std::uint8_t subband = 0;
    std::uint32_t subblockIndex = 0;
    std::uint16_t band = 0;
    std::uint8_t plane = 0;
};

// A truncation of the matching bands of the matching subblocks (-1: all):
// planes after lastPlane are left out, or with keepLaterPlanes only plane
// lastPlane + 1 (a gap the decoder must stop at). Later cuts replace earlier ones.
struct PlaneCut {
    int subband = -1;
    int band = -1;
    std::int64_t subblockIndex = -1;
    unsigned lastPlane = 31;
    bool keepLaterPlanes = false;
};

// Residual bands: what the coarser levels' decoded output lacks of each
// level's low-pass band (zero for lossless coarser levels), or always zero so
// that truncation errors carry on into the finer levels.
enum class Residuals { Compensate, Zero };

// Planes p and above coded raw.
std::function<bool(const PlaneKey&)> rawFromPlane(unsigned plane);

struct EncoderOptions {
    std::uint8_t levels = 2;
    std::uint16_t subblockSize = 64;
    std::uint8_t planes = 32;                      // records per band; fewer than 32 cut the lowest bits
    std::uint8_t order = SubblockOrder::Pipe;
    std::uint8_t layout = PlaneLayout::DataFirst;
    HeaderWidth headers = HeaderWidth::Narrow;
    AbsentRuns absentRuns = AbsentRuns::Merged;
    unsigned rasterSections = 1;                   // raster block: each section a full copy of the planes
    std::uint8_t colourCode = 1;                   // 4, 7, 10, 13 need three bands or more
    bool twoByteValue = false;                     // feature bit 2
    std::optional<unsigned> extraValueWidth;       // feature bit 3 with a width of 0, 1, 2 or 4 bytes
    std::optional<mg3writer::CropBlock> crop;
    std::vector<PlaneCut> cuts;
    std::function<bool(const PlaneKey&)> rawPlane; // planes coded raw
    Residuals residuals = Residuals::Compensate;
    std::optional<std::int32_t> minimum;           // the description's sample range, else the type's
    std::optional<std::int32_t> maximum;
    std::uint32_t imageId = 0;
    // Written as the planeset's plane data size in place of the true one (it
    // only feeds the memory estimate that picks the plane index).
    std::optional<std::uint64_t> declaredPlaneDataSize;
    bool keepBands = true;                         // lowPass, expected, coefficients, decoded
    bool keepPlaneMap = true;
    // Called on the description just before it is written (to write, say, a
    // colour code or plane count the encoder would not choose).
    std::function<void(mg3writer::ImageDescription&)> adjustDescription;
};

// The contents the encoder gives a plane's 2-byte value and extra value.
std::uint16_t twoByteValueOf(const PlaneKey& key);
std::uint32_t extraValueOf(const PlaneKey& key, unsigned widthBytes);

struct EncodedImage {
    mg3writer::Bytes file;
    SourceImage source;
    mg3writer::ImageDescription description;  // as written
    mg3writer::ImagePackets packets;
    std::uint8_t order = 0;
    std::uint8_t layout = 0;
    HeaderWidth headers = HeaderWidth::Narrow;
    std::uint64_t planeDataOffset = 0;        // file offset of the data position (planeset payload + 10)
    std::uint64_t planeDataSize = 0;          // bytes of plane data (whatever the planeset declares)
    std::int32_t minimum = 0;
    std::int32_t maximum = 0;
    std::vector<BandPlanes> lowPass;          // [k], k = 0..levels; [0] is the source
    std::vector<BandPlanes> expected;         // [k]: decoder output at coded level k, clamped
    std::vector<BandPlanes> coefficients;     // [s]: as coded, after the colour lifting
    std::vector<BandPlanes> decoded;          // [s]: subblock decoding's values, zero outside coded regions
    std::vector<PlaneLocation> planeMap;      // offsets from the start of the file
    std::vector<SubblockRef> sequence;        // the subblocks in the file's order
};

class Mg3Encoder {
public:
    explicit Mg3Encoder(EncoderOptions options = EncoderOptions());

    // A container holding only this image.
    EncodedImage encode(SourceImage source) const;
    // Appends the image's header and planeset packets; file holds the writer's bytes so far.
    EncodedImage encodeInto(mg3writer::Mg3ContainerWriter& writer, SourceImage source) const;

    const EncoderOptions& options() const { return m_options; }

private:
    EncoderOptions m_options;
};

} // namespace mg3encoder
