// Arc/Info ASCII grids: the probe, the header's corner or centre pair, the
// data start and sample format, rows read in any order, damaged and hostile
// files, the frame and its properties, and grids written by gdal_translate
// read to the same values and corners.

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "codecs/geo/aaigrid/AAIGridDataset.h"
#include "codecs/geo/aaigrid/AAIGridFormatCodec.h"
#include "codecs/geo/aaigrid/AAIGridProperty.h"
#include "codecs/geo/aaigrid/AAIGridReadFile.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "tests/support/Commands.h"
#include "tests/support/GdalInfo.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace lumora_test;
using Imbra::FormatCodecPropertyInterface;

namespace {

// A header and rows of values, padded with a comment-free tail of blank
// lines so that the file has its 1,024 bytes.
std::string gridText(const std::string& header, const std::string& values, size_t padTo = 1100)
{
    std::string text = header + values;
    // The subtraction is unsigned, so it may run only when the text is shorter than padTo; longer
    // text is returned unpadded.
    if (text.size() < padTo)
        text.append(padTo - text.size(), '\n');
    return text;
}

// The '.' in 100.5 matters: grids with this header and whole values are still expected to be
// integer grids, so a point in the header must not decide the sample format.
const std::string kHeader = "ncols 4\nnrows 3\nxllcorner 100.5\nyllcorner 200\ncellsize 2\nNODATA_value -9999\n";

// Copies the bytes instead of casting the pointer, which keeps clear of alignment and aliasing
// trouble. Samples are in host order, four bytes each.
std::vector<int32_t> ints(const std::vector<unsigned char>& row)
{
    std::vector<int32_t> out(row.size() / 4);
    std::memcpy(out.data(), row.data(), out.size() * 4);
    return out;
}

std::vector<float> floats(const std::vector<unsigned char>& row)
{
    std::vector<float> out(row.size() / 4);
    std::memcpy(out.data(), row.data(), out.size() * 4);
    return out;
}

// Writes grids into the scratch folder and reads them through the probe, the dataset or the codec.
// Each probe call writes probe.asc anew, so only the latest text is on disk.
class AAIGridTest : public ScratchSessionTest {
protected:
    std::string grid(const std::string& name, const std::string& text)
    {
        return fixture(name, Bytes(text.begin(), text.end()));
    }
    bool probe(const std::string& text) { return isAAIGridFile(fileSpec(grid("probe.asc", text))); }
    std::vector<int32_t> row(AAIGridDataset& dataset, int r, bool* read = nullptr)
    {
        // The fill pattern marks columns that readRow leaves alone, which lets the tests on
        // damaged files tell a partly read row from an untouched one.
        std::vector<int32_t> values(size_t(dataset.columns()), 0x5A5A5A5A);
        // The buffer is passed as plain 32-bit storage. For a float grid the returned integers
        // therefore hold the bits of floats, and the caller has to copy them back into a float.
        const bool ok = dataset.readRow(r, values.data());
        if (read)
            *read = ok;
        // The values are returned even when the read failed, so that a caller can check what a
        // failed row left in the buffer.
        return values;
    }

    AAIGridFormatCodec codec_;
};

} // namespace

