#ifndef IMBRA_FILTERS_XSHEAR_H
#define IMBRA_FILTERS_XSHEAR_H

// Horizontal shears: every row of the input moves right by shear x its
// position (leaning the other way for a negative shear), rounded to whole
// pixels or blended with its right neighbour by the remaining fraction;
// the pixels no input covers are the fill. The shift happens in place in
// the consumer's buffer.

#include <cstdint>
#include <memory>

#include "imbra/filters/ImageFilter.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/RowShearer.h"

namespace Imbra {

// The second base of the X and Y shears.
class ShearInterface {
public:
    // Advances by count output rows without delivering them.
    virtual void skipRows(int count) = 0;
    virtual ~ShearInterface() = default;
};

class XShear : public ImageFilter, public ShearInterface {
public:
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsRemaining_; }
    // Only the output side moves: the caller removes the same rows from
    // the input side itself.
    void skipRows(int count) override { rowsRemaining_ -= count; }
    // Moves point.x by the whole-pixel displacement of row point.y and
    // answers that displacement.
    int shearPoint(Offset& point) const;
    int shearPoint(Point2d& point) const;

protected:
    XShear();
    // Connects input (through required when given), fixes size and model,
    // expresses the fill in the connected chain's model. On a failed
    // connection the filter stays without model and not valid.
    void initialise(RowProviderInterface* input, const double* shear, ImagePixel fill, int h,
                    const DataModel* required);
    virtual void shearRow(DataBuffer& row) = 0;
    // The exact displacement a of the row about to be delivered.
    double displacement() const;
    // Reads the next input row into the start of row.
    void readInputRow(DataBuffer& row);
    void fillPixels(uint8_t* row, int first, int count) const;
    // Moves the inputWidth pixels at the start of row right by c and fills
    // both ends.
    void shiftRow(uint8_t* row, int c) const;

    double shear_;
    ImagePixel fill_;
    bool connected_;
    int rowsRemaining_;
    Size outputSize_;
    int inputWidth_;
    int h_;
    RowProviderInterface* input_;
    int baseRow_;
    int pixelBytes_;
    std::unique_ptr<PixelCopier> copier_;
};

// 8-bit gray rows.
class GrayXShearRounded : public XShear {
public:
    GrayXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill);
    GrayXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int h);

protected:
    void shearRow(DataBuffer& row) override;
};

class GrayXShearInterpolated : public XShear {
public:
    GrayXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill);
    GrayXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill, int h);

protected:
    void shearRow(DataBuffer& row) override;

private:
    void build(RowProviderInterface* input, const double* shear, ImagePixel fill, int h);
    uint8_t weights_[256];
    std::unique_ptr<RowShearer> shearer_;
};

// 8-bit RGBA rows; keepTransparency is recorded only.
class RgbXShearRounded : public XShear {
public:
    RgbXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, bool keepTransparency);
    RgbXShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int h,
                     bool keepTransparency);
    bool keepTransparency() const { return keepTransparency_; }

protected:
    void shearRow(DataBuffer& row) override;

private:
    bool keepTransparency_;
};

class RgbXShearInterpolated : public XShear {
public:
    RgbXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                          bool keepTransparency);
    RgbXShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill, int h,
                          bool keepTransparency);
    bool keepTransparency() const { return keepTransparency_; }

protected:
    void shearRow(DataBuffer& row) override;

private:
    void build(RowProviderInterface* input, const double* shear, ImagePixel fill, int h);
    uint8_t weights_[256];
    std::unique_ptr<RowShearer> shearer_;
    bool keepTransparency_;
};

// Generic data of one sample per pixel, kept in its own model.
class DataXShear : public XShear {
protected:
    void build(RowProviderInterface* input, const double* shear, ImagePixel fill, int h);
};

template <class Sample>
class DataXShearRoundedT : public DataXShear {
public:
    DataXShearRoundedT(RowProviderInterface* input, const double* shear, ImagePixel fill)
    {
        build(input, shear, fill, -1);
    }
    DataXShearRoundedT(RowProviderInterface* input, const double* shear, ImagePixel fill, int h)
    {
        build(input, shear, fill, h);
    }

protected:
    void shearRow(DataBuffer& row) override;
};

// Blends each sample with its right neighbour for positive fractions;
// samples equal to the fill keep their value and pass no weight on.
template <class Sample>
class DataXShearInterpolatedT : public DataXShear {
public:
    DataXShearInterpolatedT(RowProviderInterface* input, const double* shear, ImagePixel fill)
    {
        build(input, shear, fill, -1);
    }
    DataXShearInterpolatedT(RowProviderInterface* input, const double* shear, ImagePixel fill, int h)
    {
        build(input, shear, fill, h);
    }

protected:
    void shearRow(DataBuffer& row) override;
};

using Data16uXShearRounded = DataXShearRoundedT<uint16_t>;
using Data16sXShearRounded = DataXShearRoundedT<int16_t>;
using Data32uXShearRounded = DataXShearRoundedT<uint32_t>;
using Data32sXShearRounded = DataXShearRoundedT<int32_t>;
using Data32fXShearRounded = DataXShearRoundedT<float>;
using Data16uXShearInterpolated = DataXShearInterpolatedT<uint16_t>;
using Data16sXShearInterpolated = DataXShearInterpolatedT<int16_t>;
using Data32uXShearInterpolated = DataXShearInterpolatedT<uint32_t>;
using Data32sXShearInterpolated = DataXShearInterpolatedT<int32_t>;
using Data32fXShearInterpolated = DataXShearInterpolatedT<float>;

// The X shear for the input's model, owning the input, or null (and the
// input left with the caller) when no shear handles that model.
RowProviderInterface* newXShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool rounded,
                                bool keepTransparency, bool keepDataModel);

// The size of a width x height block after a shear.
Size xShearedSize(int width, int height, const double* shear);

// table[0] = 0, table[i] = trunc(i x fraction).
void fillShearWeights(uint8_t table[256], const double* fraction);

} // namespace Imbra

#endif
