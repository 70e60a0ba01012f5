// The codec's answers, the read file and its frame: data models by output
// kind, palettes, the properties in their order, and the geo-reference
// with prj.adf's coordinate system.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/arcinfo-binary-grid/BAIGridProperty.h"
#include "codecs/geo/arcinfo-binary-grid/BAIGridReadFile.h"
#include "imbra/codec/EpsgTables.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/geo/GeoTestSupport.h"
#include "tests/codecs/geo/arcinfo-binary-grid/BAIGridTestSupport.h"
#include "tests/support/CodecRegistries.h"

using namespace lumora_test;
using namespace baigrid_test;
using Imbra::DataModel;
using Imbra::FormatCodecPropertyInterface;

namespace {

// Spreads the 128 cells evenly from low at (0, 0) to high at (7, 15), so both ends of the range
// occur and decide the output kind. For -300 to 300 the second cell is -300 + 600 / 127 = -296.
// The product is widened to 64 bits, but high - low is not and must fit an int.
BinaryGrid gridOf(int32_t low, int32_t high)
{
    return integerGrid(16, 8, [=](int r, int c) { return int32_t(low + (int64_t(r * 16 + c) * (high - low)) / 127); });
}

std::string nameOf(const FormatCodecPropertyInterface& property) { return Imbra::utf8Text(*property.name()); }

} // namespace

TEST_F(BAIGridTest, codecAnswersFromItsTable)
{
    int major = 0, minor = 0, build = 0;
    codec_.codecVersion(major, minor, build);
    EXPECT_EQ(major * 1000 + minor * 100 + build, 1106);
    EXPECT_EQ(codec_.capabilities(), 1);
    EXPECT_TRUE(codec_.usesCompanionFiles());
    EXPECT_FALSE(codec_.hasWeakSignature());
    EXPECT_FALSE(codec_.canCreateFile(fileSpec(path("new.adf"))));
    EXPECT_TRUE(codec_.supportsAccess(2));
    EXPECT_FALSE(codec_.supportsAccess(6));
    EXPECT_EQ(codec_.numberOfExtensions(), 1);
    // The index is not looked at: 3 and -1 give the same extension as 0, although the count is 1.
    for (int index : {0, 3, -1}) {
        Imbra::StringBuffer extension;
        codec_.extension(index, extension);
        EXPECT_EQ(Imbra::utf8Text(extension), "adf");
    }
    // Codec-specific properties share one identifier and are told apart by name. The others below
    // are asked for by identifier and need no name.
    for (int id : {22110, 22112, 22114, 22116}) {
        const Imbra::StringBuffer name = geo_test::internalMessageBuffer(id);
        EXPECT_TRUE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &name)) << id;
    }
    const Imbra::StringBuffer other = geo_test::internalMessageBuffer(22120);
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &other));
    for (auto id :
         {FormatCodecPropertyInterface::TransparencyProperty, FormatCodecPropertyInterface::CorrelationProperty,
          FormatCodecPropertyInterface::SampleFormatProperty})
        EXPECT_TRUE(codec_.supportsProperty(id, nullptr)) << id;
    // This answer is about the codec, not about a single grid: the frame of a 16-bit grid does
    // carry a void-data property, as a later test finds.
    EXPECT_FALSE(codec_.supportsProperty(FormatCodecPropertyInterface::VoidDataProperty, nullptr));
    EXPECT_EQ(codec_.newWriteImageFile(), nullptr);
    ASSERT_GT(Imbra::InternalFormatCodecLibrary::numberOfCodecs(), 0);
    // The position in the library is part of the contract: a codec registered between these two
    // would break this check.
    EXPECT_EQ(Imbra::InternalFormatCodecLibrary::indexOfCodec(Imbra::InternalFormatCodecLibrary::BAIGridKey),
              Imbra::InternalFormatCodecLibrary::indexOfCodec(Imbra::InternalFormatCodecLibrary::AAIGridKey) + 1);
}

