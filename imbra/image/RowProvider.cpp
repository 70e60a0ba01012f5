/*
 * Feeds a consumer from a codec iterator that already stands on the next row to deliver:
 * getNextRow takes the current row first and moves on afterwards. The remaining count decides
 * whether moving on means advancing or finishing. A shared flag keeps the last read and the
 * destructor from both finishing the iterator.
 */
#include "imbra/image/RowProvider.h"

#include "imbra/core/DebugLines.h"
#include "imbra/core/Geometry.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

namespace Imbra {

// Members are initialised in declaration order, so iterator_ already holds the moved pointer when
// the sizes are read through it.
ReadRowProviderImp::ReadRowProviderImp(std::unique_ptr<RowIteratorInterface> iterator, const DataModel& model)
    : iterator_(std::move(iterator)), model_(model.clone()), width_(iterator_->numberOfColumns()),
      height_(iterator_->numberOfRows()), rowBytes_(Imbra::rowBytes(width_, model.dataType())), remaining_(0),
      finished_(false)
{
    iterator_->firstRow();
    remaining_ = iterator_->numberOfRows();
}

ReadRowProviderImp::~ReadRowProviderImp()
{
    if (finished_)
        return;
    // An exception that left the destructor would end the program, so a failing finish is caught
    // here whatever its type.
    try {
        finishIterator();
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        writeDebugLine("Closing a row iterator failed: " + utf8Text(e->message()));
    } catch (...) {
        writeDebugLine("Closing a row iterator failed");
    }
}

void ReadRowProviderImp::finishIterator()
{
    // Set before the call, so that a finish() that throws is not repeated by the destructor.
    finished_ = true;
    iterator_->finish();
}

void ReadRowProviderImp::getNextRow(DataBuffer& row)
{
    iterator_->getRow(row);
    --remaining_;
    if (remaining_ > 0)
        iterator_->nextRow();
    else if (!finished_)
        finishIterator();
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
