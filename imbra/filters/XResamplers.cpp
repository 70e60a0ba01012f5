/*
 * Resizes rows horizontally, with one class for each pixel format. A constructor connects the
 * input, converting it where the format needs it, and start then computes for each output pixel a
 * list of source indices and weights. resampleRow applies these lists to one row. The first
 * getNextRow or skipRow decides whether rows are made singly or in batches on a worker pool;
 * rowsDelivered_ counts the rows handed out or skipped in both modes.
 */
#include "imbra/filters/XResamplers.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>

#include "imbra/codec/CodecMemory.h"
#include "imbra/codec/RowBands.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/WorkerPool.h"
#include "imbra/filters/ResampleArithmetic.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RowComposer.h"
#include "imbra/image/StitcherFactory.h"

namespace Imbra {

namespace {

// Rows of one task of a batch, and the tallest unit of an input that reads
// bands that a task decodes whole.
constexpr int kTaskRows = 8;
constexpr int kLargestTaskUnit = 64;

// index counts samples of type T, not bytes. The copy through memcpy allows a row that is not
// aligned for T.
template <class T>
inline T loadSample(const uint8_t* row, int64_t index)
{
    T v;
    std::memcpy(&v, row + index * static_cast<int64_t>(sizeof(T)), sizeof(T));
    return v;
}

template <class T>
inline void storeSample(uint8_t* row, int64_t index, T v)
{
    std::memcpy(row + index * static_cast<int64_t>(sizeof(T)), &v, sizeof(T));
}

// Weighted sums of Channels interleaved samples for one output pixel.
template <int Channels, class T>
inline void sumPixel(const ContributionList& list, const uint8_t* in, double* s)
{
    // The sums are cleared first, so an empty list yields zeros.
    for (int c = 0; c < Channels; ++c)
        s[c] = 0.0;
    for (int k = 0; k < list.count; ++k) {
        const double w = list.first[k].weight;
        // The lists hold pixel indices, so they are scaled to samples: with four channels, pixel 5
        // starts at sample 20. The product is formed in 64 bits to keep wide rows from
        // overflowing.
        const int64_t base = static_cast<int64_t>(list.first[k].index) * Channels;
        for (int c = 0; c < Channels; ++c)
            s[c] += w * static_cast<double>(loadSample<T>(in, base + c));
    }
}

// An 8-bit RGBA pixel, unrolled: the hot loop of colour reductions.
inline void sumRgba8(const ContributionList& list, const uint8_t* in, uint8_t* out)
{
    double s0 = 0.0, s1 = 0.0, s2 = 0.0, s3 = 0.0;
    const Contribution* c = list.first;
    for (int k = 0; k < list.count; ++k) {
        const double w = c[k].weight;
        const uint8_t* p = in + 4 * static_cast<int64_t>(c[k].index);
        s0 += w * p[0];
        s1 += w * p[1];
        s2 += w * p[2];
        s3 += w * p[3];
    }
    out[0] = clampToByte(0.5 + s0);
    out[1] = clampToByte(0.5 + s1);
    out[2] = clampToByte(0.5 + s2);
    out[3] = clampToByte(0.5 + s3);
}

} // namespace

void XResampler::skipRow(DataBuffer&)
{
    // Skipping past the last row does nothing, so the count cannot exceed rowsTotal_.
    if (rowsDelivered_ >= rowsTotal_)
        return;
    // The input's row is read into the pass's own input row: the caller's
    // buffer is sized for the output, which may be narrower.
    if (composer_)
        composer_->skipRow();
    else if (skipTarget_)
        skipTarget_->getNextRow(inputRow_);
    ++rowsDelivered_;
}

bool XResampler::setSkipTarget(RowProviderInterface* provider)
{
    // The provider is kept in both roles. A row composer can pass over a row without delivering
    // it; from another provider skipRow has to read the row and drop it. The result tells which of
    // the two applies.
    skipTarget_ = provider;
    composer_ = dynamic_cast<RowComposer*>(provider);
    return composer_ != nullptr;
}

void HorizontalResampler::connect(RowProviderInterface* input, const DataModel* required)
{
    // Without a required model the input is connected in the model it already has.
    connected_ = required ? connectInput(input, *required) : connectInput(input);
}

void HorizontalResampler::start(int outputWidth, int kernel, const SourcePlacement& placement, double tolerance,
                                const DataModel* outputModel, double weightFactor)
{
    // From here on the connected input is used, which is what the rows really come from; its model
    // can differ from that of the provider first passed in.
    RowProviderInterface* in = input(0);
    const Size source = in->size();
    rowsTotal_ = source.height;
    outputWidth_ = outputWidth;
    if (outputModel)
        init(Size(outputWidth, source.height), *outputModel);
    else
        init(Size(outputWidth, source.height));
    inputRow_.resize(in->rowBytes());
    // Every pass pulls its rows from its input, so a skipped row is consumed
    // there too and the rows that follow stay in step.
    setSkipTarget(in);

    std::unique_ptr<Resampler> resampler(newResampler(kernel, tolerance));
    // Leaves hasKernel_ false, which makes the filter invalid and getNextRow do nothing. The lists
    // stay empty, so the loops over them in the constructors are harmless.
    if (!resampler)
        return;
    hasKernel_ = true;
    const double scale = placedScale(placement, source.width, outputWidth);
    const int64_t window = resampleWindowAt(resampler->support(), scale);
    // One block holds the contributions of all output pixels, window entries for each: a window of
    // 6 and a width of 100 make 600. The lists refer to entries in this block, so pool_ must not
    // be resized once they are filled.
    pool_.resize(static_cast<size_t>(window) * static_cast<size_t>(outputWidth));
    lists_.resize(static_cast<size_t>(outputWidth));
    resampler->contributions(scale, source.width, outputWidth, lists_.data(), pool_.data(), placement.offset);
    // Scaling the weights once here spares a multiplication for each output pixel later.
    if (weightFactor != 1.0) {
        for (ContributionList& list : lists_)
            for (int k = 0; k < list.count; ++k)
                list.first[k].weight = static_cast<float>(list.first[k].weight * weightFactor);
    }
}

bool HorizontalResampler::isValid() { return hasKernel_ && ImageFilter::isValid(); }

HorizontalResampler::~HorizontalResampler() = default;

void HorizontalResampler::chooseMode()
{
    // Set first, so that every early return below leaves the pass working row by row. Batches is
    // set only at the very end, when all buffers and readers exist.
    mode_ = Mode::Rows;
    WorkerPool* pool = WorkerPool::current();
    // Batches need at least two workers, rows that can be computed independently and a pass that
    // has not yet delivered or skipped a row.
    if (!pool || pool->workers() < 2 || !rowsIndependent() || !hasKernel_ || rowsDelivered_ > 0)
        return;
    RowProviderInterface* in = input(0);
    outputRowBytes_ = rowBytes();
    const int64_t inputBytes = std::max(1, in->rowBytes());
    const int64_t allowance = conversionWorkingBytes();
    auto* bands = dynamic_cast<RowBandSourceInterface*>(in);
    const int unit = bands ? bands->bandUnitRows() : 0;
    // Tasks of a few rows (whole units of an input that reads bands), two
    // for each worker in a batch.
    // A reader that holds more than half the allowance (a wide row of tiles)
    // leaves the input to its own rows, which keep within the budget.
    const bool decode = unit > 0 && unit <= kLargestTaskUnit && bands->bandReaderBytes() <= allowance / 2;
    // Tasks have to cover whole units, since a unit is decoded at once. A unit of 3 rows gives
    // tasks of 6, a unit of 16 gives tasks of 16, and an input without usable bands gives tasks of
    // 8.
    taskRows_ = decode ? unit * std::max(1, kTaskRows / unit) : kTaskRows;
    concurrency_ = pool->workers();
    if (decode) {
        const int64_t readerBytes = std::max<int64_t>(bands->bandReaderBytes(), 1);
        // Every concurrent worker needs a reader of its own, so their number is limited to what
        // fits in half the allowance. If a reader takes a fifth of the allowance, two of them fit.
        // At least one is kept.
        concurrency_ = static_cast<int>(std::max<int64_t>(1, std::min<int64_t>(concurrency_, allowance / 2 / readerBytes)));
    }
    int64_t rows = int64_t(2) * concurrency_ * taskRows_;
    // Within half the allowance: output rows, and input rows unless decoded.
    const int64_t perRow = outputRowBytes_ + (decode ? 0 : inputBytes);
    // The divisions run from left to right, and the last pair rounds down to whole tasks: room for
    // 100 rows with tasks of 8 gives 96.
    rows = std::min<int64_t>(rows, allowance / 2 / std::max<int64_t>(perRow, 1) / taskRows_ * taskRows_);
    // With fewer than two tasks in a batch there is nothing to run side by side.
    if (rows < 2 * taskRows_)
        return;
    if (decode)
        for (int i = 0; i < concurrency_; ++i) {
            // It takes all the readers or none: if one cannot be made, those already made are
            // dropped and the pass stays with single rows.
            readers_.emplace_back(bands->newBandReader());
            if (!readers_.back()) {
                readers_.clear();
                return;
            }
        }
    batchRows_ = static_cast<int>(std::min<int64_t>(rows, rowsTotal_));
    batch_.resize(static_cast<size_t>(batchRows_) * static_cast<size_t>(outputRowBytes_));
    // Only undecoded input needs row buffers here; band readers hand their rows directly to
    // resampleRow.
    if (!decode)
        for (int i = 0; i < batchRows_; ++i)
            inputs_.emplace_back(new DataBuffer(static_cast<int>(inputBytes)));
    mode_ = Mode::Batches;
}

void HorizontalResampler::fillBatch()
{
    // A batch is filled only after the last one is used up, so the number of rows delivered is
    // also the index of the first row of the new batch.
    const int first = rowsDelivered_;
    const int count = std::min(batchRows_, rowsTotal_ - first);
    // Rounded up so that a short last task is included: 20 rows in tasks of 8 make 3 tasks, the
    // last with 4 rows.
    const int tasks = (count + taskRows_ - 1) / taskRows_;
    // Several workers may report a failure at the same time, hence the atomic.
    std::atomic<bool> failed(false);
    WorkerPool* pool = WorkerPool::current();
    uint8_t* out = batch_.data();
    const int64_t outBytes = outputRowBytes_;
    if (!readers_.empty()) {
        pool->run(tasks, [&](int task, int worker) {
            const int from = first + task * taskRows_;
            const int rows = std::min(taskRows_, first + count - from);
            // The worker number selects the reader, and run is limited to concurrency_, the number
            // of readers made. Rows are counted from the top of the image, so first is subtracted
            // to find a row's place in the batch.
            if (!readers_[static_cast<size_t>(worker)]->readRows(from, rows, false, [&](int row, const uint8_t* in) {
                    resampleRow(in, out + (row - first) * outBytes);
                }))
                failed = true;
        }, concurrency_);
    } else {
        // The input delivers its rows strictly in order, so they are fetched here one after
        // another; only the resampling is shared among the workers.
        for (int i = 0; i < count; ++i)
            input(0)->getNextRow(*inputs_[static_cast<size_t>(i)]);
        pool->run(tasks, [&](int task, int) {
            const int from = task * taskRows_;
            const int to = std::min(count, from + taskRows_);
            for (int i = from; i < to; ++i)
                resampleRow(inputs_[static_cast<size_t>(i)]->data(), out + i * outBytes);
        }, concurrency_);
    }
    // Raised only after all tasks have ended, on the calling thread. The batch counters are not
    // yet changed then, so the partly filled batch is never handed out.
    if (failed)
        throw new ImageFilterException(AsciiStringBuffer("The rows of the image could not be decoded"), 1);
    batchCount_ = count;
    batchNext_ = 0;
}

const uint8_t* HorizontalResampler::takeBatchRow()
{
    // Callers make sure that a row is left. The count is raised only after this, because fillBatch
    // uses it as the start of the batch. The pointer returned is good until the next batch
    // overwrites the buffer.
    if (batchNext_ >= batchCount_)
        fillBatch();
    ++rowsDelivered_;
    return batch_.data() + static_cast<size_t>(batchNext_++) * static_cast<size_t>(outputRowBytes_);
}

void HorizontalResampler::getNextRow(DataBuffer& row)
{
    if (rowsDelivered_ >= rowsTotal_ || !hasKernel_)
        return;
    if (mode_ == Mode::Undecided)
        chooseMode();
    if (mode_ == Mode::Batches) {
        const uint8_t* source = takeBatchRow();
        // The copy is held to the shorter of the two rows, so a small caller's buffer is not
        // overrun.
        std::memcpy(row.data(), source, static_cast<size_t>(std::min(outputRowBytes_, row.length())));
        return;
    }
    input(0)->getNextRow(inputRow_);
    resampleRow(inputRow_.data(), row.data());
    ++rowsDelivered_;
}

void HorizontalResampler::skipRow(DataBuffer& row)
{
    // The choice has to be made before the first skip is counted, since chooseMode refuses batches
    // once rowsDelivered_ is above 0.
    if (mode_ == Mode::Undecided && hasKernel_)
        chooseMode();
    if (mode_ != Mode::Batches) {
        XResampler::skipRow(row);
        return;
    }
    // In batches the input may already have been read ahead, so skipping there would drop the
    // wrong row. The next finished row is taken and ignored instead.
    if (rowsDelivered_ < rowsTotal_)
        takeBatchRow();
}

// --- bitonal ---------------------------------------------------------------

BitonalXResampler::BitonalXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                                     const SourcePlacement& placement)
    : scanner_(nullptr)
{
    const BitonalModel bitonal;
    connect(input, &bitonal);
    RgbGrayModel gray;
    // When the connected input marks level 0 as transparent, the gray output has to carry the same
    // mark.
    const RgbGrayModel* connectedModel = dynamic_cast<const RgbGrayModel*>(&this->input(0)->dataModel());
    if (connectedModel && connectedModel->isLevelTransparent(0))
        gray.setLevelTransparent(0);
    // The weights are multiplied by 255 so that adding those of the set bits gives a gray value at
    // once: weights adding up to 1 over a window of set bits make 255.
    start(outputWidth, kernel, placement, 1e-4, &gray, 255.0);
    scanner_ = newBitonalScanner(this->input(0)->size().width);
    low_.resize(lists_.size());
    high_.resize(lists_.size());
    for (size_t x = 0; x < lists_.size(); ++x) {
        // Lowest and highest source index of each output pixel. An empty list leaves hi at -1,
        // which resampleRow takes as the sign to write 0.
        int lo = INT32_MAX, hi = -1;
        for (int k = 0; k < lists_[x].count; ++k) {
            lo = std::min(lo, lists_[x].first[k].index);
            hi = std::max(hi, lists_[x].first[k].index);
        }
        low_[x] = lo;
        high_[x] = hi;
    }
}

