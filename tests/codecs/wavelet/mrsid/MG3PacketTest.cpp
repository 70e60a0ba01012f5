// The file head and the payload classes: header, planeset, metadata,
// embedded MG2 image and raw packets, as the writer lays them down.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg3/MG3HeaderPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3MG2Packet.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3PlanesetPacket.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "codecs/wavelet/mrsid/mg3/MG3UnknownPacket.h"
#include "tests/codecs/wavelet/mg3writer/Mg3SubbandTable.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

// The object of the one packet of the given type in the bytes.
struct Loaded {
    // The scan and the lookup are checked apart: a scan that fails is reported here without
    // stopping the test, while the lookup's result is kept in status for the caller to judge.
    // Tests of damaged packets rely on this, since they expect the scan to pass and only the
    // loading of the object to fail.
    Loaded(const Bytes& bytes, uint32_t packetType) : scanned(bytes)
    {
        EXPECT_EQ(scanned.status, 0);
        // The pattern gives only the type and leaves the keys as wildcards, so the bytes should
        // hold a single packet of that type.
        status = scanned.database.findObject(MG3PacketType::pattern(packetType), object);
    }
    template <class Packet>
    const Packet* as() const
    {
        // The cast gives null both when no object was found and when the object is of another
        // class, so callers test the result before using it.
        return dynamic_cast<const Packet*>(object);
    }
    mg3test::ScannedDatabase scanned;
    // Both initialisers run before the constructor body, so they do not overwrite what findObject
    // stores. Had the lookup not run, the -1 would remain and fail a comparison with 0.
    DBObject* object = nullptr;
    int status = -1;
};

int headerStatus(const ImageDescription& description, const PacketKeys& keys = PacketKeys::header(0),
                 const HeaderForm& form = HeaderForm())
{
    // The container is built with one header packet, and the temporary database lives just long
    // enough for its status to be copied out.
    return Loaded(edge::imageContainer(description, keys, form).bytes(), 1).status;
}

MG3ImageInfo infoOf(const ImageDescription& description)
{
    Loaded loaded(edge::imageContainer(description).bytes(), 1);
    EXPECT_EQ(loaded.status, 0);
    // The info is returned by value, so it can be used after the database is gone. When the header
    // did not load, a default info is returned, and the caller's expectations fail instead of a
    // null pointer being followed.
    return loaded.as<MG3HeaderPacket>() ? loaded.as<MG3HeaderPacket>()->imageInfo() : MG3ImageInfo();
}

} // namespace

TEST(MG3FileHead, AcceptsVersion3_0_26WithRevisionsUpToT)
{
    for (char revision : {'a', 'o', 'q', 'r', 's', 't'}) {
        mg3test::ScannedDatabase scanned(edge::withRevision(revision).bytes());
        EXPECT_EQ(scanned.status, 0) << revision;
        // The fourth part of the version is the revision letter's own character code, so 't' is
        // reported as 116.
        EXPECT_EQ(scanned.database.version(), (MG3PacketDB::Version{3, 0, 26, uint8_t(revision)}));
    }
    // The revision counts as a signed byte, so the upper half passes too.
    EXPECT_EQ(mg3test::ScannedDatabase(edge::withRevision(char(0x80)).bytes()).status, 0);

    // Each head differs in one field from a head that is accepted: the revision one past 't', the
    // minor, the major, the third number, and the case of one letter in the magic.
    struct Case {
        FileHead head;
        int status;
    } refused[] = {
        {FileHead{"msid", 3, 0, 26, 'u'}, MG3StatusUnsupported},
        {FileHead{"msid", 3, 1, 26, 'a'}, MG3StatusUnsupported},
        {FileHead{"msid", 2, 0, 26, 't'}, MG3StatusUnsupported},
        {FileHead{"msid", 3, 0, 25, 't'}, MG3StatusUnsupported},
        {FileHead{"msiD", 3, 0, 26, 't'}, MG3StatusUnsupported},
    };
    for (const Case& c : refused)
        EXPECT_EQ(mg3test::ScannedDatabase(edge::plainContainer(c.head).bytes()).status, c.status);
    const Bytes head = fileHeadBytes(FileHead());
    // Every proper prefix is tried, from no bytes at all to one byte short. A cut head is a failed
    // read, which callers can tell from the Unsupported status of a complete head with the wrong
    // contents.
    for (size_t cut = 0; cut < head.size(); ++cut)
        EXPECT_EQ(mg3test::ScannedDatabase(Bytes(head.begin(), head.begin() + long(cut))).status,
                  MG3StatusReadFailed);
}

