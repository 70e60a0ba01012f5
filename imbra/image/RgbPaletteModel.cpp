/*
 * Holds an indexed-colour palette in a fixed array and supplies row converters between palette
 * indices and RGB, gray or bitonal rows. The count of valid entries, never below 2, bounds lookups
 * and comparisons, while the bits used bound what setEntries may write. getConverterTo and
 * getConverterFrom wrap the input in a converter when they support the other kind. The converters
 * read the input's model once, in their constructors, build their tables and output model from it,
 * and then translate rows by table lookup, bit expansion or plain copy.
 */
#include "imbra/image/RgbPaletteModel.h"

#include <algorithm>
#include <cstring>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbColorFactors.h"
#include "imbra/image/RgbGrayModel.h"

namespace Imbra {

namespace {

// Entries that a palette of these bits used can address, at most 256.
int addressableEntries(int bitsUsed)
{
    // Stopping here caps the result at the size of the entry array and keeps the shift below
    // small: 7 bits give 1 << 7 = 128. Negative bits would make the shift undefined, so they count
    // as one entry.
    if (bitsUsed >= 8)
        return 256;
    return bitsUsed <= 0 ? 1 : 1 << bitsUsed;
}

// Alpha does not enter the gray level; the caller carries it over separately.
inline uint8_t grayOf(RgbColor c)
{
    return static_cast<uint8_t>(RgbColorFactors::integerLuminance(c.byte(0), c.byte(1), c.byte(2)));
}

} // namespace

// Covers the whole array, not just the valid part, so a slot that no colour has reached holds
// opaque black.
void RgbPaletteModel::fillBlack()
{
    for (RgbColor& c : entries_)
        c = RgbColor(0, 0, 0, 255);
}

RgbPaletteModel::RgbPaletteModel(int count)
    : RgbModel(KindPalette, EightBit, count < 2 ? 2 : 8), entryCount_(std::min(256, std::max(2, count)))
{
    fillBlack();
}

RgbPaletteModel::RgbPaletteModel(int count, const RgbColor* colours)
    : RgbModel(KindPalette, EightBit, count <= 1 ? 2 : 8), entryCount_(std::min(256, std::max(2, count)))
{
    fillBlack();
    // One colour still makes a two-entry palette: entry 0 is that colour, or stays black when none
    // is given, and entry 1 turns from black to mid-gray.
    if (count <= 1) {
        if (count == 1 && colours)
            entries_[0] = colours[0];
        entries_[1] = RgbColor(128, 128, 128, 255);
    } else if (colours) {
        std::copy(colours, colours + entryCount_, entries_);
    }
}

RgbPaletteModel::RgbPaletteModel(int bitsUsedPerPixel, int count, const RgbColor* colours)
    : RgbModel(KindPalette, EightBit, bitsUsedPerPixel), entryCount_(2)
{
    fillBlack();
    if (count <= 1) {
        if (count == 1 && colours)
            entries_[0] = colours[0];
        entries_[1] = RgbColor(128, 128, 128, 255);
        return;
    }
    // With 4 bits used, a count of 20 gives min(20, 16) = 16 entries. The lower limit of 2 wins
    // even where the bits address one entry; count is at least 2 here, so the copy stays within
    // the count passed in.
    entryCount_ = std::max(2, std::min(count, addressableEntries(bitsUsedPerPixel)));
    if (colours)
        std::copy(colours, colours + entryCount_, entries_);
}

DataModel* RgbPaletteModel::clone() const
{
    // The count is at least 2 and already fits the bits used, so the constructor takes its copying
    // branch and keeps it. Slots past the count are not carried over and start black.
    return new RgbPaletteModel(bitsUsedPerPixel_, entryCount_, entries_);
}

bool RgbPaletteModel::operator==(const DataModel& other) const
{
    if (other.dataModelType() != KindPalette)
        return false;
    // The kind is only a number the other model reports, so the cast is still tested before any
    // field is read.
    const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&other);
    if (!palette || palette->bitsUsedPerPixel() != bitsUsedPerPixel_ || palette->entryCount_ != entryCount_)
        return false;
    for (int i = 0; i < entryCount_; ++i)
        for (int b = 0; b < 3; ++b)
            if (entries_[i].byte(b) != palette->entries_[i].byte(b))
                return false;
    return true;
}