TEST_F(BAIGridTest, framesTakeTheirDataModelFromTheOutputKind)
{
    // The name is the failure label and the folder the grid is written to, so it must be unique
    // and usable as a folder name.
    const struct {
        const char* name;
        BinaryGrid grid;
        int modelType, dataType, bits, sampleFormat, paletteSize;
    } cases[] = {
        {"8-bit gray", gridOf(0, 254), DataModel::KindGray, DataModel::EightBit, 8, DataModel::SignedInteger, 0},
        {"16-bit", gridOf(-300, 300), DataModel::KindGeneric, DataModel::SixteenBit, 16, DataModel::SignedInteger, 0},
        {"32-bit", gridOf(-70000, 5), DataModel::KindGeneric, DataModel::ThirtyTwoBit, 32, DataModel::SignedInteger, 0},
    };
    for (const auto& c : cases) {
        std::unique_ptr<Imbra::ReadImageFileInterface> file(
            codec_.newReadImageFile(fileSpec(writeGrid(c.name, c.grid))));
        EXPECT_EQ(file->numberOfFiles(), 5) << c.name;
        std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(5)); // the index is not looked at
        ASSERT_NE(frame, nullptr) << c.name;
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, 8);
        EXPECT_EQ(columns, 16);
        EXPECT_EQ(frame->dataModelType(), c.modelType) << c.name;
        EXPECT_EQ(frame->dataType(), c.dataType) << c.name;
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.bits) << c.name;
        EXPECT_EQ(frame->sampleFormat(), c.sampleFormat) << c.name;
        EXPECT_EQ(frame->paletteSize(), c.paletteSize) << c.name;
        EXPECT_EQ(frame->orientation(), 0);
        EXPECT_TRUE(frame->supportsReadMode(0));
        EXPECT_FALSE(frame->supportsReadMode(2));
        std::unique_ptr<Imbra::RowIteratorInterface> rowsOf(frame->newRowIterator());
        // Rows are packed without padding: 16 columns take 16, 32 or 64 bytes for 8, 16 or 32
        // bits.
        EXPECT_EQ(rowsOf->rowBytes(), 16 * c.bits / 8);
    }

    BinaryGrid coloured = gridOf(0, 200);
    coloured.colourMapName = "grid.CLR";
    coloured.colourMap = "1 10 20 30\n200 1 2 3\n";
    std::unique_ptr<Imbra::ReadImageFileInterface> file(
        codec_.newReadImageFile(fileSpec(writeGrid("palette", coloured))));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    EXPECT_EQ(frame->dataModelType(), DataModel::KindPalette);
    EXPECT_EQ(frame->paletteSize(), 256);
    // The filler shows which bytes were written. Entry 0 has no line in the colour map and must
    // come back as 0, not as 0xEE.
    std::vector<unsigned char> palette(256 * 3, 0xEE);
    // More entries are asked for than the buffer holds. The frame must stop at its 256, or it
    // would write past the end.
    frame->getPalette(300, palette.data());
    EXPECT_EQ(palette[3], 10);
    // Byte 602 is 3 * 200 + 2, the blue of entry 200.
    EXPECT_EQ(palette[602], 3);
    EXPECT_EQ(palette[0], 0);
    EXPECT_EQ(file->numberOfFiles(), 6);
    // Index 5 is the first after the five required members; an index past the end gives an empty
    // path and no error.
    EXPECT_EQ(pathOf(file->getFile(5)), path("palette/grid.CLR"));
    EXPECT_TRUE(file->getFile(6).path().isEmpty());

    BinaryGrid floating = gridOf(0, 1);
    floating.floating = true;
    floating.floatCells.assign(floating.cells.begin(), floating.cells.end());
    // This destroys the old file while its frame still exists; the frame goes one line later. A
    // frame therefore has to outlive its file.
    file.reset(codec_.newReadImageFile(fileSpec(writeGrid("float", floating))));
    frame.reset(file->newFrame(0));
    EXPECT_EQ(frame->dataType(), DataModel::ThirtyTwoBit);
    EXPECT_EQ(frame->bitsUsedPerPixel(), 32);
    EXPECT_EQ(frame->sampleFormat(), DataModel::Float);
}