TEST_F(AAIGridTest, theProbeLooksForTheKeywordsInTheFirst1024BytesOrTheWholeOfASmallFile)
{
    EXPECT_TRUE(probe(gridText(kHeader, "1 2 3 4\n")));
    // Upper-case keywords, all on one line and with the centre pair, are as good as the usual
    // layout.
    EXPECT_TRUE(probe(gridText("NCOLS 4 NROWS 3 XLLCENTER 1 YLLCENTER 2 CELLSIZE 1\n", "1 2 3 4")));
    EXPECT_TRUE(probe(gridText("ncols\t4\r\nnrows 3\r\nxllcorner 0\r\nyllcorner 0\r\ncellsize 1\r\n", "")));
    EXPECT_TRUE(probe(kHeader + "1 2 3 4\n5 6 7 8\n9 10 11 12\n")); // a small grid: all its bytes are read
    // The cell size is followed by the only value and the file ends there, with no line break and
    // no padding.
    EXPECT_TRUE(probe("ncols 1 nrows 1 xllcorner 0 yllcorner 0 cellsize 1 7"));
    EXPECT_FALSE(probe("ncols 1 nrows 1 xllcorner 0 yllcorner 0")); // a short file that lacks a keyword
    EXPECT_FALSE(probe(""));
    // A near miss is not a keyword: "ncol" does not stand in for "ncols".
    EXPECT_FALSE(probe(gridText("ncol 4\nnrows 3\nxllcorner 0\nyllcorner 0\ncellsize 1\n", "")));
    // The two origin keywords have to be of one kind; a corner in x with a centre in y is no pair.
    EXPECT_FALSE(probe(gridText("ncols 4\nnrows 3\nxllcorner 0\nyllcenter 0\ncellsize 1\n", "")));
    EXPECT_FALSE(probe(gridText("ncols 4\nnrows 3\nxllcorner 0\nyllcorner 0\n", "")));
    EXPECT_FALSE(probe(std::string(2048, ' ') + kHeader)); // the keywords lie past the first 1,024 bytes
    // A file that cannot be opened gives a plain false here, while opening it through the codec
    // throws, as a later test shows.
    EXPECT_FALSE(isAAIGridFile(fileSpec(path("missing.asc"))));
    EXPECT_EQ(codec_.isDecodableFile(fileSpec(grid("g.asc", gridText(kHeader, "1 2 3 4"))), nullptr),
              AAIGridFormatCodec::Decodable);
    // The path is that of the grid just found decodable, so only the kind of the specifier can
    // cause the refusal.
    EXPECT_EQ(
        codec_.isDecodableFile(
            Imbra::FileSpecifier(Imbra::utf16Buffer(path("g.asc")), Imbra::FileSpecifier::StorageDescription), nullptr),
        AAIGridFormatCodec::NotThisFormat);
}

TEST_F(AAIGridTest, headersGiveTheCornerFromEitherPair)
{
    AAIGridDataset corner(fileSpec(grid("corner.asc", gridText(kHeader, "1 2 3 4\n"))));
    ASSERT_TRUE(corner.isValid());
    EXPECT_EQ(corner.columns(), 4);
    EXPECT_EQ(corner.rows(), 3);
    EXPECT_EQ(corner.noDataValue(), -9999);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    // The far corner is the origin plus the cells: 100.5 + 4 * 2 = 108.5 in x and 200 + 3 * 2 =
    // 206 in y.
    corner.extent(x0, y0, x1, y1);
    EXPECT_EQ(x0, 100.5);
    EXPECT_EQ(y0, 200);
    EXPECT_EQ(x1, 108.5);
    EXPECT_EQ(y1, 206);
    EXPECT_EQ(corner.pixelWidth(), 2);

    AAIGridDataset centre(fileSpec(grid("centre.asc", gridText("ncols 2 nrows 2\nxllcenter 100\nYLLCENTER 200\n"
                                                               "cellsize 10\n",
                                                               "1 2\n3 4\n"))));
    ASSERT_TRUE(centre.isValid());
    // A centre pair is moved by half a cell to the outer corner: 100 - 10 / 2 = 95 and 200 - 10 /
    // 2 = 195.
    centre.extent(x0, y0, x1, y1);
    EXPECT_EQ(x0, 95);
    EXPECT_EQ(y0, 195);
    EXPECT_EQ(centre.noDataValue(), -9999); // without the keyword

    AAIGridDataset lastKeyword(
        fileSpec(grid("last.asc", gridText("ncols 2 nrows 2 xllcorner 0 yllcorner 0 cellsize\n", ""))));
    EXPECT_FALSE(lastKeyword.isValid()); // a keyword that is the last token has no value
    // In turn: both origin pairs at once, no columns, negative rows, a row count beyond 32 bits,
    // and 4,000 cells claimed by a file of 1,100 bytes.
    for (const char* header : {"ncols 2 nrows 2 xllcorner 0 yllcorner 0 xllcenter 1 yllcenter 1 cellsize 1\n",
                               "ncols 0 nrows 2 xllcorner 0 yllcorner 0 cellsize 1\n",
                               "ncols 2 nrows -3 xllcorner 0 yllcorner 0 cellsize 1\n",
                               "ncols 2 nrows 99999999999 xllcorner 0 yllcorner 0 cellsize 1\n",
                               "ncols 2000 nrows 2 xllcorner 0 yllcorner 0 cellsize 1\n"}) {
        AAIGridDataset dataset(fileSpec(grid("bad.asc", gridText(header, "1 2\n3 4\n"))));
        EXPECT_FALSE(dataset.isValid()) << header;
        // An invalid dataset has to refuse row 0 before anything is read.
        EXPECT_FALSE(dataset.readRow(0, nullptr)) << header;
    }
}

