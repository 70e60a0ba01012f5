/*
 * Keeps a filter's inputs, output size and output model, and answers the row provider questions
 * that do not depend on pixel values. A non-null model doubles as the mark that init() has run:
 * the size, model and row byte queries throw without it, and a second init() throws because of it.
 * Span queries are passed to a lone input only while its size matches the output. Connecting may
 * put a converter in front of an input, and the caller's pointer is then changed to that
 * converter.
 */
#include "imbra/filters/ImageFilter.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/image/ColorModel.h"

namespace Imbra {

namespace {

// Throws a pointer to a heap object, so handlers must catch ImageFilterException by pointer.
[[noreturn]] void throwFilterError(const char* message, int code)
{
    throw new ImageFilterException(AsciiStringBuffer(message), code);
}

} // namespace

ImageFilter::ImageFilter()
    : inlineInputs_{}, inputs_(inlineInputs_), capacity_(InlineInputs), count_(0), model_(nullptr),
      size_{0, 0}
{
}

ImageFilter::~ImageFilter()
{
    for (int i = 0; i < count_; ++i)
        delete inputs_[i];
    // The array is on the heap only after a sixth input was connected; the inline one must not be
    // passed to delete[].
    if (inputs_ != inlineInputs_)
        delete[] inputs_;
    delete model_;
}

void ImageFilter::requireInit() const
{
    if (!model_)
        throwFilterError("Init has not been called", 0);
}

Size ImageFilter::size()
{
    requireInit();
    return size_;
}

const DataModel& ImageFilter::dataModel()
{
    requireInit();
    return *model_;
}

int ImageFilter::rowBytes()
{
    requireInit();
    return Imbra::rowBytes(size_.width, model_->dataType());
}

// An input's spans are positions in its own rows, so they mean nothing for an output of another
// size.
RowProviderInterface* ImageFilter::sameSizeInput() const
{
    if (count_ != 1)
        return nullptr;
    const Size s = inputs_[0]->size();
    return (s.width == size_.width && s.height == size_.height) ? inputs_[0] : nullptr;
}

bool ImageFilter::hasRowSpans()
{
    RowProviderInterface* in = sameSizeInput();
    return in ? in->hasRowSpans() : false;
}

bool ImageFilter::nextRowSpan(int& first, int& count)
{
    if (RowProviderInterface* in = sameSizeInput())
        return in->nextRowSpan(first, count);
    first = 0;
    count = size_.width;
    return true;
}

void ImageFilter::resetRowSpans()
{
    // Unlike the other span methods, this forwards to a lone input whatever its size.
    if (count_ == 1)
        inputs_[0]->resetRowSpans();
}

int ImageFilter::rowSpanCount()
{
    RowProviderInterface* in = sameSizeInput();
    return in ? in->rowSpanCount() : 1;
}

bool ImageFilter::isValid()
{
    if (count_ == 0 || !model_)
        return false;
    for (int i = 0; i < count_; ++i)
        if (!inputs_[i]->isValid())
            return false;
    return true;
}

void ImageFilter::convertPixel(ImagePixel& pixel)
{
    for (int i = 0; i < count_; ++i) {
        // The call is virtual, so each filter up the chain applies its own change. Only the first
        // filter among the inputs is followed, and a chain without one leaves the pixel unchanged.
        if (ImageFilter* filter = dynamic_cast<ImageFilter*>(inputs_[i])) {
            filter->convertPixel(pixel);
            return;
        }
    }
}

RowProviderInterface* ImageFilter::input(int index) const
{
    if (count_ == 0)
        throwFilterError("No valid inputs", 1);
    return inputs_[index];
}

// The reference parameter is the result: after a conversion the caller's variable holds the
// converter, and its size, model and row bytes are the ones to use.
bool ImageFilter::connectInput(RowProviderInterface*& input, const DataModel& required)
{
    // Capacity grows by five, from 5 to 10 at the sixth input. The pointers are copied before the
    // old array is released, and ownership of the inputs does not change.
    if (count_ == capacity_) {
        RowProviderInterface** grown = new RowProviderInterface*[capacity_ + InlineInputs]();
        for (int i = 0; i < capacity_; ++i)
            grown[i] = inputs_[i];
        if (inputs_ == inlineInputs_) {
            for (RowProviderInterface*& slot : inlineInputs_)
                slot = nullptr;
        } else {
            delete[] inputs_;
        }
        inputs_ = grown;
        capacity_ += InlineInputs;
    }

    const DataModel& given = input->dataModel();
    if (required != given) {
        const ColorModelInterface* from = dynamic_cast<const ColorModelInterface*>(&given);
        const ColorModelInterface* to = dynamic_cast<const ColorModelInterface*>(&required);
        if (!from || !to)
            return false;
        RowProviderInterface* converted = nullptr;
        // The source model is asked for a converter first, the target model only when the source
        // cannot supply one.
        if (from->canConvertTo(to))
            converted = from->getConverterTo(to, input);
        else if (to->canConvertFrom(from))
            converted = to->getConverterFrom(from, input);
        else
            return false;
        if (!converted)
            return false;
        input = converted;
    }
    inputs_[count_++] = input;
    return true;
}

bool ImageFilter::connectInput(RowProviderInterface*& input)
{
    // Requiring the input's own model makes the comparison find no difference, so no converter is
    // added.
    return connectInput(input, input->dataModel());
}

void ImageFilter::init(const Size& size)
{
    if (model_)
        throwFilterError("Init has already been called", 4);
    // Only a single input can lend its model. With none or several the choice would be undefined,
    // so the caller must use the overload that takes a model.
    if (count_ == 1) {
        model_ = inputs_[0]->dataModel().clone();
        size_ = size;
        return;
    }
    if (count_ > 1)
        throwFilterError("Too many connected inputs", 3);
    throwFilterError("No valid inputs", 1);
}

void ImageFilter::init(const Size& size, const DataModel& model)
{
    if (model_)
        throwFilterError("Init has already been called", 4);
    // Cloning lets callers pass a temporary model. The input count is not checked, so this
    // overload may run before the inputs are connected, as BitwiseCombine does.
    model_ = model.clone();
    size_ = size;
}

} // namespace Imbra
