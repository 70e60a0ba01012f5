/*
 * Trailers and records built by the fixtures are fed to the trailer reader, the property classes
 * and both codecs. Format number 2 goes with RLC data and 5 with IG4 data throughout. The early
 * tests pin down exact results for single trailers and records, while the last one pushes randomly
 * damaged files through detection, opening, property sets and reading, and accepts a library
 * exception as a proper outcome.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "codecs/tiff/Ig4FormatCodec.h"
#include "codecs/tiff/Ig4RlcProperty.h"
#include "codecs/tiff/Ig4RlcTrailer.h"
#include "codecs/tiff/RlcFormatCodec.h"
#include "imbra/codec/DataStream.h"
#include "tests/codecs/tiff/Ig4RlcFixtures.h"

using namespace Imbra;
using namespace BitonalTesting;

namespace {

class Ig4RlcTrailerTest : public BitonalCodecTest {
protected:
    // Goes through a real file because the reader works on a stream. Each call overwrites t.bin,
    // and trailer is an output that callers reuse from one call to the next.
    bool readsTrailer(const std::vector<unsigned char>& bytes, int format, BitonalTrailer::Trailer& trailer)
    {
        writeBytes(path("t.bin"), bytes);
        FormatStreamIo stream(fileSpec(path("t.bin")), false);
        stream.open(DataStreamInterface::Reading);
        return BitonalTrailer::readTrailer(stream, format, trailer);
    }
};

} // namespace

TEST_F(Ig4RlcTrailerTest, TrailerNeedsTheSignatureTheFormatAndAByteBeforeIt)
{
    BitonalTrailer::Trailer trailer;
    EXPECT_FALSE(readsTrailer(trailerBytes(2, {{2, 0, 0, 0}}), 2, trailer));   // 344 bytes: no trailer
    // One byte in front of the trailer makes the file 345 bytes long, the shortest that is
    // accepted here.
    std::vector<unsigned char> bytes(1, 0);
    append(bytes, trailerBytes(2, {{2, 0, 7, 0}}));
    ASSERT_TRUE(readsTrailer(bytes, 2, trailer));
    ASSERT_EQ(trailer.entries.size(), 1u);
    EXPECT_EQ(trailer.entries[0].offset, 7u);
    // The same bytes are refused when another format is asked for.
    EXPECT_FALSE(readsTrailer(bytes, 5, trailer));
    // The trailer starts at index 1, so index 10 is its byte 9, inside the signature; 0x1A turns
    // into 0x1B.
    bytes[10] ^= 1;
    EXPECT_FALSE(readsTrailer(bytes, 2, trailer));

    // Entry counts are clipped to the 20 entries a trailer holds.
    bytes.assign(1, 0);
    std::vector<TrailerEntrySpec> many(20, TrailerEntrySpec{5, 1, 0, 168});
    append(bytes, trailerBytes(2, many, 3000));
    ASSERT_TRUE(readsTrailer(bytes, 2, trailer));
    EXPECT_EQ(trailer.entries.size(), 20u);
    bytes.assign(1, 0);
    // trailer still holds the 20 entries of the read before, so an empty list also shows that old
    // entries are dropped.
    append(bytes, trailerBytes(2, many, 0xFFFF));   // -1
    ASSERT_TRUE(readsTrailer(bytes, 2, trailer));
    EXPECT_TRUE(trailer.entries.empty());
}

TEST_F(Ig4RlcTrailerTest, RlcCorrelationTurnsWithTheRecord)
{
    struct Case {
        double degrees;
        int quarterTurns;
        // The shift keeps the lower left corner of the turned picture at the record's position
        // (10, 20). The picture passed below is 100 high and 50 wide with a pixel size of 1: a
        // quarter turn moves the origin by the height in x, a half turn by the width in x and the
        // height in y, three quarters by the width in y. At 45 degrees nothing is shifted.
        double rotation, x, y;
    } cases[] = {
        {0, 0, 0, 10, 20},
        {0, 1, M_PI / 2, 10 + 100, 20},
        {180, 0, M_PI, 10 + 50, 20 + 100},
        {0, 2, M_PI, 60, 120},
        {270, 0, 3 * M_PI / 2, 10, 20 + 50},
        {45, 0, M_PI / 4, 10, 20},
    };
    for (const Case& c : cases) {
        BitonalTrailer::ImageRecord record;
        record.x = 10;
        record.y = 20;
        record.scale = 1;
        record.resolution = 1;
        record.degrees = c.degrees;
        record.quarterTurns = c.quarterTurns;
        const FormatCodecCorrelation correlation = rlcCorrelation(record, 100, 50);
        double rotation = 0;
        correlation.getRotation(rotation);
        Point3d position;
        correlation.getPosition(position);
        EXPECT_DOUBLE_EQ(rotation, c.rotation) << c.degrees << " " << c.quarterTurns;
        EXPECT_DOUBLE_EQ(position.x, c.x) << c.degrees << " " << c.quarterTurns;
        EXPECT_DOUBLE_EQ(position.y, c.y) << c.degrees << " " << c.quarterTurns;
    }
    // A resolution of 0 must not end in a division by zero; the pixel size is then 1.
    BitonalTrailer::ImageRecord flat;
    flat.resolution = 0;
    Vector2d pixel;
    rlcCorrelation(flat, 1, 1).getPixelSize(pixel);
    EXPECT_EQ(pixel.x, 1);
    flat.resolution = 200;
    TrailerDensity<RlcPropertyTexts> density(200);
    double x = 0, y = 0;
    density.getDensity(x, y);
    EXPECT_EQ(x, 200);
    EXPECT_EQ(density.unitCapability(), 2);
}

TEST_F(Ig4RlcTrailerTest, RasterEditRecordsAreTakenOrSkipped)
{
    // The flag is set in the taken cases with mode 4 and clear in those with mode 0. Polygons are
    // taken with 10 points, as many as the 20 doubles can hold, and skipped with 0 or 11.
    struct Case {
        const char* name;
        std::vector<unsigned char> record;
        bool taken;
        bool flag;
    } cases[] = {
        {"rectangle", rasterEditRecord(0, 0, 0, {1, 2, 3, 4}), true, false},
        {"mode 1", rasterEditRecord(0, 1, 0, {}), false, false},
        {"circle with mode 4", rasterEditRecord(2, 4, 0, {1, 2, 3}), true, true},
        {"polygon of 10", rasterEditRecord(1, 0, 10, {}), true, false},
        {"polygon of 11", rasterEditRecord(1, 0, 11, {}), false, false},
        {"polygon of 0", rasterEditRecord(1, 0, 0, {}), false, false},
        {"donut", rasterEditRecord(3, 0, 0, {}), true, false},
        {"arc", rasterEditRecord(4, 4, 0, {}), true, true},
        {"shape 5", rasterEditRecord(5, 0, 0, {}), false, false},
        {"negative shape", rasterEditRecord(0xFF, 0, 0, {}), false, false},
    };
    for (const Case& c : cases) {
        BitonalTrailer::RasterEdit edit;
        // The parser receives a bare pointer without a length, so each record has to be the full
        // 168 bytes that rasterEditRecord returns.
        EXPECT_EQ(BitonalTrailer::parseRasterEdit(c.record.data(), edit), c.taken) << c.name;
        // For a skipped record the flag has no expected value.
        if (c.taken) {
            EXPECT_EQ(edit.flag, c.flag) << c.name;
        }
    }
    BitonalTrailer::RasterEdit polygon;
    ASSERT_TRUE(BitonalTrailer::parseRasterEdit(rasterEditRecord(1, 0, 2, {1, 2, 3, 4}).data(), polygon));
    RlcRasterEdit edit(polygon);
    // The refused count leaves the polygon at 2 points, which is why index 2 is refused next and
    // accepted once the count is 3.
    EXPECT_FALSE(edit.setPointCount(11));
    EXPECT_FALSE(edit.setPoint(2, 0, 0));
    EXPECT_TRUE(edit.setPointCount(3));
    EXPECT_TRUE(edit.setPoint(2, 9, 8));
    double x = 0, y = 0;
    // Index 1 is the second pair of the record, (3, 4), unchanged by the growth to three points.
    EXPECT_TRUE(edit.getPoint(1, x, y));
    EXPECT_EQ(x, 3);
    EXPECT_EQ(y, 4);
    EXPECT_EQ(edit.secondAttribute(), 1);
    EXPECT_EQ(Ig4RasterEdit(polygon).secondAttribute(), -1);
}

TEST_F(Ig4RlcTrailerTest, EmptyIg4TrailerGivesAnEmptySet)
{
    std::vector<unsigned char> bytes(8, 0);
    append(bytes, trailerBytes(5, {}));
    writeBytes(path("empty.ig4"), bytes);
    Ig4PropertySetIterator set(fileSpec(path("empty.ig4")));
    EXPECT_EQ(set.count(), 0);
    bool thrown = false;
    // The library throws pointers, so the handler owns the exception and has to delete it.
    try {
        Ig4PropertySetIterator missing(fileSpec(path("missing.ig4")));
    } catch (IMBRAException* e) {
        delete e;
        thrown = true;
    }
    EXPECT_TRUE(thrown);
}

// Trailers and records of random content never crash either codec.
TEST_F(Ig4RlcTrailerTest, HostileTrailersNeverCrash)
{
    // A fixed seed repeats the same damage on each run, so a failing round can be reproduced.
    std::mt19937 random(20240613);
    const Bitmap picture = testPicture(40, 30);
    const std::vector<unsigned char> ig4 = ig4File(picture, Ig4FileSpec(), path("scratch.tif"));
    const std::vector<unsigned char> rlc = rlcRunData(picture);
    Ig4FormatCodec ig4Codec;
    RlcFormatCodec rlcCodec;
    for (int round = 0; round < 300; ++round) {
        const bool isIg4 = round % 2 == 0;
        // The IG4 file loses its own trailer here, because each round appends a new one; the RLC
        // data never had one. The overwriting further down starts at index 4 and so leaves the
        // size header whole.
        std::vector<unsigned char> bytes = isIg4 ? std::vector<unsigned char>(ig4.begin(), ig4.end() - 344) : rlc;
        std::vector<TrailerEntrySpec> entries;
        const int count = static_cast<int>(random() % 8);
        for (int i = 0; i < count; ++i) {
            // The extra 400 exceeds the 344 trailer bytes, so offsets can fall inside the data,
            // inside the trailer or just past the end of the file. One in three offsets and sizes
            // is an unrestricted 32-bit value instead.
            const uint32_t size = static_cast<uint32_t>(bytes.size() + 400);
            entries.push_back({static_cast<int>(random() % 7), static_cast<int>(random() % 40000) - 100,
                               random() % 3 == 0 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random() % size),
                               random() % 3 == 0 ? static_cast<uint32_t>(random()) : static_cast<uint32_t>(random() % 2000)});
        }
        // Half of the IG4 rounds also get the true end of data and block table entries, so that
        // they can get further than a random trailer would. Both values are the file size less the
        // table and the trailer.
        if (isIg4 && round % 4 == 0)
            entries.insert(entries.end(), {{1, 0, 0, static_cast<uint32_t>(ig4.size() - 1032 - 344)},
                                           {3, 0, static_cast<uint32_t>(ig4.size() - 1032 - 344), 1032}});
        // Random bytes over the data after the size header.
        for (int k = 0; k < 20; ++k)
            bytes[4 + random() % (bytes.size() - 4)] = static_cast<unsigned char>(random());
        append(bytes, trailerBytes(isIg4 ? 5 : 2, entries));
        writeBytes(path("hostile.bin"), bytes);
        const ImageFormatCodec& codec = isIg4 ? static_cast<const ImageFormatCodec&>(ig4Codec) : rlcCodec;
        // Called outside the try block: detection has to answer without throwing, whatever the
        // bytes are.
        codec.isDecodableFile(fileSpec(path("hostile.bin")), nullptr);
        try {
            std::unique_ptr<ReadImageFileInterface> file(codec.newReadImageFile(fileSpec(path("hostile.bin"))));
            // Frame 0 is asked for even when the file reports no frames, and a null frame is an
            // allowed answer.
            for (int f = 0; f < std::max(1, file->numberOfFrames()); ++f) {
                std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(f));
                if (!frame)
                    continue;
                std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
                readFrame(frame.get());
            }
        } catch (IMBRAException* e) {
            // Only library exceptions are swallowed; any other type leaves the test body and fails
            // it. The file and frame are already released by their unique_ptrs at this point.
            delete e;
        }
    }
}
