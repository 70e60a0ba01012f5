#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "codecs/picture/pcx/PcxFormatCodec.h"
#include "codecs/picture/pcx/PcxProperty.h"
#include "codecs/picture/pcx/PcxWriteFile.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"

using namespace Imbra;

namespace {

using Pixels = std::vector<unsigned char>;
using Rows = std::vector<Pixels>;

FileSpecifier fileSpec(const std::string& path) { return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath); }

class RowsInMemory : public RowIteratorInterface {
public:
    RowsInMemory(int columns, Rows rows) : columns_(columns), rows_(std::move(rows)) {}
    int rowBytes() override { return rows_.empty() ? 0 : static_cast<int>(rows_[0].size()); }
    void getRow(DataBuffer& row) override
    {
        if (row_ < static_cast<int>(rows_.size()))
            std::copy(rows_[row_].begin(), rows_[row_].end(), row.data());
    }
    bool nextRow() override
    {
        ++row_;
        return true;
    }
    int numberOfRows() override { return static_cast<int>(rows_.size()); }
    int numberOfColumns() override { return columns_; }
    void firstRow() override { row_ = 0; }
    void finish() override {}

private:
    int columns_;
    Rows rows_;
    int row_ = 0;
};

int errorCode(FormatCodecException* e)
{
    const int code = e->code();
    delete e;
    return code;
}

class PcxWriteTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/pcx-write-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(newIMBRASession(fileSpec(dir_ + "/pages"), 0), nullptr);
    }
    void TearDown() override
    {
        deleteIMBRASession();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string out() const { return dir_ + "/out.pcx"; }
    Pixels load() const
    {
        Pixels bytes;
        FILE* f = std::fopen(out().c_str(), "rb");
        for (int c; f && (c = std::fgetc(f)) != EOF;)
            bytes.push_back(static_cast<unsigned char>(c));
        if (f)
            std::fclose(f);
        return bytes;
    }
    // Writes the rows as the given model; answers the file's bytes.
    Pixels write(int model, int bitsUsed, int columns, const Rows& rows, const Pixels& palette = {})
    {
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
        EXPECT_TRUE(file->setFileSpecifier(fileSpec(out())));
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(static_cast<int>(rows.size()), columns);
        frame->setDataModelType(model);
        frame->setBitsUsedPerPixel(bitsUsed);
        if (!palette.empty()) {
            frame->setPaletteSize(static_cast<int>(palette.size() / 3));
            frame->setPalette(palette.data());
        }
        RowsInMemory iterator(columns, rows);
        EXPECT_TRUE(file->writeFrame(frame.get(), &iterator));
        file.reset();
        return load();
    }
    Rows readBack(int& model, Pixels& palette)
    {
        std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(fileSpec(out())));
        std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
        model = frame->dataModelType();
        palette.assign(768, 0);
        frame->getPalette(256, palette.data());
        std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
        DataBuffer buffer(rows->rowBytes());
        Rows result;
        rows->firstRow();
        for (int r = 0; r < rows->numberOfRows(); ++r) {
            rows->getRow(buffer);
            result.emplace_back(buffer.data(), buffer.data() + rows->rowBytes());
            rows->nextRow();
        }
        return result;
    }

    std::string dir_;
    PcxFormatCodec codec_;
};

} // namespace

