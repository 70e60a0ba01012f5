// Every cell of the conversion table: which pairs of colour models connect,
// which converter sits between them, the rows it delivers and the single
// pixels it converts.

#include <cmath>
#include <functional>
#include <map>
#include <typeindex>

#include <gtest/gtest.h>

#include "imbra/filters/ConvertHDRtoDisplay.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel10.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/image/WideColor.h"
#include "imbra/image/WideGrayModels.h"
#include "tests/imbra/image/ColorModelTestSupport.h"

using namespace Imbra;
using namespace ColorModelTest;

// Checks how images of thirteen numbered model kinds are turned into one another. A source model
// wrapped in a MemoryRowProvider is handed to a RequiringFilter, which refuses it, takes it as it
// is or puts a converter in between. The tests first walk the grid of kind pairs for acceptance,
// converter class and ownership, then feed known rows and single pixels through the converters and
// compare bytes. The kind numbers tie the parts together: they select the model to build, form the
// keys of the pair table and are compared with dataModelType(). Rows are pulled from the last
// element of a chain, and a pixel enters at that same element and is converted in place.
class ColorModelConnectTest : public ColorModelTest::WithSession {};

namespace {

using ModelFactory = std::function<DataModel*()>;

// Builds a fresh model for a kind number, and the caller owns it. The numbers have to agree with
// dataModelType(), because the pair test compares that value of the converter's output with the
// number it asked for. Reordering the cases would break both that check and the keys of
// connectableKinds().
DataModel* defaultModelOfKind(int kind)
{
    switch (kind) {
    // Kind 0 is a plain DataModel and occurs in no pair of the table, neither as source nor as
    // target, so the pair test expects it to be refused in both directions.
    case 0: return new DataModel(DataModel::UnsignedInteger, DataModel::EightBit, 8);
    case 1: return new RgbModel();
    case 2: return new RgbPaletteModel(4);
    case 3: return new RgbGrayModel();
    case 4: return new BitonalModel();
    case 5: return new RgbModel5b();
    case 6: return new RgbModel10();
    case 7: return new RgbModel16i();
    case 8: return new RgbModel16f();
    case 9: return new RgbModel32f();
    case 10: return new RgbGrayModel16i();
    case 11: return new RgbGrayModel16f();
    // Kind 12 arrives here, and so would a number outside 0 to 12. A new kind needs its own case,
    // or it is silently tested as this model.
    default: return new RgbGrayModel32f();
    }
}

// The converter that connectInput puts between an input of the first kind
// and a filter that requires the second; pairs not listed are refused.
const std::map<std::pair<int, int>, std::type_index>& connectableKinds()
{
    // Holds 44 of the 156 ordered pairs of different kinds; the other 112 must be refused. The
    // direction matters: {4, 5} connects but {5, 4} does not, and {3, 1} uses another converter
    // than {1, 3}. A newly supported pair has to be added here, or the test fails because it
    // expects a refusal. std::type_index has no default constructor, so readers look pairs up with
    // find() and not with operator[].
    static const std::map<std::pair<int, int>, std::type_index> table = {
        {{1, 3}, typeid(RgbToGray)},          {{1, 8}, typeid(Rgb8ToRgb16f)},
        {{1, 9}, typeid(Rgb8ToRgb32f)},       {{2, 1}, typeid(ConvertPaletteTo)},
        {{2, 3}, typeid(ConvertPaletteTo)},   {{3, 1}, typeid(ConvertGrayTo)},
        {{3, 2}, typeid(ConvertGrayTo)},      {{3, 4}, typeid(ConvertGrayTo)},
        {{3, 6}, typeid(ConvertToRgb10)},     {{3, 7}, typeid(ConvertToRgb16i)},
        {{3, 8}, typeid(ConvertToRgb16f)},    {{3, 9}, typeid(ConvertToRgb32f)},
        {{4, 1}, typeid(ConvertBitonalTo)},   {{4, 2}, typeid(ConvertBitonalTo)},
        {{4, 3}, typeid(ConvertBitonalTo)},   {{4, 5}, typeid(ConvertToRgb5b)},
        {{4, 6}, typeid(ConvertToRgb10)},     {{4, 7}, typeid(ConvertToRgb16i)},
        {{4, 8}, typeid(ConvertToRgb16f)},    {{4, 9}, typeid(ConvertToRgb32f)},
        {{5, 1}, typeid(Rgb5bToRgb8)},        {{5, 3}, typeid(Rgb5bToGray)},
        {{5, 8}, typeid(Rgb5bToRgb16f)},      {{5, 9}, typeid(Rgb5bToRgb32f)},
        {{6, 1}, typeid(Rgb10ToRgb8)},        {{6, 3}, typeid(Rgb10ToGray)},
        {{6, 8}, typeid(Rgb10ToRgb16f)},      {{6, 9}, typeid(Rgb10ToRgb32f)},
        {{7, 3}, typeid(Rgb16iToGray)},       {{7, 10}, typeid(ConvertToGray16i)},
        {{8, 1}, typeid(ConvertHDRtoDisplay)}, {{8, 3}, typeid(Rgb16fToGray)},
        {{8, 9}, typeid(Rgb16fToRgb32f)},     {{8, 11}, typeid(ConvertToGray16f)},
        {{9, 1}, typeid(ConvertHDRtoDisplay)}, {{9, 3}, typeid(Rgb32fToGray)},
        {{9, 8}, typeid(Rgb32fToRgb16f)},     {{9, 12}, typeid(ConvertToGray32f)},
        {{10, 3}, typeid(ConvertGray16iTo)},  {{10, 7}, typeid(ConvertGray16iTo)},
        {{11, 3}, typeid(ConvertGray16fTo)},  {{11, 8}, typeid(ConvertGray16fTo)},
        {{12, 3}, typeid(ConvertGray32fTo)},  {{12, 9}, typeid(ConvertGray32fTo)},
    };
    // The function-local static is filled on the first call and then shared, so the test can call
    // this twice per pair without rebuilding the map.
    return table;
}

} // namespace

