// Packet headers of every form: what the writer puts down the reader takes
// up, wildcard patterns match and order as they should, and the headers the
// reader writes are the format's own form with a patched length.

#include <gtest/gtest.h>

#include "codecs/wavelet/mrsid/mg3/MG3PacketType.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

// The value fits the given width exactly. Width 0 means the field is absent, and an absent key
// reads as 0. The one- and two-byte values have their top bit set, so a reader that extended the
// sign would be caught.
uint32_t keyFor(unsigned width, uint32_t wide)
{
    return width == 0 ? 0 : width == 1 ? 0xAB : width == 2 ? 0xABCD : wide;
}

// Reads the header of the packet at offset of the bytes.
int readHeader(const Bytes& bytes, size_t offset, MG3PacketType& type, uint64_t& length, int64_t* after = nullptr)
{
    // A fresh stream is opened for each call, so no position is carried over from an earlier read.
    std::unique_ptr<KitOMemStream> stream = mg3test::openStream(bytes);
    stream->seek(int64_t(offset), KitOStreamInf::FromStart);
    const int status = type.read(*stream, length);
    // The position is reported even when the read fails, which lets a test see how far a refused
    // header was read.
    if (after)
        *after = stream->tell();
    return status;
}

} // namespace

TEST(MG3PacketType, ReadsEveryHeaderForm)
{
    // Counts the combinations that were checked, so that a value dropped from one of the loops
    // does not go unnoticed.
    int forms = 0;
    for (unsigned key1Width : {0u, 1u, 2u, 4u})
        for (unsigned key2Width : {0u, 1u, 2u, 4u})
            for (bool extra : {false, true})
                for (bool id : {false, true})
                    for (bool versions : {false, true})
                        for (unsigned lengthWidth : {1u, 2u, 4u, 8u}) {
                            PacketKeys keys;
                            keys.type = PacketType::Metadata;
                            keys.key1 = keyFor(key1Width, 0x12345678);
                            keys.key2 = keyFor(key2Width, 0xFEDCBA98);
                            // A field that the form leaves out must be 0 in the keys, because 0 is
                            // what the reader reports for it. The same holds for the image id and
                            // the versions.
                            keys.extraKey = extra ? 0x0BADF00D : 0;
                            keys.imageId = id ? 0x00010203 : 0;
                            keys.versionMajor = versions ? 2 : 0;
                            keys.versionMinor = versions ? 7 : 0;
                            HeaderForm form;
                            form.key1Width = key1Width;
                            form.key2Width = key2Width;
                            form.extraKey = extra;
                            form.imageId = id;
                            form.versions = versions;
                            form.lengthWidth = lengthWidth;
                            Mg3ContainerWriter w;
                            // Five payload bytes can be stated in each of the length widths, even
                            // the one-byte field.
                            const PacketRecord r = w.packet(keys, Bytes(5, 0x5A), form);

                            MG3PacketType type;
                            uint64_t length = 0;
                            int64_t after = 0;
                            ASSERT_EQ(readHeader(w.bytes(), r.offset, type, length, &after), 0);
                            EXPECT_EQ(type.packetType(), 2u);
                            EXPECT_EQ(type.key1(), keys.key1);
                            EXPECT_EQ(type.key2(), keys.key2);
                            EXPECT_EQ(type.extraKey(), keys.extraKey);
                            EXPECT_EQ(type.imageId(), keys.imageId);
                            EXPECT_EQ(type.versionMajor(), keys.versionMajor);
                            EXPECT_EQ(type.versionMinor(), keys.versionMinor);
                            EXPECT_EQ(length, 5u);
                            EXPECT_TRUE(type.positionKnown());
                            EXPECT_EQ(type.packetStart(), int64_t(r.offset));
                            EXPECT_EQ(type.headerLength(), int64_t(r.layout.headerLength()));
                            // The read stops on the first payload byte, so a caller can go
                            // straight on to the payload.
                            EXPECT_EQ(after, int64_t(r.payloadOffset));
                            ++forms;
                        }
    EXPECT_EQ(forms, 4 * 4 * 2 * 2 * 2 * 4);
}

