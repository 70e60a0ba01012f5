// MrSID metadata: the classical metadata stream into the kit's database, the
// geo record of an MG3 image, and the container's metadata view.

#include <gtest/gtest.h>

#include <string>

#include "codecs/wavelet/mrsid/mg3/KitMetadataClassicalReader.h"
#include "codecs/wavelet/mrsid/mg3/MG3GeoInfo.h"
#include "codecs/wavelet/mrsid/mg3/MG3MetadataView.h"
#include "codecs/wavelet/mrsid/mg3/MG3Status.h"
#include "platform/sidkit/KitMetadataUtilities.h"
#include "platform/sidkit/KitStatus.h"
#include "tests/codecs/wavelet/mrsid/MG3TestSupport.h"

using namespace Sidkit;
using namespace mg3writer;

namespace {

// Reads into the database as it stands, without emptying it, so a test can run two streams into
// one database and see how the second affects the first. Returns the reader's own status, where 0
// is success.
int readClassical(const Bytes& stream, KitMetadataDatabase& database)
{
    std::unique_ptr<KitOMemStream> source = mg3test::openStream(stream);
    return KitMetadataClassicalReader(database, *source).read();
}

// The colour space is not taken from the record: the caller passes its code beside the stream, and
// the pixels read back carry it. In these tests code 10 comes back as RGB and code 5 as
// multispectral.
int readGeo(const GeoRecord& record, MG3GeoInfo& geo, uint32_t colorSpaceCode = 1)
{
    std::unique_ptr<KitOMemStream> source = mg3test::openStream(geoRecordBytes(record));
    return geo.read(*source, colorSpaceCode);
}

} // namespace

TEST(KitMetadataClassicalReader, GivesBackEveryValueTypeWritten)
{
    // The values sit where a wrong width or sign would show: 4000000000 is above the signed 32-bit
    // limit of 2147483647, so a signed read would turn it negative, and the f64 value would lose
    // digits if it passed through a float. U16 and F64 are given their dimensions explicitly; U8
    // leaves them to the writer.
    const Bytes stream = MrsidMetadataWriter(0)
                             .startOfMetadata()
                             .u8("IMAGE::U8", {0, 255})
                             .u16("IMAGE::U16", {65535, 1, 2}, std::vector<uint32_t>{3, 1})
                             .u32("IMAGE::U32", {4000000000u})
                             .s8("IMAGE::S8", {-128, 127})
                             .s16("IMAGE::S16", {-32768})
                             .s32("IMAGE::S32", {-2000000000, 5})
                             .f32("IMAGE::F32", {1.5f, -0.25f})
                             .f64("IMAGE::F64", {3.141592653589793}, std::vector<uint32_t>{})
                             .text("IMAGE::TEXT", {"one", "", "three"})
                             .endOfMetadata();
    KitMetadataDatabase database;
    ASSERT_EQ(readClassical(stream, database), 0);
    // Nine tags lie between the start and end records. Those two frame the stream and must not
    // become entries, or the count would be eleven.
    EXPECT_EQ(database.count(), 9u);
    EXPECT_FALSE(database.has("IMAGE::SOM"));
    EXPECT_FALSE(database.has("IMAGE::EOM"));
    struct Case {
        const char* tag;
        KitMetadataValueType type;
        // A double holds each 8, 16 and 32-bit integer and each 32-bit float exactly, so one
        // column serves the eight numeric types and can be compared without a tolerance.
        std::vector<double> values;
    } cases[] = {
        {"IMAGE::U8", KitMetadataValueUint8, {0, 255}},
        {"IMAGE::U16", KitMetadataValueUint16, {65535, 1, 2}},
        {"IMAGE::U32", KitMetadataValueUint32, {4000000000.0}},
        {"IMAGE::S8", KitMetadataValueSint8, {-128, 127}},
        {"IMAGE::S16", KitMetadataValueSint16, {-32768}},
        {"IMAGE::S32", KitMetadataValueSint32, {-2000000000, 5}},
        {"IMAGE::F32", KitMetadataValueFloat32, {1.5, -0.25}},
        {"IMAGE::F64", KitMetadataValueFloat64, {3.141592653589793}},
    };
    for (const Case& c : cases) {
        const KitMetadataRecord* record = database.record(c.tag);
        ASSERT_TRUE(record) << c.tag;
        EXPECT_EQ(record->valueType(), c.type);
        // This must stop the test on a mismatch, because the loop below indexes the record by the
        // expected count.
        ASSERT_EQ(record->count(), c.values.size());
        for (size_t i = 0; i < c.values.size(); ++i)
            EXPECT_EQ(record->numericValue(i), c.values[i]) << c.tag << " " << i;
    }
    // Dimensions are kept as written, apart from the value count: {3, 1} stays for three values,
    // two values without explicit dimensions come back as {2}, and an empty list stays empty
    // although F64 holds one value.
    EXPECT_EQ(database.record("IMAGE::U16")->dimensions(), (std::vector<uint32_t>{3, 1}));
    EXPECT_EQ(database.record("IMAGE::U8")->dimensions(), (std::vector<uint32_t>{2}));
    EXPECT_TRUE(database.record("IMAGE::F64")->dimensions().empty());
    const KitMetadataRecord* text = database.record("IMAGE::TEXT");
    ASSERT_TRUE(text && text->isText());
    ASSERT_EQ(text->count(), 3u);
    EXPECT_EQ(text->textValue(0), "one");
    // An empty string in the middle is a value of its own. If it ended the list, "three" would be
    // lost and the count of 3 would fail.
    EXPECT_EQ(text->textValue(1), "");
    EXPECT_EQ(text->textValue(2), "three");
}