TEST_F(PcxWriteTest, WrittenImagesReadBack)
{
    const Rows bytes = {{0, 200, 200, 7, 7, 7}, {255, 254, 1, 1, 1, 1}};
    Pixels palette;
    for (int i = 0; i < 256; ++i)
        palette.insert(palette.end(), {static_cast<unsigned char>(i), static_cast<unsigned char>(255 - i), 9});

    struct Case {
        const char* name;
        int model;
        int bits;
        int columns;
        Rows rows;
        Pixels palette;
    } cases[] = {
        {"gray", DataModel::KindGray, 8, 6, bytes, {}},
        {"palette", DataModel::KindPalette, 8, 6, bytes, palette},
        {"bitonal", DataModel::KindBitonal, 1, 12, {{0xF0, 0x30}, {0x0F, 0xA0}}, {}},
    };
    for (const Case& c : cases) {
        const Pixels file = write(c.model, c.bits, c.columns, c.rows, c.palette);
        EXPECT_EQ(codec_.isDecodableFile(fileSpec(out()), nullptr), ImageFormatCodec::Decodable) << c.name;
        ASSERT_GT(file.size(), 128u + 769u) << c.name;
        EXPECT_EQ(file[file.size() - 769], 12) << c.name;
        int model = 0;
        Pixels readPalette;
        const Rows rows = readBack(model, readPalette);
        EXPECT_EQ(model, c.model) << c.name;
        EXPECT_EQ(rows, c.rows) << c.name;
        if (!c.palette.empty()) {
            EXPECT_EQ(readPalette, c.palette) << c.name;
        }
        if (c.model == DataModel::KindBitonal) {
            EXPECT_EQ(Pixels(readPalette.begin(), readPalette.begin() + 6), (Pixels{0, 0, 0, 255, 255, 255}));
        }
    }
}

TEST_F(PcxWriteTest, RowsAreRunLengthCodedOnTheirOwn)
{
    Pixels first(100, 0x41);
    first.push_back(0xC0);
    first.push_back(0x05);
    Pixels secondRow(102, 0x41);
    const Pixels file = write(DataModel::KindGray, 8, 102, {first, secondRow});
    const Pixels expected = {0xFF, 0x41, 0xE5, 0x41, 0xC1, 0xC0, 0x05,   // row 1
                             0xFF, 0x41, 0xE7, 0x41};                    // row 2: 63 + 39
    EXPECT_EQ(Pixels(file.begin() + 128, file.begin() + 128 + 11), expected);
    EXPECT_EQ(file[66] | file[67] << 8, 102);
    EXPECT_EQ(file.size(), 128u + 11u + 769u);
}

TEST_F(PcxWriteTest, FrameAndWriteRefusals)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(out())));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    try {
        frame->setDimensions(1, 70000);
        ADD_FAILURE();
    } catch (FormatCodecException* e) {
        EXPECT_EQ(errorCode(e), FormatCodecException::InvalidBitsPerPixel);
    }
    try {
        frame->setDataModelType(DataModel::KindRgb);
        ADD_FAILURE();
    } catch (FormatCodecException* e) {
        EXPECT_EQ(errorCode(e), FormatCodecException::InvalidParameter);
    }
    frame->setDataModelType(DataModel::KindGray);
    try {
        frame->setBitsUsedPerPixel(1);
        ADD_FAILURE();
    } catch (FormatCodecException* e) {
        EXPECT_EQ(errorCode(e), FormatCodecException::InvalidDataModel);
    }

    struct Case {
        const char* name;
        int model;
        int rows;
        int columns;
        int paletteSize;
        int code;
    } cases[] = {
        {"one column", DataModel::KindGray, 2, 1, 0, FormatCodecException::ParameterMismatch},
        {"one row", DataModel::KindGray, 1, 2, 0, FormatCodecException::ParameterMismatch},
        {"short palette", DataModel::KindPalette, 2, 2, 16, FormatCodecException::ParameterMismatch},
    };
    for (const Case& c : cases) {
        std::unique_ptr<WriteImageFileFrameInterface> f(file->newFrame());
        f->setDimensions(c.rows, c.columns);
        f->setDataModelType(c.model);
        if (c.paletteSize)
            f->setPaletteSize(c.paletteSize);
        RowsInMemory rows(c.columns, Rows(static_cast<size_t>(c.rows), Pixels(static_cast<size_t>(c.columns), 0)));
        try {
            file->writeFrame(f.get(), &rows);
            ADD_FAILURE() << c.name;
        } catch (FormatCodecException* e) {
            EXPECT_EQ(errorCode(e), c.code) << c.name;
        }
    }
    frame->setDimensions(2, 2);
    RowsInMemory wrong(3, {{0, 0, 0}, {0, 0, 0}});
    try {
        file->writeFrame(frame.get(), &wrong);
        ADD_FAILURE();
    } catch (FormatCodecException* e) {
        EXPECT_EQ(errorCode(e), FormatCodecException::RowIteratorParameterMismatch);
    }
    RowsInMemory good(2, {{1, 2}, {3, 4}});
    EXPECT_TRUE(file->writeFrame(frame.get(), &good));
    try {
        file->writeFrame(frame.get(), &good);
        ADD_FAILURE();
    } catch (FormatCodecException* e) {
        EXPECT_EQ(utf8Text(e->message()), "PCX does not support multiple frames");
        EXPECT_EQ(errorCode(e), FormatCodecException::MultipleFramesNotSupported);
    }
}