TEST(MG3HeaderPacket, GivesBackTheDescriptionWritten)
{
    ImageDescription d = ImageDescription::of(640, 480, 3, 4, 32);
    // These flags combine a two-byte value, an extra value four bytes wide and bits 1, 7 and 16,
    // all from the set a header may carry.
    d.featureFlags = Feature::TwoByteValue | extraValueFeature(4) | (uint64_t(1) << 1) | (uint64_t(1) << 7) |
                     (uint64_t(1) << 16);
    d.planes = 12;
    // S16 is stored as 15, so it comes back below as precision 15 with type code 8. The negative
    // minimum shows that the sign survives the round trip.
    d.sampleCode = SampleCode::S16;
    d.minimum = -2048;
    d.maximum = 2047;
    d.parameterK = 3;
    d.parameterL = 7;
    // Four different bytes make a wrong byte order visible.
    d.parameterM = 0x01020304;
    d.parameterN = 5;
    d.parameterO = 5;
    d.crop = CropBlock{4, 6, 600, 470, 1};
    Mg3ContainerWriter w;
    // The id 42 travels in the packet's keys and not in the description, which is why
    // headerPayload(d) below needs no id to give the same payload.
    w.headerPacket(42, d);
    Loaded loaded(w.bytes(), 1);
    ASSERT_EQ(loaded.status, 0);
    const MG3HeaderPacket* header = loaded.as<MG3HeaderPacket>();
    ASSERT_TRUE(header);
    const MG3ImageInfo& info = header->imageInfo();
    EXPECT_EQ(info.imageId, 42u);
    EXPECT_EQ(info.width, 640u);
    EXPECT_EQ(info.height, 480u);
    EXPECT_EQ(info.levels, 4);
    EXPECT_EQ(info.bands, 3);
    EXPECT_EQ(info.planes, 12);
    EXPECT_EQ(info.subblockSize, 32);
    EXPECT_EQ(info.samplePrecision, 15);
    EXPECT_EQ(info.sampleTypeCode, 8u);
    EXPECT_EQ(info.minimum, -2048);
    EXPECT_EQ(info.maximum, 2047);
    EXPECT_EQ(info.colorSpaceCode, 10u);
    EXPECT_EQ(info.parameterK, 3u);
    EXPECT_EQ(info.parameterL, 7u);
    EXPECT_EQ(info.parameterM, 0x01020304u);
    EXPECT_EQ(info.parameterN, 5u);
    EXPECT_EQ(info.parameterO, 5u);
    EXPECT_EQ(info.cropX0, 4);
    EXPECT_EQ(info.cropY0, 6);
    EXPECT_EQ(info.cropX1, 600);
    EXPECT_EQ(info.cropY1, 470);
    EXPECT_EQ(info.levelOffset, 1);
    EXPECT_TRUE(info.cropped);
    EXPECT_EQ(info.twoByteValueFlag, 1);
    EXPECT_EQ(info.extraValueFlag, 1);
    EXPECT_EQ(info.extraValueWidth, 4);
    // One lowest subband plus four for each level: 1 + 4 * 4 = 17.
    EXPECT_EQ(info.subbandCount, 17u);

    // Written back, the payload is the writer's byte for byte.
    KitOMemStream out;
    out.open();
    // The lookup hands out a const pointer while write is not const, hence the cast.
    ASSERT_EQ(const_cast<MG3HeaderPacket*>(header)->write(out), 0);
    EXPECT_EQ(out.bytes(), headerPayload(d));
}

TEST(MG3HeaderPacket, CropRuleAndDefaults)
{
    const ImageDescription plain = ImageDescription::of(100, 50, 1, 2);
    const MG3ImageInfo whole = infoOf(plain);
    // Without a crop block the rectangle is the whole image with inclusive corners, so a width of
    // 100 ends at 99 and a height of 50 at 49.
    EXPECT_EQ(whole.cropX0, 0);
    EXPECT_EQ(whole.cropX1, 99);
    EXPECT_EQ(whole.cropY1, 49);
    EXPECT_FALSE(whole.cropped);
    // A crop block alone does not make an image cropped. The first row repeats the full rectangle
    // with level offset 0 and stays uncropped; each later row changes one value, and that is
    // enough, even if it is only the level offset.
    struct Case {
        CropBlock crop;
        bool cropped;
    } cases[] = {
        {{0, 0, 99, 49, 0}, false}, {{0, 0, 99, 49, 1}, true}, {{1, 0, 99, 49, 0}, true},
        {{0, 1, 99, 49, 0}, true},  {{0, 0, 98, 49, 0}, true}, {{0, 0, 99, 48, 0}, true},
    };
    for (const Case& c : cases) {
        ImageDescription d = plain;
        d.crop = c.crop;
        EXPECT_EQ(infoOf(d).cropped, c.cropped) << c.crop.x0 << c.crop.y0 << c.crop.x1 << c.crop.y1;
    }
}

