#ifndef IMBRA_CODEC_ROWREGION_H
#define IMBRA_CODEC_ROWREGION_H

// The sub-region and the output size a row iterator reports, for codecs
// that deliver whole rows and only report what was asked for:
//
//     void PsdRowIterator::setRegionStart(int row, int column) { region_.setStart(row, column); }
//     int PsdRowIterator::numberOfRows() { return region_.numberOfRows(); }
//
// Coordinates are clamped into the frame, the end never before the start.

#include "imbra/core/Geometry.h"

namespace Imbra {

class RowRegion {
public:
    RowRegion(int rows, int columns);

    // The whole frame.
    void reset();
    void setStart(int row, int column);
    void getStart(int& row, int& column) const;
    // Inclusive.
    void setEnd(int lastRow, int lastColumn);
    void getEnd(int& lastRow, int& lastColumn) const;

    // While an output size is set, the counts report it.
    void setOutputSize(const Size& size);
    void clearOutputSize();
    int numberOfRows() const;
    int numberOfColumns() const;

private:
    int rows_, columns_;
    int startRow_, startColumn_, endRow_, endColumn_;
    bool hasOutputSize_;
    Size outputSize_;
};

} // namespace Imbra

#endif
