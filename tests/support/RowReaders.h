// Reading every row of a codec's frame, row iterator or row provider, the way
// the library's callers do.
#pragma once

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/RowProvider.h"

namespace lumora_test {

using Rows = std::vector<std::vector<unsigned char>>;

// Every row an iterator delivers, rowBytes() bytes each, through the whole
// protocol: firstRow, getRow and nextRow for each row, finish. The buffer is
// filled with fill before each row, so bytes the iterator leaves alone show.
inline Rows readRows(Imbra::RowIteratorInterface& rows, unsigned char fill = 0xEE)
{
    Rows out;
    const int length = rows.rowBytes();
    Imbra::DataBuffer buffer(length);
    rows.firstRow();
    const int count = rows.numberOfRows();
    for (int r = 0; r < count; ++r) {
        if (length > 0)
            std::memset(buffer.data(), fill, static_cast<size_t>(length));
        rows.getRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + std::max(length, 0));
        rows.nextRow();
    }
    rows.finish();
    return out;
}

// Every row of the frame through a new row iterator; none when it gives no iterator.
inline Rows readRows(Imbra::ReadImageFileFrameInterface& frame, unsigned char fill = 0xEE)
{
    std::unique_ptr<Imbra::RowIteratorInterface> rows(frame.newRowIterator());
    return rows ? readRows(*rows, fill) : Rows();
}

// The rows of the frame's region (inclusive ends) through its sub-region
// iterator; none when it has none.
inline Rows regionRows(Imbra::ReadImageFileFrameInterface& frame, int firstRow, int firstColumn, int lastRow,
                       int lastColumn)
{
    std::unique_ptr<Imbra::RowIteratorInterface> rows(frame.newRowIterator());
    auto* region = dynamic_cast<Imbra::SubRegionRowIteratorInterface*>(rows.get());
    if (!region)
        return Rows();
    region->setRegionStart(firstRow, firstColumn);
    region->setRegionEnd(lastRow, lastColumn);
    return readRows(*region);
}

// Every row a provider has left, rowBytes() bytes each.
inline Rows readRows(Imbra::RowProviderInterface& provider, unsigned char fill = 0xCD)
{
    Rows out;
    const int length = provider.rowBytes();
    Imbra::DataBuffer buffer(length);
    while (provider.rowsRemaining() > 0) {
        if (length > 0)
            std::memset(buffer.data(), fill, static_cast<size_t>(length));
        provider.getNextRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + std::max(length, 0));
    }
    return out;
}

// The rows one after the other, each cut to its first bytesEach bytes (all of it when negative).
inline std::vector<unsigned char> joinedRows(const Rows& rows, long bytesEach = -1)
{
    std::vector<unsigned char> all;
    for (const auto& row : rows) {
        const size_t n = bytesEach < 0 ? row.size() : std::min(row.size(), static_cast<size_t>(bytesEach));
        all.insert(all.end(), row.begin(), row.begin() + static_cast<long>(n));
    }
    return all;
}

// count rows of rowBytes bytes each from one block of bytes, the rows past
// its end filled with zeros.
inline Rows splitRows(const std::vector<unsigned char>& block, int rowBytes, int count)
{
    Rows rows(static_cast<size_t>(std::max(count, 0)), std::vector<unsigned char>(static_cast<size_t>(std::max(rowBytes, 0))));
    for (size_t r = 0; r < rows.size(); ++r)
        for (size_t i = 0; i < rows[r].size() && r * rows[r].size() + i < block.size(); ++i)
            rows[r][i] = block[r * rows[r].size() + i];
    return rows;
}

// Each row cut to its first bytesEach bytes.
inline Rows cutRows(Rows rows, size_t bytesEach)
{
    for (auto& row : rows)
        row.resize(std::min(row.size(), bytesEach));
    return rows;
}

} // namespace lumora_test
