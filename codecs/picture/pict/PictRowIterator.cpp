/*
 * Walks a decoder's rows by keeping a row number and passing it on with each request.
 */
#include "codecs/picture/pict/PictRowIterator.h"

#include "codecs/picture/pict/PictDecoder.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

// At 100 columns a row takes 100 bytes as indexes and 400 otherwise.
PictRowIterator::PictRowIterator(PictDecoder* decoder)
    : decoder_(decoder), columns_(decoder->columns()), rows_(decoder->rows()), row_(0),
      rowBytes_(decoder->outputBits() == 8 ? decoder->columns() : 4 * decoder->columns())
{
}

int PictRowIterator::rowBytes() { return rowBytes_; }
void PictRowIterator::getRow(DataBuffer& row) { decoder_->getRow(row_, row.data(), row.length()); }

// The result is true past the last row too, so callers must count against numberOfRows.
bool PictRowIterator::nextRow()
{
    ++row_;
    return true;
}

int PictRowIterator::numberOfRows() { return rows_; }
int PictRowIterator::numberOfColumns() { return columns_; }
void PictRowIterator::firstRow() { row_ = 0; }
void PictRowIterator::finish() {}
