#ifndef TESTS_CODECS_PICTURE_TARGATESTSUPPORT_H
#define TESTS_CODECS_PICTURE_TARGATESTSUPPORT_H

// Shared pieces of the Targa tests: a session over a private folder, a
// builder of small Targa files and a reader of every row of a frame.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "codecs/picture/targa/TargaFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"

namespace TargaTesting {

inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

// A Targa file put together field by field.
struct TargaBytes {
    std::vector<unsigned char> bytes;

    // The 18-byte header.
    TargaBytes(int type, int width, int height, int depth, int descriptor = 0, int mapType = 0, int mapLength = 0,
               int entrySize = 0)
    {
        bytes = {0, static_cast<unsigned char>(mapType), static_cast<unsigned char>(type), 0, 0,
                 static_cast<unsigned char>(mapLength & 255), static_cast<unsigned char>(mapLength >> 8),
                 static_cast<unsigned char>(entrySize), 0, 0, 0, 0,
                 static_cast<unsigned char>(width & 255), static_cast<unsigned char>(width >> 8),
                 static_cast<unsigned char>(height & 255), static_cast<unsigned char>(height >> 8),
                 static_cast<unsigned char>(depth), static_cast<unsigned char>(descriptor)};
    }
    TargaBytes& add(std::initializer_list<int> values)
    {
        for (int v : values)
            bytes.push_back(static_cast<unsigned char>(v));
        return *this;
    }
    TargaBytes& addRepeated(int count, int value)
    {
        bytes.insert(bytes.end(), static_cast<size_t>(count), static_cast<unsigned char>(value));
        return *this;
    }
    // The footer, pointing at an extension area when offset is above 0.
    TargaBytes& addFooter(int extensionOffset = 0)
    {
        add({extensionOffset & 255, (extensionOffset >> 8) & 255, (extensionOffset >> 16) & 255, extensionOffset >> 24,
             0, 0, 0, 0});
        for (const char* s = "TRUEVISION-XFILE"; *s; ++s)
            bytes.push_back(static_cast<unsigned char>(*s));
        return add({'.', 0});
    }
    // An extension area of the given attributes type; answers its offset.
    int addExtension(int attributesType)
    {
        const int offset = static_cast<int>(bytes.size());
        std::vector<unsigned char> area(495, 0);
        area[0] = 495 & 255;
        area[1] = 495 >> 8;
        area[494] = static_cast<unsigned char>(attributesType);
        bytes.insert(bytes.end(), area.begin(), area.end());
        return offset;
    }
};

// Rows as the iterator delivers them.
struct DecodedImage {
    int rows = 0;
    int columns = 0;
    int rowBytes = 0;
    std::vector<std::vector<unsigned char>> data;
};

inline DecodedImage readAllRows(Imbra::ReadImageFileFrameInterface& frame)
{
    DecodedImage image;
    std::unique_ptr<Imbra::RowIteratorInterface> rows(frame.newRowIterator());
    image.rows = rows->numberOfRows();
    image.columns = rows->numberOfColumns();
    image.rowBytes = rows->rowBytes();
    Imbra::DataBuffer buffer(image.rowBytes);
    rows->firstRow();
    for (int r = 0; r < image.rows; ++r) {
        rows->getRow(buffer);
        image.data.emplace_back(buffer.data(), buffer.data() + image.rowBytes);
        rows->nextRow();
    }
    rows->finish();
    return image;
}

// Rows held in memory, handed to a writer.
class MemoryRowIterator : public Imbra::RowIteratorInterface {
public:
    MemoryRowIterator(int columns, int rowBytes, std::vector<std::vector<unsigned char>> rows)
        : columns_(columns), rowBytes_(rowBytes), rows_(std::move(rows))
    {
    }
    int rowBytes() override { return rowBytes_; }
    void getRow(Imbra::DataBuffer& row) override
    {
        if (row_ < static_cast<int>(rows_.size()))
            std::copy(rows_[static_cast<size_t>(row_)].begin(), rows_[static_cast<size_t>(row_)].end(), row.data());
    }
    bool nextRow() override
    {
        ++row_;
        return true;
    }
    int numberOfRows() override { return static_cast<int>(rows_.size()); }
    int numberOfColumns() override { return columns_; }
    void firstRow() override { row_ = 0; }
    void finish() override { finished = true; }
    bool finished = false;

private:
    int columns_;
    int rowBytes_;
    std::vector<std::vector<unsigned char>> rows_;
    int row_ = 0;
};

// A session and a private folder for each test.
class TargaTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/targa-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_NE(newIMBRASession(fileSpec(dir_ + "/pages"), 0), nullptr);
    }
    void TearDown() override
    {
        deleteIMBRASession();
        std::system(("rm -rf '" + dir_ + "'").c_str());
    }
    std::string path(const std::string& name) const { return dir_ + "/" + name; }
    std::string save(const std::string& name, const std::vector<unsigned char>& bytes) const
    {
        FILE* f = std::fopen(path(name).c_str(), "wb");
        if (f) {
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        return path(name);
    }
    std::vector<unsigned char> load(const std::string& name) const
    {
        std::vector<unsigned char> bytes;
        FILE* f = std::fopen(path(name).c_str(), "rb");
        if (!f)
            return bytes;
        int c;
        while ((c = std::fgetc(f)) != EOF)
            bytes.push_back(static_cast<unsigned char>(c));
        std::fclose(f);
        return bytes;
    }
    Imbra::ImageFormatCodec::FormatDecodability detect(const std::vector<unsigned char>& bytes)
    {
        return codec_.isDecodableFile(fileSpec(save("probe.tga", bytes)), nullptr);
    }

    std::string dir_;
    TargaFormatCodec codec_;
};

} // namespace TargaTesting

#endif