TEST_F(AAIGridTest, theDataStartAndTheSampleFormatComeFromTheFirstBytes)
{
    // Rows are counted in values, not lines. The second line holds eight values, which make up
    // rows 1 and 2 of this four-column grid.
    AAIGridDataset integers(fileSpec(grid("int.asc", gridText(kHeader, "-9999 2 3 4\n5 6 7 8 9 10 11 12\n"))));
    EXPECT_EQ(integers.sampleFormat(), AAIGridDataset::IntegerSamples);
    EXPECT_EQ(row(integers, 0), (std::vector<int32_t>{-9999, 2, 3, 4}));
    EXPECT_EQ(row(integers, 2), (std::vector<int32_t>{9, 10, 11, 12})); // several rows on one line

    // Row 1 is spread over four lines and row 2 follows it. The exponent form 3e2 has to read as
    // 300 next to plain decimals.
    AAIGridDataset decimals(
        fileSpec(grid("float.asc", gridText(kHeader, "1.5 -2 3e2 4\n5\n6\n7\n8\n9 10 11 12.25\n"))));
    EXPECT_EQ(decimals.sampleFormat(), AAIGridDataset::FloatSamples);
    std::vector<float> values(4);
    ASSERT_TRUE(decimals.readRow(2, values.data()));
    EXPECT_EQ(values, (std::vector<float>{9, 10, 11, 12.25f}));
    // Going back to row 0 after row 2 checks that the reader can return to a start it has already
    // passed.
    ASSERT_TRUE(decimals.readRow(0, values.data()));
    EXPECT_EQ(values, (std::vector<float>{1.5f, -2, 300, 4}));

    // No '.' in the first 1,024 bytes: integers, later fractions dropped.
    std::string late = kHeader + "1 2 3 4\n";
    // Blanks up to byte 1,200 push the first fractional value past the 1,024 bytes that decide the
    // format, so 5.75 is read as 5 and 12.5 as 12.
    late.append(1200 - late.size(), ' ');
    late += "5.75 6 7 8\n9 10 11 12.5\n";
    AAIGridDataset truncated(fileSpec(grid("late.asc", late)));
    EXPECT_EQ(truncated.sampleFormat(), AAIGridDataset::IntegerSamples);
    EXPECT_EQ(row(truncated, 1), (std::vector<int32_t>{5, 6, 7, 8}));
    EXPECT_EQ(row(truncated, 2), (std::vector<int32_t>{9, 10, 11, 12}));
}

