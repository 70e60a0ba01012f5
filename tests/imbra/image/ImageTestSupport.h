#ifndef TESTS_IMBRA_IMAGE_IMAGETESTSUPPORT_H
#define TESTS_IMBRA_IMAGE_IMAGETESTSUPPORT_H

// Shared pieces of the tiled-image tests: a session with a small tile
// budget, providers of synthetic rows in any data type, a plain in-memory
// oracle image that pastes and reads in the eight traversal orders, and a
// test codec whose frame serves rows, sub-regions and direct tiles of a
// synthetic pattern while counting what it was asked for.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imbra/codec/FileReadDescriptor.h"
#include "imbra/codec/ImageFormatCodec.h"
#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/StringBuffer.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"
#include "tests/imbra/image/PatternCodec.h"
#include "tests/support/ScratchSessionTest.h"

namespace ImageTesting {

using namespace Imbra;

inline FileSpecifier pathSpecifier(const std::string& path)
{
    return FileSpecifier(utf16Buffer(path), FileSpecifier::FilePath);
}

// A session on a private page file with a tile budget in KB (0: default).
class SessionFixture : public lumora_test::ScratchSessionTest {
protected:
    explicit SessionFixture(int budgetKilobytes = 0) : budget_(budgetKilobytes) {}
    void SetUp() override
    {
        ScratchSessionTest::SetUp();
        theSession()->setMemorySize(budget_);
    }
    int budget_;
};

// Expects a library exception of type E with the code and message.
template <class E, class F>
void expectThrows(F body, int code, const char* message)
{
    try {
        body();
        ADD_FAILURE() << "no exception, expected code " << code;
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        E* typed = dynamic_cast<E*>(e);
        ASSERT_NE(typed, nullptr);
        EXPECT_EQ(typed->code(), code);
        if (message) {
            EXPECT_EQ(utf8Text(e->message()), message);
        }
    }
}

inline int pixelBits(int dataType) { return bitsPerPixelOf(dataType); }

// Reads and writes pixel x of a row of any data type.
inline void putPixel(std::uint8_t* row, int x, int dataType, const std::uint8_t* value)
{
    const int bits = pixelBits(dataType);
    if (bits == 1) {
        const std::uint8_t mask = std::uint8_t(0x80 >> (x % 8));
        row[x / 8] = value[0] ? row[x / 8] | mask : row[x / 8] & ~mask;
        return;
    }
    std::memcpy(row + std::size_t(x) * (bits / 8), value, std::size_t(bits / 8));
}

inline void getPixel(const std::uint8_t* row, int x, int dataType, std::uint8_t* value)
{
    const int bits = pixelBits(dataType);
    if (bits == 1) {
        value[0] = (row[x / 8] >> (7 - x % 8)) & 1;
        return;
    }
    std::memcpy(value, row + std::size_t(x) * (bits / 8), std::size_t(bits / 8));
}

// The synthetic value of pixel (x, y) under a seed, as pixel bytes.
inline void patternPixel(int seed, int x, int y, int dataType, std::uint8_t* value)
{
    std::uint32_t h = std::uint32_t(seed) * 2654435761u ^ std::uint32_t(x) * 40503u ^ std::uint32_t(y) * 69069u;
    const int bytes = std::max(pixelBits(dataType) / 8, 1);
    for (int k = 0; k < bytes; ++k) {
        h = h * 1103515245u + 12345u;
        value[k] = std::uint8_t(h >> 16);
    }
    if (pixelBits(dataType) == 1)
        value[0] &= 1;
}

// Rows of a synthetic pattern (or of a byte image) in a data model.
class PatternProvider : public RowProviderInterface {
public:
    PatternProvider(const DataModel& model, int width, int height, int seed)
        : model_(model.clone()), width_(width), height_(height), seed_(seed)
    {
    }
    ~PatternProvider() override { ++deleted; }
    void getNextRow(DataBuffer& row) override
    {
        const int type = model_->dataType();
        std::memset(row.data(), 0, std::size_t(rowBytes()));
        std::uint8_t value[16];
        for (int x = 0; x < width_; ++x) {
            patternPixel(seed_, x, next_, type, value);
            putPixel(row.data(), x, type, value);
        }
        ++next_;
    }
    int rowsRemaining() override { return height_ - next_; }
    Size size() override { return Size(width_, height_); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override
    {
        first = 0;
        count = width_;
        return true;
    }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

    static inline int deleted = 0;

private:
    std::unique_ptr<DataModel> model_;
    int width_;
    int height_;
    int seed_;
    int next_ = 0;
};

// Rows copied from a byte buffer of unpadded rows.
class BufferProvider : public RowProviderInterface {
public:
    BufferProvider(const DataModel& model, int width, int height, std::vector<std::uint8_t> pixels)
        : model_(model.clone()), width_(width), height_(height), pixels_(std::move(pixels))
    {
    }
    void getNextRow(DataBuffer& row) override
    {
        const int bits = pixelBits(model_->dataType());
        const std::size_t packed = bits == 1 ? std::size_t((width_ + 7) / 8) : std::size_t(width_) * (bits / 8);
        std::memcpy(row.data(), pixels_.data() + std::size_t(next_) * packed, packed);
        ++next_;
    }
    int rowsRemaining() override { return height_ - next_; }
    Size size() override { return Size(width_, height_); }
    const DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int& first, int& count) override
    {
        first = 0;
        count = width_;
        return true;
    }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 1; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

private:
    std::unique_ptr<DataModel> model_;
    int width_;
    int height_;
    std::vector<std::uint8_t> pixels_;
    int next_ = 0;
};

// Where pixel (px, py) of a provider lands when its rows are written in
// an order at an offset.
inline void orderTarget(int order, int pw, int ph, int px, int py, const Offset& at, int& x, int& y)
{
    if (order < 4) {
        x = at.x + ((order & 1) ? pw - 1 - px : px);
        y = at.y + ((order & 2) ? ph - 1 - py : py);
    } else {
        x = at.x + ((order == 5 || order == 7) ? ph - 1 - py : py);
        y = at.y + ((order == 6 || order == 7) ? pw - 1 - px : px);
    }
}

// A plain image in memory.
class Oracle {
public:
    Oracle(int width, int height, int dataType)
        : width_(width), height_(height), dataType_(dataType), rowBytes_(Imbra::rowBytes(width, dataType)),
          pixels_(std::size_t(rowBytes_) * std::size_t(height), 0)
    {
    }
    std::uint8_t* row(int y) { return pixels_.data() + std::size_t(y) * rowBytes_; }
    void fill(const std::uint8_t* value)
    {
        for (int y = 0; y < height_; ++y)
            for (int x = 0; x < width_; ++x)
                putPixel(row(y), x, dataType_, value);
    }
    // The pattern's rows written in the order at the offset, clipped.
    void pastePattern(int seed, int pw, int ph, const Offset& at, int order)
    {
        std::uint8_t value[16];
        for (int py = 0; py < ph; ++py)
            for (int px = 0; px < pw; ++px) {
                int x = 0, y = 0;
                orderTarget(order, pw, ph, px, py, at, x, y);
                if (x < 0 || y < 0 || x >= width_ || y >= height_)
                    continue;
                patternPixel(seed, px, py, dataType_, value);
                putPixel(row(y), x, dataType_, value);
            }
    }
    // Output row r of a region read in an order.
    void readRow(const Size& size, const Offset& origin, int order, int r, std::uint8_t* out)
    {
        const bool columns = order >= 4;
        const int length = columns ? size.height : size.width;
        std::uint8_t value[16];
        for (int i = 0; i < length; ++i) {
            int x, y;
            if (!columns) {
                y = (order & 2) ? origin.y + size.height - 1 - r : origin.y + r;
                x = (order & 1) ? origin.x + size.width - 1 - i : origin.x + i;
            } else {
                x = (order == 5 || order == 7) ? origin.x + size.width - 1 - r : origin.x + r;
                y = (order == 6 || order == 7) ? origin.y + size.height - 1 - i : origin.y + i;
            }
            getPixel(row(y), x, dataType_, value);
            putPixel(out, i, dataType_, value);
        }
    }
    int width() const { return width_; }
    int height() const { return height_; }

private:
    int width_;
    int height_;
    int dataType_;
    int rowBytes_;
    std::vector<std::uint8_t> pixels_;
};

// Compares every row of a provider with the oracle's read of the region;
// answers the first differing row or -1.
inline int firstDifferentRow(RowProviderInterface& provider, Oracle& oracle, const Size& size, const Offset& origin,
                             int order, int dataType)
{
    const Size out = provider.size();
    const bool columns = order >= 4;
    EXPECT_EQ(out.width, columns ? size.height : size.width);
    EXPECT_EQ(out.height, columns ? size.width : size.height);
    DataBuffer row(provider.rowBytes());
    std::vector<std::uint8_t> expected(std::size_t(provider.rowBytes()) + 16, 0);
    const int bits = pixelBits(dataType);
    const std::size_t compareBytes = bits == 1 ? std::size_t(out.width / 8) : std::size_t(out.width) * (bits / 8);
    for (int r = 0; r < out.height; ++r) {
        if (provider.rowsRemaining() != out.height - r)
            return r;
        provider.getNextRow(row);
        std::fill(expected.begin(), expected.end(), 0);
        oracle.readRow(size, origin, order, r, expected.data());
        if (std::memcmp(row.data(), expected.data(), compareBytes) != 0)
            return r;
        for (int x = int(compareBytes) * 8; bits == 1 && x < out.width; ++x) {
            std::uint8_t a, b;
            getPixel(row.data(), x, dataType, &a);
            getPixel(expected.data(), x, dataType, &b);
            if (a != b)
                return r;
        }
    }
    return provider.rowsRemaining() == 0 ? -1 : out.height;
}

} // namespace ImageTesting

#endif
