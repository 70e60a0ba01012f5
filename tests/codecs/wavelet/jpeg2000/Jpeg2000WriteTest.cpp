// Writing JP2 files through the JPEG 2000 codec: frame attributes and
// properties, lossless and lossy files against opj_decompress, the
// geo-reference as gdalinfo reads it (the upper edge as origin), the record
// of a frame without properties, one frame a file, and failed writes.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "codecs/wavelet/ecw/EcwFileInfo.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000FormatCodec.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000Property.h"
#include "codecs/wavelet/jpeg2000/Jpeg2000WriteFile.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/image/DataModel.h"
#include "platform/ecwkit/EcwFile.h"
#include "tests/codecs/wavelet/jpeg2000/Jp2Fixtures.h"
#include "tests/codecs/wavelet/jpeg2000/Jpeg2000WriteSupport.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/CodecRegistries.h"
#include "tests/support/Commands.h"
#include "tests/support/RowReaders.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;
using namespace lumora_test;
using namespace lumora_test::jp2;

namespace {

// The codec's rows as opj_decompress gives the file back.
Rows decodedRows(const std::string& file, const std::string& folder, int width, int height, int bands)
{
    const Planes planes = opjDecompress(file, folder, 0, width, height, bands, 8, false);
    Rows rows;
    // The loops run over the decoded size rather than the requested one, so a file of the wrong
    // size gives rows that differ from the expected ones.
    for (int y = 0; y < planes.height; ++y) {
        std::vector<uint8_t> row;
        // An RGB pixel becomes four bytes with a zero in the fourth, the layout gradientRows
        // makes, so the two sets of rows can be compared directly. Band 3 is not looked up, as the
        // planes hold three bands.
        for (int x = 0; x < planes.width; ++x)
            for (int b = 0; b < (bands == 1 ? 1 : 4); ++b)
                row.push_back(b == 3 ? 0 : uint8_t(planes.at(b, x, y)));
        rows.push_back(row);
    }
    return rows;
}

// Gives the tests one codec and, through writeFile, a write file whose path is already set. The
// path has to come before newFrame, which answers null without it.
class Jpeg2000WriteTest : public ScratchSessionTest {
protected:
    std::unique_ptr<WriteImageFileInterface> writeFile(const std::string& name)
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        // EXPECT rather than ASSERT, because a fatal assertion returns without a value and so does
        // not compile in a function that returns one.
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(path(name))));
        return file;
    }

    Jpeg2000FormatCodec codec_;
};

