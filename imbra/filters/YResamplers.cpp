/*
 * Produces output rows as weighted sums of source rows pulled on demand from the connected input.
 * A pass's constructor calls connect, then start, which sets the width, the kernel and the ring,
 * and after that sizes its scratch from that width. The first getNextRow fills the ring and then
 * settles between one row at a time and batches spread over workers. In both modes the
 * contributions name the source rows, reading advances to the highest of them, and a combining
 * method turns the row pointers and weights into samples. The ring, lastRead_ and currentRow_
 * carry the state from row to row, so rows come out strictly in order.
 */
#include "imbra/filters/YResamplers.h"

#include <algorithm>
#include <cstring>

#include "imbra/codec/CodecMemory.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/WorkerPool.h"
#include "imbra/filters/ResampleArithmetic.h"
#include "imbra/filters/XResamplers.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"

namespace Imbra {

namespace {

// Contributions of one output row whose row pointers fit on the stack.
constexpr int kMostBatchContributions = 256;

template <class T>
inline T loadSample(const uint8_t* row, int64_t index)
{
    // Copying through memcpy keeps the read defined for a byte row with no alignment guarantee for
    // T; index counts samples, not bytes.
    T v;
    std::memcpy(&v, row + index * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

template <class T>
inline void storeSample(uint8_t* row, int64_t index, T v)
{
    std::memcpy(row + index * static_cast<int64_t>(sizeof(T)), &v, sizeof(T));
}

uint16_t highBoundOf(const DataModel& model)
{
    // The largest value the used bits can hold: 12 bits give 4095. A count of 0, or of 16 and
    // more, gives the full 65535, which also keeps the shift within range.
    const int bits = model.bitsUsedPerPixel();
    return bits > 0 && bits < 16 ? static_cast<uint16_t>((1u << bits) - 1) : 0xffff;
}

} // namespace

uint8_t StoreByte::operator()(double s) const { return clampToByte(0.5 + s); }
// The half is added before the clamp, so a sum of 99.6 goes in as 100.1. With high at 4095, a sum
// of 4200 is held to 4095.
uint16_t StoreRounded16::operator()(double s) const { return clampToUnsigned16(0.5 + s, low, high); }
uint16_t StoreTruncated16::operator()(double s) const { return clampToUnsigned16(s, 0, 65535); }
// Negative sums become 0 here, whereas StoreHalf lets them through down to -kHalfMax.
float StoreFloat::operator()(double s) const { return clampToFloat(s, 0.0, FLT_MAX); }
Imath::half StoreHalf::operator()(double s) const { return Imath::half(clampToFloat(s, -kHalfMax, kHalfMax)); }

VerticalResampler::~VerticalResampler() { delete kernel_; }

void VerticalResampler::connect(RowProviderInterface* input, const DataModel* required)
{
    connected_ = required ? connectInput(input, *required) : connectInput(input);
}

// Needs the input connected, since size, row length and model come from input(0). It reads no
// rows; the ring's buffers are only allocated here.
void VerticalResampler::start(int outputHeight, int kernel, const SourcePlacement& placement, double tolerance,
                              const DataModel* outputModel)
{
    RowProviderInterface* in = input(0);
    const Size source = in->size();
    width_ = source.width;
    sourceHeight_ = source.height;
    outputHeight_ = outputHeight;
    if (outputModel)
        init(Size(width_, outputHeight), *outputModel);
    else
        init(Size(width_, outputHeight));
    kernel_ = newResampler(kernel, tolerance);
    // An unknown kernel leaves kernel_ null and the ring empty. isValid then answers false and
    // getNextRow returns before touching either.
    if (!kernel_)
        return;
    scale_ = placedScale(placement, sourceHeight_, outputHeight);
    offset_ = placement.offset;
    // The support is capped at the source height, so a tiny source does not get a window sized for
    // the full kernel.
    const double w = std::min(kernel_->support(), static_cast<double>(sourceHeight_));
    // When shrinking, the kernel is stretched over the source: a support of 3 at scale 0.25 gives
    // a half width of 12. At scale 1 or more the support is used as it is and inverseScale_ stays
    // 0.
    if (scale_ < 1.0) {
        halfWidth_ = w / scale_;
        inverseScale_ = 1.0 / scale_;
    } else {
        halfWidth_ = w;
    }
    // Room for the contributions on both sides of the centre plus the centre itself: a half width
    // of 12 gives 2 x 13 + 1 = 27 entries.
    const int64_t window = 2 * static_cast<int64_t>(halfWidth_ + 1.0) + 1;
    pool_.resize(static_cast<size_t>(window));
    // Rows of one output row lie within the source, so a ring longer than
    // the source would only hold copies.
    ringSize_ = static_cast<int>(std::min<int64_t>(window, sourceHeight_));
    const int rowBytes = in->rowBytes();
    ring_.reserve(ringSize_);
    for (int i = 0; i < ringSize_; ++i)
        ring_.emplace_back(new DataBuffer(rowBytes));
    rowPointers_.resize(pool_.size());
}

void VerticalResampler::prime()
{
    // The ring is never longer than the source, so this cannot ask for rows past its end. Row i
    // lands in slot i, which starts the rule that source row j lies in slot j modulo the ring's
    // size.
    primed_ = true;
    for (int i = 0; i < ringSize_; ++i) {
        input(0)->getNextRow(*ring_[static_cast<size_t>(i)]);
        ++lastRead_;
    }
}

bool VerticalResampler::isValid() { return kernel_ != nullptr && ImageFilter::isValid(); }

void VerticalResampler::readIntoLast()
{
    // The counter moves first, so that the slot is that of the row being read; the oldest row in
    // the ring is overwritten.
    ++lastRead_;
    input(0)->getNextRow(*ring_[lastRead_ % ringSize_]);
}

void VerticalResampler::readRowsThrough(int lo, int hi)
{
    // Rows above lo are not needed: a horizontal pass below skips them
    // without resampling.
    if (lastRead_ < lo - 1) {
        if (XResampler* below = dynamic_cast<XResampler*>(input(0))) {
            // Skipped rows still advance lastRead_, otherwise later rows would land in the wrong
            // slots. With a ring of 5, lastRead_ at 4 and a range of 8 to 12, rows 5 to 7 are
            // skipped and 8 to 12 go to slots 3, 4, 0, 1, 2.
            while (lastRead_ < lo - 1) {
                ++lastRead_;
                below->skipRow(*ring_[lastRead_ % ringSize_]);
            }
        }
    }
    // Reads what remains, including rows before lo when the input is no XResampler: those are read
    // and then not used. Nothing is read when hi is already in the ring.
    while (lastRead_ < hi)
        readIntoLast();
}

void VerticalResampler::contributionsOf(int o, Contribution* pool, int& count, int& lo, int& hi)
{
    rowContributions(*kernel_, sourceHeight_, o, inverseScale_, scale_, halfWidth_, pool, count, offset_);
    // Both bounds start outside the source on the far side, so the first contribution replaces
    // them.
    lo = sourceHeight_;
    hi = -1;
    for (int k = 0; k < count; ++k) {
        lo = std::min(lo, pool[k].index);
        hi = std::max(hi, pool[k].index);
    }
}

void VerticalResampler::chooseMode()
{
    // Row mode is the answer unless every condition below holds, so the early returns need no
    // clean-up. This runs after prime, so the ring already holds source rows.
    mode_ = Mode::Rows;
    WorkerPool* pool = WorkerPool::current();
    if (!pool || pool->workers() < 2 || currentRow_ > 0)
        return;
    const int64_t rowBytes = std::max(1, input(0)->rowBytes());
    outputRowBytes_ = this->rowBytes();
    // A batch of output rows reaches over a window and the rows between
    // their centres: the ring holds them all, within a quarter of the
    // conversion's allowance.
    const int64_t step = sourceHeight_ / std::max(1, outputHeight_) + 1;
    const int64_t window = static_cast<int64_t>(pool_.size());
    const int64_t affordable = conversionWorkingBytes() / 4 / rowBytes;
    // Four rows for each worker, bounded by the output height and by what the memory allowance
    // holds. With 100 affordable rows, a window of 27 and a step of 5, at most (100 - 29) / 5 = 14
    // rows fit.
    int64_t rows = std::min<int64_t>({4 * pool->workers(), outputHeight_, (affordable - window - 2) / step});
    // A batch of one row gains nothing. Passes that keep the default prepareWorkers answer false
    // and stay in row mode, because their scratch is a single member shared by all rows.
    if (rows < 2 || !prepareWorkers(pool->workers()))
        return;
    concurrency_ = pool->workers();
    batchRows_ = static_cast<int>(rows);
    // The first row needs a window with two rows of slack, and each further row one step more: 14
    // rows with a window of 27 and a step of 5 take 29 + 13 x 5 = 94 source rows, or the whole
    // source if that is shorter.
    const int ring = static_cast<int>(std::min<int64_t>(sourceHeight_, window + 2 + (rows - 1) * step));
    const int rowLength = ring_.empty() ? static_cast<int>(rowBytes) : ring_.front()->length();
    // The rows read so far keep their slots: source row j lies in slot j
    // modulo the ring's size.
    std::vector<std::unique_ptr<DataBuffer>> grown(static_cast<size_t>(ring));
    // Changing the ring's size changes the modulus, so held rows must move to their new slots;
    // otherwise lookups would find the wrong rows. Moving the pointers copies no pixels.
    for (int j = std::max(0, lastRead_ - ringSize_ + 1); j <= lastRead_; ++j)
        grown[static_cast<size_t>(j % ring)] = std::move(ring_[static_cast<size_t>(j % ringSize_)]);
    for (std::unique_ptr<DataBuffer>& slot : grown)
        if (!slot)
            slot.reset(new DataBuffer(rowLength));
    ring_ = std::move(grown);
    ringSize_ = ring;
    batch_.resize(static_cast<size_t>(batchRows_) * static_cast<size_t>(outputRowBytes_));
    batchPool_.resize(static_cast<size_t>(batchRows_) * pool_.size());
    batchCounts_.resize(static_cast<size_t>(batchRows_));
    mode_ = Mode::Batches;
}

void VerticalResampler::fillBatch()
{
    const int first = currentRow_;
    // The last batch may be shorter: 250 output rows in batches of 16 end with one of 10.
    const int count = std::min(batchRows_, outputHeight_ - first);
    const size_t window = pool_.size();
    int lo = sourceHeight_, hi = -1;
    // All contributions are computed before any reading, since the range to read is the union of
    // the rows' ranges. Output row i of the batch owns the entries of batchPool_ from i x window
    // on.
    for (int i = 0; i < count; ++i) {
        int rowLo = 0, rowHi = 0;
        contributionsOf(first + i, &batchPool_[static_cast<size_t>(i) * window], batchCounts_[static_cast<size_t>(i)],
                        rowLo, rowHi);
        lo = std::min(lo, rowLo);
        hi = std::max(hi, rowHi);
    }
    // While the range fits, reading on to hi overwrites only rows at or below hi - ringSize_,
    // which lie before lo. A wider range would put two needed rows in one slot.
    if (hi - lo + 1 > ringSize_)
        throw new ImageFilterException(AsciiStringBuffer("A batch of rows does not fit its ring"), 1);
    readRowsThrough(lo, hi);
    uint8_t* out = batch_.data();
    const int64_t outBytes = outputRowBytes_;
    // Reading is finished by now, so the workers only read the ring and the contributions. Each
    // task writes its own slice of batch_, and the worker number picks the scratch sums.
    // concurrency_ is the count prepareWorkers was given, so it must match the size of that
    // scratch.
    WorkerPool::current()->run(count, [&](int i, int worker) {
        const Contribution* contributions = &batchPool_[static_cast<size_t>(i) * window];
        const int n = batchCounts_[static_cast<size_t>(i)];
        const uint8_t* rows[kMostBatchContributions];
        std::vector<const uint8_t*> many;
        const uint8_t** pointers = rows;
        // The vector is allocated only for windows too large for the stack array, which spares the
        // usual row a heap allocation.
        if (n > kMostBatchContributions) {
            many.resize(static_cast<size_t>(n));
            pointers = many.data();
        }
        for (int k = 0; k < n; ++k)
            pointers[k] = ring_[static_cast<size_t>(contributions[k].index % ringSize_)]->data();
        combineRowsOn(worker, pointers, contributions, n, out + i * outBytes);
    }, concurrency_);
    batchCount_ = count;
    batchNext_ = 0;
}

void VerticalResampler::getNextRow(DataBuffer& row)
{
    // Past the last row, or without a kernel, the caller's row is left as it was.
    if (currentRow_ >= outputHeight_ || !kernel_)
        return;
    if (!primed_)
        prime();
    if (mode_ == Mode::Undecided)
        chooseMode();
    if (mode_ == Mode::Batches) {
        // A new batch is computed only once the previous one is handed out. currentRow_ advances
        // per delivered row, so at this point it names the first row of the next batch.
        if (batchNext_ >= batchCount_)
            fillBatch();
        // Copies no more than the shorter of the two lengths, so a short destination is not
        // overrun.
        std::memcpy(row.data(), batch_.data() + static_cast<size_t>(batchNext_++) * static_cast<size_t>(outputRowBytes_),
                    static_cast<size_t>(std::min(outputRowBytes_, row.length())));
        ++currentRow_;
        return;
    }
    int lo = 0, hi = 0;
    contributionsOf(currentRow_, pool_.data(), poolCount_, lo, hi);
    readRowsThrough(lo, hi);
    // Source row j is held in slot j modulo the ring size; the rows of one
    // output row span at most the ring.
    for (int k = 0; k < poolCount_; ++k)
        rowPointers_[k] = ring_[pool_[k].index % ringSize_]->data();
    combineRows(rowPointers_.data(), pool_.data(), poolCount_, row.data());
    ++currentRow_;
}

template <class T, class Store>
void SummingYResampler<T, Store>::sumRows(const uint8_t* const* rows, const Contribution* contributions, int count,
                                         uint8_t* out, double* sums) const
{
    // The sample count comes from sums_ even when sums is a worker's scratch, so both must have
    // the same length. Accumulating one source row at a time walks memory in order, and rounding
    // happens once, after the last row.
    const size_t n = sums_.size();
    std::fill(sums, sums + n, 0.0);
    for (int k = 0; k < count; ++k) {
        const double w = contributions[k].weight;
        const uint8_t* row = rows[k];
        for (size_t i = 0; i < n; ++i)
            sums[i] += w * static_cast<double>(loadSample<T>(row, static_cast<int64_t>(i)));
    }
    for (size_t i = 0; i < n; ++i)
        storeSample(out, static_cast<int64_t>(i), store_(sums[i]));
}

template <class T, class Store>
void SummingYResampler<T, Store>::combineRows(const uint8_t* const* rows, const Contribution* contributions,
                                             int count, uint8_t* out)
{
    sumRows(rows, contributions, count, out, sums_.data());
}

template <class T, class Store>
bool SummingYResampler<T, Store>::prepareWorkers(int workers)
{
    // Gives one row of sums to each worker, since sharing sums_ would mix the rows being combined.
    // The length is taken from sums_, so prepareSums must have run; the constructors see to that.
    workerSums_.assign(static_cast<size_t>(workers), std::vector<double>(sums_.size()));
    return true;
}

template <class T, class Store>
void SummingYResampler<T, Store>::combineRowsOn(int worker, const uint8_t* const* rows,
                                               const Contribution* contributions, int count, uint8_t* out)
{
    sumRows(rows, contributions, count, out, workerSums_[static_cast<size_t>(worker)].data());
}

// 8-bit rows, specialised so that the inner loop is a plain byte read.
template <>
void SummingYResampler<uint8_t, StoreByte>::sumRows(const uint8_t* const* rows, const Contribution* contributions,
                                                   int count, uint8_t* out, double* sums) const
{
    const size_t n = sums_.size();
    std::fill(sums, sums + n, 0.0);
    for (int k = 0; k < count; ++k) {
        const double w = contributions[k].weight;
        const uint8_t* row = rows[k];
        for (size_t i = 0; i < n; ++i)
            sums[i] += w * row[i];
    }
    for (size_t i = 0; i < n; ++i)
        out[i] = clampToByte(0.5 + sums[i]);
}

GrayYResampler::GrayYResampler(RowProviderInterface* input, int outputHeight, int kernel,
                               const SourcePlacement& placement)
{
    // The model is looked at before connecting, because it decides whether a conversion to gray is
    // asked for.
    const DataModel& model = input->dataModel();
    const bool genericBytes = model.dataModelType() == DataModel::KindGeneric && model.dataType() == DataModel::EightBit;
    const RgbGrayModel gray;
    connect(input, genericBytes ? nullptr : &gray);
    start(outputHeight, kernel, placement, 1e-4, nullptr);
    prepareSums(width_);
}

Data16YResampler::Data16YResampler(RowProviderInterface* input, int outputHeight, int kernel,
                                   const SourcePlacement& placement)
{
    connect(input, nullptr);
    start(outputHeight, kernel, placement, 1e-6, nullptr);
    // The bound comes from the connected input, so that kernels overshooting at edges cannot
    // produce values beyond the bits in use. The parameter hides the member function, hence
    // this->input(0).
    store_.high = highBoundOf(this->input(0)->dataModel());
    prepareSums(width_);
}

Float32YResampler::Float32YResampler(RowProviderInterface* input, int outputHeight, int kernel, const float* voidValue,
                                     const SourcePlacement& placement)
    : voidActive_(voidValue != nullptr), voidValue_(voidValue ? *voidValue : 0.0)
{
    connect(input, nullptr);
    start(outputHeight, kernel, placement, 1e-10, nullptr);
}

void Float32YResampler::combineRows(const uint8_t* const* rows, const Contribution* contributions, int count,
                                    uint8_t* out)
{
    // The scratch grows to the largest count met and is never shrunk, so most rows allocate
    // nothing.
    if (values_.size() < static_cast<size_t>(count))
        values_.resize(count);
    // Works pixel by pixel rather than through row sums, because float32Sample takes the column's
    // values together with the void value.
    for (int x = 0; x < width_; ++x) {
        for (int k = 0; k < count; ++k)
            values_[k] = loadSample<float>(rows[k], x);
        storeSample<float>(out, x, float32Sample(contributions, count, values_.data(), voidActive_, voidValue_));
    }
}

RgbYResampler::RgbYResampler(RowProviderInterface* input, int outputHeight, int kernel, bool keepTransparency,
                             const SourcePlacement& placement)
    : transparency_(false)
{
    const RgbModel rgba(32);
    connect(input, &rgba);
    start(outputHeight, kernel, placement, 1e-4, nullptr);
    // Transparency counts as kept only if the connected model really has 32 bits per pixel,
    // whatever the caller asked for.
    transparency_ = keepTransparency && this->input(0)->dataModel().bitsUsedPerPixel() == 32;
    // Four samples per pixel; width_ is set by start, so this has to follow it.
    prepareSums(4 * width_);
}

Rgb5bYResampler::Rgb5bYResampler(RowProviderInterface* input, int outputHeight, int kernel, bool keepTransparency,
                                 const SourcePlacement& placement)
    : transparency_(keepTransparency), packing_(1)
{
    // Returning here leaves kernel_ null, so isValid answers false and getNextRow delivers
    // nothing.
    if (input->dataModel().dataModelType() != DataModel::KindRgb5)
        return;
    connect(input, nullptr);
    start(outputHeight, kernel, placement, 1e-4, nullptr);
    packing_ = this->input(0)->dataModel().packing();
}

void Rgb5bYResampler::combineRows(const uint8_t* const* rows, const Contribution* contributions, int count,
                                  uint8_t* out)
{
    if (pixels_.size() < static_cast<size_t>(count))
        pixels_.resize(count);
    // The colour fields share a 16-bit word, so words cannot be summed as plain samples; a column
    // of whole pixels is handed to rgb5bPixel with the packing of the connected model.
    for (int x = 0; x < width_; ++x) {
        for (int k = 0; k < count; ++k)
            pixels_[k] = loadSample<uint16_t>(rows[k], x);
        storeSample<uint16_t>(out, x, rgb5bPixel(contributions, count, pixels_.data(), packing_, false));
    }
}

RgbFloatYResampler::RgbFloatYResampler(RowProviderInterface* input, int outputHeight, int kernel,
                                       const SourcePlacement& placement)
{
    const RgbModel32f rgba(128);
    connect(input, &rgba);
    start(outputHeight, kernel, placement, 1e-8, nullptr);
    prepareSums(4 * width_);
}

RgbHalfYResampler::RgbHalfYResampler(RowProviderInterface* input, int outputHeight, int kernel,
                                     const SourcePlacement& placement)
{
    const RgbModel16f withoutAlpha(false, DataModel::RedFirst);
    // An input already in the 16-bit float model keeps that model as it is; others are converted
    // to the one without alpha. Both are summed as four samples per pixel.
    const bool own = input->dataModel().dataModelType() == DataModel::KindRgb16f;
    connect(input, own ? nullptr : &withoutAlpha);
    start(outputHeight, kernel, placement, 1e-4, nullptr);
    prepareSums(4 * width_);
}

RgbInt16YResampler::RgbInt16YResampler(RowProviderInterface* input, int outputHeight, int kernel,
                                       const SourcePlacement& placement)
{
    const RgbModel16i rgba(64);
    connect(input, &rgba);
    start(outputHeight, kernel, placement, 1e-8, nullptr);
    prepareSums(4 * width_);
}

// The header only declares the template's members, so these instantiations supply the definitions
// other source files link to. The byte specialisation of sumRows has to stand before them.
template class SummingYResampler<uint8_t, StoreByte>;
template class SummingYResampler<uint16_t, StoreRounded16>;
template class SummingYResampler<uint16_t, StoreTruncated16>;
template class SummingYResampler<float, StoreFloat>;
template class SummingYResampler<Imath::half, StoreHalf>;

} // namespace Imbra