// The order of the properties is checked as well as their values, since callers that walk through
// the set see it. Each value written to the grid is distinct enough to tell which field it was
// read from, for example 30 and 25 for the cell size.
TEST_F(BAIGridTest, propertiesComeInTheirOrderWithTheGridsValues)
{
    BinaryGrid grid = gridOf(-300, 300);
    grid.minimumX = 500000;
    grid.minimumY = 4100000;
    grid.cellWidth = 30;
    grid.cellHeight = 25;
    grid.hasStatistics = true;
    grid.statistics[0] = -300;
    grid.statistics[1] = 300;
    grid.statistics[2] = 1.5;
    grid.statistics[3] = 99.25;
    grid.projection = "Projection UTM\nZone 17\nDatum NAD27\nUnits METERS\n";
    std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(writeGrid("utm", grid))));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    ASSERT_EQ(set->count(), 8);
    std::vector<int> identifiers;
    std::vector<std::string> names;
    for (set->start(); !set->isDone(); set->next()) {
        identifiers.push_back(set->current()->identifier());
        names.push_back(nameOf(*set->current()));
    }
    // The four zeros are the codec-specific properties. Only their names differ, so the first and
    // the last name are checked to pin their order.
    EXPECT_EQ(identifiers, (std::vector<int>{7, 6, 15, 14, 0, 0, 0, 0}));
    EXPECT_EQ(names[4], geo_test::internalMessage(22110));
    EXPECT_EQ(names[7], geo_test::internalMessage(22116));

    // The pointers returned by find belong to the set and are not deleted here; they must not be
    // used after the set is gone.
    const auto* correlation =
        dynamic_cast<const BAIGridCorrelationProperty*>(set->find(FormatCodecPropertyInterface::CorrelationProperty));
    ASSERT_NE(correlation, nullptr);
    Imbra::Point3d position;
    Imbra::Vector2d pixel;
    correlation->getPosition(position);
    correlation->getPixelSize(pixel);
    // The position is the minimum corner of the bounds, and the pixel height is positive even
    // though rows are counted downwards.
    EXPECT_EQ(position.x, 500000);
    EXPECT_EQ(position.y, 4100000);
    EXPECT_EQ(pixel.x, 30);
    EXPECT_EQ(pixel.y, 25);
    int units = 0, rasterType = 0, rasterSize[2] = {0, 0};
    correlation->getUnits(units);
    correlation->getRasterType(rasterType);
    correlation->getRasterSize(rasterSize);
    EXPECT_EQ(units, Imbra::FormatCodecCorrelation::Metre);
    EXPECT_EQ(rasterType, 1);
    EXPECT_EQ(rasterSize[0], 16);
    EXPECT_EQ(rasterSize[1], 8);
    EXPECT_TRUE(correlation->isValid());
    EXPECT_FALSE(correlation->hasHorizontalCoordinateSystem());
    ASSERT_TRUE(correlation->hasCoordinateSystemText());
    Imbra::StringBuffer text, zoned;
    correlation->getCoordinateSystemText(text);
    describeZonedCoordinateSystem(zoned, 1, 2, 17); // NAD27 is datum 1 of the descriptions
    EXPECT_EQ(Imbra::utf8Text(text), Imbra::utf8Text(zoned));
    // Two empty texts would also compare equal, so the text is checked not to be empty.
    EXPECT_NE(Imbra::utf8Text(text), "");

    const auto* transparency = dynamic_cast<const Imbra::FormatCodecTransparency*>(
        set->find(FormatCodecPropertyInterface::TransparencyProperty));
    ASSERT_NE(transparency, nullptr);
    int16_t key = 0;
    // The transparent key and the void-data value are the same number, the no-data value of the
    // 16-bit kind.
    ASSERT_TRUE(transparency->getKeys16(&key));
    EXPECT_EQ(key, -32768);
    EXPECT_TRUE(transparency->firstFlag());
    const auto* voidData = dynamic_cast<const Imbra::FormatCodecVoidDataProperty*>(
        set->find(FormatCodecPropertyInterface::VoidDataProperty));
    ASSERT_NE(voidData, nullptr);
    short value = 0;
    EXPECT_EQ(voidData->dataValueType(), Imbra::FormatCodecVoidDataProperty::Int16Value);
    EXPECT_TRUE(voidData->getInt16Value(value));
    EXPECT_EQ(value, -32768);
    const auto* sampleFormat = dynamic_cast<const Imbra::FormatCodecSampleFormatProperty*>(
        set->find(FormatCodecPropertyInterface::SampleFormatProperty));
    ASSERT_NE(sampleFormat, nullptr);
    EXPECT_EQ(sampleFormat->sampleFormat(), Imbra::FormatCodecSampleFormatProperty::SignedInteger);

    // By name and identifier: copies of the frame's own set.
    std::unique_ptr<FormatCodecPropertyInterface> mean(frame->getProperty(geo_test::internalMessageBuffer(22114)));
    ASSERT_NE(mean, nullptr);
    double meanValue = 0, low = 0, high = 0;
    dynamic_cast<Imbra::FormatCodecDoubleProperty&>(*mean).getValue(meanValue);
    // A statistic is a single number, so its range shrinks to the value at both ends.
    dynamic_cast<Imbra::FormatCodecDoubleProperty&>(*mean).getRange(low, high);
    EXPECT_EQ(meanValue, 1.5);
    EXPECT_EQ(low, 1.5);
    EXPECT_EQ(high, 1.5);
    // An unknown name gives null. The pointer is wrapped so that a property returned by mistake
    // would still be freed.
    EXPECT_EQ(std::unique_ptr<FormatCodecPropertyInterface>(frame->getProperty(geo_test::internalMessageBuffer(22120))),
              nullptr);
    std::unique_ptr<FormatCodecPropertyInterface> copy(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    // The cast shows that the copy keeps its own class and was not reduced to the interface.
    EXPECT_NE(dynamic_cast<BAIGridCorrelationProperty*>(copy.get()), nullptr);

    // Two sets are independent of each other.
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> again(frame->newPropertySetIterator());
    EXPECT_NE(again->current(), set->current());
    EXPECT_EQ(again->count(), 8);
}

