/*
 * Delivers the elevations of a DTED data set one profile at a time into the caller's row buffer. A
 * row counter picks the profile: getRow() reads without moving, nextRow() steps on and firstRow()
 * rewinds.
 */
#include "codecs/geo/dted/DtedRowIterator.h"

#include <algorithm>
#include <cstring>

#include "codecs/geo/dted/DtedDataSet.h"
#include "imbra/image/DataBuffer.h"

using namespace Imbra;

DtedRowIteratorData16::DtedRowIteratorData16(DtedDataSet* dataSet, int rows, int columns)
    : dataSet_(dataSet), row_(0), rows_(rows), columns_(columns), blank_(rows < 1 || columns < 1 || !dataSet)
{
    if (blank_)
        rows_ = columns_ = 1;
}

int DtedRowIteratorData16::rowBytes() { return 2 * columns_; }

void DtedRowIteratorData16::getRow(DataBuffer& row)
{
    if (blank_) {
        std::memset(row.data(), 0, static_cast<size_t>(row.length()));
        return;
    }
    const DtedProfile* profile = dataSet_->profile(row_);
    // A short buffer limits the copy too: 10 bytes take 5 elevations, however many columns there
    // are.
    const int count = std::min(columns_, row.length() / 2);
    for (int i = 0; i < count; ++i) {
        const int16_t elevation = profile ? profile->elevation(i) : DtedProfile::Void;
        std::memcpy(row.data() + 2 * i, &elevation, 2);
    }
}

bool DtedRowIteratorData16::nextRow()
{
    // The end is not reported here; callers count against numberOfRows().
    ++row_;
    return true;
}

int DtedRowIteratorData16::numberOfRows() { return rows_; }
int DtedRowIteratorData16::numberOfColumns() { return columns_; }
void DtedRowIteratorData16::firstRow() { row_ = 0; }
void DtedRowIteratorData16::finish() {}