TEST_F(AAIGridTest, rowsAreReadInAnyOrderAndFailWhereTheFileDoes)
{
    // Row r holds 10r and 10r + 1, so a row read from the wrong place shows at once in its values.
    std::string values;
    for (int r = 0; r < 8; ++r)
        values += std::to_string(r * 10) + " " + std::to_string(r * 10 + 1) + "\n";
    AAIGridDataset dataset(
        fileSpec(grid("order.asc", gridText("ncols 2 nrows 8 xllcorner 0 yllcorner 0 cellsize 1\n", values))));
    ASSERT_TRUE(dataset.isValid());
    // The order 5, 2, 7, 0 makes the reader skip ahead, go back, skip past the furthest row so
    // far, and return to the start.
    EXPECT_EQ(row(dataset, 5), (std::vector<int32_t>{50, 51}));
    EXPECT_EQ(row(dataset, 2), (std::vector<int32_t>{20, 21}));
    EXPECT_EQ(row(dataset, 7), (std::vector<int32_t>{70, 71}));
    EXPECT_EQ(row(dataset, 0), (std::vector<int32_t>{0, 1}));
    // A null buffer asks only whether the row can be read. Row 6 can; 8 and -1 lie outside the
    // rows 0 to 7.
    EXPECT_TRUE(dataset.readRow(6, nullptr));
    EXPECT_FALSE(dataset.readRow(8, nullptr));
    EXPECT_FALSE(dataset.readRow(-1, nullptr));

    // A truncated file fails its incomplete row and the rows after it; an
    // over-long token fails its row.
    std::string cut = gridText("ncols 3 nrows 4 xllcorner 0 yllcorner 0 cellsize 1\n", "1 2 3\n4 5 6\n7 8", 1024);
    // The twelve cells of this grid get only eight values. Row 2 stops after 7 and 8, and row 3
    // has nothing at all.
    AAIGridDataset shortFile(fileSpec(grid("cut.asc", cut)));
    ASSERT_TRUE(shortFile.isValid());
    bool read = true;
    EXPECT_EQ(row(shortFile, 1), (std::vector<int32_t>{4, 5, 6}));
    // Row 3 is asked for before row 2 on purpose: the failed search for its start must leave its
    // buffer untouched and must not spoil the later read of row 2.
    EXPECT_EQ(row(shortFile, 3, &read), (std::vector<int32_t>(3, 0x5A5A5A5A)));
    EXPECT_FALSE(read);
    // The two values found before the end of the file are delivered although the row fails; only
    // the third column keeps the fill pattern.
    EXPECT_EQ(row(shortFile, 2, &read), (std::vector<int32_t>{7, 8, 0x5A5A5A5A}));
    EXPECT_FALSE(read);

    // This grid and the next pin the longest token: 498 characters fail the row, 497 are still
    // read. The value 1 before the long token is delivered either way.
    AAIGridDataset longToken(fileSpec(grid("long.asc", gridText("ncols 2 nrows 2 xllcorner 0 yllcorner 0 cellsize 1\n",
                                                                "1 " + std::string(498, '7') + "\n3 4\n"))));
    EXPECT_EQ(row(longToken, 0, &read)[0], 1);
    EXPECT_FALSE(read);
    AAIGridDataset longestToken(fileSpec(grid("longest.asc", gridText("ncols 2 nrows 1 xllcorner 0 yllcorner 0 "
                                                                      "cellsize 1\n",
                                                                      "1 " + std::string(497, '7') + "\n"))));
    EXPECT_EQ(row(longestToken, 0, &read)[1], 2147483647); // clamped, not overflowed
    EXPECT_TRUE(read);
}