TEST_F(BAIGridTest, coordinateSystemWordsFollowTheProjectionKeywords)
{
    // The first row names UTM but no zone, so the zoned description is not possible and only the
    // datum is told. FEET gives an unknown unit, and the missing Units of the last row gives 0.
    // The datum numbers are 1 for NAD27, 2 for NAD83, 4 for WGS84 and 6 for Puerto, a leading part
    // of a longer name.
    const struct {
        const char* projection;
        int units;
        std::function<void(Imbra::StringBuffer&)> describe;
    } cases[] = {
        {"Projection UTM Datum NAD27 Units METERS", Imbra::FormatCodecCorrelation::Metre,
         [](Imbra::StringBuffer& out) { describeUnknownCoordinateSystem(out, 1); }},
        {"Projection GEOGRAPHIC Datum WGS84 Units DD", Imbra::FormatCodecCorrelation::Degree,
         [](Imbra::StringBuffer& out) { describeGeographicCoordinateSystem(out, 4); }},
        {"Projection SPCS Zone 3101 Datum NAD83 Units FEET", Imbra::FormatCodecCorrelation::UnknownUnit,
         [](Imbra::StringBuffer& out) { describeZonedCoordinateSystem(out, 2, 3, 3101); }},
        {"Projection ALBERS Datum Puerto", 0,
         [](Imbra::StringBuffer& out) { describeUnknownCoordinateSystem(out, 6); }},
    };
    for (const auto& c : cases) {
        BinaryGrid grid = gridOf(0, 10);
        grid.projection = c.projection;
        const std::string directory = writeGrid("prj", grid);
        BAIGridDataset dataset(fileSpec(directory));
        const BAIGridCorrelationProperty correlation(dataset);
        // Starting at -1 makes a getUnits that sets nothing fail, which a start at 0 would hide in
        // the last row.
        int units = -1;
        correlation.getUnits(units);
        EXPECT_EQ(units, c.units) << c.projection;
        Imbra::StringBuffer text, expected;
        correlation.getCoordinateSystemText(text);
        c.describe(expected);
        EXPECT_EQ(Imbra::utf8Text(text), Imbra::utf8Text(expected)) << c.projection;
        std::filesystem::remove_all(directory);
    }
    // Without projection text there is nothing to describe, and the property reports no coordinate
    // system text at all.
    BAIGridDataset plain(fileSpec(writeGrid("plain", gridOf(0, 10))));
    EXPECT_FALSE(BAIGridCorrelationProperty(plain).hasCoordinateSystemText());
}

