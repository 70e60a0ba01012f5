#ifndef CODECS_TIFF_TIFFREDUCEDROWITERATOR_H
#define CODECS_TIFF_TIFFREDUCEDROWITERATOR_H

// The rows of a TIFF frame with reduced-resolution pages: at full size
// through the frame's own sub-region iterator, or, while an output size is
// set that one of the pages has, through that page's frame, the region
// (in full-size coordinates) scaled to the page.

#include <memory>

#include "imbra/codec/ReadImageFile.h"
#include "imbra/codec/ReducedRegionRowIterator.h"

class TiffReadFile;

class TiffReducedRowIterator : public Imbra::ReducedRegionRowIterator {
public:
    // full: the frame's own iterator, taken; the pages are frames of file.
    TiffReducedRowIterator(Imbra::SubRegionRowIteratorInterface* full, TiffReadFile& file, int directory, int rows,
                           int columns);
    TiffReducedRowIterator(const TiffReducedRowIterator&) = delete;
    TiffReducedRowIterator& operator=(const TiffReducedRowIterator&) = delete;
    ~TiffReducedRowIterator() override;

    // A size no page has leaves the full size.
    void setOutputSize(const Imbra::Size& size) override;
    void clearOutputSize() override;

private:
    Imbra::SubRegionRowIteratorInterface& current() override { return *current_; }
    void applyRegion() override;

    std::unique_ptr<Imbra::SubRegionRowIteratorInterface> full_;
    TiffReadFile& file_;
    int directory_;
    int rows_, columns_;
    // The page's frame and iterator while one is used; its iterator goes first.
    std::unique_ptr<Imbra::ReadImageFileFrameInterface> pageFrame_;
    std::unique_ptr<Imbra::SubRegionRowIteratorInterface> page_;
    Imbra::Size pageSize_;
    Imbra::SubRegionRowIteratorInterface* current_;
};

#endif
