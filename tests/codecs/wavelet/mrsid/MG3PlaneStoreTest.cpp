// The MG3 plane store: the index of every layout in full and partial
// tables, the memory model, and plane data that does not add up.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneReader.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStore.h"
#include "codecs/wavelet/mrsid/mg3/decode/MG3PlaneStoreClient.h"
#include "tests/codecs/wavelet/mrsid/MG3DecodeSupport.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace mg3encoder;
using mg3test::DecodingSession;
using Sidkit::MG3FileSimplePlaneSource;

namespace {

// An image of one band whose plane data is given by hand.
mg3writer::Bytes handMade(const mg3writer::ImageDescription& description, uint8_t order, uint8_t layout, bool wide,
                          const mg3writer::Bytes& planeData)
{
    // The header packet goes in ahead of the one planeset packet, and planeData is passed on byte
    // for byte, so the index walk meets exactly what the test wrote.
    mg3writer::Mg3ContainerWriter writer;
    writer.headerPacket(0, description);
    mg3writer::PacketKeys keys = mg3writer::PacketKeys::planeset(0);
    // The minor version goes with the width of the headers and offsets the caller put in
    // planeData: true stands for version 0.1, false for 0.0. The two have to agree, or the bytes
    // are read in the wrong form.
    keys.versionMinor = wide ? 1 : 0;
    mg3writer::Planeset planeset;
    planeset.subblockOrder = order;
    planeset.planeLayout = layout;
    planeset.planeData = planeData;
    writer.packet(keys, mg3writer::planesetPayload(planeset));
    return writer.bytes();
}

// The left operand is taken by value, so appending to it leaves the caller's bytes alone, and a
// chain of + lays the pieces out in file order.
mg3writer::Bytes operator+(mg3writer::Bytes a, const mg3writer::Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The meaning of value depends on present: for a plane that is there it is the length of its body
// in bytes, for an absent one it is the number of absent planes in the run. So header(true, 3)
// announces 3 bytes, header(false, 2) skips two planes.
mg3writer::Bytes header(bool present, uint64_t value, HeaderWidth width = HeaderWidth::Narrow)
{
    return planeHeader(present, false, value, width);
}

// One subblock of one band with two planes per band.
mg3writer::ImageDescription tiny()
{
    mg3writer::ImageDescription d = mg3writer::ImageDescription::of(8, 8, 1, 0, 8);
    // Hand-made indexes for this image have to account for exactly two planes, for example one
    // absent run of 2, or one present plane followed by an absent run of 1.
    d.planes = 2;
    return d;
}

// Gives the status of opening alone; no subblock is read. Model 2, the full table, is the default,
// and the index faults below already show at this point.
int planeSourceStatus(const mg3writer::Bytes& bytes, int model = 2)
{
    DecodingSession session(bytes, 0, model);
    return session.status;
}

} // namespace

// Opens the same bytes once with the full table (model 2) and once with the partial one (model 3),
// and expects both lookups to agree on whether a subblock has data, on its first plane and on the
// file positions.
TEST(MG3PlaneStore, FullAndPartialTablesFindTheSameFirstPlanes)
{
    EncoderOptions o = mg3test::encoderOptions(3, 8);
    o.colourCode = 10;
    o.cuts.push_back(PlaneCut{-1, 2, 5, 0, false}); // some subblocks with a band that carries nothing
    o.cuts.push_back(PlaneCut{6, -1, -1, 0, false}); // a subband without data
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(90, 77, 3, SampleType::U8, 12));
    DecodingSession full(e.file, 0, 2), partial(e.file, 0, 3);
    ASSERT_EQ(full.status, 0);
    ASSERT_EQ(partial.status, 0);
    // A request for the partial table can fall back to the full one, as MemoryModelChoice shows.
    // Without this check the test could end up comparing two full tables.
    ASSERT_EQ(partial.planeSource.memoryModel(), 3);
    auto fullClient = full.planeSource.createClient();
    auto partialClient = partial.planeSource.createClient();
    auto& fullReader = static_cast<Sidkit::MG3FilePlaneStoreClient&>(*fullClient).reader();
    auto& partialReader = static_cast<Sidkit::MG3FilePlaneStoreClient&>(*partialClient).reader();
    // The lookups below go straight to the store with these readers and not through the clients'
    // open(), so the streams are opened by hand.
    fullReader.stream().open();
    partialReader.stream().open();
    const Sidkit::MG3ImageInfo& info = full.planeSource.imageInfo();
    size_t found = 0, empty = 0;
    // In file order, then backwards (the lookup cache must not mislead).
    std::vector<std::pair<uint32_t, uint32_t>> subblocks;
    for (const SubblockRef& ref : e.sequence)
        subblocks.emplace_back(ref.subband, ref.index);
    // Pass 0 runs in file order; the reversal at the end of the loop body makes pass 1 run
    // backwards over the same subblocks.
    for (auto order = 0; order < 2; ++order) {
        for (const auto& [subband, index] : subblocks) {
            // Flags, keys and positions are fresh for each subblock, so a result left over from
            // the previous lookup cannot pass for a new one.
            bool fullFound = false, partialFound = false;
            Sidkit::MG3PlaneKey fullKey, partialKey;
            Sidkit::MG3PlanePositions fullAt, partialAt;
            ASSERT_EQ(full.planeSource.planeStore()->lookup(fullReader, subband, index, fullFound, fullKey, fullAt), 0);
            ASSERT_EQ(partial.planeSource.planeStore()->lookup(partialReader, subband, index, partialFound,
                                                               partialKey, partialAt),
                      0);
            ASSERT_EQ(fullFound, partialFound) << subband << "/" << index;
            if (fullFound) {
                ++found;
                EXPECT_EQ(fullKey.band, partialKey.band);
                EXPECT_EQ(fullKey.plane, partialKey.plane);
                EXPECT_EQ(fullAt.data, partialAt.data);
                EXPECT_EQ(fullAt.header, partialAt.header);
            } else {
                ++empty;
                Sidkit::MG3PlaneRecords records;
                ASSERT_EQ(fullClient->readSubblock(subband, index, records), 0);
                // A subblock without data still reads with status 0 and gives the full set of
                // records, bands times MG3RecordsPerBand, none of them present. Callers can
                // therefore index the records without checking the size first.
                ASSERT_EQ(records.size(), size_t(info.bands) * Sidkit::MG3RecordsPerBand);
                for (const Sidkit::MG3PlaneData& record : records)
                    EXPECT_FALSE(record.present());
                // Both ends of the range belong to it, so index..index asks about this one
                // subblock.
                EXPECT_FALSE(fullClient->anyDataIn(subband, index, index));
            }
        }
        std::reverse(subblocks.begin(), subblocks.end());
    }
    // Both branches must have run, or the comparisons prove nothing. The cuts set above are there
    // to provide the empty subblocks.
    EXPECT_GT(found, 0u);
    EXPECT_GT(empty, 0u);
    // A range whose first index lies after its last, here 3..2, holds nothing, while 0..0 is a
    // range of one subblock.
    EXPECT_FALSE(fullClient->anyDataIn(0, 3, 2));
    EXPECT_TRUE(fullClient->anyDataIn(0, 0, 0));
}

