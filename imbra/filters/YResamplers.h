#ifndef IMBRA_FILTERS_YRESAMPLERS_H
#define IMBRA_FILTERS_YRESAMPLERS_H

// Vertical kernel passes: each changes the number of rows of its input. A
// ring of source rows, reused by rotation, holds the rows that the current
// output row draws on; the contributions of each output row are computed
// when it is asked for. Every source row is read once, in order. In a
// conversion with workers (imbra/core/WorkerPool.h), passes whose output
// rows combine independently compute batches of output rows ahead, spread
// over the workers, from a ring that holds every source row of the batch.

#include <cstdint>
#include <memory>
#include <vector>

#include <Imath/half.h>

#include "imbra/filters/ImageFilter.h"
#include "imbra/filters/ResampleKernels.h"
#include "imbra/image/DataBuffer.h"

namespace Imbra {

class VerticalResampler : public ImageFilter {
public:
    ~VerticalResampler() override;
    void getNextRow(DataBuffer& row) override;
    int rowsRemaining() override { return outputHeight_ - currentRow_; }
    // False also when the kernel identifier was unknown.
    bool isValid() override;

protected:
    VerticalResampler() = default;
    void connect(RowProviderInterface* input, const DataModel* required);
    // init() with the input's width and the output height (and the output
    // model when given), makes the kernel, placed in the input by
    // placement, and sizes the ring, which the first output row fills: a
    // source that fails as its rows are read fails that row, never the
    // building of the chain that owns it.
    // ImageFilterException code 1 when the input could not be connected.
    void start(int outputHeight, int kernel, const SourcePlacement& placement, double tolerance,
               const DataModel* outputModel);
    // Writes one output row from the source rows rows[k] under the weights
    // of contributions[k].
    virtual void combineRows(const uint8_t* const* rows, const Contribution* contributions, int count,
                             uint8_t* out) = 0;
    // combineRows with the scratch of one of workers workers, so that
    // several output rows are combined at once; false where the pass cannot.
    virtual bool prepareWorkers(int workers) { return false; }
    virtual void combineRowsOn(int worker, const uint8_t* const* rows, const Contribution* contributions, int count,
                               uint8_t* out)
    {
    }

    bool connected_ = false;
    int outputHeight_ = 0;
    int currentRow_ = 0;
    int width_ = 0;
    int sourceHeight_ = 0;

private:
    enum class Mode { Undecided, Rows, Batches };
    // Reads the ring's first rows.
    void prime();
    void readIntoLast();
    // Reads source rows up to hi into the ring, skipping those before lo.
    void readRowsThrough(int lo, int hi);
    // The contributions of output row o into pool, with the lowest and
    // highest source rows they name.
    void contributionsOf(int o, Contribution* pool, int& count, int& lo, int& hi);
    void chooseMode();
    void fillBatch();

    Mode mode_ = Mode::Undecided;
    bool primed_ = false;
    int concurrency_ = 1;
    int batchRows_ = 0;
    int outputRowBytes_ = 0;
    std::vector<uint8_t> batch_;
    std::vector<Contribution> batchPool_;
    std::vector<int> batchCounts_;
    int batchCount_ = 0;
    int batchNext_ = 0;
    int ringSize_ = 0;
    int lastRead_ = -1;
    std::vector<std::unique_ptr<DataBuffer>> ring_;
    std::vector<const uint8_t*> rowPointers_;
    double scale_ = 0.0;
    double halfWidth_ = 0.0;
    double inverseScale_ = 0.0;
    double offset_ = 0.0;
    Resampler* kernel_ = nullptr;
    std::vector<Contribution> pool_;
    int poolCount_ = 0;
};

// Sums of Channels samples of type T per pixel over whole rows, kept in a
// row of doubles; Store turns each sum into the stored sample.
template <class T, class Store>
class SummingYResampler : public VerticalResampler {
protected:
    SummingYResampler() = default;
    void prepareSums(int samplesPerRow) { sums_.resize(samplesPerRow); }
    void combineRows(const uint8_t* const* rows, const Contribution* contributions, int count, uint8_t* out) override;
    bool prepareWorkers(int workers) override;
    void combineRowsOn(int worker, const uint8_t* const* rows, const Contribution* contributions, int count,
                       uint8_t* out) override;
    Store store_;

private:
    void sumRows(const uint8_t* const* rows, const Contribution* contributions, int count, uint8_t* out,
                 double* sums) const;

    std::vector<double> sums_;
    std::vector<std::vector<double>> workerSums_;
};

struct StoreByte {
    uint8_t operator()(double s) const;
};
struct StoreRounded16 {
    uint16_t operator()(double s) const;
    uint16_t low = 0;
    uint16_t high = 0xffff;
};
struct StoreTruncated16 {
    uint16_t operator()(double s) const;
};
struct StoreFloat {
    float operator()(double s) const;
};
struct StoreHalf {
    Imath::half operator()(double s) const;
};

// 8-bit gray (bitonal input is converted to it), and generic 8-bit data
// taken as it is.
class GrayYResampler : public SummingYResampler<uint8_t, StoreByte> {
public:
    GrayYResampler(RowProviderInterface* input, int outputHeight, int kernel,
                   const SourcePlacement& placement = SourcePlacement());
};

class Data16YResampler : public SummingYResampler<uint16_t, StoreRounded16> {
public:
    Data16YResampler(RowProviderInterface* input, int outputHeight, int kernel,
                     const SourcePlacement& placement = SourcePlacement());
};

class Float32YResampler : public VerticalResampler {
public:
    Float32YResampler(RowProviderInterface* input, int outputHeight, int kernel, const float* voidValue,
                      const SourcePlacement& placement = SourcePlacement());

private:
    void combineRows(const uint8_t* const* rows, const Contribution* contributions, int count, uint8_t* out) override;
    bool voidActive_;
    double voidValue_;
    std::vector<float> values_;
};

class RgbYResampler : public SummingYResampler<uint8_t, StoreByte> {
public:
    RgbYResampler(RowProviderInterface* input, int outputHeight, int kernel, bool keepTransparency,
                  const SourcePlacement& placement = SourcePlacement());
    bool keepsTransparency() const { return transparency_; }

private:
    bool transparency_;
};

// Only a 5-bit RGB input is connected; any other leaves the pass
// unconnected and uninitialised.
class Rgb5bYResampler : public VerticalResampler {
public:
    Rgb5bYResampler(RowProviderInterface* input, int outputHeight, int kernel, bool keepTransparency,
                    const SourcePlacement& placement = SourcePlacement());

private:
    void combineRows(const uint8_t* const* rows, const Contribution* contributions, int count, uint8_t* out) override;
    bool transparency_;
    int packing_;
    std::vector<uint16_t> pixels_;
};

class RgbFloatYResampler : public SummingYResampler<float, StoreFloat> {
public:
    RgbFloatYResampler(RowProviderInterface* input, int outputHeight, int kernel,
                       const SourcePlacement& placement = SourcePlacement());
};

class RgbHalfYResampler : public SummingYResampler<Imath::half, StoreHalf> {
public:
    RgbHalfYResampler(RowProviderInterface* input, int outputHeight, int kernel,
                      const SourcePlacement& placement = SourcePlacement());
};

class RgbInt16YResampler : public SummingYResampler<uint16_t, StoreTruncated16> {
public:
    RgbInt16YResampler(RowProviderInterface* input, int outputHeight, int kernel,
                       const SourcePlacement& placement = SourcePlacement());
};

} // namespace Imbra

#endif