BitonalXResampler::~BitonalXResampler() { delete scanner_; }

void BitonalXResampler::convertPixel(ImagePixel& pixel)
{
    ImageFilter::convertPixel(pixel);
    if (pixel.pixelType() == DataModel::Bitonal)
        setPixel(pixel, DataModel::Gray, pixel.value(), ImagePixel::ValueBytes);
}

void BitonalXResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    // The scanner is shared by all calls and holds the current row, so one object must not
    // resample two rows at the same time.
    scanner_->setRow(in);
    int zeroStart = 0;
    int zeroEnd = -1; // last position of the unset run known, -1 for none
    for (int x = 0; x < outputWidth_; ++x) {
        const int lo = low_[x];
        const int hi = high_[x];
        if (hi < 0) {
            out[x] = 0;
            continue;
        }
        // Windows that lie within a run of unset bits need no sum. If the run found at 100 is 50
        // bits long, it covers 100 to 149, and a later window from 110 to 117 gives 0 without
        // another scan.
        if (!(lo >= zeroStart && hi <= zeroEnd)) {
            int value = 0;
            const int run = scanner_->runAt(lo, value);
            if (run > 0 && value == 0) {
                zeroStart = lo;
                zeroEnd = lo + run - 1;
            }
        }
        if (lo >= zeroStart && hi <= zeroEnd) {
            out[x] = 0;
            continue;
        }
        const ContributionList& list = lists_[x];
        double s = 0.0;
        // Unset bits would add nothing, so only the weights of the set ones are summed.
        for (int k = 0; k < list.count; ++k)
            if (bitAt(in, list.first[k].index))
                s += list.first[k].weight;
        out[x] = clampToByte(0.5 + s);
    }
}

