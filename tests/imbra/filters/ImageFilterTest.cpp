// The filter base: input table, init rules and their error codes, row
// bytes, span forwarding, validity, pixel forwarding and ownership.

#include <functional>
#include <typeindex>

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/ImageFilter.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/imbra/image/ColorModelTestSupport.h"

using namespace Imbra;
using namespace ColorModelTest;

// Drives the ImageFilter base through PlainFilter, which adds nothing but row forwarding to its
// first input, so the results are those of the base. The usual order is connectInput, then one
// init, then queries; init with a size alone takes the model from a single input, while init with
// a model needs no input. Failures are thrown as exception pointers, which filterErrorCode turns
// into numbers. Ownership runs through all of it: a connected input dies with the filter, a
// refused one remains the caller's, and the deleted flags show which happened.
class ImageFilterTest : public ColorModelTest::WithSession {};

namespace {

// Exposes the base's protected-by-convention steps to the tests.
class PlainFilter : public ImageFilter {
public:
    void getNextRow(DataBuffer& row) override { input(0)->getNextRow(row); }
    int rowsRemaining() override { return input(0)->rowsRemaining(); }
};

// Runs f and returns the code of the ImageFilterException it throws, or -1 if it throws nothing.
// Since 0 is a real code, -1 is what tells success apart. Exceptions of other types pass through
// and fail the test.
int filterErrorCode(const std::function<void()>& f)
{
    try {
        f();
    } catch (ImageFilterException* e) {
        ExceptionGuard guard(e);
        return e->code();
    }
    return -1;
}

RowProviderInterface* grayRows(int width, int rows, bool* deleted = nullptr)
{
    // The rows are empty vectors, so they supply a row count but no pixels. The caller owns the
    // provider until a filter accepts it.
    return new MemoryRowProvider(RgbGrayModel(), width, std::vector<Bytes>(rows), deleted);
}

} // namespace

TEST_F(ImageFilterTest, TheInputTableGrowsByFiveAndKeepsItsOrder)
{
    PlainFilter filter;
    std::vector<RowProviderInterface*> inputs;
    // Eleven inputs make a table that grows in fives grow past both 5 and 10, where a bad copy
    // would lose or reorder entries.
    for (int i = 0; i < 11; ++i) {
        RowProviderInterface* input = grayRows(i + 1, 1);
        // The pointer is saved before connecting, so the comparison below also shows that
        // connecting without a wanted model puts no converter in between.
        inputs.push_back(input);
        ASSERT_TRUE(filter.connectInput(input));
    }
    EXPECT_EQ(filter.numberOfInputs(), 11);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(filter.input(i), inputs[i]);
}

TEST_F(ImageFilterTest, InitAndQueriesRaiseTheirCodes)
{
    PlainFilter empty;
    // Size, model and row length fail with 0 before init, whereas a missing input gives 1, both
    // when it is asked for and when init needs its model.
    EXPECT_EQ(filterErrorCode([&] { empty.size(); }), 0);
    EXPECT_EQ(filterErrorCode([&] { empty.dataModel(); }), 0);
    EXPECT_EQ(filterErrorCode([&] { empty.rowBytes(); }), 0);
    EXPECT_EQ(filterErrorCode([&] { empty.input(0); }), 1);
    EXPECT_EQ(filterErrorCode([&] { empty.init(Size(3, 3)); }), 1);

    PlainFilter two;
    RowProviderInterface* a = grayRows(2, 2);
    RowProviderInterface* b = grayRows(2, 2);
    two.connectInput(a);
    two.connectInput(b);
    // With two inputs there is no single model to take over, so init with a size alone is refused
    // with 3.
    EXPECT_EQ(filterErrorCode([&] { two.init(Size(2, 2)); }), 3);

    PlainFilter once;
    RowProviderInterface* c = grayRows(2, 2);
    once.connectInput(c);
    once.init(Size(5, 6));
    // A filter can be initialised once. Both forms of init refuse a second call, and the checks
    // below show that the first size and model stay in force.
    EXPECT_EQ(filterErrorCode([&] { once.init(Size(2, 2)); }), 4);
    EXPECT_EQ(filterErrorCode([&] { once.init(Size(2, 2), RgbModel()); }), 4);
    EXPECT_EQ(once.size().width, 5);
    EXPECT_EQ(once.size().height, 6);
    EXPECT_EQ(once.dataModel().dataModelType(), DataModel::KindGray);
}

TEST_F(ImageFilterTest, RowBytesComeFromTheOutputWidthAndDataType)
{
    PlainFilter bitonal, gray;
    bitonal.init(Size(13, 1), BitonalModel());
    gray.init(Size(9, 1), RgbGrayModel());
    // Row lengths are padded to a multiple of 8. Thirteen one-bit pixels need 2 bytes and get 8;
    // nine gray pixels need 9 and get 16.
    EXPECT_EQ(bitonal.rowBytes(), 8);
    EXPECT_EQ(gray.rowBytes(), 16);
}

