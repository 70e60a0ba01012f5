/*
 * Tests the JPEG writer by writing small synthetic pictures and judging the resulting bytes. Most
 * tests go through the fixture's write, which sets up a file and frame, lets a callback add
 * properties, writes the rows and returns the file's content. That content is then decoded by
 * libjpeg as an independent reference, or read back through the codec itself. Tests of refusals,
 * repeated writes and streams drive the file and frame objects directly, because they need to look
 * between the steps.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "codecs/picture/jfif/JfifProperty.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/WriteImageFile.h"
#include "imbra/image/DataModel.h"
#include "platform/messages/MessageStrings.h"
#include "tests/codecs/picture/JfifTestSupport.h"

using namespace Imbra;
using namespace JfifTesting;

namespace {

// Stands for a correlation that exists but is marked invalid, which the frame has to refuse
// although the type is right.
class InvalidCorrelation : public FormatCodecCorrelation {
public:
    InvalidCorrelation() { setValid(false); }
};

// A compression property of some other codec.
class ForeignCompression : public FormatCodecIntProperty {
public:
    // It carries the compression identifier without being a JfifCompression. The frame accepts it,
    // yet the quality test expects the written tables to stay at the default, so the identifier
    // alone must not set the quality.
    ForeignCompression() : FormatCodecIntProperty(0, 100, 10) { setPropertyIdentifier(CompressionProperty); }
    FormatCodecPropertyInterface* clone() const override { return new ForeignCompression(*this); }
};

// Each test gets its own codec, and the output files are named through path, so a second write
// under the same name within a test replaces the first.
class JfifWriteTest : public JfifTest {
protected:
    JfifFormatCodec codec;

    // Smooth pixels of four bytes (red, green, blue, filler) or one byte.
    static Bytes pixels(int rows, int columns, int pixelBytes, unsigned char filler = 0)
    {
        // A sample is 60 + 3 * column + 2 * row + 25 * channel, so row 1, column 2, blue gives 60
        // + 6 + 2 + 50 = 118. The largest picture used here, 24 x 33 with colour, peaks at 60 + 96
        // + 46 + 50 = 252. A bigger one could pass 255 and wrap, which would put hard edges into
        // the smooth picture and raise the JPEG error.
        Bytes p(static_cast<size_t>(rows) * columns * pixelBytes);
        for (int r = 0; r < rows; ++r)
            for (int c = 0; c < columns; ++c)
                for (int b = 0; b < pixelBytes; ++b)
                    p[(static_cast<size_t>(r) * columns + c) * pixelBytes + b] =
                        b == 3 ? filler : static_cast<unsigned char>(60 + 3 * c + 2 * r + 25 * b);
        return p;
    }

    // Writes a frame described by setUp to a new file and answers its bytes.
    template <class SetUp>
    Bytes write(const std::string& name, int rows, int columns, int modelType, const Bytes& data, SetUp setUp,
                int iteratorRows = -1)
    {
        // Dimensions and model are set before the callback runs, so a callback only has to add
        // what its test is about. A negative iteratorRows means the iterator supplies as many rows
        // as the frame declares.
        std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(path(name))));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(rows, columns);
        frame->setDataModelType(modelType);
        // Properties made inside the callback are destroyed when it returns, before writeFrame
        // runs. The frame therefore has to keep what it needs by itself and cannot rely on the
        // caller's object.
        setUp(*frame);
        EXPECT_TRUE(frame->requiredPropertiesSet());
        // The iterator's pixel size has to follow the model: RGB rows carry four bytes per pixel
        // although the file stores three components, and gray rows carry one.
        MemoryRowIterator it =
            pixelRows(data, iteratorRows < 0 ? rows : iteratorRows, columns, modelType == DataModel::KindRgb ? 4 : 1);
        EXPECT_EQ(file->writeFrame(frame.get(), &it), 1);
        // Frame and file are destroyed, in that order, before the bytes are read, so the result is
        // what remains on disk once the writer is gone.
        frame.reset();
        file.reset();
        return readBytes(path(name));
    }
};

// For writes that leave every property at the writer's own default.
auto noSettings = [](WriteImageFileFrameInterface&) {};

TEST_F(JfifWriteTest, RgbRowsOfFourBytesWriteThreeComponents)
{
    const Bytes a = pixels(2, 2, 4, 0x00), b = pixels(2, 2, 4, 0xFF);
    const Bytes first = write("a.jpg", 2, 2, DataModel::KindRgb, a, noSettings);
    const Bytes second = write("b.jpg", 2, 2, DataModel::KindRgb, b, noSettings);
    EXPECT_EQ(first, second);   // the fourth byte has no influence
    const Decoded d = decodeWithLibjpeg(first);
    EXPECT_EQ(d.components, 3);
    // Four pixels with three components each make 12 samples. The source has a stride of four
    // bytes and the decode a stride of three, hence the two different indices below.
    ASSERT_EQ(d.samples.size(), 12u);
    for (int p = 0; p < 4; ++p)
        for (int c = 0; c < 3; ++c)
            EXPECT_NEAR(d.samples[p * 3 + c], a[p * 4 + c], 8) << p << " " << c;
}

TEST_F(JfifWriteTest, WrittenImagesReadBackThroughTheCodec)
{
    // 33 columns do not fill whole 8 x 8 blocks, so the round trip also covers the padded right
    // edge.
    const int rows = 24, columns = 33;
    for (int model : {DataModel::KindGray, DataModel::KindRgb}) {
        const int pixelBytes = model == DataModel::KindRgb ? 4 : 1;
        // The filler is 255 because the reader delivers 255 as the fourth byte of colour pixels.
        // With any other value the byte-by-byte comparison would count the filler as error.
        const Bytes data = pixels(rows, columns, pixelBytes, 255);
        const Bytes bytes = write("round.jpg", rows, columns, model, data, [](WriteImageFileFrameInterface& f) {
            JfifCompression quality;
            quality.setValue(100);
            f.setProperty(&quality);
        });
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(path("round.jpg"))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        EXPECT_EQ(frame->dataModelType(), model);
        const Bytes got = readAllRows(frame.get());
        ASSERT_EQ(got.size(), data.size());
        double error = 0;
        for (size_t i = 0; i < got.size(); ++i)
            error += std::abs(int(got[i]) - int(data[i]));
        // This bounds the mean error, not the largest one. In the RGB case a quarter of the bytes
        // are filler and add nothing to the sum, so the bound is looser there than for gray.
        EXPECT_LT(error / got.size(), 2.0) << "model " << model;
    }
}

TEST_F(JfifWriteTest, BitDepthsAndPalettesAreChecked)
{
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    const struct {
        int model;
        bool bitsPerPixel;   // else bits used
        int bits;
        bool accepted;
    } cases[] = {
        {DataModel::KindGray, true, 8, true},   {DataModel::KindGray, true, 32, false},
        {DataModel::KindGray, false, 8, true},  {DataModel::KindGray, false, 24, false},
        {DataModel::KindRgb, true, 32, true},   {DataModel::KindRgb, true, 24, false},
        {DataModel::KindRgb, true, 8, false},   {DataModel::KindRgb, false, 24, true},
        {DataModel::KindRgb, false, 32, true},  {DataModel::KindRgb, false, 8, false},
    };
    // One frame serves all cases, so the model is set again before each depth, which is judged
    // against it: 32 bits per pixel suit RGB but not gray. The two setters differ as well, since
    // 24 is refused as the storage size of an RGB pixel but accepted as the bits used in it.
    for (const auto& c : cases) {
        frame->setDataModelType(c.model);
        std::string message;
        // codecErrorCode gives -1 when the call throws nothing, which is how the accepted cases
        // are recognised.
        const int code = codecErrorCode(
            [&] { c.bitsPerPixel ? frame->setBitsPerPixel(c.bits) : frame->setBitsUsedPerPixel(c.bits); }, &message);
        if (c.accepted) {
            EXPECT_EQ(code, -1) << c.model << " " << c.bits;
        } else {
            EXPECT_EQ(code, FormatCodecException::InvalidDataModel) << c.model << " " << c.bits;
            EXPECT_EQ(message, "Invalid bits used per pixel");
        }
    }
    std::string message;
    // A JPEG has no palette, so a size of 256 is refused just like 0.
    EXPECT_EQ(codecErrorCode([&] { frame->setPaletteSize(0); }, &message), FormatCodecException::InvalidParameter);
    EXPECT_EQ(message, "Invalid parameter");
    EXPECT_EQ(codecErrorCode([&] { frame->setPaletteSize(256); }), FormatCodecException::InvalidParameter);
}

// The quality shows in the quantisation tables: libjpeg's own for that quality.
TEST_F(JfifWriteTest, QualityComesFromTheJpegCompressionProperty)
{
    // Gives the reference tables for a quality. The input is gray, as in the writes below, so the
    // only table that matters is table 0, which is the one Decoded keeps.
    auto tablesAt = [](int quality) {
        JpegLayout layout;
        layout.input = JCS_GRAYSCALE;
        layout.quality = quality;
        return Decoded(decodeWithLibjpeg(writeJpeg(layout)));
    };
    const Bytes data = pixels(8, 8, 1);
    const Decoded byDefault = decodeWithLibjpeg(write("d.jpg", 8, 8, DataModel::KindGray, data, noSettings));
    const Decoded fifty = decodeWithLibjpeg(write("q.jpg", 8, 8, DataModel::KindGray, data, [](WriteImageFileFrameInterface& f) {
        JfifCompression quality;
        quality.setValue(50);
        EXPECT_TRUE(f.setProperty(&quality));
    }));
    const Decoded foreign = decodeWithLibjpeg(write("f.jpg", 8, 8, DataModel::KindGray, data, [](WriteImageFileFrameInterface& f) {
        ForeignCompression other;
        EXPECT_TRUE(f.setProperty(&other));
    }));
    const Decoded at75 = tablesAt(75), at50 = tablesAt(50);
    // Without a property the writer uses quality 75. The foreign property is accepted by
    // setProperty but leads to the same tables.
    EXPECT_TRUE(std::equal(byDefault.quantization0, byDefault.quantization0 + DCTSIZE2, at75.quantization0));
    EXPECT_TRUE(std::equal(fifty.quantization0, fifty.quantization0 + DCTSIZE2, at50.quantization0));
    EXPECT_TRUE(std::equal(foreign.quantization0, foreign.quantization0 + DCTSIZE2, at75.quantization0));
}

TEST_F(JfifWriteTest, DensityIsWrittenInJfifUnits)
{
    // The property and the file number their units the other way round: 2 in the property is 1 in
    // the file (inch), and 1 is 2 (centimetre). For 70000 the low 16 bits are 70000 - 65536 =
    // 4464. One value out of range discards the whole density, so the valid 300 beside the 0 is
    // lost and the unit falls back to 0.
    const struct {
        int unit;
        double x, y;
        int fileUnit, fileX, fileY;
    } cases[] = {
        {2, 300, 300, 1, 300, 300},     // dots per inch
        {1, 118.9, 40, 2, 118, 40},     // dots per centimetre, truncated
        {2, 70000, 70000, 1, 4464, 4464},   // kept as its low 16 bits
        {2, 0, 300, 0, 1, 1},           // out of range: libjpeg's default
    };
    const Bytes data = pixels(8, 8, 1);
    for (const auto& c : cases) {
        const Decoded d = decodeWithLibjpeg(write("dens.jpg", 8, 8, DataModel::KindGray, data, [&](WriteImageFileFrameInterface& f) {
            JfifDensity density;
            density.setUnit(c.unit);
            density.setDensity(c.x, c.y);
            // The property is accepted even when its values are out of range; the fallback shows
            // only in the written file.
            EXPECT_TRUE(f.setProperty(&density));
        }));
        EXPECT_EQ(d.densityUnit, c.fileUnit) << c.x;
        EXPECT_EQ(d.xDensity, c.fileX) << c.x;
        EXPECT_EQ(d.yDensity, c.fileY) << c.x;
    }
}

TEST_F(JfifWriteTest, CommentsFollowTheJfifHeaderInSetOrder)
{
    const Bytes bytes = write("c.jpg", 8, 8, DataModel::KindGray, pixels(8, 8, 1), [](WriteImageFileFrameInterface& f) {
        JfifComment first(JfifComment::WriterMaximumLength), second(JfifComment::WriterMaximumLength);
        first.setValue(AsciiStringBuffer("abc"));
        second.setValue(AsciiStringBuffer("second one"));
        EXPECT_TRUE(f.setProperty(&first));
        EXPECT_TRUE(f.setProperty(&second));
    });
    const Decoded d = decodeWithLibjpeg(bytes);
    ASSERT_EQ(d.comments.size(), 2u);
    // The writer stores the terminating zero with the text, so "abc" takes 4 bytes and the ten
    // characters of "second one" take 11.
    EXPECT_EQ(d.comments[0], (Bytes{'a', 'b', 'c', 0}));
    EXPECT_EQ(d.comments[1].size(), 11u);
    // The indexed checks below need these entries. The list holds the marker codes in file order:
    // 0xE0 is the JFIF header, 0xFE a comment and 0xC0 the baseline frame header.
    ASSERT_GE(d.markers.size(), 4u);
    EXPECT_EQ(d.markers[0], 0xE0);
    EXPECT_EQ(d.markers[1], 0xFE);
    EXPECT_EQ(d.markers[2], 0xFE);
    const auto sof = std::find(d.markers.begin(), d.markers.end(), 0xC0);
    // The distance check that follows would also hold for an iterator at the end, so the marker
    // has to be found first.
    EXPECT_NE(sof, d.markers.end());
    EXPECT_GT(sof - d.markers.begin(), 2);
}

TEST_F(JfifWriteTest, ProgressiveOutputWritesAProgressiveFile)
{
    const Bytes data = pixels(16, 16, 4);
    // False is tested as well, so that merely setting the property, whatever its value, does not
    // switch the file to progressive.
    for (bool progressive : {false, true}) {
        const Bytes bytes = write("p.jpg", 16, 16, DataModel::KindRgb, data, [&](WriteImageFileFrameInterface& f) {
            JfifProgressiveOutput property;
            property.setValue(progressive);
            EXPECT_TRUE(f.setProperty(&property));
        });
        EXPECT_EQ(decodeWithLibjpeg(bytes).progressive, progressive);
    }
}

TEST_F(JfifWriteTest, OneFrameIsWrittenOnce)
{
    const Bytes data = pixels(4, 4, 1);
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("once.jpg"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(4, 4);
    frame->setDataModelType(DataModel::KindGray);
    MemoryRowIterator it = pixelRows(data, 4, 4, 1);
    EXPECT_EQ(file->writeFrame(frame.get(), &it), 1);
    const Bytes first = readBytes(path("once.jpg"));
    // A refused write answers 0 instead of throwing, and the file already written has to stay as
    // it is.
    EXPECT_EQ(file->writeFrame(frame.get(), &it), 0);
    EXPECT_EQ(file->writeFrame(nullptr, &it), 0);
    EXPECT_EQ(readBytes(path("once.jpg")), first);
    // Two empty reads would also compare equal, so this makes sure that the first write left
    // something.
    EXPECT_FALSE(first.empty());
}

TEST_F(JfifWriteTest, TooFewRowsThrowCorruptImageAndLeaveNoFile)
{
    const Bytes data = pixels(3, 8, 1);
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("short.jpg"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(8, 8);
    frame->setDataModelType(DataModel::KindGray);
    // The frame declares 8 rows but the iterator ends after 3, so the shortage only appears while
    // the rows are being written.
    MemoryRowIterator it = pixelRows(data, 3, 8, 1);
    std::string message;
    EXPECT_EQ(codecErrorCode([&] { file->writeFrame(frame.get(), &it); }, &message), FormatCodecException::CorruptFile);
    EXPECT_EQ(message, "Corrupt image file");
    // File and frame are still alive here, so the incomplete output has to be removed as part of
    // the failure and not by a destructor.
    EXPECT_TRUE(readBytes(path("short.jpg")).empty());
}

TEST_F(JfifWriteTest, FramePropertiesAndTheirAcceptance)
{
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(path("props.jpg"))));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDataModelType(DataModel::KindRgb);

    StringBuffer name;
    // The property is looked up by its display name, so the name is loaded from the string
    // resources instead of being spelled out.
    loadResourceString(7110, name);
    std::unique_ptr<FormatCodecPropertyInterface> compression(frame->getProperty(name));
    JfifCompression* quality = dynamic_cast<JfifCompression*>(compression.get());
    ASSERT_NE(quality, nullptr);
    // The property handed out starts at 100, while a frame written without any compression
    // property uses 75.
    EXPECT_EQ(quality->value(), 100);

    std::unique_ptr<FormatCodecPropertyInterface> correlation(frame->newProperty(FormatCodecPropertyInterface::CorrelationProperty));
    EXPECT_NE(dynamic_cast<FormatCodecCorrelation*>(correlation.get()), nullptr);

    // The order of the set is part of the check: density, compression, comment, progressive
    // output. What current returns is only borrowed, unlike the results of getProperty and
    // newProperty, which the test holds and frees.
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    set->start();
    EXPECT_NE(dynamic_cast<JfifDensity*>(set->current()), nullptr);
    set->next();
    EXPECT_NE(dynamic_cast<JfifCompression*>(set->current()), nullptr);
    set->next();
    JfifComment* comment = dynamic_cast<JfifComment*>(set->current());
    ASSERT_NE(comment, nullptr);
    // A comment segment has a 16-bit length that counts its own two bytes, leaving 65533 for
    // content. This limit stays below that with the terminator included.
    EXPECT_EQ(comment->maximumLength(), 65530);
    set->next();
    EXPECT_NE(dynamic_cast<JfifProgressiveOutput*>(set->current()), nullptr);

    InvalidCorrelation invalid;
    EXPECT_FALSE(frame->setProperty(&invalid));
    FormatCodecCorrelation valid;
    EXPECT_TRUE(frame->setProperty(&valid));
    // Unlike ForeignCompression, this property does not carry an identifier the frame takes, so it
    // is refused.
    FormatCodecBooleanProperty foreign(true);
    EXPECT_FALSE(frame->setProperty(&foreign));
    EXPECT_FALSE(frame->setProperty(nullptr));
    EXPECT_FALSE(frame->requiredPropertiesSet());   // no size yet
}

TEST_F(JfifWriteTest, CorrelationPropertyWritesTheWorldFile)
{
    write("geo.jpg", 4, 6, DataModel::KindGray, pixels(4, 6, 1), [](WriteImageFileFrameInterface& f) {
        std::unique_ptr<FormatCodecPropertyInterface> property(f.newProperty(FormatCodecPropertyInterface::CorrelationProperty));
        FormatCodecCorrelation* correlation = dynamic_cast<FormatCodecCorrelation*>(property.get());
        // A failed assertion returns from the callback only; write would still go on and produce
        // the file without a correlation.
        ASSERT_NE(correlation, nullptr);
        correlation->setPosition(Point3d(100, 200, 0));
        correlation->setScale(Vector2d(2, 2));
        EXPECT_TRUE(f.setProperty(correlation));
    });
    // The position goes into a world file beside the image, named with the extension jgw. The
    // reader below is given only the path of the image and has to find that file itself.
    EXPECT_FALSE(readBytes(path("geo.jgw")).empty());
    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(path("geo.jpg"))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> back(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    FormatCodecCorrelation* correlation = dynamic_cast<FormatCodecCorrelation*>(back.get());
    ASSERT_NE(correlation, nullptr);
    Point3d position;
    correlation->getPosition(position);
    EXPECT_NEAR(position.x, 100, 1e-9);
    EXPECT_NEAR(position.y, 200, 1e-9);
}

TEST_F(JfifWriteTest, StreamWriteFileWritesTheCallersStream)
{
    MemoryStream stream;
    // With a stream no file specifier is set; the frame can be written straight away.
    std::unique_ptr<WriteImageFileInterface> file(codec.newWriteImageFile(&stream));
    ASSERT_TRUE(file);
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(5, 7);
    frame->setDataModelType(DataModel::KindGray);
    const Bytes data = pixels(5, 7, 1);
    MemoryRowIterator it = pixelRows(data, 5, 7, 1);
    EXPECT_EQ(file->writeFrame(frame.get(), &it), 1);
    // The writer closes the stream within writeFrame, while the file object still exists.
    EXPECT_GE(stream.closes, 1);
    const Decoded d = decodeWithLibjpeg(stream.bytes);
    // setDimensions takes rows first, so 5 and 7 come back as height 5 and width 7.
    EXPECT_EQ(d.width, 7);
    EXPECT_EQ(d.height, 5);
    EXPECT_EQ(d.components, 1);
}

} // namespace
