// The container writer against byte listings worked out by hand from the
// format's tables, so that it is checked against the format and not against
// a reader.

#include "ByteListing.h"
#include "Mg3ContainerWriter.h"
#include "Mg3EdgeCases.h"
#include "Mg3SubbandTable.h"

#include <gtest/gtest.h>

#include <stdexcept>

using namespace mg3writer;

namespace {

// The bytes after the 8-byte head.
Bytes afterHead(const Mg3ContainerWriter& w)
{
    // The constructor has already written the head, so the range is valid even before the first
    // packet. A listing compared with it starts at that packet's flags byte.
    return Bytes(w.bytes().begin() + 8, w.bytes().end());
}

} // namespace

TEST(Mg3ContainerWriter, HeadHoldsMagicVersionAndRevisionLetter)
{
    EXPECT_BYTES(Mg3ContainerWriter().bytes(), listing("\"msid\" 03 00 1A 74"));
    FileHead head;
    head.minor = 1;
    head.revision = 'o';
    EXPECT_BYTES(fileHeadBytes(head), listing("\"msid\" 03 01 1A 6F"));
    EXPECT_EQ(edge::withRevision('u').bytes()[7], 'u');
    // A head has to stay at eight bytes, because the packet offsets in these tests count from 8;
    // three characters are therefore refused, not padded.
    head.magic = "msi";
    EXPECT_THROW(fileHeadBytes(head), std::invalid_argument);
}

// The 20 bytes are flags and size codes (2), extra key (4), image id (4), versions (2) and length
// (8). 0x41 is type 1 plus the versions bit 0x40. In 0x0F, bit 3 announces the extra key, bit 2
// the image id, and the low two bits hold 3 for an 8-byte length.
TEST(Mg3ContainerWriter, FlagsAndSizeCodesOf0x41And0x0FGiveTwentyHeaderBytes)
{
    Mg3ContainerWriter w;
    PacketKeys keys = PacketKeys::header(0x0A0B0C0D);
    keys.extraKey = 0x01020304;
    // One non-zero version byte is enough to bring in both, hence 00 01 in the listing.
    keys.versionMinor = 1;
    const PacketRecord r = w.packet(keys, {0xAA, 0xBB, 0xCC});
    EXPECT_BYTES(afterHead(w), listing("41 0F 01020304 0A0B0C0D 00 01 0000000000000003 AABBCC"));
    EXPECT_EQ(r.layout.headerLength(), 20u);
    EXPECT_EQ(r.payloadOffset - r.offset, 20u);
    EXPECT_EQ(r.lengthOffset, 8u + 12u);

    // The fixture reaches the same form with versions 0.0 written out and image id 1.
    const Bytes fixture = edge::extendedHeaderForm().bytes();
    // Container offset 20 is the 8-byte head plus 12 header bytes, so the range stops just before
    // the length field.
    EXPECT_BYTES(Bytes(fixture.begin() + 8, fixture.begin() + 20),
              listing("41 0F 11223344 00000001 00 00"));
}

// One row gives keys and a form, and the size-code byte and header length they must yield. The
// byte holds the key 1 width in bits 7-6, the key 2 width in bits 5-4, the extra key in bit 3, the
// image id in bit 2 and the length width in bits 1-0. Key codes 0 to 3 stand for 0, 1, 2 and 4
// bytes, length codes 0 to 3 for 1, 2, 4 and 8.
struct SizeCodeCase {
    const char* name;
    PacketKeys keys;
    HeaderForm form;
    std::uint8_t sizeCodes;
    unsigned headerLength;
};

// Borrows the metadata keys because they set both keys and the image id at once; the type is
// therefore 2, which shows as the low digit of flags 02 and 42 in the listings.
static PacketKeys keysOf(std::uint32_t key1, std::uint32_t key2, std::uint32_t imageId = 0)
{
    return PacketKeys::metadata(key1, key2, imageId);
}

static HeaderForm lengthIn(unsigned width)
{
    HeaderForm f;
    f.lengthWidth = width;
    return f;
}