TEST(MG3HeaderPacket, FeatureBitsOutsideTheAllowedSetAreUnsupported)
{
    for (int bit = 0; bit < 64; ++bit) {
        ImageDescription d = ImageDescription::of(8, 8, 1, 0);
        // The one is widened before the shift because the loop goes up to bit 63, beyond the width
        // of an int.
        d.featureFlags = uint64_t(1) << bit;
        const bool allowed = bit == 1 || bit == 2 || bit == 3 || bit == 4 || bit == 5 || bit == 7 || bit == 16;
        // With the bit set and no block in the payload, the header is a failed read, so neither
        // status expected by this loop would fit. UnreadableHeaders checks that case.
        if (bit == 15)
            continue; // announces a crop block
        EXPECT_EQ(headerStatus(d), allowed ? MG3StatusSuccess : MG3StatusUnsupported) << bit;
    }
    // Bits 4 and 5 together choose the width: neither gives 0, bit 5 gives 1, bit 4 gives 2 and
    // both give 4. They count only when the ExtraValue flag is set, as the last row shows.
    struct Width {
        uint64_t flags;
        uint8_t width;
    } widths[] = {
        {Feature::ExtraValue, 0},
        {Feature::ExtraValue | Feature::ExtraWidthBit5, 1},
        {Feature::ExtraValue | Feature::ExtraWidthBit4, 2},
        {Feature::ExtraValue | Feature::ExtraWidthBit4 | Feature::ExtraWidthBit5, 4},
        {Feature::ExtraWidthBit4 | Feature::ExtraWidthBit5, 0},
    };
    for (const Width& w : widths) {
        ImageDescription d = ImageDescription::of(8, 8, 1, 0);
        d.featureFlags = w.flags;
        EXPECT_EQ(infoOf(d).extraValueWidth, w.width);
    }
}

TEST(MG3HeaderPacket, SampleCodesGiveTheirTypeCodes)
{
    // An unknown code such as 9 or 0 does not stop the header from loading; it gives type code 0
    // and precision 0. For a known code the precision is the stored code itself.
    const std::pair<uint8_t, uint32_t> codes[] = {{8, 5},   {7, 6},   {16, 7},  {15, 8}, {32, 9}, {31, 10},
                                                  {64, 11}, {63, 12}, {24, 13}, {48, 14}, {9, 0}, {0, 0}};
    for (const auto& [stored, typeCode] : codes) {
        ImageDescription d = ImageDescription::of(8, 8, 1, 0);
        d.sampleCode = stored;
        const MG3ImageInfo info = infoOf(d);
        EXPECT_EQ(info.sampleTypeCode, typeCode) << int(stored);
        EXPECT_EQ(info.samplePrecision, typeCode ? stored : 0);
    }
}