TEST(MG3PlaneStore, RecordsCarryTheBytesAndValuesOfThePlanes)
{
    for (uint8_t layout : {PlaneLayout::Interleaved, PlaneLayout::DataFirst, PlaneLayout::RasterBlock}) {
        SCOPED_TRACE(int(layout));
        EncoderOptions o = mg3test::encoderOptions(1, 16);
        o.layout = layout;
        // Both optional values are switched on, two bytes each. They sit in front of the coded
        // bytes, which is where the 4 added to bodyOffset further down comes from.
        o.twoByteValue = true;
        o.extraValueWidth = 2;
        o.rawPlane = rawFromPlane(30);
        const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(40, 36, 2, SampleType::U8, 2));
        // Declared before the session and the client, so it outlives both and the setting holds
        // for as long as they are in use. Stream buffers are asked for in the data-first pass
        // alone.
        mg3test::ScopedEnvironment buffers("MG3_USE_STREAM_BUFFERS", layout == PlaneLayout::DataFirst ? "yes" : nullptr);
        DecodingSession session(e.file);
        ASSERT_EQ(session.status, 0);
        auto client = session.planeSource.createClient();
        ASSERT_TRUE(client);
        auto& fileClient = static_cast<Sidkit::MG3FilePlaneStoreClient&>(*client);
        ASSERT_EQ(fileClient.open(), 0);
        size_t checked = 0;
        for (const PlaneLocation& plane : e.planeMap) {
            // Absent planes have no bytes to compare, and planes outside section 0 are left out of
            // this check.
            if (!plane.present || plane.section != 0)
                continue;
            Sidkit::MG3PlaneRecords records;
            ASSERT_EQ(client->readSubblock(plane.subblock.subband, plane.subblock.index, records), 0);
            // Records lie band after band with MG3RecordsPerBand slots each, whether or not the
            // image uses them all: plane 3 of band 1 is at MG3RecordsPerBand + 3.
            const Sidkit::MG3PlaneData& record = records[plane.band * Sidkit::MG3RecordsPerBand + plane.plane];
            ASSERT_TRUE(record.present());
            EXPECT_EQ(record.raw(), plane.raw);
            // This has to stop the test on a mismatch, because the comparison below reads
            // record.length bytes from both the record and the file.
            ASSERT_EQ(record.length, plane.value);
            const PlaneKey key{plane.subblock.subband, plane.subblock.index, plane.band, plane.plane};
            EXPECT_EQ(record.twoByteValue, twoByteValueOf(key));
            EXPECT_EQ(record.extraValue, extraValueOf(key, 2));
            // Skips the two-byte value and the two-byte extra value, 2 + 2 = 4, to reach the first
            // coded byte. Changing the extra width in the options means changing this number.
            const size_t coded = size_t(plane.bodyOffset + 4);
            EXPECT_TRUE(std::equal(record.data.get(), record.data.get() + record.length, e.file.begin() + coded));
            ++checked;
        }
        // Guards against a plane map that is nearly empty or filtered away, where the loop would
        // pass without comparing much.
        EXPECT_GT(checked, 10u);
        EXPECT_EQ(fileClient.close(), 0);
    }
}