TEST(Mg3ContainerWriter, KeysTakeTheSmallestWidthUnlessOneIsAsked)
{
    // Key 2 and the image id are 0 in the row that uses this form and would be left out by
    // default. Asking for them writes zeros: 2 + 4 + 2 + 4 + 4 = 16 header bytes, and widths 4, 2,
    // id, 4 give binary 11 10 01 10, which is 0xE6.
    HeaderForm forced = lengthIn(4);
    forced.key1Width = 4;
    forced.key2Width = 2;
    forced.imageId = true;
    // The pairs 255/256 and 65535/65536 sit on both sides of a width change. For 255 and 256 with
    // a 2-byte length the codes are 01 10 00 01, or 0x61, and the header takes 2 + 1 + 2 + 2 = 7
    // bytes.
    const SizeCodeCase cases[] = {
        {"one-byte keys and length", keysOf(1, 7), lengthIn(1), 0x50, 5},
        {"two- and four-byte keys", keysOf(0x1234, 0x12345678), lengthIn(8), 0xB3, 16},
        {"255 and 256", keysOf(255, 256), lengthIn(2), 0x61, 7},
        {"65535 and 65536", keysOf(65535, 65536), lengthIn(4), 0xB2, 12},
        {"all-ones key and image id", keysOf(0xFFFFFFFF, 0, 0xFFFFFFFF), lengthIn(8), 0xC7, 18},
        {"forced widths for zeros", keysOf(3, 0), forced, 0xE6, 16},
        {"no keys", keysOf(0, 0), lengthIn(8), 0x03, 10},
    };
    for (const SizeCodeCase& c : cases) {
        Mg3ContainerWriter w;
        // The empty payload makes the container exactly head plus header, so its size checks the
        // header length a second time.
        const PacketRecord r = w.packet(c.keys, {}, c.form);
        EXPECT_EQ(r.layout.sizeCodes, c.sizeCodes) << c.name;
        EXPECT_EQ(r.layout.headerLength(), c.headerLength) << c.name;
        EXPECT_EQ(w.size(), 8u + c.headerLength) << c.name;
        EXPECT_EQ(w.bytes()[9], c.sizeCodes) << c.name;
    }
}

TEST(Mg3ContainerWriter, OneByteKeysAndLengthAreLaidOutInOrder)
{
    Mg3ContainerWriter w;
    w.packet(keysOf(1, 7), {0xAA, 0xBB}, lengthIn(1));
    EXPECT_BYTES(afterHead(w), listing("02 50 01 07 02 AABB"));

    Mg3ContainerWriter forced;
    HeaderForm f = lengthIn(2);
    f.key1Width = 4;
    f.extraKey = true;
    f.versions = true;
    // 0xC9 is 11 00 10 01: a 4-byte key 1, no key 2, an extra key, no image id and a 2-byte
    // length. The extra key and versions are 0 and appear only because the form asks for them.
    forced.packet(keysOf(3, 0), {0xEE}, f);
    EXPECT_BYTES(afterHead(forced), listing("42 C9 00000003 00000000 00 00 0001 EE"));
}

TEST(Mg3ContainerWriter, LengthFieldsOfEveryWidth)
{
    const struct {
        unsigned width;
        std::uint64_t declared;
        const char* expected;
    } cases[] = {
        {1, 2, "00 00 02 AABB"},
        {2, 2, "00 01 0002 AABB"},
        {4, 2, "00 02 00000002 AABB"},
        {8, 2, "00 03 0000000000000002 AABB"},
        {4, 0xFFFFFFFF, "00 02 FFFFFFFF AABB"},
        {8, kLengthToEnd, "00 03 FFFFFFFFFFFFFFFF AABB"},
        {8, 1000, "00 03 00000000000003E8 AABB"},
    };
    for (const auto& c : cases) {
        Mg3ContainerWriter w;
        HeaderForm f = lengthIn(c.width);
        // The declared value changes the length field alone; both payload bytes are still written,
        // and the record still reports 2.
        f.declaredLength = c.declared;
        const PacketRecord r = w.packet(PacketKeys(), {0xAA, 0xBB}, f);
        EXPECT_BYTES(afterHead(w), listing(c.expected)) << c.expected;
        EXPECT_EQ(r.payloadLength, 2u);
    }
    Mg3ContainerWriter smallest;
    // 300 does not fit one byte, so width 0 settles on two: size code 01 and length 01 2C.
    smallest.packet(PacketKeys(), Bytes(300), lengthIn(0));
    EXPECT_BYTES(Bytes(smallest.bytes().begin() + 8, smallest.bytes().begin() + 12), listing("00 01 012C"));
}

