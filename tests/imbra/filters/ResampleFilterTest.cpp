// The resample builder's plans: which filters it chains for which sizes,
// kinds and flags, and the cases it refuses without touching the input.

#include <string>
#include <typeinfo>
#include <vector>

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/filters/ResampleFilter.h"
#include "imbra/filters/Scale.h"
#include "imbra/filters/Threshold.h"
#include "imbra/filters/XResamplers.h"
#include "imbra/filters/YResamplers.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/ColorModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RgbPaletteModel.h"
#include "tests/imbra/filters/ResampleTestSupport.h"

using namespace Imbra;
using namespace ResampleTest;

// Builds resample chains with newResampleFilter over synthetic inputs and checks their shape,
// ownership and output. blank() makes an input whose pixels do not matter; chainOf() walks from
// the returned head down to that input and lets kindOf() name each provider, so a plan compares as
// a list of Step values. Ownership moves on success: a new chain owns the input and is deleted
// through its head, while a null result leaves the input to the test. The deleted flag and the
// input's read counter make this observable. Some tests also pull rows to check pixel values.
class ResampleFilterTest : public WithSession {};

namespace {

// One provider as its concrete kind and the size it puts out, so a vertical pass from 800 to 100
// rows shows height 100, with 800 on the step after it.
struct Step {
    std::string kind;
    int width;
    int height;
    bool operator==(const Step& o) const { return kind == o.kind && width == o.width && height == o.height; }
};

// GoogleTest finds this by argument-dependent lookup and prints a mismatching chain as readable
// steps such as Scale 1050x820.
std::ostream& operator<<(std::ostream& os, const Step& s)
{
    return os << s.kind << " " << s.width << "x" << s.height;
}

// Returns at the first class that matches. Whatever is left over is called converter, so the
// expected chains need not know which class performs a colour conversion.
std::string kindOf(RowProviderInterface* p)
{
    if (dynamic_cast<Scale*>(p))
        return "Scale";
    if (dynamic_cast<BitonalXResampler*>(p))
        return "BitonalX";
    if (dynamic_cast<GrayXResampler*>(p))
        return "GrayX";
    if (dynamic_cast<GrayYResampler*>(p))
        return "GrayY";
    if (dynamic_cast<RgbXResampler*>(p))
        return "RgbX";
    if (dynamic_cast<RgbYResampler*>(p))
        return "RgbY";
    if (dynamic_cast<Rgb5bXResampler*>(p))
        return "Rgb5bX";
    if (dynamic_cast<Rgb5bYResampler*>(p))
        return "Rgb5bY";
    if (dynamic_cast<Float32XResampler*>(p))
        return "Float32X";
    if (dynamic_cast<Float32YResampler*>(p))
        return "Float32Y";
    if (dynamic_cast<GeneratedRows*>(p))
        return "input";
    return "converter";
}

// The chain from the head down to the input, one step per provider.
std::vector<Step> chainOf(RowProviderInterface* head)
{
    std::vector<Step> steps;
    RowProviderInterface* p = head;
    while (p) {
        const Size size = p->size();
        steps.push_back({kindOf(p), size.width, size.height});
        ImageFilter* filter = dynamic_cast<ImageFilter*>(p);
        // Follows the first input alone and ends at a provider that is no filter or has no inputs.
        // The steps are copies, so they outlive the chain.
        p = filter && filter->numberOfInputs() > 0 ? filter->input(0) : nullptr;
    }
    return steps;
}

// The generator writes nothing, which suits tests that look at the plan or count rows. The caller
// owns the result until newResampleFilter accepts it.
GeneratedRows* blank(const DataModel& model, int width, int height, bool* deleted = nullptr)
{
    return new GeneratedRows(model, width, height, [](int, uint8_t*) {}, deleted);
}

const DataModel floatData(DataModel::Float, DataModel::ThirtyTwoBit, 32);
const DataModel signedData(DataModel::SignedInteger, DataModel::SixteenBit, 16);

} // namespace

