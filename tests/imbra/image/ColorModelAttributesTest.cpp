// Attributes, constructors, clones and channel-order checks of every colour
// model, the palette's entries and nearest-colour search, the gray level
// alphas, and convertToRgb.

#include <functional>
#include <typeindex>

#include <gtest/gtest.h>

#include "imbra/core/IMBRAException.h"
#include "imbra/image/BitonalModel.h"
#include "imbra/image/RgbGrayModel.h"
#include "imbra/image/RgbModel.h"
#include "imbra/image/RgbModel10.h"
#include "imbra/image/RgbModel16f.h"
#include "imbra/image/RgbModel16i.h"
#include "imbra/image/RgbModel32f.h"
#include "imbra/image/RgbModel5b.h"
#include "imbra/image/RgbPaletteModel.h"
#include "imbra/filters/ConvertHDRtoDisplay.h"
#include "imbra/image/WideGrayModels.h"
#include "tests/imbra/image/ColorModelTestSupport.h"

using namespace Imbra;
using namespace ColorModelTest;

class ColorModelAttributesTest : public ColorModelTest::WithSession {};
class RgbPaletteModelTest : public ColorModelTest::WithSession {};
class RgbGrayModelTest : public ColorModelTest::WithSession {};

namespace {

// Reads the message up to its terminating zero byte, so the buffer must hold one.
std::string text(const StringBuffer& s) { return std::string(reinterpret_cast<const char*>(s.data())); }

// Runs f and returns the message of the exception it throws by pointer. The text is copied into
// the result before the guard goes out of scope. If f throws nothing, the returned words match no
// expected message, so the caller's comparison fails and says why.
template <class F>
std::string messageThrownBy(F f)
{
    try {
        f();
    } catch (IMBRAException* e) {
        ExceptionGuard guard(e);
        return text(e->message());
    }
    return "nothing thrown";
}

} // namespace