TEST(Mg3ContainerWriter, StreamedPacketPatchesItsPlaceholderLength)
{
    Mg3ContainerWriter w;
    w.beginPacket(PacketKeys::planeset(2));
    w.append({1, 2});
    // While the packet is open the 8-byte field holds the placeholder, not the count so far, and
    // the payload pieces simply follow it.
    EXPECT_BYTES(afterHead(w), listing("04 07 00000002 00000000FFFFFFFF 0102"));
    w.append({3});
    const PacketRecord r = w.endPacket();
    EXPECT_BYTES(afterHead(w), listing("04 07 00000002 0000000000000003 010203"));
    EXPECT_EQ(r.payloadLength, 3u);

    w.beginPacket(PacketKeys(), lengthIn(2));
    // The finished packet ends at 8 + 14 + 3 = 25, and the new header adds flags, size codes and a
    // 2-byte length.
    EXPECT_EQ(w.bytes().size(), 25u + 4u);
    EXPECT_EQ(w.bytes().back(), 0xFF);
    // An open packet still carries its placeholder length, so saving is refused until endPacket
    // has run.
    EXPECT_THROW(w.save("/dev/null"), std::logic_error);
    w.endPacket();
    EXPECT_BYTES(Bytes(w.bytes().end() - 4, w.bytes().end()), listing("00 01 0000"));
}

// The payload length 0x28 is 40: 8 bytes of feature flags and the 32-byte description. The second
// half checks the payload alone, with a crop block and negative values.
TEST(Mg3ContainerWriter, HeaderPacketCarriesFeatureFlagsAndThirtyTwoByteDescription)
{
    Mg3ContainerWriter w;
    w.headerPacket(1, ImageDescription::of(1001, 601, 3, 2));
    EXPECT_BYTES(afterHead(w), listing("01 07 00000001 0000000000000028"
                                    "0000000000000000"
                                    "000003E9 00000259 02 0003 08 0040 08 00000000 000000FF 0A 00 00 00000000 00 01"));

    ImageDescription d = ImageDescription::of(1001, 601, 1, 2);
    // The flags add up as 0x04 for the 2-byte value and 0x18 for a 2-byte extra value; the crop
    // block set below adds 0x8000 by itself, which gives 0x801C.
    d.featureFlags = Feature::TwoByteValue | extraValueFeature(2);
    d.sampleCode = SampleCode::S16;
    d.minimum = -2;
    d.maximum = 0x7FFF;
    d.planes = 16;
    d.parameterK = 3;
    d.parameterL = 4;
    d.parameterM = 0x05060708;
    d.parameterN = 9;
    d.parameterO = 5;
    d.crop = CropBlock{1, 2, 1000, -1, 1};
    EXPECT_BYTES(headerPayload(d), listing("000000000000801C"
                                        "000003E9 00000259 02 0001 10 0040 0F FFFFFFFE 00007FFF 01 03 04 05060708 09 05"
                                        "00000001 00000002 000003E8 FFFFFFFF 01"));
}

// Bit 3 says an extra value exists, bit 5 stands for one byte and bit 4 for two; both width bits
// together mean four. Three bytes have no code.
TEST(Mg3ContainerWriter, ExtraValueWidthsMapToFeatureBits)
{
    EXPECT_EQ(extraValueFeature(0), 0x08u);
    EXPECT_EQ(extraValueFeature(1), 0x28u);
    EXPECT_EQ(extraValueFeature(2), 0x18u);
    EXPECT_EQ(extraValueFeature(4), 0x38u);
    EXPECT_THROW(extraValueFeature(3), std::invalid_argument);
}

