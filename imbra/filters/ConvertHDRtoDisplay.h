#ifndef IMBRA_FILTERS_CONVERTHDRTODISPLAY_H
#define IMBRA_FILTERS_CONVERTHDRTODISPLAY_H

// Tone-maps half-float or float RGB to 8-bit RGB(A) for display: exposure,
// a per-channel defog, a logarithmic knee that compresses highlights and a
// display gamma, folded into tables indexed by the 16-bit code of a half,
// then an ordered 4 x 4 dither. Float input is converted to half in front.

#include <vector>

#include "imbra/filters/ImageFilter.h"

namespace Imbra {

class ConvertHDRtoDisplay : public ImageFilter {
public:
    // Output channel order 1. Takes ownership of input when its model is
    // half or float RGB; any other input is not connected, stays the
    // caller's, and leaves the filter invalid.
    explicit ConvertHDRtoDisplay(RowProviderInterface* input);
    ConvertHDRtoDisplay(RowProviderInterface* input, int outputChannelOrder);

    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return remaining_; }

    // Each clamps, stores, rebuilds the tables and answers the stored value:
    // exposure -10 .. 10, knee low -3 .. 3, knee high 3.5 .. 7.5.
    float setExposure(float value);
    float setKneeLow(float value);
    float setKneeHigh(float value);
    float exposure() const { return exposure_; }
    float kneeLow() const { return kneeLow_; }

    // Display value 0 .. 255 of a half code in one of the three tables.
    float tableEntry(int table, int halfCode) const { return tables_[table * 65536 + halfCode]; }

private:
    void construct(RowProviderInterface* input);
    void buildTables();

    float exposure_;
    float defog_[3];
    float kneeLow_;
    float kneeHigh_;
    DataBuffer inputRow_;
    int inputOrder_;
    int remaining_;
    int width_;
    int rowCounter_;
    std::vector<float> tables_;
    int outputOrder_;
};

} // namespace Imbra

#endif