// Grids of several chunks, each chunk's end falling inside a value, with
// every kind of white space between values: the same values, in any order
// of rows.
TEST_F(AAIGridTest, valuesCutByTheReadersChunksReadWhole)
{
    // 400,000 values make the text longer than two chunks, so values are split across reads more
    // than once.
    const int columns = 1000, rows = 400;
    // The separators take turns by value, not by column, so line breaks fall at places that have
    // nothing to do with the ends of rows.
    const char* const separators[] = {" ", "\t", "  ", "\r\n", "\n", " \v\f "};
    for (const bool floating : {true, false}) {
        SCOPED_TRACE(floating ? "floating point" : "integers");
        const std::string header = "ncols 1000\nnrows 400\nxllcorner 0\nyllcorner 0\ncellsize 1\n";
        // The float values are multiples of 0.5 below 2,000, which a float holds exactly, so they
        // can be compared with ==. std::to_string writes six decimals, and that gives the first
        // value the '.' that makes the grid a float grid.
        auto value = [&](int r, int c) {
            return floating ? std::to_string(r * 3 + c * 0.5) : std::to_string(r * 1000 - c * 7);
        };
        std::string text;
        // More blanks after the first value until both chunk ends cut a value.
        for (int pad = 0;; ++pad) {
            // Each further blank moves all later values by one byte against the chunk ends. The
            // first value stays right behind the header, so the start of the data does not move
            // with them.
            text = header + value(0, 0) + std::string(size_t(pad) + 1, ' ');
            for (int k = 1; k < columns * rows; ++k)
                text += value(k / columns, k % columns) + separators[k % 6];
            // An offset cuts a value when the bytes on both sides of it are not white space; if
            // either is a blank, the chunk ends between values.
            auto cuts = [&](size_t at) {
                return at < text.size() && !std::isspace(static_cast<unsigned char>(text[at - 1])) &&
                       !std::isspace(static_cast<unsigned char>(text[at]));
            };
            const size_t chunk = AAIGridDataset::ChunkBytes;
            // Fails at once if ChunkBytes ever outgrows the text; otherwise cuts would answer
            // false for offsets past the end and the loop would go on padding.
            ASSERT_GT(text.size(), header.size() + 2 * chunk);
            // Chunk ends are counted from the end of the header, on the footing that the reader's
            // chunks start where the data does.
            if (cuts(header.size() + chunk) && cuts(header.size() + 2 * chunk))
                break;
        }
        AAIGridDataset dataset(fileSpec(grid("chunks.asc", text)));
        ASSERT_TRUE(dataset.isValid());
        // Checked before the values are compared, because the comparison below reads the row's
        // bits as the expected type.
        ASSERT_EQ(dataset.sampleFormat(), floating ? AAIGridDataset::FloatSamples : AAIGridDataset::IntegerSamples);
        int mismatches = 0;
        // The last row first: the starts of the others are found on the way.
        for (int r : {rows - 1, 0, 131, 130, 117}) {
            const std::vector<int32_t> got = row(dataset, r);
            for (int c = 0; c < columns; ++c) {
                float asFloat = 0;
                // row hands back raw 32-bit storage, so the float has to be recovered by copying
                // its bits; converting the integer would give another number.
                std::memcpy(&asFloat, &got[size_t(c)], 4);
                // Mismatches are counted, so a broken reader gives one failure per grid instead of
                // a thousand per row.
                mismatches += floating ? asFloat != float(r * 3 + c * 0.5) : got[size_t(c)] != r * 1000 - c * 7;
            }
        }
        EXPECT_EQ(mismatches, 0);
    }
}

TEST_F(AAIGridTest, numbersBeyondTheirTypesAreClampedOrInfinite)
{
    // The no-data value 1e20 does not fit an integer grid either, and is expected to be clamped to
    // 2147483647 just as the first cell is.
    AAIGridDataset integers(fileSpec(grid("big.asc", gridText("ncols 3 nrows 1 xllcorner 0 yllcorner 0 cellsize 1 "
                                                              "NODATA_value 1e20\n",
                                                              "99999999999 -99999999999 12abc\n"))));
    // The digits at the front of 12abc count and the rest is dropped. The smallest integer is
    // written as a difference because 2147483648 is no int literal.
    EXPECT_EQ(row(integers, 0), (std::vector<int32_t>{2147483647, -2147483647 - 1, 12}));
    uint32_t key = 0;
    // The key comes as 32 raw bits, to be read as a signed integer here and as a float for a float
    // grid.
    ASSERT_TRUE(AAIGridTransparencyProperty(integers).getKeys32(&key));
    EXPECT_EQ(static_cast<int32_t>(key), 2147483647);

    // The values go beyond a double, beyond only a float, and below the smallest double. The point
    // in "nan." is the only '.' in the file, and it makes this a float grid.
    AAIGridDataset reals(fileSpec(grid(
        "huge.asc", gridText("ncols 4 nrows 1 xllcorner 0 yllcorner 0 cellsize 1\n", "1e400 -1e39 1e-400 nan.\n"))));
    std::vector<float> values(4);
    ASSERT_TRUE(reals.readRow(0, values.data()));
    EXPECT_EQ(values[0], std::numeric_limits<float>::infinity());
    EXPECT_EQ(values[1], -std::numeric_limits<float>::infinity());
    EXPECT_EQ(values[2], 0);
    // NaN is unequal even to itself, so it needs isnan instead of a comparison.
    EXPECT_TRUE(std::isnan(values[3]));
}