TEST(Mg3ContainerWriter, PlanesetMetadataMg2AndRawPackets)
{
    Mg3ContainerWriter w;
    Planeset p;
    p.subblockOrder = 5;
    p.planeLayout = 3;
    p.planeData = {0xDE, 0xAD};
    // The length 0x0C is 12: two layout bytes, the 8-byte plane data size and two data bytes.
    // Image id 0 is left out, so the size codes are 03.
    w.planesetPacket(0, p);
    EXPECT_BYTES(afterHead(w), listing("04 03 000000000000000C 05 03 0000000000000002 DEAD"));
    // A declared plane data size replaces the real one, so the field says 256 while two bytes
    // follow.
    p.planeDataSize = 0x100;
    EXPECT_BYTES(planesetPayload(p), listing("05 03 0000000000000100 DEAD"));

    Mg3ContainerWriter m;
    // The packet length 5 covers the 4-byte inner count as well as the one content byte.
    m.metadataPacket(MetadataKind::Classical, 0, 0, {0xAA});
    m.geoPacket(0xFFFFFFFF, edge::geoFlags0x10());
    m.mg2ImagePacket(2, {1, 2, 3});
    PacketKeys contents;
    contents.type = PacketType::Contents;
    m.packet(contents, {});
    EXPECT_BYTES(afterHead(m), listing("02 43 01 0000000000000005 00000001 AA"
                                    "02 47 03 FFFFFFFF 0000000000000005 00000001 10"
                                    "07 07 00000002 0000000000000003 010203"
                                    "06 03 0000000000000000"));
    EXPECT_BYTES(metadataPayload({0xAA}, 9), listing("00000009 AA"));
}

TEST(Mg3ContainerWriter, ImageWritesHeaderThenPlanesetOfOneId)
{
    Mg3ContainerWriter w;
    const ImagePackets image = w.image(7, ImageDescription::of(4, 4, 1, 0), Planeset());
    EXPECT_EQ(w.bytes()[image.header.offset], PacketType::Header);
    // A description without a crop block makes a 40-byte payload, so the planeset starts right
    // behind it.
    EXPECT_EQ(image.planeset.offset, image.header.payloadOffset + 40);
    EXPECT_BYTES(Bytes(w.bytes().begin() + image.planeset.offset, w.bytes().end()),
              listing("04 07 00000007 000000000000000A 01 02 0000000000000000"));
}

// The first half damages one good packet in steps: 1000 becomes 0x3E8, the mask turns type byte 07
// into 87, and the cut drops payload byte 3. The rest asks for packets that cannot be written.
TEST(Mg3ContainerWriter, DamageAndMisuse)
{
    Mg3ContainerWriter w;
    const PacketRecord r = w.mg2ImagePacket(1, {1, 2, 3});
    w.patchLength(r, 1000);
    w.flip(r.offset, 0x80);
    w.truncate(w.size() - 1);
    EXPECT_BYTES(afterHead(w), listing("87 07 00000001 00000000000003E8 0102"));

    HeaderForm badFlags;
    // Flag bits that readers refuse are still written: 0x30 over type 1 gives 0x31.
    badFlags.extraFlagBits = 0x30;
    EXPECT_EQ(Mg3ContainerWriter().packet(PacketKeys::header(0), {}, badFlags).layout.flags, 0x31);

    HeaderForm narrow;
    narrow.key1Width = 1;
    EXPECT_THROW(Mg3ContainerWriter().packet(keysOf(256, 0), {}, narrow), std::invalid_argument);
    HeaderForm noId;
    // Leaving out a non-zero id would lose it without a trace, so the writer throws; the same
    // holds for a key too big for its forced width.
    noId.imageId = false;
    EXPECT_THROW(Mg3ContainerWriter().packet(PacketKeys::header(3), {}, noId), std::invalid_argument);
    PacketKeys big;
    // The type has four bits of the flags byte, so 16 would spill into the bits above.
    big.type = 16;
    EXPECT_THROW(Mg3ContainerWriter().packet(big, {}), std::invalid_argument);
    EXPECT_THROW(Mg3ContainerWriter().packet(PacketKeys(), Bytes(256), lengthIn(1)), std::invalid_argument);
    // Only half of the 8-byte length field is left, so patching it would run past the end.
    w.truncate(r.lengthOffset + 4);
    EXPECT_THROW(w.patchLength(r, 0), std::out_of_range);
}