TEST_F(ResampleFilterTest, PlansByKindSizeAndFastPath)
{
    struct Case {
        const char* name;
        // Null stands for the palette model built after the table.
        const DataModel* model;
        Size source, target;
        int kernel;
        bool fast;
        std::vector<Step> chain; // head first, input last
    };
    const RgbModel rgba;
    const RgbGrayModel gray;
    const BitonalModel bitonal;
    // For 1000x800 to 1200x100 the width factor 1.2 lies in the picked range but the height factor
    // 0.125 does not, so Scale sets the width and the kernel passes follow. At the 40 times limit,
    // 40000 / 1000 = 40 is still halved to 20000, while 40000 / 900 = 44.4 is quartered to 10000.
    // The 20 times enlargement takes the kernel to 300 and lets Scale double that to 600.
    const Case cases[] = {
        {"under 10 % both ways", &rgba, {1000, 800}, {1050, 820}, 6, true,
         {{"Scale", 1050, 820}, {"input", 1000, 800}}},
        {"both factors between 0.38 and 1.5", &rgba, {1000, 800}, {1200, 800}, 6, true,
         {{"Scale", 1200, 800}, {"input", 1000, 800}}},
        {"width picked, height by kernel", &rgba, {1000, 800}, {1200, 100}, 6, true,
         {{"RgbY", 1200, 100}, {"RgbX", 1200, 800}, {"Scale", 1200, 800}, {"input", 1000, 800}}},
        {"tiny target", &rgba, {10, 10}, {50, 200}, 6, true, {{"Scale", 50, 200}, {"input", 10, 10}}},
        {"tiny source, three windows", &rgba, {10, 10}, {200, 200}, 6, true,
         {{"RgbX", 200, 200}, {"RgbY", 21, 200}, {"Scale", 21, 21}, {"input", 10, 10}}},
        {"reduced 40 times: halved once", &gray, {40000, 100}, {1000, 100}, 6, true,
         {{"GrayX", 1000, 100}, {"Scale", 20000, 100}, {"input", 40000, 100}}},
        {"reduced more than 40 times: quartered", &gray, {40000, 100}, {900, 100}, 6, true,
         {{"GrayX", 900, 100}, {"Scale", 10000, 100}, {"input", 40000, 100}}},
        {"enlarged 20 times: the kernel does half", &rgba, {30, 30}, {600, 30}, 1, true,
         {{"Scale", 600, 30}, {"RgbX", 300, 30}, {"input", 30, 30}}},
        {"nearest pixel", &rgba, {30, 30}, {60, 10}, 0, true, {{"Scale", 60, 10}, {"input", 30, 30}}},
        {"nearest pixel without fast path", &rgba, {30, 30}, {60, 10}, 0, false,
         {{"Scale", 60, 10}, {"input", 30, 30}}},
        {"width shrinks: horizontal first", &rgba, {1000, 1000}, {500, 2000}, 6, false,
         {{"RgbY", 500, 2000}, {"RgbX", 500, 1000}, {"input", 1000, 1000}}},
        {"width grows: vertical first", &rgba, {100, 100}, {300, 50}, 6, false,
         {{"RgbX", 300, 50}, {"RgbY", 100, 50}, {"input", 100, 100}}},
        {"small change without fast path still uses kernels", &gray, {100, 100}, {101, 100}, 2, false,
         {{"GrayX", 101, 100}, {"input", 100, 100}}},
        {"bitonal: horizontal first, gray out", &bitonal, {100, 100}, {300, 50}, 6, false,
         {{"GrayY", 300, 50}, {"BitonalX", 300, 100}, {"input", 100, 100}}},
        {"bitonal fast path picks no axis", &bitonal, {1000, 800}, {1200, 100}, 6, true,
         {{"GrayY", 1200, 100}, {"BitonalX", 1200, 800}, {"input", 1000, 800}}},
        {"bitonal height only", &bitonal, {50, 60}, {50, 20}, 4, false,
         {{"GrayY", 50, 20}, {"converter", 50, 60}, {"input", 50, 60}}},
        {"palette through RGBA passes", nullptr, {50, 60}, {20, 60}, 5, false,
         {{"RgbX", 20, 60}, {"converter", 50, 60}, {"input", 50, 60}}},
        {"float data with void 0", &floatData, {50, 60}, {20, 30}, 6, false,
         {{"Float32Y", 20, 30}, {"Float32X", 20, 60}, {"input", 50, 60}}},
    };
    const RgbPaletteModel palette(4);
    for (const Case& c : cases) {
        bool deleted = false;
        GeneratedRows* input = blank(c.model ? *c.model : palette, c.source.width, c.source.height, &deleted);
        // The trailing arguments ask for no transparency, no kept data model and no void value, so
        // the plan depends on model, sizes, kernel and fast flag.
        RowProviderInterface* head = newResampleFilter(input, c.target, c.kernel, c.fast, false, false, nullptr);
        ASSERT_NE(head, nullptr) << c.name;
        EXPECT_EQ(chainOf(head), c.chain) << c.name;
        EXPECT_EQ(head->size().width, c.target.width) << c.name;
        EXPECT_EQ(head->size().height, c.target.height) << c.name;
        // Deleting the head must reach the input through the whole chain; deleting input here as
        // well would free it twice.
        delete head;
        EXPECT_TRUE(deleted) << c.name << ": the chain owns its input";
    }
}