bool RgbPaletteModel::operator!=(const DataModel& other) const { return !(*this == other); }

int RgbPaletteModel::setEntries(int index, int count, const RgbColor* colours)
{
    if (count < 1)
        return 0;
    // The sum is formed in long long so that a huge index plus count cannot wrap and pass the
    // test. With 4 bits used and 2 valid entries, index 10 with count 6 is accepted, since 16 does
    // not exceed 16.
    if (index < 0 || static_cast<long long>(index) + count > addressableEntries(bitsUsedPerPixel_))
        throw new RgbPaletteModelException(AsciiStringBuffer("Attempt to set invalid palette entries"), 0);
    std::copy(colours, colours + count, entries_ + index);
    return count;
}

int RgbPaletteModel::getEntries(int index, int count, RgbColor* colours) const
{
    if (count < 1)
        return 0;
    if (index < 0 || static_cast<long long>(index) + count > entryCount_)
        throw new RgbPaletteModelException(AsciiStringBuffer("Attempt to get invalid palette entries"), 0);
    std::copy(entries_ + index, entries_ + index + count, colours);
    return count;
}

// An index outside the valid entries gives alpha 0, yet both isEntryTransparent and isEntryOpaque
// answer false for it.
int RgbPaletteModel::entryAlpha(int index) const { return validIndex(index) ? entries_[index].alpha() : 0; }

void RgbPaletteModel::setEntryAlpha(int index, int alpha)
{
    if (validIndex(index))
        entries_[index].setByte(3, alpha);
}

bool RgbPaletteModel::isEntryTransparent(int index) const
{
    return validIndex(index) && entries_[index].alpha() == 0;
}

void RgbPaletteModel::setEntryTransparent(int index) { setEntryAlpha(index, 0); }

bool RgbPaletteModel::isEntryOpaque(int index) const
{
    return validIndex(index) && entries_[index].alpha() == 255;
}

void RgbPaletteModel::setEntryOpaque(int index) { setEntryAlpha(index, 255); }

uint8_t RgbPaletteModel::nearestIndex(RgbColor colour) const
{
    // Starts above the largest possible distance, 3 * 255 * 255 = 195075, so entry 0 is always
    // taken as the first candidate. Alpha plays no part.
    int best = 200000;
    int found = 0;
    for (int i = 0; i < entryCount_; ++i) {
        int distance = 0;
        for (int b = 0; b < 3; ++b) {
            const int d = entries_[i].byte(b) - colour.byte(b);
            distance += d * d;
        }
        // Strictly less, so the lowest index wins among equally near entries; nothing can beat an
        // exact match, which ends the search.
        if (distance < best) {
            best = distance;
            found = i;
            if (distance == 0)
                break;
        }
    }
    return static_cast<uint8_t>(found);
}

bool RgbPaletteModel::canConvertTo(const ColorModelInterface* target) const
{
    const int kind = colorModelKind(target);
    return kind == KindRgb || kind == KindGray;
}

RowProviderInterface* RgbPaletteModel::getConverterTo(const ColorModelInterface* target,
                                                      RowProviderInterface* input) const
{
    const int kind = colorModelKind(target);
    if (kind == KindRgb || kind == KindGray)
        return newConverter<ConvertPaletteTo>(input, kind);
    // The input comes back unwrapped for an unsupported kind, so the caller can receive the very
    // provider it passed in.
    return input;
}

bool RgbPaletteModel::canConvertFrom(const ColorModelInterface* source) const
{
    const int kind = colorModelKind(source);
    return kind == KindGray || kind == KindBitonal;
}

RowProviderInterface* RgbPaletteModel::getConverterFrom(const ColorModelInterface* source,
                                                        RowProviderInterface* input) const
{
    const int kind = colorModelKind(source);
    if (kind == KindGray || kind == KindBitonal)
        return newConverter<ConvertToPalette>(input, kind);
    return input;
}

// --- ConvertPaletteTo