TEST(MG3PlaneStore, RasterBlockWithoutSectionsIndexesNothing)
{
    EncoderOptions o = mg3test::encoderOptions(2, 16);
    o.layout = PlaneLayout::RasterBlock;
    // Zero sections is accepted: the image opens with status 0 and can be read. The pixels are
    // compared with what the encoder expects of such a file, not with the source, since no plane
    // is indexed.
    o.rasterSections = 0;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(30, 30, 1, SampleType::U8));
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    mg3writer::Bytes decoded;
    const PixelRect all = session.whole(0);
    ASSERT_EQ(session.read(all, 0, decoded), 0);
    EXPECT_EQ(decoded, interleavedSamples(e.expected[0], e.source.type, all));
}

TEST(MG3PlaneStore, PlaneDataThatDoesNotAddUp)
{
    const mg3writer::ImageDescription d = tiny();
    const uint8_t interleaved = PlaneLayout::Interleaved;
    // Two absent planes: the whole image.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, false, header(false, 2))), 0);
    // Fewer or more planes than the image has.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, false, header(false, 1))), 2001);
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, false, header(false, 3))), 2001);
    // An absent run of 0 planes.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, false, {0x00})), 2001);
    // A wide header of nine bytes.
    const mg3writer::Bytes nine = {0xA1, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01};
    // The status sets this case apart: 2010 is for a header that runs on too long, 2001 for counts
    // and lengths that do not match the data.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, true, nine)), 2010);
    // A body the payload cannot hold is refused before it is allocated.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, true,
                                         header(true, uint64_t(1) << 50, HeaderWidth::Wide) + header(false, 1))),
              2001);
    // The header announces a body of 40 bytes, but just one more header follows it in the payload.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, false, header(true, 40) + header(false, 1))), 2001);
    // Headers that stop before the walk ends.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, interleaved, false, header(true, 1) + mg3writer::Bytes{0x55})),
              2001);
    // Data first: an index offset beyond the data, or cut short.
    EXPECT_NE(planeSourceStatus(handMade(d, 1, PlaneLayout::DataFirst, true, {0, 0, 0, 0, 0, 0, 0x10, 0})), 0);
    // The wide form starts with an 8-byte offset, and here the data ends after two bytes of it.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, PlaneLayout::DataFirst, true, {0, 0})), 2001);
    // Raster block: a section count the data does not hold.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, PlaneLayout::RasterBlock, false, {0, 0, 0, 0, 0, 0, 0, 5})), 2001);
    // A layout without a reader and an unknown subblock order.
    EXPECT_EQ(planeSourceStatus(handMade(d, 1, 1, false, header(false, 2))), 2014);
    // Planes add up in this case and the one above, so the refusal comes from the layout or order
    // number itself, each with a status of its own.
    EXPECT_EQ(planeSourceStatus(handMade(d, 2, interleaved, false, header(false, 2))), 2009);
    // More than 32 planes per band.
    mg3writer::ImageDescription many = tiny();
    // The absent run below is 33 planes long as well, so the count matches the description and the
    // limit of 32 is what refuses it.
    many.planes = 33;
    EXPECT_EQ(planeSourceStatus(handMade(many, 1, interleaved, false, header(false, 33))), 2001);
    // Beyond the decoder's limits.
    mg3writer::ImageDescription huge = mg3writer::ImageDescription::of(1u << 30, 1u << 30, 1, 0, 4);
    // One header could never cover an image of 2^30 by 2^30, yet the status is 2012 and not 2001:
    // the size is refused before the index is found not to add up.
    EXPECT_EQ(planeSourceStatus(handMade(huge, 1, interleaved, false, header(false, 8))), 2012);
}