TEST_F(ResampleFilterTest, BitonalResultsAreGrayAndTransparentGrayGoesThroughRgba)
{
    RowProviderInterface* head = newResampleFilter(blank(BitonalModel(), 40, 40), Size(20, 20), 6, false, false, false,
                                                   nullptr);
    EXPECT_EQ(head->dataModel().dataModelType(), DataModel::KindGray);
    delete head;

    RgbGrayModel translucent;
    translucent.setLevelTransparent(0);
    // The fifth argument asks for transparency. A gray level marked transparent then sends the
    // rows through the RGBA pass, though that pass reports transparency as not kept, in contrast
    // to the RGBA source further down.
    head = newResampleFilter(blank(translucent, 40, 40), Size(20, 40), 6, false, true, false, nullptr);
    EXPECT_EQ(kindOf(head), "RgbX");
    EXPECT_FALSE(dynamic_cast<RgbXResampler*>(head)->keepsTransparency());
    delete head;
    // With the flag off the same model stays in the gray pass, so the flag and not the model alone
    // causes the detour.
    head = newResampleFilter(blank(translucent, 40, 40), Size(20, 40), 6, false, false, false, nullptr);
    EXPECT_EQ(kindOf(head), "GrayX");
    delete head;
    head = newResampleFilter(blank(RgbModel(), 40, 40), Size(20, 40), 6, false, true, false, nullptr);
    EXPECT_TRUE(dynamic_cast<RgbXResampler*>(head)->keepsTransparency());
    delete head;
}

// Every refusal happens before anything takes the input over: the caller
// still owns it, and it has not been read.
TEST_F(ResampleFilterTest, RefusalsLeaveTheInputUntouched)
{
    ImagePixel voidPixel(DataModel::Data32);
    struct Case {
        const char* name;
        const DataModel* model;
        Size source, target;
        int kernel;
        bool fast;
        // A void value is refused here even where no resampling is due: 10x10 to 10x10 gives null,
        // while the same size without one returns the input itself at the end of the test.
        const ImagePixel* voidValue;
    } cases[] = {
        {"signed 16-bit data has no resampler", &signedData, {10, 10}, {200, 200}, 6, true, nullptr},
        {"generic 1-bit data has no resampler", nullptr, {16, 16}, {8, 8}, 6, false, nullptr},
        {"void value for gray", nullptr, {10, 10}, {20, 20}, 6, false, &voidPixel},
        {"void value even at the same size", &signedData, {10, 10}, {10, 10}, 6, false, &voidPixel},
        {"zero-width target", &floatData, {10, 10}, {0, 10}, 6, false, nullptr},
        {"negative target", &floatData, {10, 10}, {10, -4}, 6, true, nullptr},
        {"empty source", &floatData, {0, 10}, {10, 10}, 6, true, nullptr},
        {"unknown kernel", &floatData, {10, 10}, {20, 20}, 7, false, nullptr},
    };
    // Unlike BitonalModel, which gets a chain in the plans above, plain 1-bit data is refused.
    const DataModel bits(DataModel::UnsignedInteger, DataModel::OneBit, 1);
    const RgbGrayModel gray;
    for (const Case& c : cases) {
        bool deleted = false;
        // A null model means gray when the case has a void value and 1-bit data otherwise. The
        // reference binds to the existing model, so nothing is sliced.
        const DataModel& model = c.model ? *c.model : (c.voidValue ? static_cast<const DataModel&>(gray) : bits);
        GeneratedRows* input = blank(model, c.source.width, c.source.height, &deleted);
        EXPECT_EQ(newResampleFilter(input, c.target, c.kernel, c.fast, false, false, c.voidValue), nullptr)
            << c.name;
        // Checked before reads_, which can be read only while the input still exists.
        EXPECT_FALSE(deleted) << c.name;
        EXPECT_EQ(input->reads_, 0) << c.name;
        delete input;
    }
    // The same size comes back as it is.
    GeneratedRows* same = blank(RgbModel(), 10, 10);
    // Getting the same pointer back means no wrapper was made, so one delete is enough.
    EXPECT_EQ(newResampleFilter(same, Size(10, 10), 6, true, false, false, nullptr), same);
    delete same;
}

