/*
 * Steps through a grid's rows by index, reading each from the dataset on request. getRow does not
 * advance, so a caller alternates it with nextRow.
 */
#include "codecs/geo/arcinfo-binary-grid/BAIGridRowIterator.h"

#include <cstring>

#include "codecs/geo/arcinfo-binary-grid/BAIGridDataset.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

BAIGridRowIterator::BAIGridRowIterator(BAIGridDataset& dataset)
    : dataset_(dataset), row_(0), rows_(dataset.isValid() ? dataset.rows() : 0),
      columns_(dataset.isValid() ? dataset.columns() : 0)
{}

int BAIGridRowIterator::rowBytes() { return dataset_.rowBytes(); }

void BAIGridRowIterator::getRow(DataBuffer& row)
{
    // readRow receives a bare pointer, so the buffer's length must be checked before the call. A
    // refused or failed read yields a row of zeros.
    const bool readable =
        dataset_.isValid() && rows_ > 0 && columns_ > 0 && row_ < rows_ && row.length() >= dataset_.rowBytes();
    if (!readable || dataset_.readRow(row_, row.data()) == 0)
        std::memset(row.data(), 0, static_cast<size_t>(row.length()));
}

bool BAIGridRowIterator::nextRow()
{
    // The result does not signal the end; callers count against numberOfRows().
    ++row_;
    return true;
}

int BAIGridRowIterator::numberOfRows() { return rows_; }
int BAIGridRowIterator::numberOfColumns() { return columns_; }
void BAIGridRowIterator::firstRow() { row_ = 0; }
void BAIGridRowIterator::finish() {}