TEST_F(ImageFilterTest, ConnectingConvertsWhereATableEntryExistsAndRefusesGenericData)
{
    PlainFilter filter;
    RowProviderInterface* palette = new MemoryRowProvider(RgbPaletteModel(4), 3, {Bytes()});
    // connectInput takes the pointer by reference and may replace it, so a copy is needed to see
    // the change.
    RowProviderInterface* const original = palette;
    ASSERT_TRUE(filter.connectInput(palette, RgbGrayModel()));
    EXPECT_NE(palette, original);
    // After the call the caller's variable names the converter, which is also what the filter
    // holds as its input.
    EXPECT_EQ(std::type_index(typeid(*palette)), std::type_index(typeid(ConvertPaletteTo)));
    EXPECT_EQ(filter.input(0), palette);

    bool deleted = false;
    RowProviderInterface* generic = new MemoryRowProvider(
        DataModel(DataModel::UnsignedInteger, DataModel::SixteenBit, 12), 3, {Bytes()}, &deleted);
    RowProviderInterface* const genericOriginal = generic;
    // A refusal returns false, leaves the pointer as it was and adds no input, so the delete below
    // is the caller's duty.
    EXPECT_FALSE(filter.connectInput(generic, RgbGrayModel()));
    EXPECT_EQ(generic, genericOriginal);
    EXPECT_EQ(filter.numberOfInputs(), 1);
    delete generic;
    EXPECT_TRUE(deleted);
}

TEST_F(ImageFilterTest, AConverterWhoseInputCannotConnectThrowsCodeOneAndLeavesTheInput)
{
    bool deleted = false;
    RowProviderInterface* wide = new MemoryRowProvider(RgbModel16i(), 2, {Bytes()}, &deleted);
    // The constructor throws, so no converter exists that could own the provider, and the test
    // still has to delete it.
    EXPECT_EQ(filterErrorCode([&] { RgbToGray converter(wide); }), 1);
    EXPECT_FALSE(deleted);
    delete wide;
}

TEST_F(ImageFilterTest, SpansAreForwardedOnlyToOneInputOfTheOutputSize)
{
    PlainFilter same;
    MemoryRowProvider* input = new MemoryRowProvider(RgbGrayModel(), 4, {Bytes(), Bytes()});
    // connectInput needs a RowProviderInterface pointer it can change, and a MemoryRowProvider
    // pointer cannot bind to that. The typed pointer is kept to read resets_ later.
    RowProviderInterface* p = input;
    same.connectInput(p);
    same.init(Size(4, 2));
    int first = -1, count = -1;
    EXPECT_TRUE(same.hasRowSpans());
    EXPECT_FALSE(same.nextRowSpan(first, count));
    // A first pixel of 2 and a count of 7 differ from the filter's own answer of one full row, so
    // they must come from the input.
    EXPECT_EQ(first, 2);
    EXPECT_EQ(same.rowSpanCount(), 7);
    same.resetRowSpans();
    EXPECT_EQ(input->resets_, 1);

    PlainFilter other;
    MemoryRowProvider* small = new MemoryRowProvider(RgbGrayModel(), 4, {Bytes(), Bytes()});
    p = small;
    other.connectInput(p);
    // The output is 8 wide but the input is 4, so the input's spans would not fit. The filter
    // answers for itself with one span from 0 over all 8 pixels.
    other.init(Size(8, 2));
    EXPECT_FALSE(other.hasRowSpans());
    EXPECT_TRUE(other.nextRowSpan(first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 8);
    EXPECT_EQ(other.rowSpanCount(), 1);
    other.resetRowSpans();
    EXPECT_EQ(small->resets_, 1) << "reset goes to a single input whatever its size";
}

TEST_F(ImageFilterTest, ValidityNeedsInputsAModelAndValidInputs)
{
    PlainFilter noInputs;
    noInputs.init(Size(1, 1), RgbModel());
    EXPECT_FALSE(noInputs.isValid());

    PlainFilter filter;
    MemoryRowProvider* input = new MemoryRowProvider(RgbGrayModel(), 1, {Bytes()});
    RowProviderInterface* p = input;
    filter.connectInput(p);
    // Connected but not yet initialised: there is no output model, so the filter is not valid.
    EXPECT_FALSE(filter.isValid());
    filter.init(Size(1, 1));
    EXPECT_TRUE(filter.isValid());
    // Validity is asked of the input on each call, so a later failure further down the chain shows
    // up here.
    input->valid_ = false;
    EXPECT_FALSE(filter.isValid());
}

TEST_F(ImageFilterTest, PixelsPassThroughTheFirstFilterInputOnly)
{
    PlainFilter plain;
    RowProviderInterface* gray = grayRows(1, 1);
    plain.connectInput(gray);
    ImagePixel pixel(DataModel::Gray);
    pixel.value()[0] = 200;
    plain.convertPixel(pixel);
    EXPECT_EQ(pixel.pixelType(), DataModel::Gray) << "no filter below: unchanged";

    PlainFilter chain;
    RowProviderInterface* raw = grayRows(1, 1);
    RowProviderInterface* toBitonal = grayRows(1, 1);
    chain.connectInput(raw);
    // Asking for bitonal puts a converter in this slot, while the first slot holds a plain row
    // source. The pixel skips that source and goes through the converter, where gray 200 becomes
    // 1.
    chain.connectInput(toBitonal, BitonalModel());
    chain.convertPixel(pixel);
    EXPECT_EQ(pixel.pixelType(), DataModel::Bitonal);
    EXPECT_EQ(pixel.value()[0], 1);
}

TEST_F(ImageFilterTest, DeletingTheHeadDeletesTheChain)
{
    bool first = false, second = false;
    auto filter = std::make_unique<PlainFilter>();
    RowProviderInterface* a = grayRows(2, 1, &first);
    RowProviderInterface* b = grayRows(2, 1, &second);
    // This input sits under a converter and the next is connected directly, so the flags cover
    // deletion at both depths.
    filter->connectInput(a, RgbModel());
    filter->connectInput(b);
    filter.reset();
    EXPECT_TRUE(first);
    EXPECT_TRUE(second);
}