// --- 8-bit gray --------------------------------------------------------------

GrayXResampler::GrayXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                               const SourcePlacement& placement)
{
    const DataModel& model = input->dataModel();
    // Generic 8-bit data already has one byte per pixel and keeps its own model; anything else is
    // connected as gray.
    const bool genericBytes = model.dataModelType() == DataModel::KindGeneric && model.dataType() == DataModel::EightBit;
    const RgbGrayModel gray;
    connect(input, genericBytes ? nullptr : &gray);
    start(outputWidth, kernel, placement, 1e-4, nullptr);
}

void GrayXResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    for (int x = 0; x < outputWidth_; ++x) {
        const ContributionList& list = lists_[x];
        double s = 0.0;
        for (int k = 0; k < list.count; ++k)
            s += list.first[k].weight * static_cast<double>(in[list.first[k].index]);
        out[x] = clampToByte(0.5 + s);
    }
}

// --- 16-bit data ------------------------------------------------------------

namespace {

uint16_t highBoundOf(const DataModel& model)
{
    const int bits = model.bitsUsedPerPixel();
    // The largest value of the bits in use: 12 bits give 4095. A count of 0 or less, or of 16 and
    // above, gives the full 65535.
    return bits > 0 && bits < 16 ? static_cast<uint16_t>((1u << bits) - 1) : 0xffff;
}

} // namespace