ConvertPaletteTo::ConvertPaletteTo(RowProviderInterface* input, int targetKind) : ColorConverter(targetKind)
{
    connect(input, nullptr);
    // Indices past the valid entries still find something in the tables: opaque black here and
    // gray 0 below. The colours are copies, so later palette changes do not reach this converter.
    for (RgbColor& c : colours_)
        c = RgbColor(0, 0, 0, 255);
    std::memset(grays_, 0, sizeof grays_);
    int count = 0;
    if (const RgbPaletteModel* palette = dynamic_cast<const RgbPaletteModel*>(&inputModel())) {
        count = palette->numEntries();
        palette->getEntries(0, count, colours_);
    }
    if (targetKind == DataModel::KindGray) {
        RgbGrayModel output;
        for (int i = 0; i < count; ++i) {
            grays_[i] = grayOf(colours_[i]);
            // Entries of equal luminance share one gray level; the call for the later entry comes
            // last.
            output.setLevel(grays_[i], colours_[i].alpha());
        }
        start(output);
    } else {
        // One valid entry with alpha other than 255 is enough to ask for alpha. convertRow writes
        // 4 bytes per pixel either way.
        bool alpha = false;
        for (int i = 0; i < count; ++i)
            alpha = alpha || colours_[i].alpha() != 255;
        start(RgbModel(alpha, 1));
    }
}

void ConvertPaletteTo::convertRow(const uint8_t* in, uint8_t* out)
{
    if (otherKind_ == DataModel::KindGray) {
        for (int i = 0; i < width_; ++i)
            out[i] = grays_[in[i]];
    } else {
        for (int i = 0; i < width_; ++i)
            std::memcpy(out + 4 * i, &colours_[in[i]], 4);
    }
}

void ConvertPaletteTo::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() != DataModel::PalettedRgb)
        return;
    const int index = pixel.value()[0];
    if (otherKind_ == DataModel::KindGray)
        setPixel(pixel, DataModel::Gray, &grays_[index], 1);
    else
        setPixel(pixel, DataModel::Rgba, &colours_[index], 4);
}

// --- ConvertToPalette

namespace {

// Entry i is gray i, so a gray level is its own index and convertRow can copy gray rows unchanged.
RgbPaletteModel grayPalette()
{
    RgbColor colours[256];
    for (int i = 0; i < 256; ++i)
        colours[i] = RgbColor(i, i, i, 255);
    return RgbPaletteModel(8, 256, colours);
}

} // namespace

ConvertToPalette::ConvertToPalette(RowProviderInterface* input, int sourceKind) : ColorConverter(sourceKind)
{
    connect(input, nullptr);
    if (sourceKind == DataModel::KindBitonal) {
        // The alphas of the two bitonal levels move into the palette entries, or stay opaque if
        // the model is no RgbGrayModel. The order matters because the bit itself becomes the
        // index.
        int black = 255, white = 255;
        if (const RgbGrayModel* bitonal = dynamic_cast<const RgbGrayModel*>(&inputModel())) {
            black = bitonal->level(0);
            white = bitonal->level(1);
        }
        const RgbColor colours[2] = {RgbColor(0, 0, 0, black), RgbColor(255, 255, 255, white)};
        start(RgbPaletteModel(8, 2, colours));
    } else {
        start(grayPalette());
    }
}

void ConvertToPalette::convertRow(const uint8_t* in, uint8_t* out)
{
    if (otherKind_ == DataModel::KindBitonal) {
        for (int i = 0; i < width_; ++i)
            out[i] = static_cast<uint8_t>(bitAt(in, i));
    } else {
        std::memcpy(out, in, width_);
    }
}

void ConvertToPalette::convertPixelValue(ImagePixel& pixel)
{
    if (pixel.pixelType() == DataModel::PalettedRgb)
        return;
    uint8_t index = pixel.value()[0];
    // Any nonzero bitonal value becomes 1, as the palette built for this source has only entries 0
    // and 1.
    if (otherKind_ == DataModel::KindBitonal)
        index = index != 0 ? 1 : 0;
    setPixel(pixel, DataModel::PalettedRgb, &index, 1);
}

} // namespace Imbra