// By the plans above, 24x14 to 12x7 shrinks the width and runs horizontally first, while 40x30
// enlarges it and runs vertically first, so the failure passes through both orders.
TEST_F(ResampleFilterTest, ASourceThatFailsAsItIsReadFailsTheFirstRowNotTheChain)
{
    // The chain that owns the source reads nothing while it is built, so a
    // failing source cannot leave its owner and the caller both holding it.
    for (const Size target : {Size(12, 7), Size(40, 30)}) {
        bool deleted = false;
        auto* input = new GeneratedRows(RgbModel(), 24, 14, [](int, uint8_t*) {
            throw new IMBRAException(AsciiStringBuffer("the source failed"));
        }, &deleted);
        RowProviderInterface* chain = newResampleFilter(input, target, 6, false, false, false, nullptr);
        ASSERT_NE(chain, nullptr);
        // The chain owns the input by now, but the pointer stays valid until the chain is deleted.
        EXPECT_EQ(input->reads_, 0);
        DataBuffer row(chain->rowBytes());
        bool failed = false;
        // The source throws a pointer, so the handler must name the pointer type; a handler by
        // reference would not match.
        try {
            chain->getNextRow(row);
        } catch (IMBRAException* e) {
            ExceptionGuard guard(e);
            failed = true;
        }
        EXPECT_TRUE(failed);
        delete chain;
        EXPECT_TRUE(deleted);
    }
}

// A target far taller than wide still gets a picked pre-scale at least one
// pixel wide, and the chain delivers rows.
TEST_F(ResampleFilterTest, ThePreScaleOfTinySourcesIsAtLeastOnePixelWide)
{
    RowProviderInterface* head = newResampleFilter(blank(RgbGrayModel(), 10, 10), Size(100, 2000), 6, true, false,
                                                   false, nullptr);
    ASSERT_NE(head, nullptr);
    const std::vector<Step> chain = chainOf(head);
    // Stops the test before size() - 2 can wrap around or name the head instead of a step further
    // down.
    ASSERT_GE(chain.size(), 3u);
    // The input is last, so the pre-scale is the step before it. The target's proportion at 21
    // rows gives 21 * 100 / 2000 = 1.05 columns. The outer parentheses keep the commas in the
    // braces from splitting the macro's arguments.
    EXPECT_EQ(chain[chain.size() - 2], (Step{"Scale", 1, 21}));
    EXPECT_EQ(head->size().width, 100);
    EXPECT_EQ(head->size().height, 2000);
    EXPECT_EQ(pullAll(*head, 100).size(), 2000u);
    delete head;
}