TEST(MG3PlaneStore, DataFirstOffsetForms)
{
    const mg3writer::ImageDescription d = tiny();
    // Version 0.1: an 8-byte offset from the payload start to the index, which
    // follows the one body. The body (3 coded bytes) reads back.
    const mg3writer::Bytes body = {0xAB, 0xCD, 0xEF};
    // The offset is 21: 10 payload bytes ahead of the plane data, 8 for the offset itself and 3
    // for the body. The index, with one present plane and an absent run of 1, begins right there.
    const mg3writer::Bytes wide = mg3writer::Bytes{0, 0, 0, 0, 0, 0, 0, 10 + 8 + 3} + body +
                                  header(true, 3, HeaderWidth::Wide) + header(false, 1, HeaderWidth::Wide);
    DecodingSession session(handMade(d, 1, PlaneLayout::DataFirst, true, wide));
    ASSERT_EQ(session.status, 0);
    auto client = session.planeSource.createClient();
    static_cast<Sidkit::MG3FilePlaneStoreClient&>(*client).open();
    Sidkit::MG3PlaneRecords records;
    ASSERT_EQ(client->readSubblock(0, 0, records), 0);
    ASSERT_TRUE(records[0].present());
    EXPECT_EQ(mg3writer::Bytes(records[0].data.get(), records[0].data.get() + 3), body);
    EXPECT_FALSE(records[1].present());
    // Version 0.0: a 4-byte offset from the packet start (the packet header
    // length is taken off).
    mg3writer::Mg3ContainerWriter probe;
    // This container is never read. It is written to learn how long the planeset packet's header
    // is, as the distance from the packet's start to its payload.
    probe.headerPacket(0, d);
    const auto record = probe.planesetPacket(0, mg3writer::Planeset{});
    const uint32_t headerLength = uint32_t(record.payloadOffset - record.offset);
    // Counted from the packet start: its header, 10 payload bytes ahead of the plane data, 4 for
    // this offset and 3 for the body, so headerLength + 17.
    const uint32_t offset = headerLength + 10 + 4 + 3;
    // The offset is stored with its most significant byte first; 0x0123 would be written as 00 00
    // 01 23.
    const mg3writer::Bytes narrow = mg3writer::Bytes{uint8_t(offset >> 24), uint8_t(offset >> 16),
                                                     uint8_t(offset >> 8), uint8_t(offset)} +
                                    body + header(true, 3) + header(false, 1);
    DecodingSession old(handMade(d, 1, PlaneLayout::DataFirst, false, narrow));
    ASSERT_EQ(old.status, 0);
    auto oldClient = old.planeSource.createClient();
    static_cast<Sidkit::MG3FilePlaneStoreClient&>(*oldClient).open();
    ASSERT_EQ(oldClient->readSubblock(0, 0, records), 0);
    ASSERT_TRUE(records[0].present());
    EXPECT_EQ(mg3writer::Bytes(records[0].data.get(), records[0].data.get() + 3), body);
}