TEST_F(BAIGridTest, byteAndFloatGridsHaveTheirTransparencyAndColourProperties)
{
    BinaryGrid grid = gridOf(0, 100);
    grid.metadata =
        "<eainfo><detailed><attr/><attr/><attr><attrdomv>"
        "<edom><edomv>2</edomv><edomvd>Grass</edomvd></edom>"
        "<edom><edomv>1</edomv><edomvd>Water body</edomvd></edom>"
        "</attrdomv></attr></detailed><overview><eaover>0 0.0 0.0 1.0</eaover></overview></eainfo>";
    std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(writeGrid("byte", grid))));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    // The 16-bit grid above had eight properties. This one loses the void data and gains the
    // colour-map flag and the domains: 8 - 1 + 2 = 9.
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    ASSERT_EQ(set->count(), 9); // no void data; the colour-map flag and the domains
    EXPECT_EQ(set->find(FormatCodecPropertyInterface::VoidDataProperty), nullptr);
    const auto* transparency = dynamic_cast<const Imbra::FormatCodecTransparency*>(
        set->find(FormatCodecPropertyInterface::TransparencyProperty));
    ASSERT_NE(transparency, nullptr);
    EXPECT_EQ(transparency->type(), Imbra::FormatCodecTransparency::PaletteAlpha);
    unsigned char alpha[256];
    ASSERT_TRUE(transparency->getPaletteAlpha(alpha));
    EXPECT_EQ(alpha[0], 0);
    EXPECT_EQ(alpha[1], 255);
    EXPECT_EQ(alpha[255], 255);

    // The members are borrowed from the set, which has to stay alive while they are used.
    std::vector<FormatCodecPropertyInterface*> members;
    for (set->start(); !set->isDone(); set->next())
        members.push_back(set->current());
    bool flag = false;
    // Index 7 comes after three general properties and four statistics. A property added before it
    // shifts this index and the next.
    dynamic_cast<Imbra::FormatCodecBooleanProperty&>(*members[7]).getValue(flag);
    EXPECT_TRUE(flag);
    // The domains form one property that holds a set of its own, so they add one to the outer
    // count however many values there are.
    const auto& domains = dynamic_cast<const Imbra::FormatCodecInclusivePropertySetInterface&>(*members[8]);
    ASSERT_EQ(domains.count(), 2);
    // The metadata lists 2 before 1, so the order here is not that of the document.
    EXPECT_EQ(nameOf(*domains.member(0)), "1"); // in the order of the values
    Imbra::StringBuffer description;
    dynamic_cast<const Imbra::FormatCodecStringProperty&>(*domains.member(0)).getValue(description);
    EXPECT_EQ(Imbra::utf8Text(description), "Water body");
    // Grass has five letters, and the maximum length is one more.
    EXPECT_EQ(dynamic_cast<const Imbra::FormatCodecStringProperty&>(*domains.member(1)).maximumLength(), 6);

    BinaryGrid gray = gridOf(0, 100);
    BAIGridDataset grayDataset(fileSpec(writeGrid("gray", gray)));
    EXPECT_EQ(BAIGridTransparencyProperty(grayDataset).type(), Imbra::FormatCodecTransparency::GrayAlpha);

    BinaryGrid floating = gridOf(0, 1);
    floating.floating = true;
    floating.floatCells.assign(floating.cells.begin(), floating.cells.end());
    BAIGridDataset floatDataset(fileSpec(writeGrid("float", floating)));
    uint32_t key = 0;
    // A floating key is handed over as the bit pattern of the float. The 32-bit integer grid at
    // the end hands over the number itself.
    ASSERT_TRUE(BAIGridTransparencyProperty(floatDataset).getKeys32(&key));
    EXPECT_EQ(key, 0xFF7FFFFFu); // -3.4028235e38 as a float
    const BAIGridVoidDataProperty voidData(floatDataset);
    float value = 0;
    EXPECT_EQ(voidData.dataValueType(), Imbra::FormatCodecVoidDataProperty::FloatValue);
    EXPECT_TRUE(voidData.getFloatValue(value));
    // The decimal is rounded to the nearest float, which is -FLT_MAX, so the exact comparison
    // holds.
    EXPECT_EQ(value, -3.4028235e38f);
    BAIGridDataset int32Dataset(fileSpec(writeGrid("int32", gridOf(-70000, 0))));
    int32_t key32 = 0;
    ASSERT_TRUE(BAIGridTransparencyProperty(int32Dataset).getKeys32(&key32));
    EXPECT_EQ(key32, -2147483647);
}

// A side file adds a property next to the grid's own and does not replace it. It is read for the
// first set and remembered by the frame, so later changes on disk do not reach an open frame.
TEST_F(BAIGridTest, sideFilesAreReadOnceAndTheirCorrelationsFollowTheGrids)
{
    const std::string directory = writeGrid("side", gridOf(0, 10));
    // A world file of the path the grid is opened by: "hdr.adf" has "hdr.afw".
    lumora_test::writeText(directory + "/hdr.afw", "2\n0\n0\n-2\n1000\n2000\n");
    std::unique_ptr<Imbra::ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(directory + "/hdr.adf")));
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(file->newFrame(0));
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    int correlations = 0;
    // The comparison counts as 0 or 1, so the sum is the number of correlations: one from the grid
    // and one from the world file.
    for (set->start(); !set->isDone(); set->next())
        correlations += set->current()->identifier() == FormatCodecPropertyInterface::CorrelationProperty;
    EXPECT_EQ(correlations, 2);
    // The world file is deleted between the two sets. If the second set read the disk again, it
    // would have one property fewer.
    std::filesystem::remove(directory + "/hdr.afw");
    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> again(frame->newPropertySetIterator());
    EXPECT_EQ(again->count(), set->count()); // read once: still there
}
