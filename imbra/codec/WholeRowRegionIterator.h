#ifndef IMBRA_CODEC_WHOLEROWREGIONITERATOR_H
#define IMBRA_CODEC_WHOLEROWREGIONITERATOR_H

// Sub-regions for frames whose decoder delivers whole rows from the top
// (compressed strips, row-only formats): the region's columns are cut out of
// each whole row; rows above the region are passed over, and a region that
// starts above the row the decoder stands on starts a new decoder. The
// decoder is kept between regions, so that regions read one below the other
// decode the frame once:
//
//     return new WholeRowRegionIterator([this] { return newSequentialIterator(); }, rows, columns, bits,
//                                       WholeRowRegionIterator::SkipByAdvancing);
//     return newWholeRowRegions(*this, [this] { return newSequentialIterator(); });   // the frame's size and type
//
// Reading a band of whole rows costs as much as reading part of it, which
// the paging system takes into account (it reads whole tile rows of such
// frames).

#include <functional>
#include <memory>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/RowIterator.h"
#include "imbra/codec/RowRegion.h"
#include "imbra/image/DataBuffer.h"

namespace Imbra {

class WholeRowRegionIterator : public SubRegionRowIteratorInterface {
public:
    // How the decoder is moved past a row the region does not need: by
    // nextRow alone (decoders that decode in getRow what they need, or in
    // nextRow whatever they must), or by getRow and nextRow (decoders that
    // only keep step when every row is read).
    enum Skipping { SkipByAdvancing, SkipByReading };

    // newDecoder makes an iterator over the whole frame, rows x columns of
    // bitsPerPixel (1, 8, 16, 32, 64 or 128) each; null when it cannot.
    WholeRowRegionIterator(std::function<RowIteratorInterface*()> newDecoder, int rows, int columns,
                           int bitsPerPixel, Skipping skipping);
    WholeRowRegionIterator(const WholeRowRegionIterator&) = delete;
    WholeRowRegionIterator& operator=(const WholeRowRegionIterator&) = delete;
    ~WholeRowRegionIterator() override;

    int rowBytes() override;
    void getRow(DataBuffer& row) override;
    bool nextRow() override;
    int numberOfRows() override;
    int numberOfColumns() override;
    // Moves the decoder to the region's first row, continuing when it stands
    // on it or above, else starting a new one.
    void firstRow() override;
    // Finishes the decoder when the region reached the frame's last row;
    // otherwise the decoder waits for the next region.
    void finish() override;
    void resetRegion() override;
    void setRegionStart(int row, int column) override;
    void getRegionStart(int& row, int& column) override;
    void setRegionEnd(int lastRow, int lastColumn) override;
    void getRegionEnd(int& lastRow, int& lastColumn) override;

private:
    void startDecoder();
    void skipRow();
    bool fullWidth() const;

    std::function<RowIteratorInterface*()> newDecoder_;
    std::unique_ptr<RowIteratorInterface> decoder_;
    RowRegion region_;
    DataBuffer whole_;
    int rows_, columns_, bitsPerPixel_;
    Skipping skipping_;
    // The row the decoder stands on; -1 before its first row.
    int position_ = -1;
    bool decoderFinished_ = false;
};

// A frame's sub-region iterator: its stored size and data type, over the
// decoders newDecoder makes (every row read when skipped); the decoder
// itself for a frame without pixels.
RowIteratorInterface* newWholeRowRegions(ReadImageFileFrameInterface& frame,
                                         std::function<RowIteratorInterface*()> newDecoder);

} // namespace Imbra

#endif
