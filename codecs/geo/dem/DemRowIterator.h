#ifndef CODECS_GEO_DEM_DEMROWITERATOR_H
#define CODECS_GEO_DEM_DEMROWITERATOR_H

// Rows of a DEM as its frames store them: one row per profile (west to
// east), one cell per grid row (south to north). A profile's first
// elevation goes to the grid row of its northing; cells before and after
// its elevations are outside it, and elevations that would reach past the
// last cell are dropped.

#include "imbra/codec/RowIterator.h"

class DEMDataSet;
class DEMProfile;

// The base of the DEM iterators: the cursor, the counts and the placement
// of each profile. An iterator given fewer than one row or column is empty:
// it reports one row of one cell and delivers zero bytes.
class DemProfileRowIterator : public Imbra::RowIteratorInterface {
public:
    int rowBytes() override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    void firstRow() override;
    void finish() override;

protected:
    // Borrows the data set, which must outlive the iterator.
    DemProfileRowIterator(DEMDataSet* dataSet, int rows, int columns, int bytesPerCell);

    int cursor() const { return cursor_; }
    DEMDataSet* dataSet() const { return dataSet_; }
    // The valid profile at a row with the cell of its first elevation and
    // the number of its elevations that fit the row; null for a row outside
    // the profiles or a profile missing or unreadable.
    const DEMProfile* placedProfile(int row, int& lead, int& count) const;
    // The placed profile of the row under the cursor, for getRow; null when
    // there is none, after writing zero bytes over the row of an empty
    // iterator (a missing or unreadable profile leaves the row as it was).
    const DEMProfile* profileForRow(Imbra::DataBuffer& row, int& lead, int& count);

private:
    DEMDataSet* dataSet_;
    int cursor_;
    int rows_;
    int columns_;
    int bytesPerCell_;
    bool empty_;
    double yMin_;
    double yResolution_;
};

// The elevations as 32-bit floats; void cells and cells outside the profile
// hold the void marker.
class DemRowIteratorData32 : public DemProfileRowIterator {
public:
    DemRowIteratorData32(DEMDataSet* dataSet, int rows, int columns);
    // A missing or unreadable profile leaves the row as it was.
    void getRow(Imbra::DataBuffer& row) override;
};

// A grey thumbnail: grey 0 for void cells and cells outside the profile,
// elevations mapped from the header's minimum (50) to its maximum (255).
class DemRowIteratorThumb : public DemProfileRowIterator {
public:
    DemRowIteratorThumb(DEMDataSet* dataSet, int rows, int columns);
    void getRow(Imbra::DataBuffer& row) override;

    // The grey of an elevation, within 50 .. 255 (50 when the header's
    // elevations span nothing).
    unsigned char greyOf(float elevation) const;

private:
    float minimum_;
    float step_;
};

#endif
