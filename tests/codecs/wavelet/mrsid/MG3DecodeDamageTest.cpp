// Damaged MG3 plane data and hostile descriptions through the whole decoder:
// every failure is a status, never a crash, an undefined operation or an
// unbounded allocation (the tests run under AddressSanitizer and
// UndefinedBehaviorSanitizer).

#include <gtest/gtest.h>

#include <random>

#include "tests/codecs/wavelet/mg3writer/Mg3SubbandTable.h"
#include "tests/codecs/wavelet/mrsid/MG3DecodeSupport.h"

using namespace mg3encoder;
using mg3test::DecodingSession;

namespace {

// Opens the bytes and reads every level whole and in part; the statuses
// are whatever they are.
void decodeEverything(const mg3writer::Bytes& bytes, int model = 2)
{
    DecodingSession session(bytes, 0, model);
    if (session.status != 0)
        return;
    for (int level = -1; level <= int(session.imageSource.levelsAvailable()); ++level) {
        const PixelRect all = session.whole(level);
        if (all.empty() || all.width() > 1024 || all.height() > 1024)
            continue;
        mg3writer::Bytes decoded;
        session.read(level < 0 ? PixelRect{0, 0, 7, 7} : all, level, decoded);
        if (level == 0)
            session.read(PixelRect{all.x1 / 3, all.y1 / 2, all.x1, all.y1}, level, decoded);
    }
}

EncodedImage sample(uint8_t layout, HeaderWidth headers, uint8_t order = SubblockOrder::Pipe)
{
    EncoderOptions o;
    o.levels = 2;
    o.subblockSize = 8;
    o.layout = layout;
    o.headers = headers;
    o.order = order;
    o.colourCode = 10;
    o.twoByteValue = true;
    o.rawPlane = rawFromPlane(30);
    o.rasterSections = 2;
    return Mg3Encoder(o).encode(SourceImage::pattern(26, 21, 3, SampleType::U8, 13));
}

} // namespace

TEST(MG3DecodeDamage, EveryTruncation)
{
    for (uint8_t layout : {PlaneLayout::Interleaved, PlaneLayout::DataFirst, PlaneLayout::RasterBlock}) {
        const EncodedImage e = sample(layout, layout == PlaneLayout::DataFirst ? HeaderWidth::Wide : HeaderWidth::Narrow);
        for (size_t size = e.planeDataOffset; size < e.file.size(); size += 3) {
            mg3writer::Bytes cut(e.file.begin(), e.file.begin() + ptrdiff_t(size));
            decodeEverything(cut, layout == PlaneLayout::DataFirst ? 3 : 2);
        }
    }
}

TEST(MG3DecodeDamage, FlippedBytes)
{
    std::mt19937 random(17);
    for (uint8_t layout : {PlaneLayout::Interleaved, PlaneLayout::DataFirst, PlaneLayout::RasterBlock})
        for (HeaderWidth headers : {HeaderWidth::Narrow, HeaderWidth::Wide}) {
            const EncodedImage e = sample(layout, headers);
            const bool first = layout == PlaneLayout::Interleaved && headers == HeaderWidth::Narrow;
            for (size_t at = 0; at < e.file.size(); ++at) {
                // Every byte of the packets before the plane data once, some of the plane data.
                if (at < e.planeDataOffset ? !first : at % 29 != 0)
                    continue;
                mg3writer::Bytes damaged = e.file;
                damaged[at] ^= uint8_t(1u << (random() % 8)) | (at % 2 ? 0x80 : 0);
                decodeEverything(damaged, at % 3 == 0 ? 3 : 2);
            }
        }
}

TEST(MG3DecodeDamage, PlaneHeadersAtTheirExtremes)
{
    for (uint8_t layout : {PlaneLayout::Interleaved, PlaneLayout::DataFirst}) {
        const EncodedImage e = sample(layout, HeaderWidth::Wide);
        size_t changed = 0;
        for (const PlaneLocation& plane : e.planeMap) {
            if (plane.headerLength < 2 || changed++ > 40)
                continue;
            // Every value bit set: a body far beyond the plane data.
            mg3writer::Bytes damaged = e.file;
            damaged[plane.headerOffset] |= 0x1F;
            for (unsigned i = 1; i < plane.headerLength; ++i)
                damaged[plane.headerOffset + i] |= 0x7F;
            decodeEverything(damaged, 3);
            // The present flag turned off: a long run of absent planes.
            damaged[plane.headerOffset] &= 0x7F;
            decodeEverything(damaged, 2);
        }
    }
}

TEST(MG3DecodeDamage, LevelsBeyondThirtyTwoBits)
{
    // A tiny image described with 40 levels (and one with 255), every plane
    // absent: decoding at any level either succeeds or refuses, but never
    // shifts by 32 or more.
    for (uint8_t levels : {33, 40, 255}) {
        mg3writer::ImageDescription d = mg3writer::ImageDescription::of(100, 70, 1, levels, 8);
        d.planes = 1;
        d.parameterL = 1;
        // One absent run covering every plane of every subblock.
        uint64_t subblocks = 0;
        for (const mg3writer::SubbandEntry& entry : mg3writer::subbandTable(100, 70, levels, 8).entries)
            subblocks += uint64_t(entry.subblockRows) * entry.subblockColumns;
        mg3writer::Mg3ContainerWriter writer;
        writer.headerPacket(0, d);
        mg3writer::Planeset planeset;
        planeset.planeLayout = PlaneLayout::Interleaved;
        planeset.planeData = planeHeader(false, false, subblocks, HeaderWidth::Narrow);
        writer.planesetPacket(0, planeset);
        DecodingSession session(writer.bytes());
        ASSERT_EQ(session.status, 0) << int(levels);
        for (int level : {0, 1, 5, 31, 32, 33, int(levels) - 1, int(levels)}) {
            const PixelRect all = session.whole(level);
            mg3writer::Bytes decoded;
            const int status = session.read(all, level, decoded);
            if (all.width() > 2 && all.height() > 2) {
                EXPECT_EQ(status, 0) << int(levels) << " at " << level;
                EXPECT_EQ(decoded, mg3writer::Bytes(decoded.size(), 0));
            } else {
                EXPECT_NE(status, 0) << int(levels) << " at " << level;
            }
        }
    }
}