TEST_F(AAIGridTest, framesAndTheirProperties)
{
    // The last row is one value short. The dataset's readRow would fail it, but the frame's rows
    // have to fill the gap with the no-data value.
    const std::string file = grid("frame.asc", gridText(kHeader, "-9999 2 3 4\n5 6 7 8\n9 10 11\n"));
    std::unique_ptr<Imbra::ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(file)));
    EXPECT_EQ(read->numberOfFiles(), 1);
    EXPECT_EQ(read->numberOfFrames(), 1);
    // The file has one frame, so index 1 is out of range and gives null. The unique_ptr would free
    // a frame returned by mistake.
    EXPECT_EQ(std::unique_ptr<Imbra::ReadImageFileFrameInterface>(read->newFrame(1)), nullptr);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
    ASSERT_NE(frame, nullptr);
    int rows = 0, columns = 0;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 3);
    EXPECT_EQ(columns, 4);
    EXPECT_EQ(frame->dataModelType(), Imbra::DataModel::KindGeneric);
    EXPECT_EQ(frame->dataType(), Imbra::DataModel::ThirtyTwoBit);
    EXPECT_EQ(frame->sampleFormat(), Imbra::DataModel::SignedInteger);
    const Rows all = readRows(*frame);
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(ints(all[0]), (std::vector<int32_t>{-9999, 2, 3, 4}));
    EXPECT_EQ(ints(all[2]), (std::vector<int32_t>{9, 10, 11, -9999})); // the missing value reads as no data

    std::unique_ptr<Imbra::FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    std::vector<int> identifiers;
    for (set->start(); !set->isDone(); set->next())
        identifiers.push_back(set->current()->identifier());
    // Both the set of properties and the order in which the iterator gives them are pinned here.
    EXPECT_EQ(identifiers, (std::vector<int>{7, 6, 14, 15}));
    std::unique_ptr<FormatCodecPropertyInterface> property(
        frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    // A dynamic_cast to a reference throws when the type is wrong, so the cast itself checks the
    // class of the property.
    const auto& correlation = dynamic_cast<const AAIGridCorrelationProperty&>(*property);
    Imbra::Point3d position;
    correlation.getPosition(position);
    EXPECT_EQ(position.x, 100.5);
    // Starting at -1, which is neither expected answer, shows whether the calls really write their
    // results.
    int units = -1, vertical = -1;
    correlation.getUnits(units);
    correlation.getVerticalUnits(vertical);
    EXPECT_EQ(units, 0);
    EXPECT_EQ(vertical, 1);
    // This reset deletes the object that correlation refers to, so correlation must not be used
    // from here on.
    property.reset(frame->getProperty(FormatCodecPropertyInterface::VoidDataProperty));
    int noData = 0;
    EXPECT_TRUE(dynamic_cast<Imbra::FormatCodecVoidDataProperty&>(*property).getInt32Value(noData));
    EXPECT_EQ(noData, -9999);
    property.reset(frame->getProperty(FormatCodecPropertyInterface::SampleFormatProperty));
    EXPECT_EQ(dynamic_cast<Imbra::FormatCodecSampleFormatProperty&>(*property).sampleFormat(),
              Imbra::FormatCodecSampleFormatProperty::SignedInteger);

    // With the geographic flag, a grid in degrees.
    const std::string geographic = grid("geo.asc", gridText("ncols 4 nrows 3 xllcorner -10 yllcorner 40 cellsize 0.5\n"
                                                            "NODATA_value -9999.5\n",
                                                            "1.5 2 3 4\n"));
    // setFlag returns the previous setting: 0 on the first call, and 1 when the flag is taken back
    // below.
    EXPECT_EQ(codec_.setFlag(true), 0);
    read.reset(codec_.newReadImageFile(fileSpec(geographic)));
    frame.reset(read->newFrame(0));
    // The flag is cleared before the frame is examined, yet degrees are still expected: the
    // setting has to be taken up by the time the frame is made.
    EXPECT_EQ(codec_.setFlag(false), 1);
    EXPECT_EQ(frame->sampleFormat(), Imbra::DataModel::Float);
    property.reset(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    dynamic_cast<Imbra::FormatCodecCorrelation&>(*property).getUnits(units);
    dynamic_cast<Imbra::FormatCodecGeoCorrelation&>(*property).getVerticalUnits(vertical);
    EXPECT_EQ(units, Imbra::FormatCodecCorrelation::Degree);
    EXPECT_EQ(vertical, Imbra::FormatCodecCorrelation::Metre);
    property.reset(frame->getProperty(FormatCodecPropertyInterface::TransparencyProperty));
    float key = 0;
    // For a float grid the same call writes the bits of a float, so the fraction of -9999.5 is
    // kept.
    ASSERT_TRUE(dynamic_cast<Imbra::FormatCodecTransparency&>(*property).getKeys32(&key));
    EXPECT_EQ(key, -9999.5f);
    const Rows geoRows = readRows(*frame);
    EXPECT_EQ(floats(geoRows[0]), (std::vector<float>{1.5f, 2, 3, 4}));
    // The file has values for row 0 only; a row that is missing altogether reads as no data in all
    // four columns.
    EXPECT_EQ(floats(geoRows[1]), (std::vector<float>(4, -9999.5f)));
}

TEST_F(AAIGridTest, aHeaderThatDoesNotParseGivesAFrameOfNoSize)
{
    const std::string both =
        grid("both.asc", gridText("ncols 4 nrows 3 xllcorner 0 yllcorner 0 xllcenter 1 yllcenter 1 "
                                  "cellsize 1\n",
                                  "1 2 3 4\n"));
    // A damaged header is no reason to throw: the file opens and reports one frame, and that frame
    // has no rows, columns, iterators or properties.
    std::unique_ptr<Imbra::ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(both)));
    ASSERT_EQ(read->numberOfFrames(), 1);
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
    ASSERT_NE(frame, nullptr);
    // Starting at -1 tells a size of 0 that was written from one that was never set.
    int rows = -1, columns = -1;
    frame->dimensions(rows, columns);
    EXPECT_EQ(rows, 0);
    EXPECT_EQ(columns, 0);
    EXPECT_EQ(std::unique_ptr<Imbra::RowIteratorInterface>(frame->newRowIterator()), nullptr);
    EXPECT_EQ(std::unique_ptr<Imbra::FormatCodecPropertySetIterator>(frame->newPropertySetIterator()), nullptr);
    EXPECT_EQ(std::unique_ptr<FormatCodecPropertyInterface>(
                  frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty)),
              nullptr);

    bool threw = false;
    try {
        std::unique_ptr<Imbra::ReadImageFileInterface> missing(codec_.newReadImageFile(fileSpec(path("missing.asc"))));
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        threw = true;
    }
    EXPECT_TRUE(threw);
}

