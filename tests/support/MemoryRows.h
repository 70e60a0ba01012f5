// Rows held in memory for writers: as a codec row iterator (what a write
// file takes) and as a row provider (what the write descriptor and the
// facade take).
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "imbra/codec/RowIterator.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"

namespace lumora_test {

// Copies as much of the bytes as the buffer holds.
inline void copyInto(Imbra::DataBuffer& row, const std::vector<unsigned char>& bytes)
{
    const size_t n = std::min(bytes.size(), static_cast<size_t>(std::max(row.length(), 0)));
    if (n > 0)
        std::memcpy(row.data(), bytes.data(), n);
}

class MemoryRowIterator : public Imbra::RowIteratorInterface {
public:
    // rowBytes below 0: the length of the first row.
    MemoryRowIterator(std::vector<std::vector<unsigned char>> rows, int columns, int rowBytes = -1)
        : rows_(std::move(rows)), columns_(columns),
          rowBytes_(rowBytes >= 0 ? rowBytes : rows_.empty() ? 0 : static_cast<int>(rows_[0].size()))
    {
    }
    int rowBytes() override { return rowBytes_; }
    // The current row; a writer that reads past the last row gets the last again.
    void getRow(Imbra::DataBuffer& row) override
    {
        if (rows_.empty())
            return;
        copyInto(row, rows_[std::min(row_, rows_.size() - 1)]);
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
    std::vector<std::vector<unsigned char>> rows_;
    int columns_;
    int rowBytes_;
    size_t row_ = 0;
};

class MemoryRowProvider : public Imbra::RowProviderInterface {
public:
    MemoryRowProvider(const Imbra::DataModel& model, int width, std::vector<std::vector<unsigned char>> rows)
        : model_(model.clone()), width_(width), rows_(std::move(rows))
    {
    }
    void getNextRow(Imbra::DataBuffer& row) override
    {
        copyInto(row, rows_[next_++]);
    }
    int rowsRemaining() override { return static_cast<int>(rows_.size() - next_); }
    Imbra::Size size() override { return Imbra::Size(width_, static_cast<int>(rows_.size())); }
    const Imbra::DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return false; }
    bool nextRowSpan(int&, int&) override { return false; }
    void resetRowSpans() override {}
    int rowSpanCount() override { return 0; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return true; }

private:
    std::unique_ptr<Imbra::DataModel> model_;
    int width_;
    std::vector<std::vector<unsigned char>> rows_;
    size_t next_ = 0;
};

} // namespace lumora_test
