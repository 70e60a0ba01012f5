#ifndef IMBRA_IMAGE_RGBPALETTEMODEL_H
#define IMBRA_IMAGE_RGBPALETTEMODEL_H

// Indexed colour: one byte per pixel selects one of up to 256 palette
// entries (RgbColor, red first, with their own alpha).

#include "imbra/image/RgbModel.h"

namespace Imbra {

class RgbPaletteModel : public RgbModel {
public:
    // count clamped to 2 .. 256 (2 bits used below 2 entries, else 8); every
    // entry opaque black.
    explicit RgbPaletteModel(int count);
    // A count of 1 or less gives the first colour and opaque mid-gray with 2
    // bits used; otherwise up to 256 colours are copied, 8 bits used.
    RgbPaletteModel(int count, const RgbColor* colours);
    // The bits used are those passed; a count above 1 is clamped to 2 to the
    // power of the bits used and to 256.
    RgbPaletteModel(int bitsUsedPerPixel, int count, const RgbColor* colours);

    int pixelType() const override { return PalettedRgb; }
    DataModel* clone() const override;
    // Kind, bits used, entry count and the colour (not the alpha) of every
    // valid entry agree.
    bool operator==(const DataModel& other) const override;
    bool operator!=(const DataModel& other) const override;

    virtual int numEntries() const { return entryCount_; }
    // Copies count colours from index on and returns count (0 below 1);
    // RgbPaletteModelException when the range leaves the 2^bits (at most
    // 256) entries the bits used can address. The entry count is unchanged.
    virtual int setEntries(int index, int count, const RgbColor* colours);
    // RgbPaletteModelException when the range leaves the valid entries.
    virtual int getEntries(int index, int count, RgbColor* colours) const;

    // For an index below the entry count.
    int entryAlpha(int index) const;
    void setEntryAlpha(int index, int alpha);
    bool isEntryTransparent(int index) const;
    void setEntryTransparent(int index);
    bool isEntryOpaque(int index) const;
    void setEntryOpaque(int index);

    // The first valid entry nearest in red, green and blue.
    uint8_t nearestIndex(RgbColor colour) const;

    bool canConvertTo(const ColorModelInterface* target) const override;
    RowProviderInterface* getConverterTo(const ColorModelInterface* target,
                                         RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface* source) const override;
    RowProviderInterface* getConverterFrom(const ColorModelInterface* source,
                                           RowProviderInterface* input) const override;

private:
    void fillBlack();
    bool validIndex(int index) const { return index >= 0 && index < entryCount_; }

    RgbColor entries_[256];
    int entryCount_;
};

// Palette rows to 8-bit RGB (24 bits when every valid entry is opaque) or
// to gray with the entries' alphas as level alphas.
class ConvertPaletteTo : public ColorConverter {
public:
    ConvertPaletteTo(RowProviderInterface* input, int targetKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
    RgbColor colours_[256];
    uint8_t grays_[256];
};

// Gray or bitonal rows to palette indices.
class ConvertToPalette : public ColorConverter {
public:
    ConvertToPalette(RowProviderInterface* input, int sourceKind);
    void convertPixelValue(ImagePixel& pixel) override;

private:
    void convertRow(const uint8_t* in, uint8_t* out) override;
};

} // namespace Imbra

#endif
