#ifndef IMBRA_FILTERS_RESAMPLEKERNELS_H
#define IMBRA_FILTERS_RESAMPLEKERNELS_H

// The filter kernels of the resampling passes and the lists of (weight,
// source index) pairs they yield for each output position. Output position
// i is centred on source position i / scale + offset; with no offset the
// first output sample sits on the first source sample. Source positions beyond the edges are mirrored
// back into the source, as often as the kernel reaches past it. The weights
// of every list sum to 1.

#include <cstdint>

namespace Imbra {

// Kernel identifiers shared by the builder and the passes.
enum ResampleKernel : int {
    KernelNearest = 0,
    KernelTriangle = 1,
    KernelCubic = 2,
    KernelBell = 3,
    KernelBSpline = 4,
    KernelLanczos3 = 5,
    KernelMitchell = 6
};

struct Contribution {
    float weight;
    int index; // always within 0 .. sourceCount - 1
};

struct ContributionList {
    Contribution* first;
    int count;
};

// Where a pass places its output samples along one axis of its source.
// span is the source's length in source samples (0: its sample count), so
// that scale = output count / span; offset moves every centre. A source at
// its own size has neither; a source that is the decode of a longer
// original reduced by d has span original length / d and offset
// -(d - 1) / (2 d), so that its output samples fall where they fall in
// the original.
struct SourcePlacement {
    double span = 0.0;
    double offset = 0.0;
};

// The placement of a source of reducedLength samples decoded from an
// original of fullLength: reduced by the whole factor that gives that
// length (rounded up or down), else by fullLength / reducedLength. No
// placement when the lengths are equal or either is below 1.
SourcePlacement placementOfReduction(int fullLength, int reducedLength);

// The scale of a pass from sourceCount to outputCount samples under
// placement.
double placedScale(const SourcePlacement& placement, int sourceCount, int outputCount);

class Resampler {
public:
    explicit Resampler(double tolerance) : tolerance_(tolerance) {}
    virtual ~Resampler() = default;
    virtual double support() const = 0;
    virtual double weight(double x) const = 0;
    // One list per output position; list i starts in the pool right after
    // the entries of list i - 1. The pool holds at least
    // resampleWindow x outputCount entries (at the scale given).
    virtual void contributions(const double& scale, int sourceCount, int outputCount, ContributionList* lists,
                               Contribution* pool, const double& offset = 0.0) const;
    virtual double tolerance() const { return tolerance_; }

private:
    double tolerance_;
};

class TriangleResampler : public Resampler {
public:
    using Resampler::Resampler;
    double support() const override { return 1.0; }
    double weight(double x) const override;
};

class CubicResampler : public Resampler {
public:
    using Resampler::Resampler;
    double support() const override { return 1.0; }
    double weight(double x) const override;
};

class BellResampler : public Resampler {
public:
    using Resampler::Resampler;
    double support() const override { return 1.5; }
    double weight(double x) const override;
};

class BSplineResampler : public Resampler {
public:
    using Resampler::Resampler;
    double support() const override { return 2.0; }
    double weight(double x) const override;
};

class Lanczos3Resampler : public Resampler {
public:
    using Resampler::Resampler;
    double support() const override { return 3.0; }
    double weight(double x) const override;
};

// The B = C = 1/3 cubic.
class MitchellResampler : public Resampler {
public:
    using Resampler::Resampler;
    double support() const override { return 2.0; }
    double weight(double x) const override;
};

// A new kernel for identifiers 1 to 6; null for any other.
Resampler* newResampler(int kernel, double tolerance);

// Source samples one output sample may draw on:
// 2 x trunc(support / scale + 1) + 1 for reductions, 2 x trunc(support + 1) + 1
// otherwise. Saturates at the largest int.
int resampleWindow(int sourceLength, int targetLength, int kernel);
// The same for a kernel's own support, in 64 bits.
int64_t resampleWindow(double support, int sourceLength, int targetLength);
// The same at a given scale.
int64_t resampleWindowAt(double support, double scale);

// The list of one output position, as the vertical passes compute it:
// centred on outputIndex x inverseScale for reductions (scale < 1), on
// outputIndex / scale otherwise, plus offset, reaching halfWidth to each
// side. pool holds at least 2 x trunc(halfWidth + 1) + 1 entries.
void rowContributions(const Resampler& kernel, int sourceCount, int outputIndex, const double& inverseScale,
                      const double& scale, const double& halfWidth, Contribution* pool, int& count,
                      const double& offset = 0.0);

// Mirrors a source position into 0 .. count - 1: j < 0 gives -j, j >= count
// gives 2 x count - j - 1, repeated until the position lies inside.
int mirrorIndex(int64_t j, int count);

} // namespace Imbra

#endif