Data16XResampler::Data16XResampler(RowProviderInterface* input, int outputWidth, int kernel,
                                   const SourcePlacement& placement)
    : low_(0), high_(0xffff)
{
    connect(input, nullptr);
    start(outputWidth, kernel, placement, 1e-6, nullptr);
    // Keeps results within the input's own depth, so that a sum above 4095 in 12-bit data does not
    // spill into unused bits.
    high_ = highBoundOf(this->input(0)->dataModel());
}

void Data16XResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    for (int x = 0; x < outputWidth_; ++x) {
        double s;
        sumPixel<1, uint16_t>(lists_[x], in, &s);
        storeSample<uint16_t>(out, x, clampToUnsigned16(0.5 + s, low_, high_));
    }
}

// --- 32-bit float data ---------------------------------------------------------

Float32XResampler::Float32XResampler(RowProviderInterface* input, int outputWidth, int kernel, const float* voidValue,
                                     const SourcePlacement& placement)
    : voidActive_(voidValue != nullptr), voidValue_(voidValue ? *voidValue : 0.0)
{
    connect(input, nullptr);
    start(outputWidth, kernel, placement, 1e-10, nullptr);
    // values_ gets room for the longest list, so resampleRow can use it for every pixel without
    // resizing.
    int longest = 0;
    for (const ContributionList& list : lists_)
        longest = std::max(longest, list.count);
    values_.resize(longest);
}