TEST_F(PcxWriteTest, DensityIsWrittenToTheHeader)
{
    std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile());
    ASSERT_TRUE(file->setFileSpecifier(fileSpec(out())));
    std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
    frame->setDimensions(2, 2);
    frame->setDataModelType(DataModel::KindGray);
    std::unique_ptr<FormatCodecPropertyInterface> property(frame->newProperty(FormatCodecPropertyInterface::DensityProperty));
    PcxDensityProperty* density = dynamic_cast<PcxDensityProperty*>(property.get());
    ASSERT_NE(density, nullptr);
    ASSERT_TRUE(density->setDensity(300, 150));
    EXPECT_TRUE(frame->setProperty(density));
    RowsInMemory rows(2, {{1, 2}, {3, 4}});
    EXPECT_TRUE(file->writeFrame(frame.get(), &rows));
    file.reset();
    const Pixels bytes = load();
    EXPECT_EQ(bytes[12] | bytes[13] << 8, 300);
    EXPECT_EQ(bytes[14] | bytes[15] << 8, 150);
}

TEST_F(PcxWriteTest, CompatibleModels)
{
    EXPECT_TRUE(codec_.isCompatibleDataModel(DataModel(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8), Size(65536, 2)));
    EXPECT_TRUE(codec_.isCompatibleDataModel(DataModel(DataModel::KindBitonal, DataModel::UnsignedInteger, DataModel::OneBit, 1), Size(2, 2)));
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8), Size(65537, 2)));
    EXPECT_FALSE(codec_.isCompatibleDataModel(DataModel(DataModel::KindRgb, DataModel::UnsignedInteger, DataModel::ThirtyTwoBit, 24), Size(2, 2)));
}

TEST_F(PcxWriteTest, ReadsAndWritesCallersStreams)
{
    {
        FormatStreamIo stream;
        stream.openFile(fileSpec(out()), true);
        std::unique_ptr<WriteImageFileInterface> file(codec_.newWriteImageFile(static_cast<DataStreamInterface*>(&stream)));
        ASSERT_NE(file, nullptr);
        std::unique_ptr<WriteImageFileFrameInterface> frame(file->newFrame());
        frame->setDimensions(2, 3);
        frame->setDataModelType(DataModel::KindGray);
        RowsInMemory rows(3, {{1, 2, 3}, {4, 5, 6}});
        EXPECT_TRUE(file->writeFrame(frame.get(), &rows));
    }
    FormatStreamIo stream(fileSpec(out()), false);
    std::unique_ptr<ReadImageFileInterface> file(codec_.newReadImageFile(static_cast<DataStreamInterface*>(&stream)));
    ASSERT_NE(file, nullptr);
    std::unique_ptr<ReadImageFileFrameInterface> frame(file->newFrame(0));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->dataModelType(), DataModel::KindGray);
    std::unique_ptr<RowIteratorInterface> rows(frame->newRowIterator());
    DataBuffer buffer(rows->rowBytes());
    rows->firstRow();
    rows->nextRow();
    rows->getRow(buffer);
    EXPECT_EQ(Pixels(buffer.data(), buffer.data() + 3), (Pixels{4, 5, 6}));
}
