#ifndef IMBRA_FILTERS_IMAGEFILTER_H
#define IMBRA_FILTERS_IMAGEFILTER_H

// A row provider with inputs. A filter owns every input it connected (and
// the colour converters put in front of them), so deleting the head of a
// chain deletes the chain. Filters are built in one order: connect the
// inputs, init() with the output size and model, then size row buffers from
// the input's row bytes.

#include "imbra/core/Geometry.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/ImagePixel.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

class ImageFilter : public RowProviderInterface {
public:
    ImageFilter();
    ~ImageFilter() override;

    // Output size and model; ImageFilterException code 0 before init().
    Size size() override;
    const DataModel& dataModel() override;
    int rowBytes() override;

    // Forwarded to a single input of the output size; otherwise one span
    // covering the whole row.
    bool hasRowSpans() override;
    bool nextRowSpan(int& first, int& count) override;
    void resetRowSpans() override;
    int rowSpanCount() override;

    // At least one input, a model set, and every input valid.
    bool isValid() override;

    // Carries a pixel known in the source's model up the chain: the base
    // hands it to the first input that is a filter. Filters that change
    // pixel values call the base first, then convert the value themselves.
    virtual void convertPixel(ImagePixel& pixel);

    // Appends input, first replacing it by a colour converter when its model
    // differs from required. On true the filter owns the provider now held
    // in input; on false nothing was appended and input stays the caller's.
    bool connectInput(RowProviderInterface*& input, const DataModel& required);
    // Appends input as it is.
    bool connectInput(RowProviderInterface*& input);

    // The output model becomes a clone of the single input's model.
    void init(const Size& size);
    // The output model becomes a clone of model.
    void init(const Size& size, const DataModel& model);

    // The input at index, in connection order; index is not compared with
    // the count. ImageFilterException code 1 when no input is connected.
    RowProviderInterface* input(int index) const;
    int numberOfInputs() const { return count_; }

private:
    ImageFilter(const ImageFilter&) = delete;
    ImageFilter& operator=(const ImageFilter&) = delete;

    void requireInit() const;
    // The single input whose size equals the output size, or null.
    RowProviderInterface* sameSizeInput() const;

    enum { InlineInputs = 5 };
    RowProviderInterface* inlineInputs_[InlineInputs];
    RowProviderInterface** inputs_;
    int capacity_;
    int count_;
    DataModel* model_;
    Size size_;
};

} // namespace Imbra

#endif