TEST(MG3PacketType, TheFormsTheFormatNames)
{
    // Flags 0x41 and size codes 0x0F: type 1, no keys, extra key, image id,
    // versions and an 8-byte length make 20 header bytes.
    const Bytes extended = edge::extendedHeaderForm().bytes();
    // The packet begins at offset 8, right after the file head. Its 20 header bytes are flags and
    // size codes 2, extra key 4, image id 4, versions 2 and length 8.
    ASSERT_EQ(extended[8], 0x41);
    ASSERT_EQ(extended[9], 0x0F);
    MG3PacketType type;
    uint64_t length;
    ASSERT_EQ(readHeader(extended, 8, type, length), 0);
    EXPECT_EQ(type.packetType(), 1u);
    EXPECT_EQ(type.key1(), 0u);
    EXPECT_EQ(type.key2(), 0u);
    EXPECT_EQ(type.extraKey(), 0x11223344u);
    EXPECT_EQ(type.imageId(), 1u);
    EXPECT_EQ(type.headerLength(), 20);
    EXPECT_EQ(length, 40u);

    // Size codes 0x50: one-byte keys and a one-byte length.
    const Bytes small = {2, 0x50, 3, 4, 1, 0xEE};
    // The two upper pairs of bits in 0x50 are both 01, giving one byte for each key, and the
    // lowest pair is 00, giving a one-byte length. That makes 2 + 1 + 1 + 1 = 5 header bytes; 0xEE
    // is already payload.
    ASSERT_EQ(readHeader(small, 0, type, length), 0);
    EXPECT_EQ(type.key1(), 3u);
    EXPECT_EQ(type.key2(), 4u);
    EXPECT_EQ(type.imageId(), 0u);
    EXPECT_EQ(length, 1u);
    EXPECT_EQ(type.headerLength(), 5);

    // All ones is "to the end" in the 8-byte field, a plain length in a 4-byte one.
    const Bytes eight = {0, 0x03, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    ASSERT_EQ(readHeader(eight, 0, type, length), 0);
    EXPECT_EQ(length, MG3PayloadToEnd);
    const Bytes four = {0, 0x02, 0xFF, 0xFF, 0xFF, 0xFF};
    // No payload follows in these bytes, yet the read succeeds: the header reader does not compare
    // the length with what the stream holds.
    ASSERT_EQ(readHeader(four, 0, type, length), 0);
    EXPECT_EQ(length, 4294967295u);
}

TEST(MG3PacketType, ForbiddenFlagBitsAreReadThroughThenRefused)
{
    // These three bits are the ones left in the flags byte besides the four type bits and 0x40,
    // which announces the extra key.
    for (uint8_t bit : {uint8_t(0x80), uint8_t(0x20), uint8_t(0x10)}) {
        PacketKeys keys = PacketKeys::metadata(1, 0, 9);
        HeaderForm form;
        form.extraFlagBits = bit;
        Mg3ContainerWriter w;
        const PacketRecord r = w.packet(keys, Bytes(3, 0), form);
        MG3PacketType type;
        uint64_t length;
        int64_t after;
        EXPECT_EQ(readHeader(w.bytes(), r.offset, type, length, &after), MG3StatusUnsupported) << int(bit);
        // A refused header has still been read in full: the stream stands at the payload and the
        // fields are filled in, as the image id shows.
        EXPECT_EQ(after, int64_t(r.payloadOffset));
        EXPECT_EQ(type.imageId(), 9u);
    }
}

TEST(MG3PacketType, AHeaderCutAnywhereIsAShortRead)
{
    // With both keys, the image id, the extra key and the versions all present, the cuts fall
    // inside every kind of field.
    PacketKeys keys = PacketKeys::metadata(0x1234, 0x56, 0x789A);
    keys.extraKey = 1;
    keys.versionMajor = 1;
    HeaderForm form;
    form.versions = true;
    Mg3ContainerWriter w;
    const PacketRecord r = w.packet(keys, {}, form);
    // The first cut leaves the file head and nothing of the packet, the last one lacks a single
    // byte of the length field.
    for (size_t cut = r.offset; cut < r.payloadOffset; ++cut) {
        Bytes prefix(w.bytes().begin(), w.bytes().begin() + long(cut));
        MG3PacketType type;
        uint64_t length;
        EXPECT_EQ(readHeader(prefix, r.offset, type, length), MG3StatusReadFailed) << cut;
    }
}

TEST(MG3PacketType, PatternsMatchWithWildcardsAndOrderByTheirKeys)
{
    const MG3PacketType stored(2, 1, 0, 5, 0, 0);
    // Arguments left out of pattern() are wildcards, so pattern(2) accepts any keys and image id.
    // A value that is given must be equal, and one mismatch is enough to refuse.
    struct Case {
        MG3PacketType pattern;
        bool matches;
    } cases[] = {
        {MG3PacketType::pattern(2), true},
        {MG3PacketType::pattern(2, 1, 0, 5), true},
        {MG3PacketType::pattern(2, 1, MG3PacketType::Any, 5), true},
        {MG3PacketType::pattern(MG3PacketType::Any, MG3PacketType::Any, MG3PacketType::Any, 5), true},
        {MG3PacketType::pattern(1, MG3PacketType::Any, MG3PacketType::Any, 5), false},
        {MG3PacketType::pattern(2, 3), false},
        {MG3PacketType::pattern(2, 1, 1), false},
        {MG3PacketType::pattern(2, 1, 0, 4), false},
        // Versions and the extra key never take part.
        {MG3PacketType(2, 1, 0, 5, 9, 9), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.pattern.matches(stored), c.matches);
        // Matching gives the same answer whichever side holds the wildcards.
        EXPECT_EQ(stored.matches(c.pattern), c.matches);
    }
    // A stored value of all ones matches any pattern value.
    EXPECT_TRUE(MG3PacketType(2, MG3PacketType::Any, 0, 5, 0, 0).matches(MG3PacketType::pattern(2, 77, 0, 5)));

    // The extra key is ignored by matching but does count in the order, as the last key compared.
    MG3PacketType extraLow(2, 1, 0, 5, 0, 0), extraHigh(2, 1, 0, 5, 0, 0);
    extraHigh.setExtraKey(1);
    // The order goes by type, key1, key2 and then image id. In the first three pairs the later
    // fields are larger on the smaller side, so they would turn the result round if they were
    // compared too early.
    EXPECT_TRUE(MG3PacketType(1, 9, 9, 9, 0, 0) < MG3PacketType(2, 0, 0, 0, 0, 0));
    EXPECT_TRUE(MG3PacketType(2, 0, 9, 9, 0, 0) < MG3PacketType(2, 1, 0, 0, 0, 0));
    EXPECT_TRUE(MG3PacketType(2, 1, 0, 9, 0, 0) < MG3PacketType(2, 1, 1, 0, 0, 0));
    EXPECT_TRUE(MG3PacketType(2, 1, 1, 4, 0, 0) < MG3PacketType(2, 1, 1, 5, 0, 0));
    EXPECT_TRUE(extraLow < extraHigh);
    EXPECT_FALSE(extraHigh < extraLow);
    // This would be true if the versions took part in the order.
    EXPECT_FALSE(MG3PacketType(2, 1, 0, 5, 0, 0) < MG3PacketType(2, 1, 0, 5, 3, 3));
}

TEST(MG3PacketType, WritesTheFormatsOwnFormAndPatchesTheLength)
{
    struct Case {
        PacketKeys keys;
    } cases[] = {{PacketKeys::metadata(1, 300, 70000)}, {PacketKeys::header(0)}, {PacketKeys::mg2Image(255)}};
    for (const Case& c : cases) {
        PacketKeys keys = c.keys;
        // One case gets an extra key and another a minor version, so the optional fields are
        // written in some headers and left out of others.
        keys.extraKey = keys.imageId == 255 ? 65536 : 0;
        keys.versionMinor = keys.imageId == 0 ? 1 : 0;
        MG3PacketType type(keys.type, keys.key1, keys.key2, keys.imageId, keys.versionMajor, keys.versionMinor);
        type.setExtraKey(keys.extraKey);

        KitOMemStream out;
        out.open();
        int64_t lengthField = 0;
        // The payload's length is not known yet, so write puts a placeholder in the length field
        // and reports where that field starts.
        ASSERT_EQ(type.write(out, lengthField), 0);
        const Bytes placeholder = {0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
        ASSERT_EQ(Bytes(out.bytes().end() - 8, out.bytes().end()), placeholder);
        ASSERT_EQ(out.write("abc", 3), 3u);
        // The real length goes over the placeholder once the payload is written. The stream must
        // then stand at its end again, or the next packet would overwrite this one.
        ASSERT_EQ(type.patchLength(out, lengthField, 3), 0);
        EXPECT_EQ(out.tell(), int64_t(out.bytes().size()));

        // The writer's default form is the format's own: the same bytes.
        Mg3ContainerWriter w;
        w.packet(keys, {'a', 'b', 'c'});
        // The first eight bytes are the container's file head, which the stream does not have.
        EXPECT_EQ(out.bytes(), Bytes(w.bytes().begin() + 8, w.bytes().end()));
    }
    // The hand-worked form of the first case: flags 2, size codes 0x67.
    KitOMemStream out;
    out.open();
    int64_t lengthField;
    // In 0x67 the pairs 01 and 10 give key1 one byte and key2 two, bit 2 announces the image id
    // and the low pair 11 an eight-byte length. Values are stored high byte first: 300 is 01 2C
    // and 70000 is 00 01 11 70. The length field starts at 2 + 1 + 2 + 4 = 9.
    ASSERT_EQ(MG3PacketType(2, 1, 300, 70000, 0, 0).write(out, lengthField), 0);
    const Bytes expected = {0x02, 0x67, 0x01, 0x01, 0x2C, 0x00, 0x01, 0x11, 0x70,
                            0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF};
    EXPECT_EQ(out.bytes(), expected);
    EXPECT_EQ(lengthField, 9);
    // Only four type bits fit the flags byte.
    EXPECT_EQ(MG3PacketType(16, 0, 0, 0, 0, 0).write(out, lengthField), MG3StatusWriteFailed);
}