// Tries each ordered pair of different kinds and checks both outcomes to the end, including who
// deletes the input. The two branches differ in ownership: after a refusal the test deletes the
// provider itself, after a connection the filter does.
TEST_F(ColorModelConnectTest, EveryPairOfKindsConnectsExactlyAsTheTableSays)
{
    for (int from = 0; from <= 12; ++from) {
        for (int to = 0; to <= 12; ++to) {
            // Equal kinds follow another rule, passing without a converter, and have no entry in
            // the table, so they would be mistaken for refusals here.
            if (from == to)
                continue;
            // Adds the pair to each failure message in this pass; without it a failing check would
            // not tell which of the 156 combinations was running.
            SCOPED_TRACE(testing::Message() << "kind " << from << " to kind " << to);
            std::unique_ptr<DataModel> source(defaultModelOfKind(from));
            std::unique_ptr<DataModel> required(defaultModelOfKind(to));
            // Declared before the provider and the filter because the provider reports its
            // destruction through this address, which must still be valid when the filter goes.
            bool deleted = false;
            // Width 9 and two rows are the numbers checked on the converter further down. The rows
            // are empty because this test looks at counts and types, not at pixel values.
            RowProviderInterface* input = new MemoryRowProvider(*source, 9, {Bytes(), Bytes()}, &deleted);
            // The filter's constructor can redirect the input variable to the converter it
            // inserts, so the provider's own address is kept for the comparison and for the manual
            // delete.
            RowProviderInterface* const original = input;
            // Lives on the heap so that reset() can destroy it in the middle of an iteration and
            // the deleted flag can be read straight afterwards.
            auto filter = std::make_unique<RequiringFilter>(input, *required);
            auto expected = connectableKinds().find({from, to});
            if (expected == connectableKinds().end()) {
                EXPECT_FALSE(filter->connected);
                // A refusal must leave no trace: the caller's pointer still names the provider,
                // and the filter has recorded no input.
                EXPECT_EQ(input, original);
                EXPECT_EQ(filter->numberOfInputs(), 0);
                // The filter goes first. Only then does the flag show whether its destructor
                // wrongly took the refused input along.
                filter.reset();
                EXPECT_FALSE(deleted) << "a refused input stays the caller's";
                // Nobody else owns a refused provider, so it is released by hand. Doing the same
                // after a successful connection would delete it twice.
                delete original;
                continue;
            }
            // An ASSERT, since the lines below dereference input(0). When it fails it leaves the
            // whole test, so the remaining pairs are not tried.
            ASSERT_TRUE(filter->connected);
            RowProviderInterface* converter = filter->input(0);
            // After a connection the caller's variable and the filter's first input are the same
            // object, the converter, and no longer the provider.
            EXPECT_EQ(converter, input);
            // typeid on the dereferenced pointer yields the class of the actual object, not
            // RowProviderInterface, which is what makes the comparison with the table meaningful.
            EXPECT_EQ(std::type_index(typeid(*converter)), expected->second);
            EXPECT_EQ(converter->dataModel().dataModelType(), to);
            EXPECT_TRUE(converter->isValid());
            EXPECT_EQ(converter->size().width, 9);
            // The converter takes over the source's count of two rows before anything has been
            // read.
            EXPECT_EQ(converter->rowsRemaining(), 2);
            // The row is requested from the filter, not from the converter, so the request has to
            // travel through the chain; the converter's count dropping from 2 to 1 proves that it
            // did.
            pullRow(*filter);
            EXPECT_EQ(converter->rowsRemaining(), 1);
            // Destroying the filter has to destroy the converter and, through it, the provider,
            // which then sets the flag.
            filter.reset();
            EXPECT_TRUE(deleted) << "the chain owns the input";
        }
    }
}