TEST(MG3HeaderPacket, UnreadableHeaders)
{
    // Each description starts as a readable 8 x 8 image with one band and no levels, so the single
    // change made to it accounts for the failure.
    auto with = [](auto change) {
        ImageDescription d = ImageDescription::of(8, 8, 1, 0);
        change(d);
        return d;
    };
    // Width and height must lie between 1 and 0x7FFFFFFF, parameterO between 1 and 5, and the band
    // count and subblock size must not be zero. The accepted ends of these ranges are checked
    // after the loop.
    const ImageDescription unreadable[] = {
        with([](ImageDescription& d) { d.width = 0; }),
        with([](ImageDescription& d) { d.height = 0; }),
        with([](ImageDescription& d) { d.bands = 0; }),
        with([](ImageDescription& d) { d.subblockSize = 0; }),
        with([](ImageDescription& d) { d.parameterO = 0; }),
        with([](ImageDescription& d) { d.parameterO = 6; }),
        with([](ImageDescription& d) { d.width = 0x80000000u; }),
        with([](ImageDescription& d) { d.height = 0xFFFFFFFFu; }),
        // Bit 15 announces a crop block that is not there.
        with([](ImageDescription& d) { d.featureFlags = Feature::CropBlock; }),
    };
    for (const ImageDescription& d : unreadable)
        EXPECT_EQ(headerStatus(d), MG3StatusReadFailed);
    for (uint8_t o = 1; o <= 5; ++o)
        EXPECT_EQ(headerStatus(with([o](ImageDescription& d) { d.parameterO = o; })), 0);
    EXPECT_EQ(headerStatus(with([](ImageDescription& d) { d.width = 0x7FFFFFFF; })), 0);

    // A header packet with minor version 1 is a failed read, while a refused feature bit is
    // Unsupported. Planeset packets differ here: they report a wrong version as Unsupported.
    PacketKeys version01 = PacketKeys::header(0);
    version01.versionMinor = 1;
    EXPECT_EQ(headerStatus(ImageDescription::of(8, 8, 1, 0), version01), MG3StatusReadFailed);
    EXPECT_EQ(headerStatus(with([](ImageDescription& d) { d.featureFlags = Feature::Refused17; })),
              MG3StatusUnsupported);
    // A payload that says it is shorter than the description: the header
    // does not read on into the next packet.
    Mg3ContainerWriter w;
    const PacketRecord r = w.headerPacket(0, ImageDescription::of(8, 8, 1, 0));
    // Only the length field changes; the description's bytes are all still in the file, so a
    // reader that ignored the length would succeed.
    w.patchLength(r, 39);
    mg3test::ScannedDatabase scanned(w.bytes());
    // The first proxy is asked directly because Loaded would also demand a clean scan, which a
    // wrong length does not promise. The assertion guards the index.
    ASSERT_FALSE(scanned.database.proxies().empty());
    DBObject* object = nullptr;
    EXPECT_EQ(scanned.database.proxies()[0]->getObject(object), MG3StatusReadFailed);
}

TEST(MG3ImageInfo, SubbandTableOfA1001By601Image)
{
    const MG3ImageInfo info = infoOf(edge::image1001x601());
    ASSERT_EQ(info.subbandCount, 9u);
    ASSERT_EQ(info.subbands.size(), 9u);
    // Each level halves the size above it, the low half rounding up and the high half down: 1001
    // gives 501 and 500, then 501 gives 251 and 250. Entry 0 is the lowest subband, entries 1 to 4
    // belong to the coarser level and 5 to 8 to the finer one.
    const uint32_t sizes[9][2] = {{251, 151}, {251, 151}, {250, 151}, {251, 150}, {250, 150},
                                  {501, 301}, {500, 301}, {501, 300}, {500, 300}};
    // Partial subblocks count as whole ones. At size 64, 251 x 151 needs 4 * 3 = 12 and 501 x 301
    // needs 8 * 5 = 40, so the total is 5 * 12 + 4 * 40 = 220.
    const uint32_t blocks[9] = {12, 12, 12, 12, 12, 40, 40, 40, 40};
    for (int i = 0; i < 9; ++i) {
        EXPECT_EQ(info.subbands[i].width, sizes[i][0]) << i;
        EXPECT_EQ(info.subbands[i].height, sizes[i][1]) << i;
        EXPECT_EQ(info.subbands[i].subblockRows * info.subbands[i].subblockColumns, blocks[i]) << i;
    }
    EXPECT_EQ(info.totalSubblocks, 220u);

    // The writer's own table agrees on every entry.
    const SubbandTable expected = subbandTable(1001, 601, 2, 64);
    ASSERT_EQ(expected.entries.size(), info.subbands.size());
    for (size_t i = 0; i < expected.entries.size(); ++i) {
        EXPECT_EQ(info.subbands[i].width, expected.entries[i].width);
        EXPECT_EQ(info.subbands[i].height, expected.entries[i].height);
        EXPECT_EQ(info.subbands[i].subblockRows, expected.entries[i].subblockRows);
        EXPECT_EQ(info.subbands[i].subblockColumns, expected.entries[i].subblockColumns);
    }
    EXPECT_EQ(info.totalSubblocks, expected.totalSubblocks);

    // Subblocks of subband 5 (501 x 301, 8 columns, 5 rows of 64).
    EXPECT_EQ(info.subblockIndex(5, 2, 3), 19u);
    uint32_t row, column, width, height, x0, y0, x1, y1;
    // Subblocks are numbered row by row within their subband, so row 2, column 3 is 2 * 8 + 3 =
    // 19, and dividing 19 by 8 gives the pair back.
    info.subblockRowAndColumn(5, 19, row, column);
    EXPECT_EQ(row, 2u);
    EXPECT_EQ(column, 3u);
    info.sizeOfSubblock(5, 19, width, height);
    EXPECT_EQ(width, 64u);
    EXPECT_EQ(height, 64u);
    // Subblock 39 is the last one, row 4 and column 7, and holds only what is left over: 53
    // columns and 45 rows.
    info.sizeOfSubblock(5, 39, width, height);
    EXPECT_EQ(width, 501u - 7 * 64);
    EXPECT_EQ(height, 301u - 4 * 64);
    // The corners are inclusive and relative to the subband: x runs from 7 * 64 = 448 to 448 + 53
    // - 1 = 500.
    info.subblockRect(5, 39, x0, y0, x1, y1);
    EXPECT_EQ(x0, 448u);
    EXPECT_EQ(y0, 256u);
    EXPECT_EQ(x1, 500u);
    EXPECT_EQ(y1, 300u);
}