TEST_F(Jpeg2000WriteTest, FrameAttributesAreCheckedAsTheyAreSet)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    // No file specifier has been given yet, so there is no frame to be had.
    EXPECT_EQ(file->newFrame(), nullptr);
    // A path alone is not enough: a specifier of the storage description kind is turned down, and
    // the file can still be given a proper one afterwards.
    EXPECT_FALSE(file->setFileSpecifier(FileSpecifier(utf16Buffer(path("x")), FileSpecifier::StorageDescription)));
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("attributes.jp2"))));
    EXPECT_EQ(file->numberOfFrames(), 1);
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(codecErrorCode([&] { frame->setDataModelType(DataModel::KindPalette); }),
              FormatCodecException::InvalidDataModel);
    frame->setDataModelType(DataModel::KindRgb);
    // RGB pixels lie in four bytes, so 24 bits a pixel is refused although 24 is accepted below as
    // the number of bits used.
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsPerPixel(24); }), FormatCodecException::InvalidDataModel);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(24); }), -1);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsUsedPerPixel(8); }), FormatCodecException::InvalidDataModel);
    // The bit counts are judged against the data model in force, so the model has to be set first.
    // After this change 8 bits pass and 32 are refused, the reverse of RGB.
    frame->setDataModelType(DataModel::KindGray);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsPerPixel(8); }), -1);
    EXPECT_EQ(codecErrorCode([&] { frame->setBitsPerPixel(32); }), FormatCodecException::InvalidDataModel);
    // With neither data model that the frame accepts is there a palette, so both palette calls are
    // errors, even one with a null palette.
    EXPECT_EQ(codecErrorCode([&] { frame->setPaletteSize(16); }), FormatCodecException::InvalidParameter);
    EXPECT_EQ(codecErrorCode([&] { frame->setPalette(nullptr); }), FormatCodecException::InvalidParameter);
    // No property has been set at this point: a frame can be written without one.
    EXPECT_TRUE(frame->requiredPropertiesSet());

    std::unique_ptr<FormatCodecPropertyInterface> compression(
        frame->newProperty(FormatCodecPropertyInterface::CompressionProperty));
    auto* choice = dynamic_cast<Jpeg2000Compression*>(compression.get());
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->count(), 4);
    EXPECT_EQ(choice->selectedKind(), 0);
    EXPECT_EQ(choice->defaultChoice(), 0);
    // The kind is an index into the four choices, not the ratio itself: 1, 2 and 3 stand for
    // ratios 4, 10 and 25.
    EXPECT_EQ(Jpeg2000Compression(2).compressionRatio(), 10);
    std::unique_ptr<FormatCodecPropertyInterface> correlation(
        frame->newProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_NE(dynamic_cast<Jpeg2000Correlation*>(correlation.get()), nullptr);
    EXPECT_FALSE(dynamic_cast<Jpeg2000Correlation&>(*correlation).hasCoordinateSystemText());
    EXPECT_EQ(frame->newProperty(FormatCodecPropertyInterface::DensityProperty), nullptr);
    // The default correlation, the default compression, the world and .res templates.
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    EXPECT_EQ(set->count(), 4);
    // A null property is answered with false, not with an exception as the bad attributes above
    // are.
    EXPECT_FALSE(frame->setProperty(nullptr));
}

TEST_F(Jpeg2000WriteTest, LosslessFilesGiveTheRowsBackAndRatioTenKeepsFortyDecibels)
{
    if (!haveOpenJpegTools())
        GTEST_SKIP() << "opj_decompress (libopenjp2-tools) is not installed";
    for (int bands : {1, 3}) {
        SCOPED_TRACE(std::to_string(bands) + " bands");
        const int width = 1300, height = 90;
        const Rows rows = gradientRows(width, height, bands);
        const std::string lossless = writeJp2(codec_, path("lossless.jp2"), rows, width, height, bands, 0);
        // Equality covers every byte of the rows, including the zero fourth byte of RGB pixels
        // that both sides fill in.
        EXPECT_EQ(decodedRows(lossless, folder(), width, height, bands), rows);
        const std::string lossy = writeJp2(codec_, path("lossy.jp2"), rows, width, height, bands, 2);
        const Rows decoded = decodedRows(lossy, folder(), width, height, bands);
        // Stops here on a wrong row count, since the loop below indexes decoded by the rows of the
        // source.
        ASSERT_EQ(decoded.size(), rows.size());
        std::vector<uint8_t> a, b;
        // The fourth byte of an RGB pixel is left out. It is zero on both sides, and a quarter of
        // error-free samples would lift the result by 10 * log10(4 / 3), about 1.25 decibels.
        for (size_t y = 0; y < rows.size(); ++y)
            for (size_t i = 0; i < rows[y].size(); ++i)
                if (bands == 1 || i % 4 != 3) {
                    a.push_back(rows[y][i]);
                    b.push_back(decoded[y][i]);
                }
        // For a peak of 255, 40 decibels means a root mean square error of 255 / 100 = 2.55 grey
        // levels.
        EXPECT_GE(psnr(a, b), 40.0);
        EXPECT_LT(std::filesystem::file_size(lossy), std::filesystem::file_size(lossless));
    }
}

