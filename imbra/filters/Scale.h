#ifndef IMBRA_FILTERS_SCALE_H
#define IMBRA_FILTERS_SCALE_H

// Nearest-pixel resizing of a row stream. Each output row takes the source
// row under its centre, resized by a row pixel fetcher when the widths
// differ. When a bitonal image loses height, a selection of the skipped
// rows is ORed into each output row, so that thin lines survive. Rows that
// are not needed are skipped through a row composer without being composed.

#include "imbra/core/Geometry.h"
#include "imbra/filters/ImageFilter.h"
#include "imbra/filters/RowPixel.h"
#include "imbra/image/DataBuffer.h"

namespace Imbra {

class RowComposer;

class Scale : public ImageFilter {
public:
    // Takes ownership of input. A target with a side below 1 leaves the
    // filter unconnected (not valid); input then stays the caller's.
    Scale(RowProviderInterface* input, const Size& target);
    ~Scale() override;

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return targetHeight_ - delivered_; }

    // OR step of the bitonal reduction (0 without one).
    int orStep() const { return orStep_; }
    bool bitonalReduction() const { return bitonalReduction_; }
    // Source row under the centre of output row y.
    int sourceRowOf(int y) const;

private:
    void readRow();
    void skipOneRow();

    DataBuffer inputRow_;
    RowPixel* fetcher_;
    RowComposer* composer_;
    int sourceHeight_;
    double ratio_;
    int lastRead_;
    int delivered_;
    int targetHeight_;
    int orStep_;
    bool connected_;
    bool bitonalReduction_;
};

// A new Scale over input; null (input left to the caller) when a side of
// the target or of the input is below 1.
RowProviderInterface* newScaleFilter(RowProviderInterface* input, const Size& target);

} // namespace Imbra

#endif
