#ifndef IMBRA_FILTERS_YSHEAR_H
#define IMBRA_FILTERS_YSHEAR_H

// Vertical shears: column x of the input is delayed by
// ceil(maxShift) - shear x P rows, P being x for a shear of 0 or more and
// x - (W - 1) otherwise, so that a positive shear lifts the columns to the
// right. The in-memory classes keep a ring of the latest input rows and
// take every column from the ring row its delay selects (blended with the
// row above by the remaining fraction in the interpolated classes); the
// tiled class shears the columns of a tiled copy with an X shear.

#include <cstdint>
#include <memory>
#include <vector>

#include "imbra/filters/ImageFilter.h"
#include "imbra/filters/XShear.h"
#include "imbra/image/PixelCopier.h"
#include "imbra/image/RowShearer.h"

namespace Imbra {

// A ring of rows: the buffer's data is always the last row of the table,
// so a provider asked to fill it writes the newest row.
class ScrollingDataBuffer : public DataBuffer {
public:
    ScrollingDataBuffer();
    ScrollingDataBuffer(int rows, int rowBytes);
    ~ScrollingDataBuffer() override;
    // Frees any previous rows; rowBytes below 1 leaves the buffer empty.
    virtual void allocateRows(int rows, int rowBytes);
    int length() const override { return rowCount_ > 0 ? rowBytes_ : 0; }
    const unsigned char* data() const override { return rowCount_ > 0 ? rowTable_[rowCount_ - 1] : nullptr; }
    unsigned char* data() override { return rowCount_ > 0 ? rowTable_[rowCount_ - 1] : nullptr; }
    // The first row moves to the end (keeping its old bytes); every other
    // row moves up by one.
    void scroll();
    unsigned char* row(int i) { return rowTable_[i]; }
    unsigned char* const* rows() { return rowTable_.data(); }
    int rowCount() const { return rowCount_; }

private:
    void release();
    int rowCount_;
    int rowBytes_;
    unsigned char* block_;
    std::vector<unsigned char*> rowTable_;
};

class YShear : public ImageFilter, public ShearInterface {
public:
    ~YShear() override;
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return outputSize_.height - rowsDelivered_; }
    // Works as delivering the rows would, so the blends that follow a skip
    // are the ones of an unskipped stream.
    void skipRows(int count) override;
    // Moves point.y by the delay of column point.x, as the filter moves
    // that column, and answers it: the whole rows of the column's ring
    // shift for the integer point, exact for the double one.
    int shearPoint(Offset& point) const;
    double shearPoint(Point2d& point) const;

protected:
    YShear();
    // Connects input through required, checks the converted fill's pixel
    // type and fills the ring; W below 0 takes the input's width.
    void initialise(RowProviderInterface* input, const double* shear, ImagePixel fill, int W,
                    const DataModel& required, int fillType, const char* message, bool interpolated);
    // Writes one output row from the ring as it stands.
    virtual void buildRow(uint8_t* out) = 0;
    // The exact delay of a column is ceil(maxShift) - shear x P.
    double columnPosition(int i) const { return (i + baseColumn_ - W_) * shear_; }

    ScrollingDataBuffer ring_;
    ImagePixel fill_;
    double shear_;
    double maxShift_;
    int baseColumn_;
    int rowsDelivered_;
    int rowsRead_;
    int ringRows_;
    Size outputSize_;
    int W_;
    int H_;
    RowProviderInterface* input_;
    std::vector<int> shifts_;
    std::vector<uint8_t> tables_;
    bool connected_;
    std::unique_ptr<PixelCopier> copier_;
    DataBuffer scratch_;
};

class GrayYShearRounded : public YShear {
public:
    GrayYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill);
    GrayYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int W);

protected:
    void buildRow(uint8_t* out) override;
};

class GrayYShearInterpolated : public YShear {
public:
    GrayYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill);
    GrayYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill, int W);
    ~GrayYShearInterpolated() override;

protected:
    void buildRow(uint8_t* out) override;

private:
    void build(RowProviderInterface* input, const double* shear, ImagePixel fill, int W);
    std::unique_ptr<RowShearer> shearer_;
    void* carries_;
};

// keepTransparency is recorded only.
class RgbYShearRounded : public YShear {
public:
    RgbYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, bool keepTransparency);
    RgbYShearRounded(RowProviderInterface* input, const double* shear, ImagePixel fill, int W,
                     bool keepTransparency);
    bool keepTransparency() const { return keepTransparency_; }

protected:
    void buildRow(uint8_t* out) override;

private:
    bool keepTransparency_;
};

// Blends the colour bytes always and alpha only when interpolateAlpha;
// otherwise every pixel keeps the alpha of the pixel it was taken from.
class RgbYShearInterpolated : public YShear {
public:
    RgbYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill,
                          bool interpolateAlpha);
    RgbYShearInterpolated(RowProviderInterface* input, const double* shear, ImagePixel fill, int W,
                          bool interpolateAlpha);

protected:
    void buildRow(uint8_t* out) override;

private:
    void build(RowProviderInterface* input, const double* shear, ImagePixel fill, int W);
    std::vector<uint8_t> carries_;
    bool interpolateAlpha_;
};

// A Y shear of any model the X shears take: the input is copied into a
// tiled image, its columns are read bottom to top, X-sheared by the
// negated factor (rounded) and written into a second tiled image as
// columns again; the filter then reads that image. The delay of column x
// is round(|shear| x (W - 1)) - round(shear x P).
class TiledYShear : public ImageFilter {
public:
    TiledYShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool keepTransparency,
                bool keepDataModel);
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsRemaining_; }

private:
    double negatedShear_;
    bool connected_;
    int rowsRemaining_;
    Size outputSize_;
    Size inputSize_;
    RowProviderInterface* input_;
};

// The in-memory Y shear for the input's model, or null (the input left
// with the caller) when none handles it.
RowProviderInterface* newYShear(RowProviderInterface* input, const double* shear, ImagePixel fill, bool rounded,
                                bool keepTransparency);

// With throughImage and generic data: the column shear of a tiled image
// that keeps the data model; otherwise newYShear.
RowProviderInterface* newYShearProvider(RowProviderInterface* input, const double* shear, ImagePixel fill,
                                        bool rounded, bool keepTransparency, bool throughImage);

} // namespace Imbra

#endif
