/*
 * Hands out an ASCII grid's rows at a cursor that getRow reads but does not move; callers step it
 * with nextRow or reset it with firstRow. The size is fixed at construction, so an invalid dataset
 * gives no rows and no columns.
 */
#include "codecs/geo/aaigrid/AAIGridRowIterator.h"

#include <cstring>

#include "codecs/geo/aaigrid/AAIGridDataset.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

AAIGridRowIterator::AAIGridRowIterator(AAIGridDataset& dataset)
    : dataset_(dataset), row_(0), rows_(dataset.isValid() ? dataset.rows() : 0),
      columns_(dataset.isValid() ? dataset.columns() : 0)
{}

int AAIGridRowIterator::rowBytes() { return 4 * columns_; }

void AAIGridRowIterator::getRow(DataBuffer& row)
{
    if (!dataset_.isValid() || rows_ < 1 || columns_ < 1 || row_ >= rows_ || row.length() < rowBytes()) {
        std::memset(row.data(), 0, static_cast<size_t>(row.length()));
        return;
    }
    const uint32_t noData = dataset_.noDataSample();
    unsigned char* const out = row.data();
    // Every cell starts as no-data, so whatever readRow leaves unwritten already holds the right
    // value.
    for (int c = 0; c < columns_; ++c)
        std::memcpy(out + 4 * c, &noData, 4);
    dataset_.readRow(row_, out);
}

bool AAIGridRowIterator::nextRow()
{
    ++row_;
    return true;
}

int AAIGridRowIterator::numberOfRows() { return rows_; }
int AAIGridRowIterator::numberOfColumns() { return columns_; }
void AAIGridRowIterator::firstRow() { row_ = 0; }
void AAIGridRowIterator::finish() {}
