#ifndef IMBRA_FILTERS_XRESAMPLERS_H
#define IMBRA_FILTERS_XRESAMPLERS_H

// Horizontal kernel passes: each changes the width of every row of its
// input, one input row per output row, with the contribution lists of all
// output columns computed once when the pass is built. One class per pixel
// kind, because the sample arithmetic differs.

#include <cstdint>
#include <memory>
#include <vector>

#include "imbra/filters/ImageFilter.h"
#include "imbra/filters/ResampleKernels.h"
#include "imbra/image/DataBuffer.h"

namespace Imbra {

class BitonalScanner;
class RowBandReaderInterface;
class RowComposer;

// What a vertical pass may ask of the horizontal pass below it: move past
// an input row without producing its output.
class XResampler {
public:
    virtual ~XResampler() = default;
    // Consumes one input row (skipped through a row composer when the input
    // is one, otherwise read and dropped) and counts it. row is not written.
    virtual void skipRow(DataBuffer& row);
    // Records where rows are pulled from; answers whether it is a row
    // composer.
    virtual bool setSkipTarget(RowProviderInterface* provider);

protected:
    XResampler() = default;

    RowComposer* composer_ = nullptr;
    RowProviderInterface* skipTarget_ = nullptr;
    DataBuffer inputRow_;
    int rowsTotal_ = 0;
    int rowsDelivered_ = 0;
};

// The shared part of every horizontal pass. In a conversion with workers
// (imbra/core/WorkerPool.h) a pass whose rows resample independently works
// ahead in batches of rows spread over the workers; the rows an input that
// reads bands (imbra/codec/RowBands.h) delivers are then decoded by the
// workers too, each through a reader of its own.
class HorizontalResampler : public ImageFilter, public XResampler {
public:
    ~HorizontalResampler() override;
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return rowsTotal_ - rowsDelivered_; }
    // False also when the kernel identifier was unknown.
    bool isValid() override;
    // In batches, a skipped row is one of the batch, not pulled again.
    void skipRow(DataBuffer& row) override;

    const ContributionList& contributions(int column) const { return lists_[column]; }

protected:
    HorizontalResampler() = default;
    // Connects input, converting to required when it is given.
    void connect(RowProviderInterface* input, const DataModel* required);
    // init() with the output width and the input's height (and the output
    // model when given), sizes the input row and builds the contributions,
    // placed in the input by placement, with every weight multiplied by
    // weightFactor. ImageFilterException
    // code 1 when the input could not be connected.
    void start(int outputWidth, int kernel, const SourcePlacement& placement, double tolerance,
               const DataModel* outputModel, double weightFactor = 1.0);
    virtual void resampleRow(const uint8_t* in, uint8_t* out) = 0;
    // Whether resampleRow writes nothing but its output row, so that rows
    // can be resampled at once.
    virtual bool rowsIndependent() const { return true; }

    bool connected_ = false;
    int outputWidth_ = 0;
    bool hasKernel_ = false;
    std::vector<Contribution> pool_;
    std::vector<ContributionList> lists_;

private:
    enum class Mode { Undecided, Rows, Batches };
    void chooseMode();
    const uint8_t* takeBatchRow();
    void fillBatch();

    Mode mode_ = Mode::Undecided;
    int outputRowBytes_ = 0;
    int batchRows_ = 0;
    int taskRows_ = 0;
    int concurrency_ = 1;
    std::vector<uint8_t> batch_;
    int batchCount_ = 0;
    int batchNext_ = 0;
    std::vector<std::unique_ptr<DataBuffer>> inputs_;
    std::vector<std::unique_ptr<RowBandReaderInterface>> readers_;
};

// Bitonal rows to 8-bit gray: every set source pixel adds 255 x its weight.
// Columns whose sources all lie in one run of unset pixels are 0 at once.
class BitonalXResampler : public HorizontalResampler {
public:
    BitonalXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                      const SourcePlacement& placement = SourcePlacement());
    ~BitonalXResampler() override;
    // A bitonal pixel becomes a gray one with its value unchanged.
    void convertPixel(ImagePixel& pixel) override;

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
    bool rowsIndependent() const override { return false; }
    BitonalScanner* scanner_;
    std::vector<int> low_;
    std::vector<int> high_;
};

// 8-bit gray, and generic 8-bit data taken as it is.
class GrayXResampler : public HorizontalResampler {
public:
    GrayXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                   const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
};

// Generic unsigned 16-bit data, kept within 0 .. 2^(bits used) - 1.
class Data16XResampler : public HorizontalResampler {
public:
    Data16XResampler(RowProviderInterface* input, int outputWidth, int kernel,
                     const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
    uint16_t low_;
    uint16_t high_;
};

// Generic 32-bit float data, with an optional void value.
class Float32XResampler : public HorizontalResampler {
public:
    Float32XResampler(RowProviderInterface* input, int outputWidth, int kernel, const float* voidValue,
                      const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
    bool rowsIndependent() const override { return false; }
    bool voidActive_;
    double voidValue_;
    std::vector<float> values_;
};

// 8-bit RGBA: the four bytes of a pixel each on their own.
class RgbXResampler : public HorizontalResampler {
public:
    RgbXResampler(RowProviderInterface* input, int outputWidth, int kernel, bool keepTransparency,
                  const SourcePlacement& placement = SourcePlacement());
    bool keepsTransparency() const { return transparency_; }

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
    bool transparency_;
};

// 5-bit RGB summed in half precision; packing 1 output pixels are opaque.
class Rgb5bXResampler : public HorizontalResampler {
public:
    Rgb5bXResampler(RowProviderInterface* input, int outputWidth, int kernel, bool keepTransparency,
                    const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
    bool rowsIndependent() const override { return false; }
    bool transparency_;
    int packing_;
    std::vector<uint16_t> pixels_;
};

// Float RGBA, kept within 0 .. the largest float.
class RgbFloatXResampler : public HorizontalResampler {
public:
    RgbFloatXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                       const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
};

// Half-float RGBA, kept within the finite half range.
class RgbHalfXResampler : public HorizontalResampler {
public:
    RgbHalfXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                      const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
    bool rowsIndependent() const override { return false; }
    std::vector<float> values_;
};

// 16-bit RGBA, truncated into 0 .. 65535.
class RgbInt16XResampler : public HorizontalResampler {
public:
    RgbInt16XResampler(RowProviderInterface* input, int outputWidth, int kernel,
                       const SourcePlacement& placement = SourcePlacement());

private:
    void resampleRow(const uint8_t* in, uint8_t* out) override;
};

} // namespace Imbra

#endif
