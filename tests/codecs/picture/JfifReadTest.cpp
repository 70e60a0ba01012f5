/*
 * Checks what the JPEG codec reports and delivers for a file, from the first probe through pixel
 * rows to properties. The usual path writes a picture from a JpegLayout, saves it as a fixture,
 * opens it with newReadImageFile, takes frame 0 and reads its rows through an iterator. Expected
 * pixels come from libjpeg's own decode of the same bytes, passed through expectedRows, or from
 * arithmetic on known samples. Opening reports no damage by itself: a bad or missing file still
 * gives a reader object, and the exception comes when the frame is asked for.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/jfif/JfifFormatCodec.h"
#include "codecs/picture/jfif/JfifProperty.h"
#include "imbra/codec/FormatCodecCorrelation.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/image/DataModel.h"
#include "tests/codecs/picture/JfifTestSupport.h"

using namespace Imbra;
using namespace JfifTesting;

namespace {

// The first DHT segment's code counts raised so that it declares more than 256 codes.
Bytes withOversizedHuffmanTable(Bytes bytes)
{
    // The search begins behind the two bytes of the start marker. The last byte written is p + 20,
    // so the bound p + 21 keeps the loop below inside the buffer.
    for (size_t p = 2; p + 21 < bytes.size(); ++p)
        if (bytes[p] == 0xFF && bytes[p + 1] == 0xC4) {
            // The counts sit behind the marker (2 bytes), the segment length (2) and the table's
            // class and number (1), hence p + 5. Sixteen counts of 32 declare 512 codes. The
            // segment length stays as it was.
            for (int i = 0; i < 16; ++i)
                bytes[p + 5 + i] = 0x20;
            // Later tables keep their counts. Bytes without such a segment come back unchanged.
            break;
        }
    return bytes;
}

// GoogleTest builds a new fixture object for each test, so no test sees a codec another one has
// used. The readers and frames are locals of the test bodies and are gone before the codec is
// destroyed.
class JfifReadTest : public JfifTest {
protected:
    JfifFormatCodec codec;

    // Each call writes the same file name, so a probe replaces the file of the one before it.
    // Exceptions of the codec pass through to the caller.
    ImageFormatCodec::FormatDecodability probe(const Bytes& bytes)
    {
        return codec.isDecodableFile(fileSpec(fixture("probe.jpg", bytes)), nullptr);
    }
};

TEST_F(JfifReadTest, DetectionTellsDecodableUndecodableAndForeignFiles)
{
    JpegLayout arithmetic;
    arithmetic.arithmetic = true;
    // The short entries mark where the format begins. FF D8 FF D9 is recognised as JPEG but has no
    // image to decode, the same start without its fourth byte is foreign, and so is a start marker
    // not followed by FF.
    const struct {
        const char* what;
        Bytes bytes;
        ImageFormatCodec::FormatDecodability expected;
    } cases[] = {
        {"baseline", writeJpeg(JpegLayout()), ImageFormatCodec::Decodable},
        {"arithmetic coding", writeJpeg(arithmetic), ImageFormatCodec::NotDecodable},
        {"only an end of image", {0xFF, 0xD8, 0xFF, 0xD9}, ImageFormatCodec::NotDecodable},
        {"FF D8 without FF", {0xFF, 0xD8, 0x00, 0xE0, 0x00, 0x10}, ImageFormatCodec::NotThisFormat},
        {"three bytes", {0xFF, 0xD8, 0xFF}, ImageFormatCodec::NotThisFormat},
        {"empty", {}, ImageFormatCodec::NotThisFormat},
    };
    for (const auto& c : cases)
        EXPECT_EQ(probe(c.bytes), c.expected) << c.what;

    // For the probe a file that does not exist is an answer, not an error. Asking a reader for its
    // frame throws in the same case.
    EXPECT_EQ(codec.isDecodableFile(fileSpec(path("missing.jpg")), nullptr), ImageFormatCodec::NotThisFormat);
    EXPECT_EQ(codec.isDecodableFile(FileSpecifier(utf16Buffer(path("probe.jpg")), FileSpecifier::StorageDescription), nullptr),
              ImageFormatCodec::NotThisFormat);
}

TEST_F(JfifReadTest, DamagedHeaderMakesTheProbeThrowCorruptImage)
{
    std::string message;
    // Unlike the undecodable files above, this one starts as a proper JPEG and breaks only inside
    // a header table, which the probe reports by throwing instead of returning a decodability.
    EXPECT_EQ(codecErrorCode([&] { probe(withOversizedHuffmanTable(writeJpeg(JpegLayout()))); }, &message),
              FormatCodecException::CorruptFile);
    EXPECT_EQ(message, "Corrupt image file");
    // The probe closed the file: it can be replaced at once.
    EXPECT_EQ(std::remove(path("probe.jpg").c_str()), 0);
}

// Every layout decodes to libjpeg's own pixels, converted as the reader delivers them.
TEST_F(JfifReadTest, RowsMatchLibjpegsDecode)
{
    // The model type also decides the expected data type and bits used; rowBytesPerPixel is the
    // size of a delivered pixel, not of a stored one.
    struct Case {
        const char* what;
        JpegLayout layout;
        int modelType;
        int rowBytesPerPixel;
    };
    std::vector<Case> cases;
    JpegLayout gray;
    gray.input = JCS_GRAYSCALE;
    // An odd width shows that rows are not padded: three grey pixels must give rowBytes 3, not 4.
    gray.width = 3;
    gray.height = 5;
    cases.push_back({"grey of width 3", gray, DataModel::KindGray, 1});
    JpegLayout ycc;
    ycc.width = 3;
    ycc.height = 7;
    cases.push_back({"YCbCr of width 3", ycc, DataModel::KindRgb, 4});
    JpegLayout rgb;
    rgb.stored = JCS_RGB;
    rgb.width = 21;
    rgb.height = 9;
    cases.push_back({"stored RGB", rgb, DataModel::KindRgb, 4});
    JpegLayout cmyk;
    cmyk.input = JCS_CMYK;
    cmyk.width = 10;
    cmyk.height = 6;
    cases.push_back({"CMYK", cmyk, DataModel::KindRgb, 4});
    // Copied after the size is set, so both four-channel cases are 10 x 6 and differ only in the
    // stored colour space.
    JpegLayout ycck = cmyk;
    ycck.stored = JCS_YCCK;
    cases.push_back({"YCCK", ycck, DataModel::KindRgb, 4});
    JpegLayout progressive;
    progressive.progressive = true;
    // 37 and 29 are both 5 more than a multiple of 8, so the right and bottom blocks are only
    // partly picture.
    progressive.width = 37;
    progressive.height = 29;
    cases.push_back({"progressive", progressive, DataModel::KindRgb, 4});
    JpegLayout restarts;
    restarts.restartRows = 1;
    restarts.width = 40;
    // 33 rows are one more than a multiple of 8 and of 16, so the last row of blocks, which
    // follows a restart marker, holds a single picture row.
    restarts.height = 33;
    cases.push_back({"restart markers", restarts, DataModel::KindRgb, 4});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes bytes = writeJpeg(c.layout);
        const std::string file = fixture("rows.jpg", bytes);
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file)));
        ASSERT_TRUE(read);
        EXPECT_EQ(read->numberOfFrames(), 1);
        // An index past the only frame gives null, not an exception.
        EXPECT_EQ(read->newFrame(1), nullptr);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_TRUE(frame);
        int rows = 0, columns = 0;
        frame->dimensions(rows, columns);
        EXPECT_EQ(rows, c.layout.height);
        EXPECT_EQ(columns, c.layout.width);
        EXPECT_EQ(frame->dataModelType(), c.modelType);
        // A colour pixel takes 32 bits but uses 24; the fourth byte carries no colour.
        EXPECT_EQ(frame->dataType(), c.modelType == DataModel::KindGray ? DataModel::EightBit : DataModel::ThirtyTwoBit);
        EXPECT_EQ(frame->bitsUsedPerPixel(), c.modelType == DataModel::KindGray ? 8 : 24);
        int rowBytes = 0;
        const Bytes got = readAllRows(frame.get(), &rowBytes);
        EXPECT_EQ(rowBytes, c.layout.width * c.rowBytesPerPixel);
        EXPECT_EQ(got, expectedRows(decodeWithLibjpeg(bytes)));
    }
}

TEST_F(JfifReadTest, ReducedYCbCrDecodesKeepTheLevelsOfTheFullDecode)
{
    // Each reduced pixel is compared with the mean of the full decode's
    // pixels it stands for; over the picture the signed differences of
    // every channel must average out. libjpeg's own colour transform at a
    // reduced size sits more than a level above in red and blue.
    struct Sampling {
        const char* name;
        int lumaH, lumaV;
    };
    const Sampling samplings[] = {{"4:2:0", 2, 2}, {"4:2:2", 2, 1}, {"4:4:4", 1, 1}};
    for (const Sampling& sampling : samplings) {
        SCOPED_TRACE(sampling.name);
        JpegLayout layout;
        layout.width = 256;
        layout.height = 192;
        layout.quality = 85;
        layout.lumaH = sampling.lumaH;
        layout.lumaV = sampling.lumaV;
        // Interleaved samples, three bytes a pixel, without row padding.
        Bytes samples(static_cast<size_t>(layout.width) * layout.height * 3);
        for (int y = 0; y < layout.height; ++y)
            for (int x = 0; x < layout.width; ++x)
                for (int c = 0; c < 3; ++c) {
                    // Noise runs from 0 to 40 and the wave stays within 60 either way, so samples
                    // lie between 58 and 218. Keeping clear of 0 and 255 matters, as clipping
                    // would itself shift the means.
                    const unsigned noise = (unsigned(x) * 7919u + unsigned(y) * 104729u + unsigned(c) * 31u) % 41u;
                    // The factor c + 1 gives each channel its own wavelength, so the picture has
                    // varying colour and not just varying brightness.
                    const double wave = 60 * std::sin(x * 0.03 * (c + 1)) * std::cos(y * 0.04);
                    samples[(static_cast<size_t>(y) * layout.width + x) * 3 + c] =
                        static_cast<unsigned char>(std::lround(118 + wave + noise));
                }
        const std::string file = fixture("reduced.jpg", writeJpeg(layout, samples));
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(file)));
        ASSERT_TRUE(read);
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        ASSERT_TRUE(frame);
        const Rows full = readRows(*frame);
        ASSERT_EQ(full.size(), static_cast<size_t>(layout.height));
        // 256 and 192 divide by 2, 4 and 8, so each reduced pixel stands for exactly d x d full
        // ones, with no partial cells at the edges.
        for (int d : {2, 4, 8}) {
            SCOPED_TRACE(d);
            // A new iterator for each size, which is set before the first row is read. The full
            // decode above is shared by the three sizes.
            std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
            auto* reducible = dynamic_cast<SubSamplingRowIteratorInterface*>(rows.get());
            ASSERT_NE(reducible, nullptr);
            reducible->setOutputSize(Size(layout.width / d, layout.height / d));
            const Rows reduced = readRows(*reducible);
            ASSERT_EQ(reduced.size(), static_cast<size_t>(layout.height / d));
            ASSERT_EQ(reduced[0].size(), static_cast<size_t>(layout.width / d * 4));
            double drift[3] = {0, 0, 0};
            for (int y = 0; y < layout.height / d; ++y)
                for (int x = 0; x < layout.width / d; ++x)
                    for (int c = 0; c < 3; ++c) {
                        double mean = 0;
                        // With d = 4, reduced pixel x = 3, y = 2 averages columns 12 to 15 of rows
                        // 8 to 11; its first full pixel starts at byte 48 of row 8.
                        for (int yy = 0; yy < d; ++yy)
                            for (int xx = 0; xx < d; ++xx)
                                mean += full[static_cast<size_t>(y * d + yy)][static_cast<size_t>((x * d + xx) * 4 + c)];
                        drift[c] += reduced[static_cast<size_t>(y)][static_cast<size_t>(x * 4 + c)] - mean / (d * d);
                    }
            // At d = 8 there are 32 x 24 = 768 pixels, so the summed difference of a channel must
            // stay below 192. A constant shift of one level would sum to 768 and fail.
            const double pixels = double(layout.width / d) * (layout.height / d);
            for (int c = 0; c < 3; ++c)
                EXPECT_LT(std::abs(drift[c] / pixels), 0.25) << "channel " << c;
        }
    }
}

TEST_F(JfifReadTest, CmykPixelsAreScaledByBlack)
{
    // Flat pictures at quality 100 decode to exactly the written samples.
    const struct {
        // Samples are stored so that black 255 leaves the colours as they are. Black 128 scales
        // them: 200 * 128 / 255 is 100.4, delivered as 100, and 100 becomes 50.
        unsigned char cmyk[4];
        unsigned char rgb[3];
    } cases[] = {{{200, 100, 0, 255}, {200, 100, 0}}, {{200, 100, 0, 128}, {100, 50, 0}}};
    for (const auto& c : cases) {
        JpegLayout layout;
        layout.input = JCS_CMYK;
        layout.quality = 100;
        Bytes samples;
        for (int p = 0; p < layout.width * layout.height; ++p)
            samples.insert(samples.end(), c.cmyk, c.cmyk + 4);
        const Bytes bytes = writeJpeg(layout, samples);
        // Settles first that the coding lost nothing, so a wrong colour below can only come from
        // the reader's conversion.
        ASSERT_EQ(decodeWithLibjpeg(bytes).samples, samples);
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(fixture("cmyk.jpg", bytes))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        const Bytes got = readAllRows(frame.get());
        // Four samples go in and four bytes come out for each pixel, so the sizes agree although
        // the meaning of the bytes changes.
        ASSERT_EQ(got.size(), samples.size());
        EXPECT_EQ(got[0], c.rgb[0]);
        EXPECT_EQ(got[1], c.rgb[1]);
        EXPECT_EQ(got[2], c.rgb[2]);
        EXPECT_EQ(got[3], 255);
    }
}

TEST_F(JfifReadTest, DensityAndCommentsBecomeProperties)
{
    JpegLayout plain;
    JpegLayout dpi;
    dpi.densityUnit = 1;
    dpi.xDensity = 300;
    dpi.yDensity = 300;
    dpi.comments = {"first comment", "second"};

    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(fixture("plain.jpg", writeJpeg(plain)))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    // Without a density in the file the property is null, while the property set is still an
    // object, only empty.
    EXPECT_EQ(frame->getProperty(FormatCodecPropertyInterface::DensityProperty), nullptr);
    std::unique_ptr<FormatCodecPropertySetIterator> none(frame->newPropertySetIterator());
    EXPECT_EQ(none->count(), 0);

    // The old file object is deleted while its frame is still held, so a frame must at least be
    // destructible after its file.
    read.reset(codec.newReadImageFile(fileSpec(fixture("dpi.jpg", writeJpeg(dpi)))));
    frame.reset(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::DensityProperty));
    JfifDensity* density = dynamic_cast<JfifDensity*>(property.get());
    ASSERT_NE(density, nullptr);
    // Start values the file cannot deliver, so a getter that leaves its arguments alone is
    // noticed.
    int unit = -1;
    double x = 0, y = 0;
    density->getUnit(unit);
    density->getDensity(x, y);
    // The file's unit 1 is reported as 2: the property has its own unit numbers, while the 300
    // passes through unchanged.
    EXPECT_EQ(unit, 2);
    EXPECT_EQ(x, 300);
    EXPECT_EQ(y, 300);

    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    std::vector<std::string> comments;
    // The set keeps ownership of what current() returns, so nothing is deleted here. The cast
    // passes over other properties, such as the density.
    for (set->start(); !set->isDone(); set->next())
        if (JfifComment* comment = dynamic_cast<JfifComment*>(set->current())) {
            StringBuffer value;
            comment->getValue(value);
            EXPECT_EQ(value.characterType(), StringBuffer::AnsiText);
            // Built from pointer and length, so the value need not end in a zero byte.
            comments.emplace_back(reinterpret_cast<const char*>(value.data()), static_cast<size_t>(value.length()));
        }
    EXPECT_EQ(comments, (std::vector<std::string>{"first comment", "second"}));

    // The comment property is found by the name the codec lists at index 0. With two comments in
    // the file, asking by name gives the first; the second is reached only through the set.
    StringBuffer commentName;
    ASSERT_TRUE(codec.propertyName(0, commentName));
    std::unique_ptr<FormatCodecPropertyInterface> first(frame->getProperty(commentName));
    ASSERT_NE(dynamic_cast<JfifComment*>(first.get()), nullptr);
    StringBuffer value;
    dynamic_cast<JfifComment*>(first.get())->getValue(value);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(value.data()), static_cast<size_t>(value.length())), "first comment");
    EXPECT_TRUE(codec.supportsProperty(FormatCodecPropertyInterface::CodecSpecificProperty, &commentName));
}

TEST_F(JfifReadTest, RowsPastTheLastAreZero)
{
    JpegLayout layout;
    layout.width = 4;
    layout.height = 2;
    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(fixture("z.jpg", writeJpeg(layout)))));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<RowIteratorInterface> it(frame->newRowIterator());
    // Eight bytes longer than a row, to show that the clearing covers the whole buffer and not
    // just the row's part.
    DataBuffer row(it->rowBytes() + 8);
    it->firstRow();
    // firstRow stands on row 0, so two steps in a picture of two rows lead to row 2, one past the
    // last.
    it->nextRow();
    it->nextRow();
    // A pattern other than zero, or an untouched buffer could pass for a cleared one.
    std::memset(row.data(), 0x5A, static_cast<size_t>(row.length()));
    it->getRow(row);
    EXPECT_TRUE(std::all_of(row.data(), row.data() + row.length(), [](unsigned char b) { return b == 0; }));
    it->finish();
}

// A file cut inside its entropy-coded data delivers every row, as libjpeg
// decodes it after an inserted end of image.
TEST_F(JfifReadTest, TruncatedFileDeliversAllRows)
{
    JpegLayout layout;
    layout.width = 64;
    layout.height = 64;
    JpegLayout progressive = layout;
    progressive.progressive = true;
    for (const JpegLayout& l : {layout, progressive}) {
        Bytes bytes = writeJpeg(l);
        // The cut costs the baseline file its lower rows but the progressive one its later scans,
        // so the two lose different things and must still deliver 64 rows.
        bytes.resize(bytes.size() * 2 / 3);
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(fixture("cut.jpg", bytes))));
        std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
        const Bytes got = readAllRows(frame.get());
        EXPECT_EQ(got.size(), static_cast<size_t>(64 * 64 * 4));
        EXPECT_EQ(got, expectedRows(decodeWithLibjpeg(bytes)));
    }
}

TEST_F(JfifReadTest, DamagedOrMissingFilesThrowLibraryExceptions)
{
    const Bytes good = writeJpeg(JpegLayout());
    // The three bytes the probe calls foreign are an error here, since a frame was asked for. The
    // 30-byte piece ends within the header segments, before any pixel data.
    const std::vector<Bytes> damaged = {
        {0xFF, 0xD8, 0xFF},
        withOversizedHuffmanTable(good),
        Bytes(good.begin(), good.begin() + 30),
        {0x00, 0x01, 0x02, 0x03},
    };
    for (const Bytes& bytes : damaged) {
        std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(fixture("bad.jpg", bytes))));
        ASSERT_TRUE(read);
        // If no exception comes, the delete frees the frame, or does nothing on null.
        EXPECT_EQ(codecErrorCode([&] { delete read->newFrame(0); }), FormatCodecException::CorruptFile);
    }

    std::unique_ptr<ReadImageFileInterface> missing(codec.newReadImageFile(fileSpec(path("missing.jpg"))));
    try {
        delete missing->newFrame(0);
        ADD_FAILURE() << "no exception";
    } catch (IMBRAException* e) {
        // Library exceptions are thrown as pointers, so the handler has to see to their release;
        // the guard does so even when an expectation fails.
        ExceptionGuard guard(e);
        EXPECT_EQ(utf8Text(e->message()), "Bad File name. Cannot open file.");
    }
}

// A caller's stream is read again from its start by every further iterator.
TEST_F(JfifReadTest, StreamFramesReadAgainForEachIterator)
{
    JpegLayout layout;
    layout.width = 19;
    layout.height = 11;
    const Bytes bytes = writeJpeg(layout);
    // Declared before the reader and the frame, so it outlives both.
    MemoryStream stream(bytes);
    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(&stream));
    ASSERT_TRUE(read);
    EXPECT_EQ(read->fileSpecifier().type(), FileSpecifier::Unspecified);
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    const Bytes expected = expectedRows(decodeWithLibjpeg(bytes));
    EXPECT_EQ(readAllRows(frame.get()), expected);
    // The first pass leaves the stream at or near its end; equal rows the second time show that
    // the new iterator went back to the start.
    EXPECT_EQ(readAllRows(frame.get()), expected);
    frame.reset();
    read.reset();
    // The stream stays the caller's: neither frame nor reader may close it, even when destroyed.
    EXPECT_EQ(stream.closes, 0);
}

TEST_F(JfifReadTest, WorldFileBesideTheImageIsTheCorrelation)
{
    const std::string image = fixture("geo.jpg", writeJpeg(JpegLayout()));
    // Six lines in world file order: pixel width 2, two rotation terms of 0, pixel height -2
    // because rows run downwards, then the position 10, 20 of the first pixel. The extension is
    // the image's first and last letter followed by w.
    writeBytes(path("geo.jgw"), {'2', '\n', '0', '\n', '0', '\n', '-', '2', '\n', '1', '0', '\n', '2', '0', '\n'});
    std::unique_ptr<ReadImageFileInterface> read(codec.newReadImageFile(fileSpec(image)));
    std::unique_ptr<ReadImageFileFrameInterface> frame(read->newFrame(0));
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->getProperty(FormatCodecPropertyInterface::CorrelationProperty));
    FormatCodecCorrelation* correlation = dynamic_cast<FormatCodecCorrelation*>(property.get());
    ASSERT_NE(correlation, nullptr);
    EXPECT_TRUE(correlation->isValid());
    std::unique_ptr<FormatCodecPropertySetIterator> set(frame->newPropertySetIterator());
    // The correlation must be reachable through the set as well. Here the set owns the result,
    // whereas getProperty above handed over an object to delete.
    EXPECT_NE(set->find(FormatCodecPropertyInterface::CorrelationProperty), nullptr);
}

} // namespace