void Float32XResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    for (int x = 0; x < outputWidth_; ++x) {
        const ContributionList& list = lists_[x];
        // Copied in list order, so that value k belongs to weight k. values_ is shared by all
        // calls, so rows of one object must not be resampled at the same time.
        for (int k = 0; k < list.count; ++k)
            values_[k] = loadSample<float>(in, list.first[k].index);
        storeSample<float>(out, x, float32Sample(list.first, list.count, values_.data(), voidActive_, voidValue_));
    }
}

// --- 8-bit RGBA ----------------------------------------------------------------

RgbXResampler::RgbXResampler(RowProviderInterface* input, int outputWidth, int kernel, bool keepTransparency,
                             const SourcePlacement& placement)
    : transparency_(false)
{
    const RgbModel rgba(32);
    connect(input, &rgba);
    start(outputWidth, kernel, placement, 1e-4, nullptr);
    transparency_ = keepTransparency && this->input(0)->dataModel().bitsUsedPerPixel() == 32;
}

void RgbXResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    for (int x = 0; x < outputWidth_; ++x)
        sumRgba8(lists_[x], in, out + 4 * static_cast<int64_t>(x));
}

// --- 5-bit RGB -----------------------------------------------------------------

Rgb5bXResampler::Rgb5bXResampler(RowProviderInterface* input, int outputWidth, int kernel, bool keepTransparency,
                                 const SourcePlacement& placement)
    : transparency_(keepTransparency), packing_(1)
{
    const RgbModel5b withAlpha;
    // 5-bit input stays in its own model, whatever its packing; other input is converted to the
    // model built here.
    const bool own = input->dataModel().dataModelType() == DataModel::KindRgb5;
    connect(input, own ? nullptr : &withAlpha);
    start(outputWidth, kernel, placement, 1e-4, nullptr);
    // Read from the connected input, because a conversion may have changed the packing.
    packing_ = this->input(0)->dataModel().packing();
    int longest = 0;
    for (const ContributionList& list : lists_)
        longest = std::max(longest, list.count);
    pixels_.resize(longest);
}