TEST(MG3ImageInfo, TablesOfOtherShapesAgreeWithTheWriters)
{
    // Each row is width, height, levels and subblock size. The shapes include a single pixel
    // halved three times, a width one past a power of two, and images much longer in one direction
    // than in the other.
    const uint32_t shapes[][4] = {{1, 1, 3, 1}, {2, 7, 4, 2}, {640, 480, 5, 64}, {4097, 33, 6, 32}, {17, 5000, 1, 16}};
    for (const auto& s : shapes) {
        const MG3ImageInfo info = infoOf(ImageDescription::of(s[0], s[1], 1, uint8_t(s[2]), uint16_t(s[3])));
        const SubbandTable expected = subbandTable(s[0], s[1], s[2], s[3]);
        // The counts must agree before the entries are compared by index.
        ASSERT_EQ(info.subbands.size(), expected.entries.size());
        for (size_t i = 0; i < expected.entries.size(); ++i) {
            EXPECT_EQ(info.subbands[i].width, expected.entries[i].width) << s[0] << "x" << s[1] << " " << i;
            EXPECT_EQ(info.subbands[i].height, expected.entries[i].height);
            EXPECT_EQ(info.subbands[i].subblockRows, expected.entries[i].subblockRows);
            EXPECT_EQ(info.subbands[i].subblockColumns, expected.entries[i].subblockColumns);
        }
        EXPECT_EQ(info.totalSubblocks, expected.totalSubblocks);
    }
}

TEST(MG3PlanesetPacket, ReadsItsFieldsAndLeavesThePlaneData)
{
    Planeset planes;
    planes.subblockOrder = 5;
    planes.planeLayout = 3;
    // The declared size needs more than 32 bits and has nothing to do with the five bytes that
    // follow. Loading succeeds all the same, so the reader passes this number on without comparing
    // it with the payload.
    planes.planeDataSize = 123456789012ull;
    planes.planeData = {9, 8, 7, 6, 5};
    Mg3ContainerWriter w;
    const PacketRecord r = w.planesetPacket(3, planes);
    Loaded loaded(w.bytes(), 4);
    ASSERT_EQ(loaded.status, 0);
    const MG3PlanesetPacket* planeset = loaded.as<MG3PlanesetPacket>();
    ASSERT_TRUE(planeset);
    EXPECT_EQ(planeset->subblockOrder(), 5);
    EXPECT_EQ(planeset->planeLayout(), 3);
    EXPECT_EQ(planeset->planeDataSize(), 123456789012ull);
    // The fields before the plane data take ten bytes, and planeDataLength is whatever the payload
    // holds after them, here 5.
    EXPECT_EQ(planeset->planeDataPosition(), int64_t(r.payloadOffset + 10));
    EXPECT_EQ(planeset->planeDataLength(), 5u);
    KitOMemStream out;
    out.open();
    // A planeset that was read keeps only the place of its plane data, and writing it back is
    // refused with a status of its own.
    EXPECT_EQ(const_cast<MG3PlanesetPacket*>(planeset)->write(out), MG3StatusCannotWrite);

    for (const auto& [major, minor, status] :
         {std::tuple<uint8_t, uint8_t, int>{0, 1, 0}, {0, 2, MG3StatusUnsupported}, {1, 0, MG3StatusUnsupported}}) {
        PacketKeys keys = PacketKeys::planeset(0);
        keys.versionMajor = major;
        keys.versionMinor = minor;
        Mg3ContainerWriter versioned;
        versioned.packet(keys, planesetPayload(Planeset()));
        EXPECT_EQ(Loaded(versioned.bytes(), 4).status, status) << int(major) << "." << int(minor);
    }
    Mg3ContainerWriter tooShort;
    // Nine bytes are one short of the fixed fields.
    tooShort.packet(PacketKeys::planeset(0), Bytes(9, 0));
    EXPECT_EQ(Loaded(tooShort.bytes(), 4).status, MG3StatusReadFailed);
}

