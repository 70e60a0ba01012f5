// Plane headers and plane data layouts against byte listings worked out by
// hand from the plane store's file format.

#include "PlaneDataWriter.h"

#include "../mg3writer/ByteListing.h"

#include <gtest/gtest.h>

using namespace mg3encoder;
using mg3writer::listing;

TEST(Mg3PlaneHeaders, NarrowAndWideForms)
{
    EXPECT_BYTES(planeHeader(true, false, 5, HeaderWidth::Narrow), listing("85"));
    EXPECT_BYTES(planeHeader(true, true, 33, HeaderWidth::Narrow), listing("E1 01"));
    EXPECT_BYTES(planeHeader(false, false, 5, HeaderWidth::Narrow), listing("05"));
    EXPECT_BYTES(planeHeader(true, false, 0, HeaderWidth::Narrow), listing("80"));
    EXPECT_BYTES(planeHeader(true, false, 31, HeaderWidth::Wide), listing("9F"));
    EXPECT_BYTES(planeHeader(true, false, 32 + (5 << 12), HeaderWidth::Narrow), listing("A0 81 05"));
    // The narrow fourth byte carries eight value bits, 19..26.
    EXPECT_BYTES(planeHeader(true, false, (1 << 27) - 1, HeaderWidth::Narrow), listing("BF FF FF FF"));
    EXPECT_BYTES(planeHeader(false, false, 1 << 26, HeaderWidth::Narrow), listing("20 80 80 80"));
    // Wide: seven bits in every further byte; 2^26 takes a fifth byte.
    EXPECT_BYTES(planeHeader(false, false, 1 << 26, HeaderWidth::Wide), listing("20 80 80 80 01"));
    EXPECT_BYTES(planeHeader(true, false, (std::uint64_t(1) << 54) - 1, HeaderWidth::Wide),
                 listing("BF FF FF FF FF FF FF 7F"));
    EXPECT_THROW(planeHeader(true, false, std::uint64_t(1) << 54, HeaderWidth::Wide), std::invalid_argument);
    EXPECT_THROW(planeHeader(true, false, 1 << 27, HeaderWidth::Narrow), std::invalid_argument);
    EXPECT_THROW(planeHeader(false, false, 0, HeaderWidth::Narrow), std::invalid_argument);
}

namespace {

SubblockRef subblock(unsigned index)
{
    return SubblockRef{0, 0, index, index};
}

// Subblock 0, band 0: an absent plane, a present MQ plane of coded bytes AA BB
// (after a 2-byte value 12 34), a present raw plane CC.
mg3writer::Bytes threePlanes(const PlaneDataForm& form)
{
    PlaneDataWriter w(form);
    w.add(subblock(0), 0, 0, false, false, 0, {});
    w.add(subblock(0), 0, 1, true, false, 2, {0x12, 0x34, 0xAA, 0xBB});
    w.add(subblock(0), 0, 2, true, true, 1, {0xCC});
    return w.finish();
}

} // namespace

TEST(Mg3PlaneData, EveryLayout)
{
    PlaneDataForm f;
    f.layout = PlaneLayout::Interleaved;
    EXPECT_BYTES(threePlanes(f), listing("01 82 12 34 AA BB C1 CC"));
    // Data first, narrow: a 4-byte offset counted from the planeset payload
    // start plus the packet header length (12): 10 + 4 + 5 body bytes + 12.
    f.layout = PlaneLayout::DataFirst;
    f.planesetHeaderLength = 12;
    EXPECT_BYTES(threePlanes(f), listing("00 00 00 1F 12 34 AA BB CC 01 82 C1"));
    // Wide: an 8-byte offset from the payload start, 10 + 8 + 5.
    f.headers = HeaderWidth::Wide;
    EXPECT_BYTES(threePlanes(f), listing("00 00 00 00 00 00 00 17 12 34 AA BB CC 01 82 C1"));
    // Raster block: a section count, then the sections, each a full data-first copy.
    f.layout = PlaneLayout::RasterBlock;
    f.rasterSections = 2;
    EXPECT_BYTES(threePlanes(f), listing("00 00 00 00 00 00 00 02"
                                         "00 00 00 00 00 00 00 17 12 34 AA BB CC 01 82 C1"
                                         "00 00 00 00 00 00 00 17 12 34 AA BB CC 01 82 C1"));
    f.rasterSections = 0;
    EXPECT_BYTES(threePlanes(f), listing("00 00 00 00 00 00 00 00"));
    f.layout = 1;
    EXPECT_THROW(PlaneDataWriter{f}, std::invalid_argument);
}

TEST(Mg3PlaneData, AbsentRunsBreakWhereAsked)
{
    // Two subblocks of two bands of three planes, all absent but plane 2 of
    // band 1 of subblock 0.
    auto write = [](AbsentRuns runs, std::vector<PlaneLocation>* map) {
        PlaneDataForm f;
        f.layout = PlaneLayout::Interleaved;
        f.absentRuns = runs;
        PlaneDataWriter w(f);
        for (unsigned s = 0; s < 2; ++s)
            for (std::uint16_t b = 0; b < 2; ++b)
                for (std::uint8_t p = 0; p < 3; ++p) {
                    const bool present = s == 0 && b == 1 && p == 2;
                    w.add(subblock(s), b, p, present, false, present ? 1 : 0,
                          present ? mg3writer::Bytes{0x55} : mg3writer::Bytes{});
                }
        return w.finish(map);
    };
    EXPECT_BYTES(write(AbsentRuns::Merged, nullptr), listing("05 81 55 06"));
    EXPECT_BYTES(write(AbsentRuns::PerSubblock, nullptr), listing("05 81 55 06"));
    EXPECT_BYTES(write(AbsentRuns::PerBand, nullptr), listing("03 02 81 55 03 03"));
    EXPECT_BYTES(write(AbsentRuns::PerPlane, nullptr), listing("01 01 01 01 01 81 55 01 01 01 01 01 01"));
    std::vector<PlaneLocation> map;
    write(AbsentRuns::PerBand, &map);
    ASSERT_EQ(map.size(), 5u);
    EXPECT_EQ(map[1].plane, 0);
    EXPECT_EQ(map[1].band, 1);
    EXPECT_EQ(map[1].value, 2u);
    EXPECT_TRUE(map[2].present);
    EXPECT_EQ(map[2].headerOffset, 2u);
    EXPECT_EQ(map[2].bodyOffset, 3u);
    EXPECT_EQ(map[4].subblock.index, 1u);
    EXPECT_EQ(map[4].headerOffset, 5u);
}