TEST(Mg3SubbandTable, Image1001x601WithTwoLevels)
{
    const ImageDescription d = edge::image1001x601();
    const SubbandTable t = subbandTable(d.width, d.height, d.levels, d.subblockSize);
    // Halving rounds up for the low-pass side and down for the high-pass side: 1001 gives 501 and
    // 500, and 501 gives 251 and 250. A row holds width, height, subblock rows and subblock
    // columns, the last two rounded up: 251 / 64 needs 4 columns and 151 / 64 needs 3 rows. The
    // total is 5 x 12 + 4 x 40 = 220.
    const SubbandEntry expected[] = {
        {251, 151, 3, 4}, {251, 151, 3, 4}, {250, 151, 3, 4}, {251, 150, 3, 4}, {250, 150, 3, 4},
        {501, 301, 5, 8}, {500, 301, 5, 8}, {501, 300, 5, 8}, {500, 300, 5, 8},
    };
    ASSERT_EQ(t.entries.size(), 9u);
    for (std::size_t i = 0; i < 9; ++i)
        EXPECT_EQ(t.entries[i], expected[i]) << "subband " << i;
    EXPECT_EQ(t.totalSubblocks, 220u);
}

TEST(Mg3SubbandTable, NoLevelsAndDegenerateSizes)
{
    // One pixel past 64 costs a second subblock column, while 64 rows fit exactly into one.
    const SubbandTable none = subbandTable(65, 64, 0, 64);
    ASSERT_EQ(none.entries.size(), 1u);
    EXPECT_EQ(none.entries[0], (SubbandEntry{65, 64, 1, 2}));
    EXPECT_EQ(none.totalSubblocks, 2u);

    // A 1 x 1 image halves to empty high-pass bands.
    const SubbandTable tiny = subbandTable(1, 1, 1, 16);
    // An empty band counts no subblocks, so the total of 2 comes from the two 1 x 1 bands alone.
    EXPECT_EQ(tiny.entries[4], (SubbandEntry{0, 0, 0, 0}));
    EXPECT_EQ(tiny.entries[1], (SubbandEntry{1, 1, 1, 1}));
    EXPECT_EQ(tiny.totalSubblocks, 2u);
    EXPECT_THROW(subbandTable(8, 8, 1, 0), std::invalid_argument);
}

// Expects a container of at least n bytes; the damaged packet is the last one in these fixtures,
// so counting from the end avoids working out what precedes it.
static Bytes tail(const Mg3ContainerWriter& w, std::size_t n)
{
    return Bytes(w.bytes().end() - static_cast<std::ptrdiff_t>(n), w.bytes().end());
}

TEST(Mg3EdgeCases, DamagedContainersEndAsDescribed)
{
    EXPECT_BYTES(tail(edge::payloadToTheEnd(), 15), listing("00 03 FFFFFFFFFFFFFFFF 0102030405"));
    EXPECT_BYTES(tail(edge::lengthPastTheEnd(), 18), listing("07 07 00000001 0000000000000005 01020304"));
    // A one-record stream of 69 bytes under a count of 70.
    const Mg3ContainerWriter counted = edge::metadataCountPastTheEnd();
    // The payload is 4 + 69 = 73 bytes (0x49) behind an 11-byte header. The outer length is true;
    // only the inner count, 70 (0x46), is one too high. The container is held in a variable so
    // that both iterators belong to the same bytes.
    EXPECT_BYTES(Bytes(counted.bytes().end() - 73 - 11, counted.bytes().end() - 69),
                 listing("02 43 01 0000000000000049 00000046"));
    EXPECT_BYTES(tail(edge::everyPacketKind(), 22), listing("07 07 00000001 0000000000000008 \"msid\" 01020304"));

    ImageDescription zero = ImageDescription::of(8, 8, 1, 0);
    zero.subblockSize = 0;
    PacketKeys versioned = PacketKeys::header(0);
    versioned.versionMinor = 1;
    // The payload starts at 20 because this header has 12 bytes: flags, size codes, two versions
    // and the 8-byte length.
    const Mg3ContainerWriter w = edge::imageContainer(zero, versioned);
    EXPECT_BYTES(Bytes(w.bytes().begin() + 8, w.bytes().begin() + 12), listing("41 03 00 01"));
    // Levels, bands, planes and the subblock size, after the feature flags, width and height of the payload at 20.
    EXPECT_BYTES(Bytes(w.bytes().begin() + 20 + 16, w.bytes().begin() + 20 + 22), listing("00 0001 08 0000"));
}