TEST(MG3MetadataPacket, KeepsItsBytesAndChecksTheInnerLength)
{
    const Bytes content = {1, 2, 3, 4, 5, 6, 7};
    Mg3ContainerWriter w;
    const PacketRecord r = w.metadataPacket(1, 0, 0, content);
    Loaded loaded(w.bytes(), 2);
    ASSERT_EQ(loaded.status, 0);
    const MG3MetadataPacket* metadata = loaded.as<MG3MetadataPacket>();
    ASSERT_TRUE(metadata);
    EXPECT_EQ(metadata->bytes(), content);
    EXPECT_EQ(metadata->payloadPosition(), int64_t(r.payloadOffset));
    // Position and length describe the whole payload, including the count in front of the content,
    // while bytes() gives the content alone.
    EXPECT_EQ(metadata->payloadLength(), int64_t(r.payloadLength));
    KitOMemStream out;
    out.open();
    ASSERT_EQ(const_cast<MG3MetadataPacket*>(metadata)->write(out), 0);
    EXPECT_EQ(out.bytes(), metadataPayload(content));

    // The count says one byte more than the payload holds.
    EXPECT_EQ(Loaded(edge::metadataCountPastTheEnd().bytes(), 2).status, MG3StatusReadFailed);
    // A count far beyond the whole file is refused before anything is allocated.
    Mg3ContainerWriter huge;
    // This packet is sound and has the same type as the bad one, so the lookup below must name
    // both keys, 1 and 1, to reach the second packet.
    huge.metadataPacket(1, 0, 0, content);
    huge.packet(PacketKeys::metadata(1, 1, 0), metadataPayload({1, 2}, 0xFFFFFFF0u));
    mg3test::ScannedDatabase scanned(huge.bytes());
    DBObject* object = nullptr;
    EXPECT_EQ(scanned.database.findObject(MG3PacketType::pattern(2, 1, 1), object), MG3StatusReadFailed);
    Mg3ContainerWriter empty;
    // Three zero bytes are not taken as empty metadata; the load fails.
    empty.packet(PacketKeys::metadata(1, 0, 0), {0, 0, 0});
    EXPECT_EQ(Loaded(empty.bytes(), 2).status, MG3StatusReadFailed);
}

TEST(MG3MG2Packet, LocatesItsPayload)
{
    // Eleven bytes are enough for the packet to load, because it records where the embedded image
    // lies.
    const Bytes stream = {'m', 's', 'i', 'd', 1, 0, 0, 0, 1, 2, 3};
    Mg3ContainerWriter w;
    const PacketRecord r = w.mg2ImagePacket(1, stream);
    Loaded loaded(w.bytes(), 7);
    ASSERT_EQ(loaded.status, 0);
    const MG3MG2Packet* image = loaded.as<MG3MG2Packet>();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->start(), int64_t(r.payloadOffset));
    // The end is exclusive, one past the last byte of the stream.
    EXPECT_EQ(image->end(), int64_t(r.payloadOffset + stream.size()));
    EXPECT_EQ(Loaded(edge::lengthPastTheEnd().bytes(), 7).status, MG3StatusReadFailed);
}

TEST(MG3UnknownPacket, KeepsItsPayloadToTheEndWhenAskedTo)
{
    // Type 0 is loaded as an unknown packet. Its length field says "to the end", so the payload is
    // the five bytes left in the file.
    Loaded toEnd(edge::payloadToTheEnd().bytes(), 0);
    ASSERT_EQ(toEnd.status, 0);
    ASSERT_TRUE(toEnd.as<MG3UnknownPacket>());
    EXPECT_EQ(toEnd.as<MG3UnknownPacket>()->bytes(), (Bytes{1, 2, 3, 4, 5}));

    Mg3ContainerWriter pastEnd = edge::plainContainer();
    const PacketRecord r = pastEnd.packet(PacketKeys(), {1, 2, 3});
    // A plain length gets no such leniency: four bytes are declared and three are there. The scan
    // still passes, and the failure comes when the object is loaded.
    pastEnd.patchLength(r, 4);
    EXPECT_EQ(Loaded(pastEnd.bytes(), 0).status, MG3StatusReadFailed);
}