TEST(KitMetadataClassicalReader, EdgeCasesOfTheStream)
{
    KitMetadataDatabase one;
    ASSERT_EQ(readClassical(MrsidMetadataWriter().startOfMetadata().u8("IMAGE::X", {1}).endOfMetadata(), one), 0);
    EXPECT_EQ(one.count(), 1u);

    KitMetadataDatabase replaced;
    ASSERT_EQ(readClassical(edge::replacedTagStream(), replaced), 0);
    // The tag is the key, so a repeated tag leaves one record, and the value read last, 2, is the
    // one kept.
    ASSERT_EQ(replaced.count(), 1u);
    EXPECT_EQ(replaced.record("IMAGE::TAG")->numericValue(0), 2);
    // A tag already in the database before the read is replaced too.
    ASSERT_EQ(readClassical(MrsidMetadataWriter().u8("IMAGE::TAG", {9}).emptyTagEnd(), replaced), 0);
    EXPECT_EQ(replaced.record("IMAGE::TAG")->numericValue(0), 9);
    // The type is checked with the value because replacing covers the whole record, not just its
    // numbers.
    EXPECT_EQ(replaced.record("IMAGE::TAG")->valueType(), KitMetadataValueUint8);

    // An empty tag ends the stream with success; the records before it count.
    KitMetadataDatabase emptyEnd;
    ASSERT_EQ(readClassical(MrsidMetadataWriter().u32("A", {1}).u32("B", {2}).emptyTagEnd(), emptyEnd), 0);
    EXPECT_EQ(emptyEnd.count(), 2u);
    // No prefix field after the end record: anything past it is not read.
    Bytes trailing = MrsidMetadataWriter().u32("A", {1}).endOfMetadata();
    trailing.push_back(0xFF);
    KitMetadataDatabase stopped;
    EXPECT_EQ(readClassical(trailing, stopped), 0);

    // Tags of up to 99 characters; more is a format error.
    KitMetadataDatabase tags;
    EXPECT_EQ(readClassical(MrsidMetadataWriter().u8(std::string(99, 'T'), {1}).endOfMetadata(), tags), 0);
    EXPECT_TRUE(tags.has(std::string(99, 'T')));
    EXPECT_EQ(readClassical(MrsidMetadataWriter().u8(std::string(100, 'T'), {1}).endOfMetadata(), tags),
              KitStatusMetadataFormatError);
}

