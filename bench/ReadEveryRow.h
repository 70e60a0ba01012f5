// A decode benchmark's inner loop: every row of an iterator read into one
// buffer, from the first row to the last, then the iterator finished.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>

#include "imbra/codec/RowIterator.h"
#include "imbra/image/DataBuffer.h"

// Returns the pixels read (rows x columns).
inline int64_t readEveryRow(Imbra::RowIteratorInterface& rows)
{
    Imbra::DataBuffer buffer(rows.rowBytes());
    rows.firstRow();
    for (int r = 0; r < rows.numberOfRows(); ++r) {
        rows.getRow(buffer);
        rows.nextRow();
    }
    rows.finish();
    benchmark::DoNotOptimize(buffer.data());
    return int64_t(rows.numberOfRows()) * rows.numberOfColumns();
}