void Rgb5bXResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    for (int x = 0; x < outputWidth_; ++x) {
        const ContributionList& list = lists_[x];
        // The packed pixels are gathered in list order and left packed; rgb5bPixel gets the
        // packing along with them. pixels_ is scratch space shared by all calls.
        for (int k = 0; k < list.count; ++k)
            pixels_[k] = loadSample<uint16_t>(in, list.first[k].index);
        storeSample<uint16_t>(out, x, rgb5bPixel(list.first, list.count, pixels_.data(), packing_, true));
    }
}

// --- float RGB -----------------------------------------------------------------

RgbFloatXResampler::RgbFloatXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                                       const SourcePlacement& placement)
{
    const RgbModel32f rgba(128);
    connect(input, &rgba);
    start(outputWidth, kernel, placement, 1e-8, nullptr);
}

void RgbFloatXResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    double s[4];
    // The bounds given to the clamp run from 0 to FLT_MAX, so a sum that negative weights pull
    // below 0 is not stored as a negative colour.
    for (int x = 0; x < outputWidth_; ++x) {
        sumPixel<4, float>(lists_[x], in, s);
        for (int c = 0; c < 4; ++c)
            storeSample<float>(out, 4 * static_cast<int64_t>(x) + c, clampToFloat(s[c], 0.0, FLT_MAX));
    }
}

// --- half RGB ------------------------------------------------------------------

RgbHalfXResampler::RgbHalfXResampler(RowProviderInterface* input, int outputWidth, int kernel,
                                     const SourcePlacement& placement)
{
    const RgbModel16f withAlpha;
    // Half input keeps its own model; other input is converted to the half model built here.
    const bool own = input->dataModel().dataModelType() == DataModel::KindRgb16f;
    connect(input, own ? nullptr : &withAlpha);
    start(outputWidth, kernel, placement, 1e-8, nullptr);
    // Four floats for each source pixel, so a source 100 pixels wide takes 400. resampleRow takes
    // the number of halves to read from this size.
    values_.resize(4 * static_cast<size_t>(this->input(0)->size().width));
}

void RgbHalfXResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    // Each half is read once through the conversion table.
    for (size_t i = 0; i < values_.size(); ++i)
        values_[i] = static_cast<float>(loadSample<Imath::half>(in, static_cast<int64_t>(i)));
    // The converted row has the same pixel order as the input, so the lists apply to it unchanged.
    // A source pixel that falls into several windows is thereby converted once instead of once per
    // window.
    const uint8_t* floats = reinterpret_cast<const uint8_t*>(values_.data());
    double s[4];
    for (int x = 0; x < outputWidth_; ++x) {
        sumPixel<4, float>(lists_[x], floats, s);
        // The bounds keep sums within what a half can hold, and unlike the 32-bit float pass they
        // let negative results through.
        for (int c = 0; c < 4; ++c)
            storeSample<Imath::half>(out, 4 * static_cast<int64_t>(x) + c,
                                     Imath::half(clampToFloat(s[c], -kHalfMax, kHalfMax)));
    }
}

// --- 16-bit RGB ----------------------------------------------------------------

RgbInt16XResampler::RgbInt16XResampler(RowProviderInterface* input, int outputWidth, int kernel,
                                       const SourcePlacement& placement)
{
    const RgbModel16i rgba(64);
    connect(input, &rgba);
    start(outputWidth, kernel, placement, 1e-8, nullptr);
}

void RgbInt16XResampler::resampleRow(const uint8_t* in, uint8_t* out)
{
    double s[4];
    // All four channels, the fourth included, are weighted alike and clamped to the 16-bit range.
    for (int x = 0; x < outputWidth_; ++x) {
        sumPixel<4, uint16_t>(lists_[x], in, s);
        for (int c = 0; c < 4; ++c)
            storeSample<uint16_t>(out, 4 * static_cast<int64_t>(x) + c, clampToUnsigned16(s[c], 0, 65535));
    }
}

} // namespace Imbra