// Covers the other half of the connection rule: when the kinds match, differences in alpha,
// channel order or packing inside the kind do not call for a converter.
TEST_F(ColorModelConnectTest, SameKindPassesWhateverChannelOrderAlphaOrPacking)
{
    // Holds factories instead of models, so each pass of the loop creates and destroys its own
    // pair.
    struct Case {
        const char* name;
        ModelFactory source;
        ModelFactory required;
    } cases[] = {
        {"rgb 24 order 2 as rgba", [] { return new RgbModel(false, 2); }, [] { return new RgbModel(); }},
        {"5-6-5 where 5-5-5 is asked", [] { return new RgbModel5b(false, 2, 2); }, [] { return new RgbModel5b(); }},
        {"10-bit without alpha", [] { return new RgbModel10(false, 2); }, [] { return new RgbModel10(); }},
        {"16-bit with alpha", [] { return new RgbModel16i(true, 2); }, [] { return new RgbModel16i(); }},
        {"half without alpha", [] { return new RgbModel16f(false, 2); }, [] { return new RgbModel16f(); }},
        {"float without alpha", [] { return new RgbModel32f(false, 2); }, [] { return new RgbModel32f(); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataModel> source(c.source()), required(c.required());
        // One empty row is enough, because only the connection is examined and no row is pulled.
        RowProviderInterface* input = new MemoryRowProvider(*source, 4, {Bytes()});
        RowProviderInterface* const original = input;
        RequiringFilter filter(input, *required);
        ASSERT_TRUE(filter.connected);
        // Comparing addresses shows that nothing was put in between: the filter reads straight
        // from the provider, even for the 5-6-5 source where 5-5-5 is required.
        EXPECT_EQ(filter.input(0), original);
    }
}

// Pins down an asymmetry between the two questions a model answers: canConvertTo compares the
// packing, while canConvertFrom accepts a model of the other packing.
TEST_F(ColorModelConnectTest, FiveBitModelsConvertToTheirKindOnlyWithTheSamePacking)
{
    // The default model has packing 1 (5-5-5); the second one is built without alpha, in channel
    // order 1, with packing 2 (5-6-5).
    const RgbModel5b packing1, packing2(false, 1, 2);
    EXPECT_TRUE(packing1.canConvertTo(&packing1));
    EXPECT_FALSE(packing1.canConvertTo(&packing2));
    EXPECT_TRUE(packing2.canConvertFrom(&packing1));
}

namespace {

// One conversion with its input, the converter expected to do it and the results for a row and for
// a single pixel. The table fills it by position, so moving or inserting a field means editing
// each entry.
struct ValueCase {
    const char* name;
    // A factory and not a model, because the table is set up before the tests run, while the
    // models are created inside the test body, one new set per case.
    ModelFactory source;
    int width;
    // Bytes of a single row in the source's own layout. The test hands the provider this row
    // twice.
    Bytes row;
    ModelFactory required;
    bool fromRequiredSide;   // built by the required model's getConverterFrom
    // Has no default value, since std::type_index cannot be default-constructed, so an entry must
    // always name its converter.
    std::type_index converter;
    // Bits that carry information, which can be fewer than the bits stored. Opaque gray to RGB
    // expects 24 although its row has four bytes per pixel, and 32 once a gray level is
    // transparent.
    int outBitsUsed;
    Bytes expected;          // the first bytes of the converted row
    // Given separately from the source model because the pixel may start in the type of an
    // intermediate step, as in the half-to-display entry, where it goes in and comes out as
    // Data64.
    int pixelInType;
    // May be shorter than a pixel's storage but not longer than the 16 bytes the test compares;
    // four floats fill it exactly.
    Bytes pixelIn;
    int pixelOutType;
    Bytes pixelOut;
    // Optional extra checks on the output model, such as alphas or channel order. An entry that
    // writes {} gets an empty function, which the test skips.
    std::function<void(const DataModel&)> checkOutput;
};

// Builds a palette holding exactly the given colours, owned by the caller. Indices past the list
// can still occur in a row: the two-colour entry that uses index 5 expects opaque black for it.
RgbPaletteModel* paletteOf(std::initializer_list<RgbColor> colours)
{
    // begin() points into an array that disappears at the end of the caller's expression, so the
    // pointer is good only for the duration of this constructor call.
    return new RgbPaletteModel(8, static_cast<int>(colours.size()), colours.begin());
}

// Returns a gray model in which one gray value has alpha 0. That single level changes the output:
// converters to RGB then report 32 used bits instead of 24, and pixels of that value come out with
// alpha 0.
RgbGrayModel* grayWithTransparentLevel(int level)
{
    RgbGrayModel* model = new RgbGrayModel();
    model->setLevel(level, 0);
    return model;
}

// Makes bit value 0 transparent and leaves bit value 1 opaque, so black converts to 0, 0, 0, 0 and
// white to 255, 255, 255, 255. The entries use the function itself as a factory.
BitonalModel* bitonalWithTransparentBlack()
{
    BitonalModel* model = new BitonalModel();
    model->setLevel(0, 0);
    return model;
}

// These constants must stay above kValueCases. Objects at namespace scope in one file are
// initialised in the order of their definition, so a table placed earlier would copy them before
// they are filled.
const Bytes W = u8({255, 255, 255, 255});
// Black with alpha 0, the result for a transparent black level. Opaque black is written out as 0,
// 0, 0, 255 where an entry needs it.
const Bytes K = u8({0, 0, 0, 0});
// Three channels of 1023 and an alpha of 3 fill the 32 bits with ones, so this word is the same in
// both channel orders.
const uint32_t kWhite10 = 0xFFFFFFFFu;
const float kNaN = std::nanf("");

// Builds the packed word through RgbColor10, so entries state channel values and an order instead
// of shifted bits. Channels run to 1023 and alpha to 3; the 8-bit gray 128 becomes 514, since 128
// * 1023 / 255 is about 513.5.
uint32_t rgb10(int r, int g, int b, int a, int order) { return RgbColor10(r, g, b, a, order).bits(); }

// The gray results follow the weights 0.299, 0.587 and 0.114: full red gives 76.2, stored as 76,
// full blue 29.07, stored as 29, and 16-bit green 0.587 * 65535, stored as 38469. Order 2 puts
// blue first, so the bytes 0, 0, 255, 0 are red. Widening 8 to 16 bits multiplies by 257, so 128
// becomes 32896. Float to gray drops the fraction: 0.5 gives 127.5 and is stored as 127, values
// above 1 give 255, negative values and NaN give 0.
const ValueCase kValueCases[] = {
    // 8-bit RGB
    {"rgb in order 2 to gray", [] { return new RgbModel(false, 2); }, 3,
     concat({u8({0, 0, 255, 0}), u8({255, 0, 0, 0}), u8({255, 255, 255, 0})}), [] { return new RgbGrayModel(); },
     false, typeid(RgbToGray), 8, u8({76, 29, 255}), DataModel::Rgba, u8({0, 0, 255, 0}), DataModel::Gray, u8({76}), {}},
    {"rgb in order 2 to half, red first", [] { return new RgbModel(true, 2); }, 1, u8({255, 128, 0, 255}),
     [] { return new RgbModel16f(); }, false, typeid(Rgb8ToRgb16f), 64, f16({0, 128 / 255.0f, 1, 1}),
     DataModel::Rgba, u8({255, 128, 0, 255}), DataModel::Data64, f16({0, 128 / 255.0f, 1, 1}), {}},
    {"rgb to float", [] { return new RgbModel(); }, 1, u8({0, 128, 255, 51}), [] { return new RgbModel32f(); },
     false, typeid(Rgb8ToRgb32f), 128, f32({0, 128 / 255.0f, 1, 0.2f}), DataModel::Rgba, u8({0, 128, 255, 51}),
     DataModel::Data128, f32({0, 128 / 255.0f, 1, 0.2f}), {}},
    // palette
    {"palette with a transparent entry to rgba",
     [] { return paletteOf({RgbColor(255, 0, 0, 255), RgbColor(0, 255, 0, 0), RgbColor(0, 0, 255, 255)}); }, 3,
     u8({2, 1, 0}), [] { return new RgbModel(); }, false, typeid(ConvertPaletteTo), 32,
     concat({u8({0, 0, 255, 255}), u8({0, 255, 0, 0}), u8({255, 0, 0, 255})}), DataModel::PalettedRgb, u8({1}),
     DataModel::Rgba, u8({0, 255, 0, 0}), {}},
    {"opaque palette to rgb without alpha",
     [] { return paletteOf({RgbColor(1, 2, 3), RgbColor(4, 5, 6), RgbColor(7, 8, 9)}); }, 2, u8({1, 2}),
     [] { return new RgbModel(); }, false, typeid(ConvertPaletteTo), 24, concat({u8({4, 5, 6, 255}), u8({7, 8, 9, 255})}),
     DataModel::PalettedRgb, u8({0}), DataModel::Rgba, u8({1, 2, 3, 255}), {}},
    {"palette to gray, the later entry's alpha wins",
     [] {
         // Eight entries, three of which are replaced below, so that two different indices fall on
         // the same gray value.
         RgbColor c[8];
         // The entries left untouched stay opaque black; they land on gray 0 and have no influence
         // on the levels checked at the end.
         for (RgbColor& x : c)
             x = RgbColor(0, 0, 0, 255);
         // Transparent blue, the only entry that lands on gray 29, so its alpha 0 must survive.
         c[1] = RgbColor(0, 0, 255, 0);
         // Entry 3 is transparent red and entry 7 opaque red. Both become gray 76, but a gray
         // level can hold just one alpha, so the two compete for it.
         c[3] = RgbColor(255, 0, 0, 0);
         c[7] = RgbColor(255, 0, 0, 255);
         return new RgbPaletteModel(8, 8, c);
     },
     4, u8({3, 7, 0, 1}), [] { return new RgbGrayModel(); }, false, typeid(ConvertPaletteTo), 8, u8({76, 76, 0, 29}),
     DataModel::PalettedRgb, u8({3}), DataModel::Gray, u8({76}),
     [](const DataModel& out) {
         // The cast to a reference throws std::bad_cast if the output is another kind of model, so
         // the checks cannot run on the wrong type.
         const RgbGrayModel& gray = dynamic_cast<const RgbGrayModel&>(out);
         // Entry 3 asks for alpha 0 and entry 7 for 255. With the entries taken in ascending
         // order, the last one stays.
         EXPECT_EQ(gray.level(76), 255);
         EXPECT_EQ(gray.level(29), 0);
         // No palette entry produces gray 100, so its level keeps the opaque default.
         EXPECT_EQ(gray.level(100), 255);
     }},
    // gray
    {"gray with a transparent level to rgba", [] { return grayWithTransparentLevel(0); }, 3, u8({0, 7, 255}),
     [] { return new RgbModel(); }, false, typeid(ConvertGrayTo), 32,
     concat({K, u8({7, 7, 7, 255}), W}), DataModel::Gray, u8({0}), DataModel::Rgba, K, {}},
    {"opaque gray to rgb without alpha", [] { return new RgbGrayModel(); }, 1, u8({7}), [] { return new RgbModel(); },
     false, typeid(ConvertGrayTo), 24, u8({7, 7, 7, 255}), DataModel::Gray, u8({7}), DataModel::Rgba,
     u8({7, 7, 7, 255}), {}},
    {"gray to palette keeps the values", [] { return new RgbGrayModel(); }, 2, u8({5, 200}),
     [] { return new RgbPaletteModel(256); }, false, typeid(ConvertGrayTo), 8, u8({5, 200}), DataModel::Gray, u8({200}),
     DataModel::PalettedRgb, u8({200}),
     [](const DataModel& out) {
         // The pixel bytes are unchanged by this conversion, so the palette has to supply the
         // meaning: index n must hold the gray n, n, n.
         const RgbPaletteModel& palette = dynamic_cast<const RgbPaletteModel&>(out);
         EXPECT_EQ(palette.numEntries(), 256);
         RgbColor entry;
         // Reads one entry starting at index 200, the same value that the row and the pixel of
         // this entry use.
         palette.getEntries(200, 1, &entry);
         EXPECT_EQ(entry, RgbColor(200, 200, 200, 255));
     }},
    {"gray to bitonal packs width 10 into two bytes", [] { return grayWithTransparentLevel(255); }, 10,
     u8({0, 127, 128, 255, 0, 0, 0, 0, 200, 10}), [] { return new BitonalModel(); }, false, typeid(ConvertGrayTo), 1,
     u8({0x30, 0x80}), DataModel::Gray, u8({128}), DataModel::Bitonal, u8({1}),
     [](const DataModel& out) {
         // Values from 128 up become 1, and the leftmost pixel takes the highest bit. Here 0, 127,
         // 128, 255, 0, 0, 0, 0 gives 00110000, or 0x30. The last two pixels, 200 and 10, give the
         // bits 1 and 0, and the six unused bits stay 0, which makes 0x80.
         const BitonalModel& bitonal = dynamic_cast<const BitonalModel&>(out);
         // The two bitonal alphas come from the ends of the gray scale: value 0 takes that of gray
         // 0, which is opaque here, and value 1 that of gray 255, which the source made
         // transparent.
         EXPECT_EQ(bitonal.level(0), 255);
         EXPECT_EQ(bitonal.level(1), 0);
     }},
    {"gray width 16 packs into exactly two bytes", [] { return new RgbGrayModel(); }, 16,
     u8({255, 0, 0, 0, 0, 0, 0, 255, 128, 128, 0, 0, 0, 0, 0, 0}), [] { return new BitonalModel(); }, false,
     typeid(ConvertGrayTo), 1, u8({0x81, 0xC0}), DataModel::Gray, u8({127}), DataModel::Bitonal, u8({0}), {}},
    {"gray to 16-bit rgb", [] { return grayWithTransparentLevel(128); }, 2, u8({128, 255}),
     [] { return new RgbModel16i(); }, false, typeid(ConvertToRgb16i), 64,
     u16({32896, 32896, 32896, 65535, 65535, 65535, 65535, 65535}), DataModel::Gray, u8({128}), DataModel::Data64,
     u16({32896, 32896, 32896, 65535}), {}},
    {"gray to half rgb", [] { return new RgbGrayModel(); }, 1, u8({51}), [] { return new RgbModel16f(); }, false,
     typeid(ConvertToRgb16f), 64, f16({0.2f, 0.2f, 0.2f, 1}), DataModel::Gray, u8({51}), DataModel::Data64,
     f16({0.2f, 0.2f, 0.2f, 1}), {}},
    {"gray to float rgb", [] { return new RgbGrayModel(); }, 1, u8({51}), [] { return new RgbModel32f(); }, false,
     typeid(ConvertToRgb32f), 128, f32({51 / 255.0f, 51 / 255.0f, 51 / 255.0f, 1}), DataModel::Gray, u8({51}),
     DataModel::Data128, f32({51 / 255.0f, 51 / 255.0f, 51 / 255.0f, 1}), {}},
    {"gray to 10-bit rgb", [] { return new RgbGrayModel(); }, 2, u8({255, 128}), [] { return new RgbModel10(false, 1); },
     false, typeid(ConvertToRgb10), 32, u32({kWhite10, rgb10(514, 514, 514, 3, 1)}), DataModel::Gray, u8({128}),
     DataModel::Data32, u32({rgb10(514, 514, 514, 3, 1)}), {}},
    // bitonal, odd widths
    {"bitonal width 13 with transparent black to rgba", bitonalWithTransparentBlack, 13, u8({0xA5, 0xF8}),
     [] { return new RgbModel(); }, false, typeid(ConvertBitonalTo), 32,
     concat({W, K, W, K, K, W, K, W, W, W, W, W, W}), DataModel::Bitonal, u8({0}), DataModel::Rgba, K, {}},
    {"bitonal width 9 of whole white bytes to rgba", [] { return new BitonalModel(); }, 9, u8({0xFF, 0x80}),
     [] { return new RgbModel(); }, false, typeid(ConvertBitonalTo), 32, concat({W, W, W, W, W, W, W, W, W}),
     DataModel::Bitonal, u8({1}), DataModel::Rgba, W, {}},
    {"bitonal width 13 to palette indices", [] { return new BitonalModel(); }, 13, u8({0xA5, 0xF8}),
     [] { return new RgbPaletteModel(2); }, false, typeid(ConvertBitonalTo), 8, u8({1, 0, 1, 0, 0, 1, 0, 1, 1, 1, 1, 1, 1}),
     DataModel::Bitonal, u8({1}), DataModel::PalettedRgb, u8({1}), {}},
    {"bitonal width 3 to gray", bitonalWithTransparentBlack, 3, u8({0xA0}), [] { return new RgbGrayModel(); }, false,
     typeid(ConvertBitonalTo), 8, u8({255, 0, 255}), DataModel::Bitonal, u8({1}), DataModel::Gray, u8({255}),
     [](const DataModel& out) {
         // Bit value 0 becomes gray 0 and bit value 1 gray 255, and each brings its alpha along,
         // so the transparent black of the source shows up at level 0.
         const RgbGrayModel& gray = dynamic_cast<const RgbGrayModel&>(out);
         EXPECT_EQ(gray.level(0), 0);
         EXPECT_EQ(gray.level(255), 255);
     }},
    {"bitonal to 5-5-5 with the alpha bit from the alphas", bitonalWithTransparentBlack, 3, u8({0xA0}),
     [] { return new RgbModel5b(); }, false, typeid(ConvertToRgb5b), 16, u16({0xFFFF, 0x0000, 0xFFFF}),
     DataModel::Bitonal, u8({1}), DataModel::Data16, u16({0xFFFF}),
     [](const DataModel& out) {
         // White with its alpha bit is 0xFFFF and transparent black is 0x0000, whichever channel
         // comes first. The row therefore cannot reveal the layout, and packing and order have to
         // be checked on the model.
         EXPECT_EQ(out.packing(), 1);
         EXPECT_EQ(out.channelOrder(), 2);
     }},
    {"bitonal to 10-bit rgb", bitonalWithTransparentBlack, 2, u8({0x80}), [] { return new RgbModel10(); }, false,
     typeid(ConvertToRgb10), 32, u32({kWhite10, 0}), DataModel::Bitonal, u8({1}), DataModel::Data32, u32({kWhite10}),
     {}},
    {"bitonal to 16-bit rgb", bitonalWithTransparentBlack, 2, u8({0x40}), [] { return new RgbModel16i(); }, false,
     typeid(ConvertToRgb16i), 64, u16({0, 0, 0, 0, 65535, 65535, 65535, 65535}), DataModel::Bitonal, u8({1}),
     DataModel::Data64, u16({65535, 65535, 65535, 65535}), {}},
    {"bitonal to half rgb", bitonalWithTransparentBlack, 2, u8({0x80}), [] { return new RgbModel16f(); }, false,
     typeid(ConvertToRgb16f), 64, f16({1, 1, 1, 1, 0, 0, 0, 0}), DataModel::Bitonal, u8({0}), DataModel::Data64,
     f16({0, 0, 0, 0}), {}},
    {"bitonal to float rgb", bitonalWithTransparentBlack, 2, u8({0x80}), [] { return new RgbModel32f(); }, false,
     typeid(ConvertToRgb32f), 128, f32({1, 1, 1, 1, 0, 0, 0, 0}), DataModel::Bitonal, u8({1}), DataModel::Data128,
     f32({1, 1, 1, 1}), {}},
    // 5-bit
    {"5-5-5 in order 1 to rgba", [] { return new RgbModel5b(true, 1, 1); }, 2, u16({0x801F, 0x7FFF}),
     [] { return new RgbModel(); }, false, typeid(Rgb5bToRgb8), 32, concat({u8({255, 0, 0, 255}), u8({255, 255, 255, 0})}),
     DataModel::Data16, u16({0x801F}), DataModel::Rgba, u8({255, 0, 0, 255}), {}},
    {"5-5-5 in order 2 to rgba is blue", [] { return new RgbModel5b(true, 2, 1); }, 1, u16({0x801F}),
     [] { return new RgbModel(); }, false, typeid(Rgb5bToRgb8), 32, u8({0, 0, 255, 255}), DataModel::Data16,
     u16({0x801F}), DataModel::Rgba, u8({0, 0, 255, 255}), {}},
    {"5-6-5 to rgba", [] { return new RgbModel5b(false, 1, 2); }, 1, u16({0x07E0}), [] { return new RgbModel(); },
     false, typeid(Rgb5bToRgb8), 32, u8({0, 255, 0, 255}), DataModel::Data16, u16({0x07E0}), DataModel::Rgba,
     u8({0, 255, 0, 255}), {}},
    {"5-6-5 to half rgb", [] { return new RgbModel5b(false, 1, 2); }, 1, u16({0x07E0}),
     [] { return new RgbModel16f(); }, false, typeid(Rgb5bToRgb16f), 64, f16({0, 1, 0, 1}), DataModel::Data16,
     u16({0x07E0}), DataModel::Data64, f16({0, 1, 0, 1}), {}},
    {"5-5-5 to float rgb", [] { return new RgbModel5b(true, 1, 1); }, 1, u16({0x801F}),
     [] { return new RgbModel32f(); }, false, typeid(Rgb5bToRgb32f), 128, f32({1, 0, 0, 1}), DataModel::Data16,
     u16({0x001F}), DataModel::Data128, f32({1, 0, 0, 0}), {}},
    {"5-5-5 to gray", [] { return new RgbModel5b(); }, 2, u16({0x801F, 0x7C00}), [] { return new RgbGrayModel(); },
     false, typeid(Rgb5bToGray), 8, u8({76, 29}), DataModel::Data16, u16({0x7C00}), DataModel::Gray, u8({29}), {}},
    // 10-bit
    {"10-bit red in order 2 to gray", [] { return new RgbModel10(true, 2); }, 2,
     u32({rgb10(1023, 0, 0, 3, 2), rgb10(0, 0, 1023, 3, 2)}), [] { return new RgbGrayModel(); }, false,
     typeid(Rgb10ToGray), 8, u8({76, 29}), DataModel::Data32, u32({rgb10(1023, 0, 0, 3, 2)}), DataModel::Gray,
     u8({76}), {}},
    {"10-bit red in order 2 to rgba", [] { return new RgbModel10(true, 2); }, 1, u32({rgb10(1023, 0, 0, 3, 2)}),
     [] { return new RgbModel(); }, false, typeid(Rgb10ToRgb8), 32, u8({255, 0, 0, 255}), DataModel::Data32,
     u32({rgb10(1023, 0, 0, 3, 2)}), DataModel::Rgba, u8({255, 0, 0, 255}), {}},
    {"10-bit to half rgb", [] { return new RgbModel10(); }, 1, u32({rgb10(1023, 0, 0, 3, 1)}),
     [] { return new RgbModel16f(); }, false, typeid(Rgb10ToRgb16f), 64, f16({1, 0, 0, 1}), DataModel::Data32,
     u32({rgb10(1023, 0, 0, 3, 1)}), DataModel::Data64, f16({1, 0, 0, 1}), {}},
    {"10-bit in order 2 to float rgb", [] { return new RgbModel10(true, 2); }, 1, u32({rgb10(1023, 0, 0, 0, 2)}),
     [] { return new RgbModel32f(); }, false, typeid(Rgb10ToRgb32f), 128, f32({1, 0, 0, 0}), DataModel::Data32,
     u32({rgb10(1023, 0, 0, 0, 2)}), DataModel::Data128, f32({1, 0, 0, 0}), {}},
    // 16-bit integer
    {"16-bit red in order 2 to gray", [] { return new RgbModel16i(false, 2); }, 2,
     u16({0, 0, 65535, 0, 65535, 65535, 65535, 0}), [] { return new RgbGrayModel(); }, false, typeid(Rgb16iToGray), 8,
     u8({76, 255}), DataModel::Data64, u16({0, 0, 65535, 0}), DataModel::Gray, u8({76}), {}},
    {"16-bit green to 16-bit gray in either order", [] { return new RgbModel16i(false, 2); }, 1,
     u16({0, 65535, 0, 0}), [] { return new RgbGrayModel16i(); }, false, typeid(ConvertToGray16i), 16, u16({38469}),
     DataModel::Data64, u16({0, 65535, 0, 0}), DataModel::Gray16, u16({38469}), {}},
    // half
    {"half in order 2 to float, red first", [] { return new RgbModel16f(true, 2); }, 1, f16({0.25f, 0.5f, 1, 1}),
     [] { return new RgbModel32f(); }, false, typeid(Rgb16fToRgb32f), 128, f32({1, 0.5f, 0.25f, 1}), DataModel::Data64,
     f16({0.25f, 0.5f, 1, 1}), DataModel::Data128, f32({1, 0.5f, 0.25f, 1}), {}},
    {"half to gray clamps and maps NaN to 0", [] { return new RgbModel16f(); }, 4,
     f16({1, 1, 1, 1, 2, 2, 2, 1, kNaN, kNaN, kNaN, 1, -1, -1, -1, 1}), [] { return new RgbGrayModel(); }, false,
     typeid(Rgb16fToGray), 8, u8({255, 255, 0, 0}), DataModel::Data64, f16({2, 2, 2, 1}), DataModel::Gray, u8({255}),
     {}},
    {"half to half gray", [] { return new RgbModel16f(); }, 1, f16({1, 0, 0, 1}), [] { return new RgbGrayModel16f(); },
     false, typeid(ConvertToGray16f), 16, f16({0.299f}), DataModel::Data64, f16({0, 0, 1, 1}), DataModel::GrayHalf,
     f16({0.114f}), {}},
    {"half to display rgb", [] { return new RgbModel16f(); }, 1, f16({0, 0, 0, 1}), [] { return new RgbModel(); },
     false, typeid(ConvertHDRtoDisplay), 32, u8({0, 0, 0, 255}), DataModel::Data64, f16({0, 0, 0, 1}),
     DataModel::Data64, f16({0, 0, 0, 1}), {}},
    // float
    {"float white to gray 255, over-range clamped, NaN 0", [] { return new RgbModel32f(); }, 4,
     f32({1, 1, 1, 1, 0.5f, 0.5f, 0.5f, 1, 4, 4, 4, 1, kNaN, kNaN, kNaN, 1}), [] { return new RgbGrayModel(); }, false,
     typeid(Rgb32fToGray), 8, u8({255, 127, 255, 0}), DataModel::Data128, f32({1, 1, 1, 1}), DataModel::Gray,
     u8({255}), {}},
    {"float in order 1 to half, blue first", [] { return new RgbModel32f(); }, 1, f32({1, 0, 0, 1}),
     [] { return new RgbModel16f(); }, false, typeid(Rgb32fToRgb16f), 64, f16({0, 0, 1, 1}), DataModel::Data128,
     f32({1, 0, 0, 1}), DataModel::Data64, f16({0, 0, 1, 1}),
     [](const DataModel& out) { EXPECT_EQ(out.channelOrder(), 2); }},
    {"float without alpha to half without alpha", [] { return new RgbModel32f(false, 2); }, 1, f32({1, 0, 0, 0}),
     [] { return new RgbModel16f(); }, false, typeid(Rgb32fToRgb16f), 48, f16({1, 0, 0, 0}), DataModel::Data128,
     f32({1, 0, 0, 0}), DataModel::Data64, f16({1, 0, 0, 0}), {}},
    {"float to float gray", [] { return new RgbModel32f(); }, 1, f32({0, 1, 0, 1}), [] { return new RgbGrayModel32f(); },
     false, typeid(ConvertToGray32f), 32, f32({0.587f}), DataModel::Data128, f32({0, 1, 0, 1}), DataModel::GrayFloat,
     f32({0.587f}), {}},
    {"float to display rgb", [] { return new RgbModel32f(); }, 1, f32({0, 0, 0, 1}), [] { return new RgbModel(); },
     false, typeid(ConvertHDRtoDisplay), 32, u8({0, 0, 0, 255}), DataModel::Data128, f32({0, 0, 0, 1}),
     DataModel::Data64, f16({0, 0, 0, 1}), {}},   // the float-to-half step below converts the pixel
    // wide gray
    {"16-bit gray to gray", [] { return new RgbGrayModel16i(); }, 3, u16({65535, 257, 0}),
     [] { return new RgbGrayModel(); }, false, typeid(ConvertGray16iTo), 8, u8({255, 1, 0}), DataModel::Gray16,
     u16({257}), DataModel::Gray, u8({1}), {}},
    {"16-bit gray to 16-bit rgb", [] { return new RgbGrayModel16i(); }, 1, u16({65535}),
     [] { return new RgbModel16i(); }, false, typeid(ConvertGray16iTo), 48, u16({65535, 65535, 65535, 65535}),
     DataModel::Gray16, u16({65535}), DataModel::Data64, u16({65535, 65535, 65535, 65535}), {}},
    {"half gray to gray clamps", [] { return new RgbGrayModel16f(); }, 3, f16({0.5f, 2, -1}),
     [] { return new RgbGrayModel(); }, false, typeid(ConvertGray16fTo), 8, u8({127, 255, 0}), DataModel::GrayHalf,
     f16({0.5f}), DataModel::Gray, u8({127}), {}},
    {"half gray to half rgb", [] { return new RgbGrayModel16f(); }, 1, f16({0.5f}), [] { return new RgbModel16f(); },
     false, typeid(ConvertGray16fTo), 48, f16({0.5f, 0.5f, 0.5f, 1}), DataModel::GrayHalf, f16({0.5f}),
     DataModel::Data64, f16({0.5f, 0.5f, 0.5f, 1}), {}},
    {"float gray to gray", [] { return new RgbGrayModel32f(); }, 2, f32({0.5f, 1}), [] { return new RgbGrayModel(); },
     false, typeid(ConvertGray32fTo), 8, u8({127, 255}), DataModel::GrayFloat, f32({0.5f}), DataModel::Gray, u8({127}),
     {}},
    {"float gray of width 3 to float rgb", [] { return new RgbGrayModel32f(); }, 3, f32({0.25f, 0.5f, 1}),
     [] { return new RgbModel32f(); }, false, typeid(ConvertGray32fTo), 96,
     f32({0.25f, 0.25f, 0.25f, 1, 0.5f, 0.5f, 0.5f, 1, 1, 1, 1, 1}), DataModel::GrayFloat, f32({1}),
     DataModel::Data128, f32({1, 1, 1, 1}), {}},
    // converters that only the required model's side builds
    {"palette to rgba from the rgb side, unset entries opaque black",
     [] { return paletteOf({RgbColor(255, 0, 0, 255), RgbColor(0, 255, 0, 0)}); }, 3, u8({0, 1, 5}),
     [] { return new RgbModel(); }, true, typeid(ConvertToRgb), 32,
     concat({u8({255, 0, 0, 255}), u8({0, 255, 0, 0}), u8({0, 0, 0, 255})}), DataModel::PalettedRgb, u8({1}),
     DataModel::Rgba, u8({0, 255, 0, 0}), {}},
    {"gray with level alpha to rgba from the rgb side", [] { return grayWithTransparentLevel(7); }, 2, u8({7, 8}),
     [] { return new RgbModel(); }, true, typeid(ConvertToRgb), 32, concat({u8({7, 7, 7, 0}), u8({8, 8, 8, 255})}),
     DataModel::Gray, u8({7}), DataModel::Rgba, u8({7, 7, 7, 0}), {}},
    {"bitonal width 9 to rgba from the rgb side", bitonalWithTransparentBlack, 9, u8({0xFF, 0x00}),
     [] { return new RgbModel(); }, true, typeid(ConvertToRgb), 32, concat({W, W, W, W, W, W, W, W, K}),
     DataModel::Bitonal, u8({1}), DataModel::Rgba, W, {}},
    {"gray to palette from the palette side", [] { return grayWithTransparentLevel(3); }, 2, u8({3, 250}),
     [] { return new RgbPaletteModel(256); }, true, typeid(ConvertToPalette), 8, u8({3, 250}), DataModel::Gray,
     u8({3}), DataModel::PalettedRgb, u8({3}),
     [](const DataModel& out) {
         const RgbPaletteModel& palette = dynamic_cast<const RgbPaletteModel&>(out);
         EXPECT_EQ(palette.numEntries(), 256);
         EXPECT_EQ(palette.entryAlpha(3), 255) << "level alphas are not carried over";
     }},
    {"bitonal width 11 to palette from the palette side", bitonalWithTransparentBlack, 11, u8({0x80, 0x20}),
     [] { return new RgbPaletteModel(2); }, true, typeid(ConvertToPalette), 8, u8({1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1}),
     DataModel::Bitonal, u8({1}), DataModel::PalettedRgb, u8({1}),
     [](const DataModel& out) {
         // The row 0x80, 0x20 sets the highest bit of the first byte, pixel 0, and the third bit
         // of the second byte, pixel 10. With width 11 the last pixel is thus a 1, which would be
         // lost if the partial byte were skipped.
         const RgbPaletteModel& palette = dynamic_cast<const RgbPaletteModel&>(out);
         EXPECT_EQ(palette.numEntries(), 2);
         // Unlike the gray-to-palette entry above, here the source's alphas do reach the palette
         // entries.
         EXPECT_EQ(palette.entryAlpha(0), 0);
         EXPECT_EQ(palette.entryAlpha(1), 255);
     }},
    {"rgb blue in order 2 to gray from the gray side", [] { return new RgbModel(false, 2); }, 1, u8({255, 0, 0, 0}),
     [] { return new RgbGrayModel(); }, true, typeid(ConvertToGray), 8, u8({29}), DataModel::Rgba, u8({255, 0, 0, 0}),
     DataModel::Gray, u8({29}), {}},
    {"palette to gray from the gray side",
     [] { return paletteOf({RgbColor(255, 0, 0, 0), RgbColor(255, 255, 255, 255)}); }, 2, u8({1, 0}),
     [] { return new RgbGrayModel(); }, true, typeid(ConvertToGray), 8, u8({255, 76}), DataModel::PalettedRgb,
     u8({0}), DataModel::Gray, u8({76}),
     [](const DataModel& out) { EXPECT_EQ(dynamic_cast<const RgbGrayModel&>(out).level(76), 0); }},
    {"bitonal to gray from the gray side", bitonalWithTransparentBlack, 3, u8({0x20}), [] { return new RgbGrayModel(); },
     true, typeid(ConvertToGray), 8, u8({0, 0, 255}), DataModel::Bitonal, u8({1}), DataModel::Gray, u8({255}),
     [](const DataModel& out) { EXPECT_EQ(dynamic_cast<const RgbGrayModel&>(out).level(0), 0); }},
    {"gray to bitonal from the bitonal side", [] { return new RgbGrayModel(); }, 10,
     u8({0, 127, 128, 255, 0, 0, 0, 0, 200, 10}), [] { return new BitonalModel(); }, true, typeid(GrayToBitonal), 1,
     u8({0x30, 0x80}), DataModel::Gray, u8({200}), DataModel::Bitonal, u8({1}), {}},
};

} // namespace

// Runs each entry through a chain built in one of two ways, then checks the output model, one row
// and one pixel. Both ways end in head, which owns the chain, and converter, which only points
// into it, so the checks after the branch are the same for both.
TEST_F(ColorModelConnectTest, ConvertersDeliverRowsAndPixelsInTheOutputModel)
{
    for (const ValueCase& c : kValueCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataModel> source(c.source()), required(c.required());
        // The same row twice: one is pulled and compared, and the other shows that exactly one was
        // consumed.
        RowProviderInterface* input = new MemoryRowProvider(*source, c.width, {c.row, c.row});
        std::unique_ptr<ImageFilter> head;
        ImageFilter* converter = nullptr;
        // For these pairs connecting a filter would pick another class, for example
        // ConvertPaletteTo instead of ConvertToRgb. The required model is therefore asked for its
        // converter directly, without a RequiringFilter.
        if (c.fromRequiredSide) {
            const ColorModelInterface* target = dynamic_cast<const ColorModelInterface*>(required.get());
            const ColorModelInterface* from = dynamic_cast<const ColorModelInterface*>(source.get());
            ASSERT_TRUE(target->canConvertFrom(from));
            converter = dynamic_cast<ImageFilter*>(target->getConverterFrom(from, input));
            // Comes before head takes over the pointer, because everything after the branch
            // dereferences it.
            ASSERT_NE(converter, nullptr);
            head.reset(converter);
        } else {
            auto filter = std::make_unique<RequiringFilter>(input, *required);
            ASSERT_TRUE(filter->connected);
            converter = dynamic_cast<ImageFilter*>(filter->input(0));
            ASSERT_NE(converter, nullptr);
            // Moving the unique_ptr hands over ownership without moving the filter itself, so the
            // converter pointer taken above remains valid.
            head = std::move(filter);
        }
        EXPECT_EQ(std::type_index(typeid(*converter)), c.converter);
        // A reference into the converter, usable as long as head keeps the chain alive.
        const DataModel& out = converter->dataModel();
        // Only the kind has to match what was required. Alpha and channel order may differ, as
        // when a float image in order 1 becomes half in order 2.
        EXPECT_EQ(out.dataModelType(), required->dataModelType());
        EXPECT_EQ(out.bitsUsedPerPixel(), c.outBitsUsed);
        // The row size follows from the width and the storage type, not from the used bits, so a
        // 24-bit result still takes the space of its 32-bit storage.
        EXPECT_EQ(converter->rowBytes(), Imbra::rowBytes(c.width, out.dataType()));
        // Calling an empty std::function would throw, hence the test before the call.
        if (c.checkOutput)
            c.checkOutput(out);

        const Bytes row = pullRow(*head);
        // An ASSERT, since the next line builds an iterator range of expected.size() bytes and
        // would run past the end of a shorter row.
        ASSERT_GE(row.size(), c.expected.size());
        // Only the leading bytes are compared. A row may be longer than the pixels need, and the
        // content of that tail is not checked.
        EXPECT_EQ(Bytes(row.begin(), row.begin() + c.expected.size()), c.expected);
        EXPECT_EQ(head->rowsRemaining(), 1);

        ImagePixel pixel(c.pixelInType);
        // Copied as raw bytes, because the same field carries 8-bit, 16-bit, half and float values
        // depending on the pixel type.
        std::memcpy(pixel.value(), c.pixelIn.data(), c.pixelIn.size());
        // Starts at head, so with a RequiringFilter on top the pixel has to find its way down to
        // the converter. It changes both type and value in place.
        head->convertPixel(pixel);
        ImagePixel expected(c.pixelOutType);
        std::memcpy(expected.value(), c.pixelOut.data(), c.pixelOut.size());
        EXPECT_EQ(pixel.pixelType(), expected.pixelType());
        // Compares the full 16 bytes, not just those the output type uses. When RGBA 0, 0, 255, 0
        // becomes gray 76, the old 255 in the third byte must be gone, or the result differs from
        // a newly made gray pixel.
        EXPECT_EQ(Bytes(pixel.value(), pixel.value() + 16), Bytes(expected.value(), expected.value() + 16));
    }
}

// A converter acts on pixels of its own input type only. This one expects palette indices, so a
// gray pixel must keep both its type and its value.
TEST_F(ColorModelConnectTest, APixelOfAnotherTypePassesAConverterUnchanged)
{
    RowProviderInterface* input = new MemoryRowProvider(RgbPaletteModel(4), 2, {Bytes()});
    RequiringFilter filter(input, RgbModel());
    ASSERT_TRUE(filter.connected);
    ImagePixel gray(DataModel::Gray);
    gray.value()[0] = 9;
    // convertPixel works in place, so the comparison needs a copy taken beforehand.
    const ImagePixel before = gray;
    filter.convertPixel(gray);
    EXPECT_EQ(gray, before);
}

TEST_F(ColorModelConnectTest, ChainedConvertersCarryAPixelThroughEveryStep)
{
    // bitonal -> half RGB, then half RGB -> gray: a white bitonal pixel
    // arrives as gray 255, and the rows agree.
    RowProviderInterface* input = new MemoryRowProvider(BitonalModel(), 8, {u8({0xF0})});
    // Allocated with new because the second filter becomes its owner once connected. The variable
    // then no longer names this filter but the converter placed after it.
    RowProviderInterface* toHalf = new RequiringFilter(input, RgbModel16f());
    // The finished chain runs from the provider through ConvertToRgb16f, the first filter and
    // Rgb16fToGray to this filter, which destroys the rest when it goes out of scope.
    RequiringFilter toGray(toHalf, RgbGrayModel());
    ASSERT_TRUE(toGray.connected);
    EXPECT_EQ(std::type_index(typeid(*toGray.input(0))), std::type_index(typeid(Rgb16fToGray)));
    ImagePixel pixel(DataModel::Bitonal);
    pixel.value()[0] = 1;
    // The steps nearest the source must act first: bitonal 1 becomes half 1, 1, 1, 1 and then gray
    // 255. In the reverse order the gray step would meet a bitonal pixel, leave it alone, and the
    // result would stay a half RGB pixel.
    toGray.convertPixel(pixel);
    EXPECT_EQ(pixel.pixelType(), DataModel::Gray);
    EXPECT_EQ(pixel.value()[0], 255);
    const Bytes row = pullRow(toGray);
    // 0xF0 has its four high bits set, so the four left pixels are white and the four right ones
    // black, in agreement with the single pixel above.
    EXPECT_EQ(Bytes(row.begin(), row.begin() + 8), u8({255, 255, 255, 255, 0, 0, 0, 0}));
}