// Each bad stream starts with the good record "A", so the test can tell a reader that stores
// records as it goes from one that stores nothing until the end.
TEST(KitMetadataClassicalReader, MalformedStreamsAreFormatErrorsThatKeepEarlierRecords)
{
    // The arguments of raw are the tag, type code, value count, dimensions and data bytes, which
    // lets a record contradict itself. MANY claims 268435456 values with eight bytes of data, and
    // TEXTS claims 4294967295 strings with two.
    const Bytes malformed[] = {
        MrsidMetadataWriter().u8("A", {1}).raw("DIMS", 1, 1, std::vector<uint32_t>(11, 1), {7}).endOfMetadata(),
        MrsidMetadataWriter().u8("A", {1}).raw("TYPE4", 4, 1, {1}, {0, 0, 0, 0}).endOfMetadata(),
        MrsidMetadataWriter().u8("A", {1}).raw("TYPE11", 11, 1, {1}, {0}).endOfMetadata(),
        // Counts far beyond the bytes left, refused before they are allocated.
        MrsidMetadataWriter().u8("A", {1}).raw("MANY", 7, 0x10000000, {1}, {0, 0, 0, 0, 0, 0, 0, 0}).endOfMetadata(),
        MrsidMetadataWriter().u8("A", {1}).raw("TEXTS", 5, 0xFFFFFFFF, {1}, {'a', 0}).endOfMetadata(),
        MrsidMetadataWriter().u8("A", {1}).unterminated(),
        MrsidMetadataWriter().u8("A", {1}).raw("CUT", 2, 4, {4}, {0, 1, 0, 2, 0}).unterminated(),
    };
    for (const Bytes& stream : malformed) {
        KitMetadataDatabase database;
        EXPECT_EQ(readClassical(stream, database), KitStatusMetadataFormatError);
        // A failed read is not rolled back: the caller finds the earlier records still there and
        // has to go by the status, not by the contents, to know that the stream was bad.
        EXPECT_TRUE(database.has("A"));
    }
    // Eleven dimensions are refused, ten are fine.
    KitMetadataDatabase ten;
    EXPECT_EQ(readClassical(MrsidMetadataWriter().raw("D", 1, 1, std::vector<uint32_t>(10, 1), {7}).endOfMetadata(),
                            ten),
              0);
    KitMetadataDatabase version;
    // The same record is refused when the writer is given 2 and accepted when it is given 0. Both
    // reads use one database, so a refusal must not prevent a later read into it.
    EXPECT_EQ(readClassical(MrsidMetadataWriter(2).u8("A", {1}).endOfMetadata(), version),
              KitStatusMetadataFormatError);
    EXPECT_EQ(readClassical(MrsidMetadataWriter(0).u8("A", {1}).endOfMetadata(), version), 0);
    const Bytes whole = MrsidMetadataWriter().u16("A", {1, 2}).text("B", {"xy"}).endOfMetadata();
    // The cuts run from the empty stream to one byte short of the whole. A cut that falls exactly
    // between two records must fail as well, since the end record is then missing. The test asks
    // for a failure, not for a particular status.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        KitMetadataDatabase database;
        EXPECT_NE(readClassical(Bytes(whole.begin(), whole.begin() + long(cut)), database), 0) << cut;
    }
}

TEST(KitMetadataClassicalReader, TheKitsGeoRecordsReadBackThroughItsUtilities)
{
    // The two origins, the two resolutions and the two rotation terms differ from each other, so a
    // swapped pair fails the comparison with KitGeoCoord below.
    GeoCoordinates position;
    position.originX = 440720.5;
    position.originY = 3751320.5;
    position.resolutionX = 30;
    position.resolutionY = -30;
    position.rotation = std::make_pair(0.5, -0.25);
    position.wkt = "PROJCS[\"UTM 11N\"]";
    KitMetadataDatabase database;
    ASSERT_EQ(readClassical(MrsidMetadataWriter()
                                .geoCoordinates(position)
                                .projectedEpsg(26711)
                                .geographicEpsg(4267)
                                .coordinateSystem("anything")
                                .endOfMetadata(),
                            database),
              0);
    KitGeoCoord geo;
    ASSERT_EQ(geoCoordFromMetadata(database, geo), 0);
    EXPECT_EQ(geo, KitGeoCoord(440720.5, 3751320.5, 30, -30, 0.5, -0.25, "PROJCS[\"UTM 11N\"]"));
    std::string text;
    ASSERT_EQ(coordinateSystemFromGeoTiffRecords(database, text), 0);
    // The stream holds both a projected code, 26711, and a geographic one, 4267. The projected
    // code wins.
    EXPECT_EQ(text, "EPSG:26711");
    ASSERT_EQ(coordinateSystemFromOtherRecords(database, text), 0);
    // The text comes back as written, with no check that it names a real coordinate system. It
    // must also overwrite the EPSG text left in the same variable by the call before.
    EXPECT_EQ(text, "anything");
}