TEST_F(ColorModelAttributesTest, EachModelAnswersItsKindLayoutAndOrderAndClonesToTheSame)
{
    struct Case {
        const char* name;
        std::function<DataModel*()> make;
        // The numbers are written out rather than taken from the enumerations, so renumbering a
        // constant fails here. The rows built from a bit count show how it is settled: RgbModel
        // takes 17 as 32 but keeps 24, RgbModel16i takes 50 as 64, and RgbModel32f takes 32 as
        // 128.
        int kind, pixelType, dataType, sampleFormat, bitsUsed, order, packing;
    } cases[] = {
        {"rgba", [] { return new RgbModel(); }, 1, 9, 3, 3, 32, 1, 0},
        {"rgb order 2", [] { return new RgbModel(false, 2); }, 1, 9, 3, 3, 24, 2, 0},
        {"rgb from 17 bits", [] { return new RgbModel(17); }, 1, 9, 3, 3, 32, 1, 0},
        {"rgb from 24 bits", [] { return new RgbModel(24); }, 1, 9, 3, 3, 24, 1, 0},
        {"palette of 300", [] { return new RgbPaletteModel(300); }, 2, 8, 1, 3, 8, 1, 0},
        {"palette of 1", [] { return new RgbPaletteModel(1); }, 2, 8, 1, 3, 2, 1, 0},
        {"gray", [] { return new RgbGrayModel(); }, 3, 7, 1, 3, 8, 1, 0},
        {"bitonal", [] { return new BitonalModel(); }, 4, 6, 0, 3, 1, 1, 0},
        {"5-5-5", [] { return new RgbModel5b(); }, 5, 2, 2, 7, 16, 1, 1},
        {"5-6-5 order 2", [] { return new RgbModel5b(true, 2, 2); }, 5, 2, 2, 7, 16, 2, 2},
        {"10-bit", [] { return new RgbModel10(); }, 6, 3, 3, 3, 32, 1, 0},
        {"10-bit without alpha", [] { return new RgbModel10(false, 2); }, 6, 3, 3, 3, 30, 2, 0},
        {"16-bit", [] { return new RgbModel16i(); }, 7, 4, 4, 3, 48, 1, 0},
        {"16-bit from 50 bits", [] { return new RgbModel16i(50); }, 7, 4, 4, 3, 64, 1, 0},
        {"half", [] { return new RgbModel16f(); }, 8, 4, 4, 5, 64, 1, 0},
        {"half without alpha", [] { return new RgbModel16f(false, 2); }, 8, 4, 4, 5, 48, 2, 0},
        {"float", [] { return new RgbModel32f(); }, 9, 5, 5, 3, 128, 1, 0},
        {"float from 32 bits", [] { return new RgbModel32f(32); }, 9, 5, 5, 3, 128, 1, 0},
        {"16-bit gray", [] { return new RgbGrayModel16i(); }, 10, 11, 2, 3, 16, 0, 0},
        {"half gray", [] { return new RgbGrayModel16f(); }, 11, 12, 2, 3, 16, 0, 0},
        {"float gray", [] { return new RgbGrayModel32f(); }, 12, 13, 3, 3, 32, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataModel> model(c.make());
        std::unique_ptr<DataModel> copy(model->clone());
        // The clone goes through the same checks as the model, because operator== alone would not
        // notice a lost channel order or packing.
        for (const DataModel* m : {model.get(), copy.get()}) {
            EXPECT_EQ(m->dataModelType(), c.kind);
            EXPECT_EQ(m->pixelType(), c.pixelType);
            EXPECT_EQ(m->dataType(), c.dataType);
            EXPECT_EQ(m->sampleFormat(), c.sampleFormat);
            EXPECT_EQ(m->bitsUsedPerPixel(), c.bitsUsed);
            EXPECT_EQ(m->channelOrder(), c.order);
            EXPECT_EQ(m->packing(), c.packing);
            EXPECT_NE(dynamic_cast<const ColorModelInterface*>(m), nullptr);
        }
        // typeid on the dereferenced pointers gives the dynamic types, so a clone cut down to a
        // base class fails.
        EXPECT_EQ(std::type_index(typeid(*copy)), std::type_index(typeid(*model)));
        EXPECT_TRUE(*copy == *model);
    }
}

TEST_F(ColorModelAttributesTest, HalfModelFromBitsUsedHasIntegerFormatButItsCloneHasHalves)
{
    // This model cannot join the table above, which demands one sampleFormat from a model and its
    // clone. Here the constructor taking a bit count reports 3 and the clone 5, while the bit
    // count survives.
    RgbModel16f model(48);
    EXPECT_EQ(model.sampleFormat(), 3);
    std::unique_ptr<DataModel> copy(model.clone());
    EXPECT_EQ(copy->sampleFormat(), 5);
    EXPECT_EQ(copy->bitsUsedPerPixel(), 48);
}

TEST_F(ColorModelAttributesTest, EqualityIgnoresOrderAndPackingButNotKind)
{
    EXPECT_TRUE(RgbModel(true, 1) == RgbModel(true, 2));
    EXPECT_TRUE(RgbModel5b(true, 1, 1) == RgbModel5b(false, 1, 2));
    // Both are 16-bit gray models with equal sizes, so only the kind tells them apart.
    EXPECT_TRUE(RgbGrayModel16f() != RgbGrayModel16i());
    EXPECT_TRUE(RgbModel() != RgbModel10());
}

TEST_F(ColorModelAttributesTest, ChannelOrdersOtherThanOneOrTwoAreRefused)
{
    // The refused values lie on both sides of the valid 1 and 2, including 0 and a negative. Each
    // message begins with the class name, which shows that each constructor makes its own check.
    struct Case {
        std::function<void()> build;
        const char* message;
    } cases[] = {
        {[] { RgbModel(true, 3); }, "RgbModel::constructor invalid channel order"},
        {[] { RgbModel10(true, 0); }, "RgbModel10::constructor invalid channel order"},
        {[] { RgbModel5b(true, 5, 1); }, "RgbModel5b::constructor invalid channel order"},
        {[] { RgbModel16i(false, -1); }, "RgbModel16i::constructor invalid channel order"},
        {[] { RgbModel16f(false, 3); }, "RgbModel16f::constructor invalid channel order"},
        {[] { RgbModel32f(true, 7); }, "RgbModel32f::constructor invalid channel order"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(messageThrownBy(c.build), c.message);
}

TEST_F(RgbPaletteModelTest, ConstructorsClampTheCountAndDefineEveryEntry)
{
    // The count is held to 2..256: 300 becomes 256 and, below, 1 becomes 2.
    RgbPaletteModel asked300(300);
    EXPECT_EQ(asked300.numEntries(), 256);

    RgbPaletteModel asked1(1);
    EXPECT_EQ(asked1.numEntries(), 2);
    RgbColor two[2];
    asked1.getEntries(0, 2, two);
    EXPECT_EQ(two[0], RgbColor(0, 0, 0, 255));
    EXPECT_EQ(two[1], RgbColor(0, 0, 0, 255));

    const RgbColor red(255, 0, 0, 255);
    // One colour is given but the palette holds at least two, so the second entry comes from the
    // library. It is mid gray here, unlike the opaque black of a palette built from a count alone.
    RgbPaletteModel fromOne(1, &red);
    EXPECT_EQ(fromOne.bitsUsedPerPixel(), 2);
    fromOne.getEntries(0, 2, two);
    EXPECT_EQ(two[0], red);
    EXPECT_EQ(two[1], RgbColor(128, 128, 128, 255));

    // Four bits used address 16 entries: a count of 40 keeps 16.
    RgbColor many[40];
    for (int i = 0; i < 40; ++i)
        many[i] = RgbColor(i, i, i, 255);
    RgbPaletteModel fourBits(4, 40, many);
    EXPECT_EQ(fourBits.numEntries(), 16);
    EXPECT_EQ(fourBits.bitsUsedPerPixel(), 4);

    // Entries beyond the count are defined: setEntries may reveal them to
    // a converter built afterwards, and they read as opaque black.
    RgbPaletteModel eight(8, 3, many);
    // Writing entry 3 of a palette with three entries succeeds, as eight bits can address it, but
    // does not raise the count.
    eight.setEntries(3, 1, &red);
    EXPECT_EQ(eight.numEntries(), 3);
}

TEST_F(RgbPaletteModelTest, SetAndGetEntriesStayWithinTheirRanges)
{
    RgbColor colours[4] = {RgbColor(1, 1, 1), RgbColor(2, 2, 2), RgbColor(3, 3, 3), RgbColor(4, 4, 4)};
    // Two entries are in use while two bits address four, so the tests below can tell the limit
    // for writing from the limit for reading.
    RgbPaletteModel twoBits(2, 2, colours);
    // Entries 2 and 3 are past the count but below 2^2, so the write is accepted and returns the
    // number written.
    EXPECT_EQ(twoBits.setEntries(2, 2, colours), 2);
    EXPECT_EQ(twoBits.setEntries(0, 0, colours), 0);
    RgbColor out[2];
    // A negative number of entries reads nothing and returns 0 instead of throwing.
    EXPECT_EQ(twoBits.getEntries(0, -1, out), 0);

    // Writing two entries from 3 would end at 5, past the 4 addressable ones. Reading two from 1
    // would end at 3, past the count of 2, though a write there would be allowed.
    struct Case {
        const char* name;
        std::function<void()> call;
        const char* message;
    } cases[] = {
        {"set past 2^bits", [&] { twoBits.setEntries(3, 2, colours); }, "Attempt to set invalid palette entries"},
        {"set at a negative index", [&] { twoBits.setEntries(-1, 1, colours); }, "Attempt to set invalid palette entries"},
        {"get past the count", [&] { twoBits.getEntries(1, 2, out); }, "Attempt to get invalid palette entries"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        try {
            c.call();
            ADD_FAILURE() << "no exception";
        } catch (RgbPaletteModelException* e) {
            ExceptionGuard guard(e);
            EXPECT_EQ(text(e->message()), c.message);
            EXPECT_EQ(e->code(), 0);
        }
    }

    // Bits used above 8 still address only the 256 entries the palette has.
    RgbColor block[10];
    // A null colour pointer is accepted with a full count. Writing 10 entries from 246 ends
    // exactly at 256, while 10 from 250 would end at 260 and throws, although 16 bits could
    // address it.
    RgbPaletteModel sixteenBits(16, 256, nullptr);
    EXPECT_EQ(sixteenBits.setEntries(246, 10, block), 10);
    EXPECT_EQ(messageThrownBy([&] { sixteenBits.setEntries(250, 10, block); }),
              "Attempt to set invalid palette entries");
}

TEST_F(RgbPaletteModelTest, EqualityComparesColoursNotAlphas)
{
    const RgbColor a[2] = {RgbColor(1, 2, 3, 0), RgbColor(4, 5, 6, 255)};
    const RgbColor b[2] = {RgbColor(1, 2, 3, 255), RgbColor(4, 5, 6, 9)};
    // Only the last blue value differs from b, by one, which is enough to make the palettes
    // unequal.
    const RgbColor c[2] = {RgbColor(1, 2, 3, 255), RgbColor(4, 5, 7, 255)};
    EXPECT_TRUE(RgbPaletteModel(8, 2, a) == RgbPaletteModel(8, 2, b));
    EXPECT_TRUE(RgbPaletteModel(8, 2, a) != RgbPaletteModel(8, 2, c));
    // The same two colours with a different number of bits used do not compare equal.
    EXPECT_TRUE(RgbPaletteModel(8, 2, a) != RgbPaletteModel(4, 2, a));
    EXPECT_FALSE(RgbPaletteModel(8, 2, a) == RgbGrayModel());
}

TEST_F(RgbPaletteModelTest, NearestIndexTakesTheFirstOfEquallyNearEntries)
{
    const RgbColor bw[2] = {RgbColor(0, 0, 0), RgbColor(255, 255, 255)};
    RgbPaletteModel blackWhite(8, 2, bw);
    // Gray 100 is nearer black, with squared distance 3 x 100^2 = 30000 against 3 x 155^2 = 72075
    // to white. Gray 150 is nearer white, 33075 against 67500.
    EXPECT_EQ(blackWhite.nearestIndex(RgbColor(100, 100, 100)), 0);
    EXPECT_EQ(blackWhite.nearestIndex(RgbColor(150, 150, 150)), 1);

    const RgbColor twins[3] = {RgbColor(9, 9, 9), RgbColor(50, 60, 70, 0), RgbColor(50, 60, 70)};
    // Entries 1 and 2 are both one step of red away. The first wins although its alpha is 0, so
    // alpha plays no part in the search.
    EXPECT_EQ(RgbPaletteModel(8, 3, twins).nearestIndex(RgbColor(51, 60, 70)), 1);
}

TEST_F(RgbPaletteModelTest, EntryAlphaHelpersIgnoreIndexesOutsideTheCount)
{
    RgbPaletteModel palette(4);
    palette.setEntryTransparent(2);
    EXPECT_TRUE(palette.isEntryTransparent(2));
    EXPECT_EQ(palette.entryAlpha(2), 0);
    palette.setEntryAlpha(2, 77);
    EXPECT_EQ(palette.entryAlpha(2), 77);
    palette.setEntryOpaque(2);
    EXPECT_TRUE(palette.isEntryOpaque(2));
    // The valid indexes are 0 to 3. A write to index 4 is dropped without an exception, and both
    // queries answer false outside the range, so "not transparent" does not imply "opaque" for an
    // unchecked index.
    palette.setEntryTransparent(4);
    EXPECT_FALSE(palette.isEntryTransparent(4));
    EXPECT_FALSE(palette.isEntryOpaque(-1));
}

TEST_F(RgbGrayModelTest, LevelsWrapAndClonesKeepTheirAlphas)
{
    RgbGrayModel gray;
    // Level and alpha are reduced to their low eight bits: 300 becomes 44 and 0x1FF becomes 255.
    // The return value is still the level as passed, not the wrapped one.
    EXPECT_EQ(gray.setLevel(300, 0x1FF), 300);
    EXPECT_EQ(gray.level(44), 255);
    gray.setLevel(45, 0);
    // 45 + 256 = 301 wraps back to 45, so reads wrap just as writes do.
    EXPECT_TRUE(gray.isLevelTransparent(45 + 256));
    std::unique_ptr<DataModel> copy(gray.clone());
    EXPECT_EQ(dynamic_cast<RgbGrayModel&>(*copy).level(45), 0);

    BitonalModel bitonal;
    bitonal.setLevel(1, 0);
    std::unique_ptr<DataModel> bitonalCopy(bitonal.clone());
    EXPECT_EQ(dynamic_cast<BitonalModel&>(*bitonalCopy).level(1), 0);
    // Level 0 was not touched and must stay opaque in the clone, which shows that the two alphas
    // are copied separately.
    EXPECT_EQ(dynamic_cast<BitonalModel&>(*bitonalCopy).level(0), 255);
}

TEST_F(ColorModelAttributesTest, ConvertToRgbWrapsWhatConvertsAndRefusesTheWideKindsWithoutAWay)
{
    struct Case {
        const char* name;
        std::function<DataModel*()> model;
        // Unchanged means the very same pointer comes back, Null that there is no conversion, and
        // Wrapped that a converter now stands in front of the input. The outcome also settles who
        // deletes the input.
        enum { Unchanged, Null, Wrapped } result;
        // std::type_index has no default constructor, so cases without a converter carry
        // typeid(void), which is not compared.
        std::type_index converter;
    } cases[] = {
        {"rgb", [] { return new RgbModel(false, 2); }, Case::Unchanged, typeid(void)},
        {"palette", [] { return new RgbPaletteModel(4); }, Case::Wrapped, typeid(ConvertPaletteTo)},
        {"bitonal", [] { return new BitonalModel(); }, Case::Wrapped, typeid(ConvertBitonalTo)},
        {"5-bit", [] { return new RgbModel5b(); }, Case::Wrapped, typeid(Rgb5bToRgb8)},
        {"10-bit", [] { return new RgbModel10(); }, Case::Wrapped, typeid(Rgb10ToRgb8)},
        {"half", [] { return new RgbModel16f(); }, Case::Wrapped, typeid(ConvertHDRtoDisplay)},
        {"16-bit", [] { return new RgbModel16i(); }, Case::Null, typeid(void)},
        {"16-bit gray", [] { return new RgbGrayModel16i(); }, Case::Unchanged, typeid(void)},
        {"generic", [] { return new DataModel(DataModel::UnsignedInteger, DataModel::EightBit, 8); }, Case::Unchanged,
         typeid(void)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<DataModel> model(c.model());
        // The single empty row is just a placeholder: the test pulls no rows and looks only at the
        // data model and the type of the result.
        RowProviderInterface* input = new MemoryRowProvider(*model, 3, {Bytes()});
        RowProviderInterface* result = convertToRgb(input);
        switch (c.result) {
        case Case::Unchanged:
            EXPECT_EQ(result, input);
            break;
        case Case::Null:
            EXPECT_EQ(result, nullptr);
            // A null result leaves the input with the caller, so it is deleted here; the delete
            // after the switch then does nothing.
            delete input;
            break;
        case Case::Wrapped:
            ASSERT_NE(result, nullptr);
            // Compares the exact dynamic type, so a class derived from the expected converter
            // would fail too.
            EXPECT_EQ(std::type_index(typeid(*result)), c.converter);
            EXPECT_EQ(result->dataModel().dataModelType(), DataModel::KindRgb);
            break;
        }
        // Deletes the input itself in the unchanged case. In the wrapped case only the converter
        // is deleted, as it is expected to own its input.
        delete result;
    }
}
