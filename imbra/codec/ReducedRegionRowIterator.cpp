#include "imbra/codec/ReducedRegionRowIterator.h"

namespace Imbra {

void ReducedRegionRowIterator::resetRegion()
{
    region_.reset();
    applyRegion();
}

void ReducedRegionRowIterator::setRegionStart(int row, int column)
{
    region_.setStart(row, column);
    applyRegion();
}

void ReducedRegionRowIterator::setRegionEnd(int lastRow, int lastColumn)
{
    region_.setEnd(lastRow, lastColumn);
    applyRegion();
}

} // namespace Imbra