// Grids written by gdal_translate from known arrays: 32-bit integers and
// floats with fractions, and the float grid again with its corner made a
// centre pair.
TEST_F(AAIGridTest, gdalGridsReadToTheirValuesAndCorners)
{
    if (!haveTool("gdal_translate") || !haveTool("gdalinfo"))
        GTEST_SKIP() << "gdal_translate and gdalinfo make and measure the grids";
    // The small grids lie under 1,024 bytes, as some of GDAL's own samples do.
    const struct {
        const char* type;
        int columns, rows;
    } grids[] = {{"Int32", 37, 23}, {"Float32", 37, 23}, {"Int32", 6, 5}, {"Float32", 5, 4}};
    for (const auto& g : grids) {
        const char* type = g.type;
        const int columns = g.columns, rows = g.rows;
        // 37 by 23 gives 851 cells, and the small grids have 30 and 20, so 100 separates the two
        // groups.
        const bool small = columns * rows < 100;
        const bool floating = std::string(type) == "Float32";
        std::vector<double> values;
        std::string source = "ncols " + std::to_string(columns) + "\nnrows " + std::to_string(rows) +
                             "\nxllcorner 512000.5\nyllcorner 4096000.25\ncellsize 12.5\nNODATA_value -9999\n";
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c) {
                // About one cell in eleven is no data, such as r = 1, c = 8 where 3 + 8 = 11.
                // Float cells are sixteenths and never whole: r = 1, c = 0 gives 4.6875, exact in
                // a float. Integer cells stay under 2,000,000 in size: r = 22, c = 1 gives 2192147
                // % 2000000 = 192147.
                const double v = (r * 3 + c) % 11 == 0 ? -9999
                                 : floating            ? (r * 37 - c * 11) * 0.125 + 0.0625
                                                       : (r * 100003 - c * 7919) % 2000000;
                values.push_back(v);
                char text[64];
                // Seventeen significant digits bring a double back unchanged, so the source text
                // adds no rounding of its own.
                std::snprintf(text, sizeof text, "%.17g%s", v, c + 1 < columns ? " " : "\n");
                source += text;
            }
        lumora_test::writeText(path("source.asc"), source);
        const std::string made = path(std::string("made-") + type + ".asc");
        // Error output is merged in, so an empty text means that the tool had nothing to report.
        ASSERT_EQ(commandText("gdal_translate -q -of AAIGrid -ot " + std::string(type) + " '" + path("source.asc") +
                              "' '" + made + "' 2>&1"),
                  "");
        // Makes sure that the grids really fall on both sides of the 1,024 bytes the probe reads,
        // whatever layout the tool writes.
        if (small)
            ASSERT_LT(readBytes(made).size(), 1024u);
        else
            ASSERT_GE(readBytes(made).size(), 1024u);

        std::string text = readText(made);
        // The second pass rewrites the same file and expects the same values and position as the
        // first.
        for (int pass = 0; pass < 2; ++pass) {
            if (pass == 1) {
                // The same grid by its lower-left cell's centre.
                const size_t x = text.find("xllcorner"), y = text.find("yllcorner");
                ASSERT_NE(x, std::string::npos);
                // The y entry is replaced before the x entry: it stands later in the text, so
                // changing its length leaves the offset x valid. The centre is half a cell of 12.5
                // further up: 4096000.25 + 6.25 = 4096006.5.
                text.replace(text.find('\n', y) == std::string::npos ? y : y, text.find('\n', y) - y,
                             "yllcenter 4096006.5");
                // Likewise 512000.5 + 6.25 = 512006.75. Both keywords have to change, because the
                // probe turns down a mixed pair.
                text.replace(x, text.find('\n', x) - x, "xllcenter 512006.75");
                lumora_test::writeText(made, text);
            }
            SCOPED_TRACE(std::string(type) + " " + std::to_string(columns) + (pass ? " by centre" : " by corner"));
            ASSERT_EQ(codec_.isDecodableFile(fileSpec(made), nullptr), AAIGridFormatCodec::Decodable);
            std::unique_ptr<Imbra::ReadImageFileInterface> read(codec_.newReadImageFile(fileSpec(made)));
            std::unique_ptr<Imbra::ReadImageFileFrameInterface> frame(read->newFrame(0));
            ASSERT_NE(frame, nullptr);
            EXPECT_EQ(frame->sampleFormat(), floating ? Imbra::DataModel::Float : Imbra::DataModel::SignedInteger);
            const Rows all = readRows(*frame);
            ASSERT_EQ(all.size(), size_t(rows));
            int mismatches = 0;
            for (int r = 0; r < rows; ++r)
                for (int c = 0; c < columns; ++c) {
                    const double got =
                        floating ? double(floats(all[size_t(r)])[size_t(c)]) : double(ints(all[size_t(r)])[size_t(c)]);
                    // The cells were chosen to be exact in their types, so any difference at all
                    // counts as a mismatch.
                    mismatches += got != values[size_t(r * columns + c)];
                }
            EXPECT_EQ(mismatches, 0);

            const std::vector<double> transform =
                gdalinfoNumbers(commandOutput("gdalinfo -json '" + made + "'"), "geoTransform", 6);
            ASSERT_EQ(transform.size(), 6u);
            std::unique_ptr<FormatCodecPropertyInterface> property(
                frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
            Imbra::Point3d position;
            Imbra::Vector2d pixel;
            dynamic_cast<Imbra::FormatCodecCorrelation&>(*property).getPosition(position);
            dynamic_cast<Imbra::FormatCodecCorrelation&>(*property).getPixelSize(pixel);
            EXPECT_NEAR(position.x, transform[0], 1e-6);
            // The geotransform starts at the top edge and its row step is negative, while the
            // property gives the bottom edge. For 23 rows the top is 4096287.75, and 23 * -12.5
            // leads back to 4096000.25.
            EXPECT_NEAR(position.y, transform[3] + rows * transform[5], 1e-6);
            EXPECT_NEAR(pixel.x, transform[1], 1e-9);
            // The property's pixel height is positive, so the sign of the row step has to be
            // turned round.
            EXPECT_NEAR(pixel.y, -transform[5], 1e-9);
        }
    }
}