TEST(MG3PlaneStore, MemoryModelChoice)
{
    // Builds a container without plane data, which is enough here because the choice needs just
    // the packet's order and layout besides the values passed in.
    auto planeset = [](uint8_t order, uint8_t layout, uint8_t major = 0) {
        mg3writer::Mg3ContainerWriter writer;
        writer.headerPacket(0, tiny());
        mg3writer::PacketKeys keys = mg3writer::PacketKeys::planeset(0);
        keys.versionMajor = major;
        mg3writer::Planeset p;
        p.subblockOrder = order;
        p.planeLayout = layout;
        writer.packet(keys, mg3writer::planesetPayload(p));
        return writer.bytes();
    };
    // Reads the planeset packet out of a container (version major 1 is not
    // readable as a packet, so that case is told by the order and layout).
    auto choose = [&](int model, const char* value, uint64_t estimate, uint8_t order, uint8_t layout) {
        // The container stays in scope until the choice is made, since object is a plain pointer
        // obtained from it.
        mg3test::OpenedContainer opened(planeset(order, layout));
        Sidkit::DBObject* object = nullptr;
        opened.container.findObjectUnderLock(Sidkit::MG3PacketType::pattern(4), object);
        const auto* packet = dynamic_cast<const Sidkit::MG3PlanesetPacket*>(object);
        EXPECT_TRUE(packet);
        // No model has the value -1, so a packet that was not found also fails the comparison in
        // the calling line.
        return packet ? MG3FileSimplePlaneSource::chooseMemoryModel(model, value, estimate, *packet) : -1;
    };
    // Without a value from the environment, models 2 and 3 are taken as requested.
    EXPECT_EQ(choose(2, nullptr, 0, 1, 2), 2);
    EXPECT_EQ(choose(3, nullptr, 0, 1, 2), 3);
    // A recognised word overrides the requested model. The match is on the beginning of the word:
    // "partia" and "partialx" both count as partial, while "part" and "ful" are too short and
    // leave the request as it was.
    EXPECT_EQ(choose(2, "partial", 0, 1, 2), 3);
    EXPECT_EQ(choose(2, "partialx", 0, 1, 2), 3);
    EXPECT_EQ(choose(2, "partia", 0, 1, 2), 3);
    EXPECT_EQ(choose(2, "part", 0, 1, 2), 2);
    EXPECT_EQ(choose(3, "fullness", 0, 1, 2), 2);
    EXPECT_EQ(choose(3, "ful", 0, 1, 2), 3);
    // With "default" the estimated size decides. The limit is 0x10000000 bytes, 256 MiB: at the
    // limit the partial table is chosen, one byte below it the full one.
    EXPECT_EQ(choose(2, "default", 0x10000000, 1, 2), 3);
    EXPECT_EQ(choose(2, "default", 0x0FFFFFFF, 1, 2), 2);
    // Model 4 goes by size too, both with no value set and with a word that is not recognised.
    EXPECT_EQ(choose(4, nullptr, 0x10000000, 1, 2), 3);
    EXPECT_EQ(choose(4, "other", 0x0FFFFFFF, 1, 2), 2);
    // The partial index needs pipe order and data-first planes.
    EXPECT_EQ(choose(2, "partial", 0, 1, 0), 2);
    // An order or layout the partial index cannot serve leads quietly to the full table, even when
    // model 3 was asked for outright.
    EXPECT_EQ(choose(3, nullptr, 0, 5, 2), 2);
    EXPECT_EQ(choose(3, nullptr, 0, 1, 3), 2);

    // Through the environment, on real images.
    EncoderOptions o = mg3test::encoderOptions(2, 16);
    o.layout = PlaneLayout::Interleaved;
    const EncodedImage e = Mg3Encoder(o).encode(SourceImage::pattern(40, 40, 1, SampleType::U8));
    {
        // The braces end the setting before the next image is opened, so the two environment cases
        // do not affect each other.
        mg3test::ScopedEnvironment model("LT_MG3_MEMORY_MODEL", "partial");
        DecodingSession session(e.file, 0, 2);
        ASSERT_EQ(session.status, 0);
        EXPECT_EQ(session.planeSource.memoryModel(), 2);
    }
    o.layout = PlaneLayout::DataFirst;
    // The declared size of 2^40 bytes is far above the 256 MiB limit although the file is small.
    // It steers "default" to the partial table, and the pixels must still come out right.
    o.declaredPlaneDataSize = uint64_t(1) << 40;
    const EncodedImage big = Mg3Encoder(o).encode(SourceImage::pattern(40, 40, 1, SampleType::U8));
    {
        mg3test::ScopedEnvironment model("LT_MG3_MEMORY_MODEL", "default");
        DecodingSession session(big.file, 0, 2);
        ASSERT_EQ(session.status, 0);
        EXPECT_EQ(session.planeSource.memoryModel(), 3);
        mg3writer::Bytes decoded;
        ASSERT_EQ(session.read(session.whole(0), 0, decoded), 0);
        EXPECT_EQ(decoded, interleavedSamples(big.expected[0], big.source.type, session.whole(0)));
    }
    // An unknown model in the store itself.
    DecodingSession session(e.file);
    ASSERT_EQ(session.status, 0);
    const Sidkit::MG3ImageInfo& info = session.planeSource.imageInfo();
    // The store is built directly with model 7, so the number reaches init() without passing
    // through chooseMemoryModel, which would settle on a model first.
    Sidkit::MG3FilePlaneStore store(info, 7);
    auto reader = Sidkit::createPlaneReader(info, *session.planeSource.planeset(), session.container.stream().duplicate(),
                                            false, 0, false, false);
    ASSERT_TRUE(reader);
    EXPECT_EQ(store.init(*reader), 2015);
}