TEST(MG3GeoInfo, GivesBackTheRecordWritten)
{
    GeoRecord record;
    record.numbers = std::array<double, 6>{500000.25, 4000000.75, 7, 8, 2.5, 2.5};
    // The top bit is set, so a value that passed through a signed 32-bit integer on its way to a
    // wider type would no longer match.
    record.extraValue = 0xDEADBEEF;
    record.noDataPixel = GeoPixel::of(GeoSampleCode::S16, {-1, 32767, -32768});
    record.backgroundPixel = GeoPixel::of(GeoSampleCode::U8, {1, 2, 255});
    MG3GeoInfo geo;
    ASSERT_EQ(readGeo(record, geo, 10), 0);
    EXPECT_TRUE(geo.hasGeo());
    // value() counts from 1 while the array counts from 0: value(1) is 500000.25, at index 0, and
    // value(6) is the last 2.5, at index 5.
    for (int n = 1; n <= 6; ++n)
        EXPECT_EQ(geo.value(n), (*record.numbers)[size_t(n - 1)]);
    EXPECT_TRUE(geo.hasExtraValue());
    EXPECT_EQ(geo.extraValue(), 0xDEADBEEFu);
    // The no-data pixel comes back as pixelA and the background pixel as pixelB. Both must exist
    // before they are dereferenced below.
    ASSERT_TRUE(geo.pixelA() && geo.pixelB());
    EXPECT_EQ(geo.pixelA()->colorSpace(), KitColorSpaceRGB);
    EXPECT_EQ(geo.pixelA()->dataType(), KitDataTypeSint16);
    EXPECT_EQ(geo.pixelA()->sample(0).value(), -1);
    EXPECT_EQ(geo.pixelA()->sample(1).value(), 32767);
    EXPECT_EQ(geo.pixelA()->sample(2).value(), -32768);
    EXPECT_EQ(geo.pixelB()->dataType(), KitDataTypeUint8);
    EXPECT_EQ(geo.pixelB()->sample(2).value(), 255);
    const MG3GeoInfo copy = geo;
    // Compares the pixels themselves, not their addresses, so the copy may hold its own pixel as
    // long as the contents are equal.
    EXPECT_EQ(*copy.pixelA(), *geo.pixelA());

    const std::pair<uint8_t, KitDataType> codes[] = {
        {GeoSampleCode::U8, KitDataTypeUint8}, {GeoSampleCode::S8, KitDataTypeSint8},
        {GeoSampleCode::U16, KitDataTypeUint16}, {GeoSampleCode::S16, KitDataTypeSint16}};
    for (const auto& [code, type] : codes) {
        GeoRecord one;
        // Writing -1 sets all the bits of the sample, so one input tests both width and sign: the
        // signed codes give -1 back, while U8 gives 255 and U16 gives 65535.
        one.backgroundPixel = GeoPixel::of(code, {-1});
        MG3GeoInfo read;
        ASSERT_EQ(readGeo(one, read, 5), 0);
        ASSERT_TRUE(read.pixelB());
        EXPECT_EQ(read.pixelB()->dataType(), type);
        EXPECT_EQ(read.pixelB()->colorSpace(), KitColorSpaceMultispectral);
        EXPECT_EQ(read.pixelB()->sample(0).value(), kitIsSigned(type) ? -1 : kitMaximumValue(type));
        // Fields left out of the record must read as absent, not as zeros: this record has a
        // background pixel but neither numbers nor a no-data pixel.
        EXPECT_FALSE(read.hasGeo());
        EXPECT_FALSE(read.pixelA());
    }
}

TEST(MG3GeoInfo, EdgeCasesOfTheRecord)
{
    MG3GeoInfo geo;
    EXPECT_EQ(readGeo(edge::geoFlags0x10(), geo), MG3StatusBadGeoFlags);
    // Sample code 9 gives no pixel, and the next byte is the next field.
    MG3GeoInfo nine;
    ASSERT_EQ(readGeo(edge::geoSampleCode9(), nine), 0);
    EXPECT_FALSE(nine.pixelA());
    ASSERT_TRUE(nine.pixelB());
    EXPECT_EQ(nine.pixelB()->sample(0).value(), 7);

    GeoRecord full;
    full.numbers = GeoRecord::position(1, 2, 3, 4);
    full.extraValue = 1;
    full.noDataPixel = GeoPixel::of(GeoSampleCode::U16, {1, 2});
    const Bytes bytes = geoRecordBytes(full);
    for (size_t cut = 0; cut < bytes.size(); ++cut) {
        // The stream is opened directly because readGeo takes a whole record and could not pass on
        // a shortened one. Each prefix, the empty one included, must report a failed read and not
        // a record with fewer fields.
        std::unique_ptr<KitOMemStream> source = mg3test::openStream(Bytes(bytes.begin(), bytes.begin() + long(cut)));
        MG3GeoInfo partial;
        EXPECT_EQ(partial.read(*source, 1), MG3StatusReadFailed) << cut;
    }
    // A band count beyond the bytes left is refused before the pixel is made.
    GeoRecord wide;
    // The pixel claims 65535 bands of two bytes, which is 131070 bytes, but carries a single
    // sample.
    wide.noDataPixel = GeoPixel{65535, GeoSampleCode::U16, {1}};
    MG3GeoInfo refused;
    EXPECT_EQ(readGeo(wide, refused), MG3StatusReadFailed);
}