TEST_F(Jpeg2000WriteTest, GdalinfoSeesTheOriginAndPixelSizeWritten)
{
    if (!haveTool("gdalinfo"))
        GTEST_SKIP() << "gdalinfo (gdal-bin) is not installed";
    GeoReference geo;
    geo.x = 430000;
    geo.y = 5100000;
    // Unequal sizes, so that an exchange of width and height shows in the values gdalinfo prints.
    geo.sizeX = 2.5;
    geo.sizeY = 2;
    geo.unit = FormatCodecCorrelation::Metre;
    geo.datum = "NAD83";
    geo.projection = "NUTM10";
    const int width = 80, height = 60;
    const std::string file =
        writeJp2(codec_, path("geo.jp2"), gradientRows(width, height, 3), width, height, 3, 0, &geo);
    const std::string info = commandOutput("gdalinfo " + file);
    // gdalinfo reports the upper-left corner: the lower-left one plus the height.
    double ox = 0, oy = 0, px = 0, py = 0;
    const size_t origin = info.find("Origin = (");
    const size_t size = info.find("Pixel Size = (");
    // Both positions are asserted before they are added to the text pointer below, where npos
    // would point outside the text.
    ASSERT_NE(origin, std::string::npos) << info;
    ASSERT_NE(size, std::string::npos) << info;
    std::sscanf(info.c_str() + origin, "Origin = (%lf,%lf)", &ox, &oy);
    std::sscanf(info.c_str() + size, "Pixel Size = (%lf,%lf)", &px, &py);
    EXPECT_DOUBLE_EQ(ox, 430000);
    // The record holds the lower-left corner, so the top lies 60 rows of 2 metres higher, at
    // 5100120.
    EXPECT_DOUBLE_EQ(oy, 5100000 + height * 2.0);
    EXPECT_DOUBLE_EQ(px, 2.5);
    // Negative because y falls from one row to the next in a north-up picture.
    EXPECT_DOUBLE_EQ(py, -2);
}

TEST_F(Jpeg2000WriteTest, AFrameWithoutPropertiesWritesTheRecordsDefaults)
{
    auto file = writeFile("plain.jp2");
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDataModelType(DataModel::KindGray);
    // The height comes first: this is 20 rows of 30 columns, as the width and height checked below
    // confirm.
    frame->setDimensions(20, 30);
    frame->setBitsPerPixel(8);
    frame->setBitsUsedPerPixel(8);
    // fileInfo belongs to the codec's own frame class, not to the interface, hence the cast. As a
    // cast to a reference it throws if the frame is of another class.
    const EcwFileInfo info = dynamic_cast<Jpeg2000WriteFileFrame&>(*frame).fileInfo();
    EXPECT_EQ(info.width, 30u);
    EXPECT_EQ(info.height, 20u);
    EXPECT_EQ(info.bands, 1);
    EXPECT_EQ(info.compressionRatio, 1);
    EXPECT_EQ(info.cellUnits, EcwCellMetres);
    EXPECT_DOUBLE_EQ(info.cellIncrementX, 1);
    EXPECT_DOUBLE_EQ(info.cellIncrementY, 1);
    EXPECT_DOUBLE_EQ(info.originX, 0);
    // A frame given no correlation places nothing: no geo-reference box is written.
    EXPECT_DOUBLE_EQ(info.originY, 0);
    EXPECT_EQ(info.datum, "RAW");
    EXPECT_EQ(info.projection, "RAW");
    EXPECT_EQ(info.colorSpace, 1);
    ASSERT_EQ(info.bandInfo.size(), 1u);
    EXPECT_EQ(info.bandInfo[0].name, "Grayscale");

    // Properties of other kinds are ignored; the last compression counts.
    const FormatCodecBooleanProperty other(true);
    // The answer is true even though the property has no effect on the record.
    EXPECT_TRUE(frame->setProperty(&other));
    const Jpeg2000Compression ratio4(1), ratio25(3);
    frame->setProperty(&ratio4);
    frame->setProperty(&ratio25);
    EXPECT_EQ(dynamic_cast<Jpeg2000WriteFileFrame&>(*frame).fileInfo().compressionRatio, 25);
    frame->clearProperties();
    // Clearing brings back the ratio of a frame that was given no compression, so neither of the
    // two earlier choices lingers.
    EXPECT_EQ(dynamic_cast<Jpeg2000WriteFileFrame&>(*frame).fileInfo().compressionRatio, 1);

    // Without a stopAfter the iterator does not ask to stop; it serves here to count the starts. A
    // count of 1 shows that the writer goes through the rows in a single pass.
    StoppingRows rows(gradientRows(30, 20, 1), 30);
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 1);
    EXPECT_EQ(rows.started, 1);
    EXPECT_TRUE(rows.finished);
    // A second frame is refused and leaves the file as it was.
    const auto size = std::filesystem::file_size(path("plain.jp2"));
    MemoryRowIterator again(gradientRows(30, 20, 1), 30);
    // The iterator is new and its rows fit the frame, so the refusal is due to the file having its
    // one frame already.
    EXPECT_TRUE(codecErrorCode([&] { file->writeFrame(frame.get(), &again); }) != -1);
    EXPECT_EQ(std::filesystem::file_size(path("plain.jp2")), size);

    // Reads the record back from disk, to show that the defaults reach the file and not just the
    // frame's fileInfo. An open that answers 0 has succeeded, which must hold before fileInfo is
    // dereferenced.
    CEcwFile written;
    ASSERT_EQ(written.open(utf16Text(fileSpec(path("plain.jp2")).path())), 0);
    EXPECT_EQ(written.fileInfo()->datum, "RAW");
    EXPECT_EQ(written.fileInfo()->width, 30u);
}

