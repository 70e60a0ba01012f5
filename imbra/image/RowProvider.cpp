#include "imbra/image/RowProvider.h"

#include "imbra/codec/RowIterator.h"
#include "imbra/core/Geometry.h"

namespace Imbra {

ReadRowProviderImp::ReadRowProviderImp(RowIteratorInterface* iterator, const DataModel& model)
    : iterator_(iterator), model_(model.clone()), width_(iterator->numberOfColumns()),
      height_(iterator->numberOfRows()), rowBytes_(Imbra::rowBytes(width_, model.dataType())), remaining_(0)
{
    iterator_->firstRow();
    remaining_ = iterator_->numberOfRows();
}

ReadRowProviderImp::~ReadRowProviderImp()
{
    delete model_;
    if (iterator_) {
        iterator_->finish();
        delete iterator_;
    }
}

void ReadRowProviderImp::getNextRow(DataBuffer& row)
{
    iterator_->getRow(row);
    --remaining_;
    if (remaining_ > 0)
        iterator_->nextRow();
}

int ReadRowProviderImp::rowsRemaining() { return remaining_; }
Size ReadRowProviderImp::size() { return Size(width_, height_); }
const DataModel& ReadRowProviderImp::dataModel() { return *model_; }
bool ReadRowProviderImp::hasRowSpans() { return false; }

bool ReadRowProviderImp::nextRowSpan(int& first, int& count)
{
    first = 0;
    count = width_;
    return true;
}

void ReadRowProviderImp::resetRowSpans() {}
int ReadRowProviderImp::rowSpanCount() { return 1; }
int ReadRowProviderImp::rowBytes() { return rowBytes_; }
bool ReadRowProviderImp::isValid() { return iterator_ != nullptr; }

} // namespace Imbra