// A bitonal drawing halved with Mitchell and thresholded at 25 back to
// bitonal keeps every 1-pixel line, at either parity, and adds nothing far
// from the lines.
TEST_F(ResampleFilterTest, BitonalLinesSurviveHalvingAndThreshold)
{
    const int n = 64;
    for (int parity = 0; parity < 2; ++parity) {
        // Halving puts source column 42 on output 21 exactly, but 41 falls between 20 and 21, so
        // the checks accept either neighbour through column / 2 and (column + 1) / 2. Rows 20 and
        // 21 work the same way, giving 10, or 10 and 11.
        const int row = 20 + parity, column = 41 + parity;
        auto set = [&](int x, int y) { return y == row || x == column || x == y + parity; };
        // The generator refers to set, row, column and parity by reference, so they must live
        // until the rows have been pulled. It only ORs bits in, first pixel in the top bit, and so
        // relies on rows that start zeroed: x = 41 sets 0x40 in byte 5.
        GeneratedRows* drawing = new GeneratedRows(BitonalModel(), n, n, [&](int y, uint8_t* out) {
            for (int x = 0; x < n; ++x)
                if (set(x, y))
                    out[x >> 3] |= static_cast<uint8_t>(0x80 >> (x & 7));
        });
        RowProviderInterface* half = newResampleFilter(drawing, Size(n / 2, n / 2), KernelMitchell, false, false,
                                                       false, nullptr);
        ASSERT_NE(half, nullptr);
        // A one-pixel line fills only part of the kernel's window and arrives diluted, so the
        // threshold lies far below the middle of the 0 to 255 range.
        ImbraFilters::Threshold bitonal(half, 25);
        ASSERT_EQ(bitonal.dataModel().dataModelType(), DataModel::KindBitonal);
        // 32 output pixels at one bit take 4 bytes a row.
        const auto rows = pullAll(bitonal, 4);
        for (int y = 0; y < n / 2; ++y) {
            for (int x = 0; x < n / 2; ++x) {
                // Output (x, y) sits on source (2x, 2y); it may be set only
                // within one output pixel of a line.
                bool nearLine = false;
                // Two source pixels equal one output pixel at this scale. Coordinates may leave
                // the image here, because set() does arithmetic and indexes nothing.
                for (int dy = -2; dy <= 2; ++dy)
                    for (int dx = -2; dx <= 2; ++dx)
                        nearLine = nearLine || set(2 * x + dx, 2 * y + dy);
                if (!nearLine) {
                    EXPECT_FALSE(bitAt(rows[y].data(), x)) << "parity " << parity << " at " << x << "," << y;
                }
            }
            // The vertical line and the diagonal cross every output row.
            EXPECT_TRUE(bitAt(rows[y].data(), column / 2) || bitAt(rows[y].data(), (column + 1) / 2)) << y;
            // Output row y sits on source row 2y, where the diagonal is at column 2y + parity,
            // that is output y or y + 0.5. The search covers y - 1 to y + 1, clamped to 0 .. 31 at
            // the first and last rows.
            bool diagonal = false;
            for (int x = std::max(0, y - 1); x <= std::min(n / 2 - 1, y + 1); ++x)
                diagonal = diagonal || bitAt(rows[y].data(), x);
            EXPECT_TRUE(diagonal) << "parity " << parity << " row " << y;
        }
        // The horizontal line crosses every output column.
        for (int x = 0; x < n / 2; ++x)
            EXPECT_TRUE(bitAt(rows[row / 2].data(), x) || bitAt(rows[(row + 1) / 2].data(), x)) << x;
    }
}

namespace {

// Generic 8-bit data that is also a colour model able to become gray.
class GenericColourModel : public DataModel, public ColorModelInterface {
public:
    // The data model base stays generic, while the second base offers the colour conversions; the
    // builder has to notice both.
    GenericColourModel() : DataModel(UnsignedInteger, EightBit, 8) {}
    // A copy must keep the full type, since a plain DataModel would lose the colour interface.
    DataModel* clone() const override { return new GenericColourModel(); }
    bool canConvertTo(const ColorModelInterface* target) const override
    {
        return colorModelKind(target) == KindGray;
    }
    // Defined further down, because it creates a RelabelAsGray, which is not declared yet.
    RowProviderInterface* getConverterTo(const ColorModelInterface*, RowProviderInterface* input) const override;
    bool canConvertFrom(const ColorModelInterface*) const override { return false; }
    RowProviderInterface* getConverterFrom(const ColorModelInterface*, RowProviderInterface* input) const override
    {
        return input;
    }
};

// Hands the rows on as gray.
class RelabelAsGray : public ImageFilter {
public:
    explicit RelabelAsGray(RowProviderInterface* input)
    {
        // Connects the input first, then takes over its size; the model is the one thing that
        // changes.
        connectInput(input);
        init(input->size(), RgbGrayModel());
    }
    // Generic 8-bit and gray rows both hold one byte per pixel, so the bytes pass through
    // unchanged.
    void getNextRow(DataBuffer& row) override { input(0)->getNextRow(row); }
    int rowsRemaining() override { return input(0)->rowsRemaining(); }
};

RowProviderInterface* GenericColourModel::getConverterTo(const ColorModelInterface*, RowProviderInterface* input) const
{
    return new RelabelAsGray(input);
}

} // namespace