TEST(MG3MetadataView, ListsTheMetadataPacketsAndReadsThem)
{
    const Bytes classical = MrsidMetadataWriter().u8("IMAGE::A", {1}).endOfMetadata();
    GeoRecord record;
    record.numbers = GeoRecord::position(10, 20, 1, -1);
    Mg3ContainerWriter w;
    w.image(0, ImageDescription::of(8, 8, 1, 0), Planeset());
    w.image(1, ImageDescription::of(8, 8, 1, 0), Planeset());
    // The packets are written out of image order, image 1 before image 0, so that the list below
    // shows whether the view keeps the order of the file.
    w.geoPacket(1, record);
    w.classicalMetadataPacket(0, classical);
    // A packet of another kind than the geo and classical ones is still listed, with its three
    // numbers unchanged.
    w.metadataPacket(9, 4, 1, {1, 2, 3});
    mg3test::OpenedContainer opened(w.bytes());
    ASSERT_EQ(opened.status, 0);
    MG3MetadataView& view = *opened.container.metadataView();
    const MG3List<MG3MetadataDesc>& files = view.support().fileList();
    EXPECT_EQ(std::vector<MG3MetadataDesc>(files.begin(), files.end()),
              (std::vector<MG3MetadataDesc>{{3, 0, 1}, {1, 0, 0}, {9, 4, 1}}));
    EXPECT_TRUE(view.support().currentList().empty());
    EXPECT_TRUE(view.has({1, 0, 0}));
    // All three numbers have to match: {1, 0} exists for image 0 and image 1 has other packets,
    // but this combination was not written.
    EXPECT_FALSE(view.has({1, 0, 1}));

    KitOMemStream out;
    out.open();
    ASSERT_EQ(view.read({1, 0, 0}, out), 0);
    // read() hands over the stored bytes unparsed. Turning them into records is a separate step,
    // done by the classical reader.
    EXPECT_EQ(Bytes(out.bytes().begin(), out.bytes().end()), classical);
    EXPECT_EQ(view.read({1, 0, 1}, out), MG3StatusNotFound);

    // Starts as true so that the first call has to clear it. An image without a geo record is no
    // error: the status is 0 and found is false.
    bool found = true;
    MG3GeoInfo geo;
    ASSERT_EQ(view.readGeoInfo(0, found, geo, 1), 0);
    EXPECT_FALSE(found);
    ASSERT_EQ(view.readGeoInfo(1, found, geo, 1), 0);
    EXPECT_TRUE(found);
    // position() puts its first argument in value 1 and its last in value 6, so these two checks
    // cover both ends of the record.
    EXPECT_EQ(geo.value(1), 10);
    EXPECT_EQ(geo.value(6), -1);

    // Two packets with one descriptor: listed twice, but none can be read.
    Mg3ContainerWriter doubled;
    doubled.geoPacket(0, record);
    doubled.geoPacket(0, record);
    mg3test::OpenedContainer twice(doubled.bytes());
    // Opening succeeds although the descriptor is repeated and no image packet was written, so the
    // clash comes to light when the record is asked for.
    ASSERT_EQ(twice.status, 0);
    EXPECT_EQ(twice.container.metadataView()->support().fileList().size(), 2u);
    // Unlike a missing record, which gives 0 with found false, an ambiguous one is reported as an
    // error status.
    EXPECT_EQ(twice.container.metadataView()->readGeoInfo(0, found, geo, 1), MG3StatusNotFound);
    // A geo record that does not parse gives its status.
    Mg3ContainerWriter bad;
    bad.geoPacket(0, edge::geoFlags0x10());
    mg3test::OpenedContainer badGeo(bad.bytes());
    // Opening does not report the bad flags; they surface when the record is read.
    ASSERT_EQ(badGeo.status, 0);
    EXPECT_EQ(badGeo.container.metadataView()->readGeoInfo(0, found, geo, 1), MG3StatusBadGeoFlags);
}
