#ifndef TESTS_IMBRA_FILTERS_RESAMPLETESTSUPPORT_H
#define TESTS_IMBRA_FILTERS_RESAMPLETESTSUPPORT_H

// Row providers for the resampling tests: rows made by a function of the
// row index, with counts of rows read and a flag set on deletion, and
// helpers that pull a whole image out of a provider.

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"
#include "tests/imbra/image/ColorModelTestSupport.h"

namespace ResampleTest {

using Bytes = std::vector<uint8_t>;
using ColorModelTest::WithSession;

// Row y is fill(y, bytes), bytes being rowBytes() long and zeroed first.
class GeneratedRows : public Imbra::RowProviderInterface {
public:
    using Fill = std::function<void(int, uint8_t*)>;
    GeneratedRows(const Imbra::DataModel& model, int width, int height, Fill fill, bool* deleted = nullptr)
        : model_(model.clone()), width_(width), height_(height), fill_(std::move(fill)), deleted_(deleted)
    {
    }
    ~GeneratedRows() override
    {
        if (deleted_)
            *deleted_ = true;
    }
    void getNextRow(Imbra::DataBuffer& row) override
    {
        ASSERT_LT(next_, height_) << "read past the last row";
        std::memset(row.data(), 0, rowBytes());
        fill_(next_++, row.data());
        ++reads_;
    }
    int rowsRemaining() override { return height_ - next_; }
    Imbra::Size size() override { return Imbra::Size(width_, height_); }
    const Imbra::DataModel& dataModel() override { return *model_; }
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

    int reads_ = 0;

private:
    std::unique_ptr<Imbra::DataModel> model_;
    int width_;
    int height_;
    Fill fill_;
    int next_ = 0;
    bool* deleted_;
};

// Rows given as whole byte vectors (each padded to the row bytes).
inline GeneratedRows* rowsOf(const Imbra::DataModel& model, int width, std::vector<Bytes> rows,
                             bool* deleted = nullptr)
{
    const int height = static_cast<int>(rows.size());
    return new GeneratedRows(
        model, width, height,
        [rows](int y, uint8_t* out) { std::memcpy(out, rows[y].data(), rows[y].size()); }, deleted);
}

// Every row of a provider, each trimmed to its first bytesPerRow bytes.
inline std::vector<Bytes> pullAll(Imbra::RowProviderInterface& provider, size_t bytesPerRow)
{
    std::vector<Bytes> rows;
    Imbra::DataBuffer buffer(provider.rowBytes());
    while (provider.rowsRemaining() > 0) {
        provider.getNextRow(buffer);
        rows.emplace_back(buffer.data(), buffer.data() + bytesPerRow);
    }
    return rows;
}

template <class T>
T sampleAt(const Bytes& row, size_t index)
{
    T v;
    std::memcpy(&v, row.data() + index * sizeof(T), sizeof(T));
    return v;
}

template <class T>
void putSample(uint8_t* row, size_t index, T v)
{
    std::memcpy(row + index * sizeof(T), &v, sizeof(T));
}

} // namespace ResampleTest

#endif