// Generic data that is also a colour model is first converted to the first
// display model it can become, unless the data model is to be kept.
TEST_F(ResampleFilterTest, GenericColourModelsAreNormalisedUnlessKept)
{
    RowProviderInterface* head =
        newResampleFilter(blank(GenericColourModel(), 40, 40), Size(20, 40), 6, false, false, false, nullptr);
    EXPECT_EQ(chainOf(head), (std::vector<Step>{{"GrayX", 20, 40}, {"converter", 40, 40}, {"input", 40, 40}}));
    EXPECT_EQ(head->dataModel().dataModelType(), DataModel::KindGray);
    delete head;

    // With the sixth argument set, the gray pass works on the generic bytes directly: the
    // converter step vanishes and the result stays generic.
    head = newResampleFilter(blank(GenericColourModel(), 40, 40), Size(20, 40), 6, false, false, true, nullptr);
    EXPECT_EQ(chainOf(head), (std::vector<Step>{{"GrayX", 20, 40}, {"input", 40, 40}}));
    EXPECT_EQ(head->dataModel().dataModelType(), DataModel::KindGeneric);
    delete head;
}

// Float data resampled by the builder always has a void value, 0.0 when
// none is given: no output mixes a void with valid values.
TEST_F(ResampleFilterTest, FloatDataTreatsTheVoidValueAsMissing)
{
    // Captures low by value, because the generator runs after this lambda has returned. Pixels 0
    // to 3 hold low and 4 to 7 hold 5.
    auto edge = [](float low) {
        return new GeneratedRows(floatData, 8, 2, [low](int, uint8_t* out) {
            for (int x = 0; x < 8; ++x)
                putSample<float>(out, x, x < 4 ? low : 5.0f);
        });
    };
    RowProviderInterface* head = newResampleFilter(edge(0.0f), Size(16, 2), KernelTriangle, false, false, false, nullptr);
    // 16 floats take 64 bytes. The row is copied out, so it stays usable once the chain is gone.
    Bytes row = pullAll(*head, 64)[0];
    delete head;
    // Exact comparison is right here, since averaging in a void 0 would give values between 0 and
    // 5.
    for (int x = 0; x < 16; ++x) {
        const float v = sampleAt<float>(row, x);
        EXPECT_TRUE(v == 0.0f || v == 5.0f) << x << ": " << v;
    }
    EXPECT_EQ(sampleAt<float>(row, 7), 5.0f); // half void, half valid: valid

    ImagePixel voidPixel(DataModel::Data32);
    const float minus = -1.0f;
    // The pixel exposes its value as raw bytes, so the float is copied in bytewise.
    std::memcpy(voidPixel.value(), &minus, sizeof minus);
    head = newResampleFilter(edge(-1.0f), Size(16, 2), KernelTriangle, false, false, false, &voidPixel);
    row = pullAll(*head, 64)[0];
    delete head;
    EXPECT_EQ(sampleAt<float>(row, 0), -1.0f);
    EXPECT_EQ(sampleAt<float>(row, 15), 5.0f);
    // Without a void, -1 and 5 would mix to 2 half-way.
    head = newResampleFilter(edge(-1.0f), Size(16, 2), KernelTriangle, false, false, false, nullptr);
    row = pullAll(*head, 64)[0];
    delete head;
    // Output 7 is centred on 7 / 2 = 3.5, halfway between source 3 and source 4: 0.5 * -1 + 0.5 *
    // 5 = 2. The default void 0.0 does not match -1, so both samples count as valid.
    EXPECT_FLOAT_EQ(sampleAt<float>(row, 7), 2.0f);
}