TEST_F(Jpeg2000WriteTest, AFailedWriteAnswersZeroAndRemovesTheFileItMade)
{
    auto file = writeFile("stopped.jp2");
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDataModelType(DataModel::KindRgb);
    frame->setDimensions(50, 40);
    frame->setBitsPerPixel(32);
    // RGB accepts 32 used bits as well as the 24 that writeJp2 sets.
    frame->setBitsUsedPerPixel(32);
    // nextRow answers true 19 times and false on the 20th call, so the writer is stopped with 30
    // of the 50 rows still to come.
    StoppingRows rows(gradientRows(40, 50, 3), 40, 20);
    // A stop asked for by the rows is answered with 0, whereas the bad arguments further down
    // raise codec errors.
    EXPECT_EQ(file->writeFrame(frame.get(), &rows), 0);
    EXPECT_FALSE(fileExists(path("stopped.jp2")));
    // The rows must be marked finished after a stop as well as after a complete write.
    EXPECT_TRUE(rows.finished);

    // Rows of another size than the frame's, and a frame of nothing, are refused.
    MemoryRowIterator wrong(gradientRows(41, 50, 3), 41);
    // The frame is 40 columns wide and these rows are 41. Any codec error will do here; the test
    // does not fix the code.
    EXPECT_TRUE(codecErrorCode([&] { file->writeFrame(frame.get(), &wrong); }) != -1);
    EXPECT_TRUE(codecErrorCode([&] { file->writeFrame(nullptr, &wrong); }) != -1);
    EXPECT_TRUE(codecErrorCode([&] { file->writeFrame(frame.get(), nullptr); }) != -1);

    // A path that cannot be opened.
    std::unique_ptr<WriteImageFileInterface> nowhere(codec_.newWriteImageFile());
    // The path is accepted here although its folder does not exist. The error comes when
    // writeFrame tries to make the file.
    ASSERT_TRUE(nowhere->setFileSpecifier(fileSpec(path("no/such/folder/x.jp2"))));
    std::unique_ptr<WriteImageFileFrameInterface> other(nowhere->newFrame());
    other->setDataModelType(DataModel::KindGray);
    other->setDimensions(5, 5);
    other->setBitsPerPixel(8);
    other->setBitsUsedPerPixel(8);
    // The rows match the 5 x 5 frame, which leaves the path as the reason for the error.
    MemoryRowIterator five(gradientRows(5, 5, 1), 5);
    EXPECT_TRUE(codecErrorCode([&] { nowhere->writeFrame(other.get(), &five); }) != -1);
}

} // namespace
