/*
 * Checks a table that creates image format codecs from a list of entries, and two codec registries
 * that are queried in the same way. A codec is found either by its index, which is its place in
 * the table, or by its key, and many checks make sure that the two are not confused. Asking for
 * the number of codecs is what builds the table, so it has to come before any lookup of a codec.
 * The tests unload the codecs of their own tables, and a shared count of living test codecs shows
 * what was created and deleted.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "imbra/codec/FormatCodecLibrary.h"
#include "tests/imbra/codec/TestCodecs.h"
#include "tests/support/CodecRegistries.h"

using namespace Imbra;
using namespace CodecTesting;

namespace {

class ThrowingCodec : public WeakCodec {
public:
    // Throws before any codec exists, so a table entry of this type fails while the table is being
    // built.
    ThrowingCodec() { throw std::runtime_error("construction failed"); }
};

struct PatentedCodecFormatCodecApiVersion : FormatCodecApiVersionInterface {};

// A codec that remembers the patent flag it was built with.
class FlagCodec : public SignatureCodec {
public:
    explicit FlagCodec(int flag) : flag(flag) {}
    int flag;
};

// The keys 3, 2, 0 and 12 stand at indexes 0 to 3. No key equals its own index, so a lookup that
// takes one for the other gives a wrong answer.
std::vector<FormatCodecTableEntry> testEntries()
{
    return {
        formatCodecEntry<WeakCodec, WeakCodecFormatCodecApiVersion>(3),
        patentFlagFormatCodecEntry<FlagCodec, SignatureCodecFormatCodecApiVersion>(2),
        formatCodecEntry<SignatureCodec, SignatureCodecFormatCodecApiVersion>(0),
        patentedFormatCodecEntry<SignatureCodec, PatentedCodecFormatCodecApiVersion>(12),
    };
}

} // namespace

TEST(FormatCodecTable, BuildsOnceInTableOrderAndFindsCodecsByKey)
{
    // The count is shared by all tests, so only differences from this starting value mean
    // anything.
    const int before = TestCodecBase::alive;
    FormatCodecTable table(testEntries(), 13);
    EXPECT_FALSE(table.isBuilt());
    EXPECT_EQ(table.loadFormatCodec(0), nullptr);     // not built yet
    // The argument is the patent flag. It matters only on this first call, which builds all four
    // codecs; the 0 passed next changes nothing.
    ASSERT_EQ(table.numberOfCodecs(2), 4);
    EXPECT_EQ(table.numberOfCodecs(0), 4);             // never rebuilt
    EXPECT_EQ(TestCodecBase::alive, before + 4);

    EXPECT_EQ(table.indexOfCodec(3), 0);
    EXPECT_EQ(table.indexOfCodec(2), 1);
    EXPECT_EQ(table.indexOfCodec(12), 3);
    EXPECT_EQ(table.indexOfCodec(7), -1);
    EXPECT_TRUE(dynamic_cast<WeakCodec*>(table.loadFormatCodec(0)));
    auto* flagged = dynamic_cast<FlagCodec*>(table.codecByKey(2));
    ASSERT_NE(flagged, nullptr);
    EXPECT_EQ(flagged->flag, 2);
    EXPECT_EQ(table.loadFormatCodec(1), flagged);
    EXPECT_EQ(table.loadFormatCodec(-1), nullptr);
    EXPECT_EQ(table.loadFormatCodec(4), nullptr);
    EXPECT_EQ(table.codecByKey(7), nullptr);

    // The first call takes a key and the second an index. Key 0 is the signature codec at index 2,
    // while index 0 holds the weak codec with key 3.
    EXPECT_EQ(table.codecApiVersion(0, 2), formatCodecApiVersionObject<SignatureCodecFormatCodecApiVersion>());
    EXPECT_EQ(table.loadFormatCodecApiVersion(0, 2), formatCodecApiVersionObject<WeakCodecFormatCodecApiVersion>());
    EXPECT_EQ(table.loadFormatCodecApiVersion(9, 2), nullptr);
    EXPECT_EQ(table.codecApiVersion(99, 2), nullptr);

    table.unloadFormatCodec(2);
    table.unloadFormatCodec(2);                         // deletes it once
    EXPECT_EQ(TestCodecBase::alive, before + 3);
    EXPECT_EQ(table.loadFormatCodec(2), nullptr);
    table.unloadFormatCodec(17);                        // outside the table: nothing
    // An index of -1 deletes all codecs that are left. Their entries keep their places, so the
    // count and the key lookup below still answer while loading gives null.
    table.unloadFormatCodec(-1);
    EXPECT_EQ(TestCodecBase::alive, before);
    EXPECT_EQ(table.numberOfCodecs(2), 4);              // the entries stay
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(table.loadFormatCodec(i), nullptr);
    EXPECT_EQ(table.indexOfCodec(12), 3);
}

TEST(FormatCodecTable, PatentFlagZeroLeavesOutThePatentedCodec)
{
    FormatCodecTable table(testEntries(), 13);
    ASSERT_EQ(table.numberOfCodecs(0), 3);
    EXPECT_EQ(table.indexOfCodec(12), -1);
    // The version lookup goes by the flag of its own call, not by the one the table was built
    // with: key 12 is hidden with 0 and found with 1, although its codec was never created.
    EXPECT_EQ(table.codecApiVersion(12, 0), nullptr);
    EXPECT_NE(table.codecApiVersion(12, 1), nullptr);
    EXPECT_EQ(dynamic_cast<FlagCodec*>(table.codecByKey(2))->flag, 0);
    table.unloadFormatCodec(-1);
}

TEST(FormatCodecTable, RoomAndFailingConstructorsBoundTheTable)
{
    // With room for two, the table stops after the first two of the four entries and raises no
    // error.
    FormatCodecTable small(testEntries(), 2);
    EXPECT_EQ(small.numberOfCodecs(2), 2);
    small.unloadFormatCodec(-1);

    std::vector<FormatCodecTableEntry> entries = testEntries();
    // Placed second, so that one codec is already built when the constructor throws.
    entries.insert(entries.begin() + 1, formatCodecEntry<ThrowingCodec, WeakCodecFormatCodecApiVersion>(9));
    FormatCodecTable failing(entries, 13);
    EXPECT_THROW(failing.numberOfCodecs(2), std::runtime_error);
    // The second call neither throws nor tries again; it reports the one codec made before the
    // failure.
    EXPECT_EQ(failing.numberOfCodecs(2), 1);            // as far as it was built
    EXPECT_NE(failing.loadFormatCodec(0), nullptr);
    failing.unloadFormatCodec(-1);
}

TEST(FormatCodecLibraries, AnswerWithinTheirTables)
{
    for (int registry = 0; registry < 2; ++registry) {
        SCOPED_TRACE(registry);
        const int count = registry ? InternalFormatCodecLibrary::numberOfCodecs() : ImbraFormatCodecLibrary::numberOfCodecs();
        EXPECT_LE(count, registry ? 15 : 13);
        // Function pointers let one loop body check both registries, which works only while their
        // functions have the same signatures.
        auto load = registry ? &InternalFormatCodecLibrary::loadFormatCodec : &ImbraFormatCodecLibrary::loadFormatCodec;
        auto version = registry ? &InternalFormatCodecLibrary::loadFormatCodecApiVersion
                                : &ImbraFormatCodecLibrary::loadFormatCodecApiVersion;
        auto byKey = registry ? &InternalFormatCodecLibrary::codecApiVersion : &ImbraFormatCodecLibrary::codecApiVersion;
        EXPECT_EQ(load(-1), nullptr);
        EXPECT_EQ(load(count), nullptr);
        EXPECT_EQ(version(-1), nullptr);
        EXPECT_EQ(version(count), nullptr);
        // 15 lies just past the highest key in the longer of the two orders, which is 14, so
        // neither registry may know it.
        EXPECT_EQ(byKey(15), nullptr);
        EXPECT_EQ(byKey(-1), nullptr);
        for (int i = 0; i < count; ++i) {
            ImageFormatCodec* codec = load(i);
            ASSERT_NE(codec, nullptr);
            // Neither starting value is the expected major version, so a codec that leaves major
            // unset fails the check.
            int major = 0, minor = -1;
            codec->apiVersion(major, minor);
            EXPECT_EQ(major, 6);
            ASSERT_NE(version(i), nullptr);
            EXPECT_EQ(version(i)->majorVersion(), 6);
        }
    }
    EXPECT_EQ(ImbraFormatCodecLibrary::indexOfCodec(99), -1);
    EXPECT_EQ(InternalFormatCodecLibrary::codecByKey(99), nullptr);
}

TEST(FormatCodecLibraries, EntriesStandAtTheirPlacesInTheCreationOrder)
{
    // Whatever codecs exist, they keep this relative order (the facade's
    // registration and so detection order).
    const std::vector<int> libraryOrder = {3, 2, 4, 5, 6, 7, 8, 9, 1, 0, 10, 11, 12};
    const std::vector<int> internalOrder = {3, 0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14};
    for (int registry = 0; registry < 2; ++registry) {
        SCOPED_TRACE(registry);
        const int count = registry ? InternalFormatCodecLibrary::numberOfCodecs() : ImbraFormatCodecLibrary::numberOfCodecs();
        auto indexOf = registry ? &InternalFormatCodecLibrary::indexOfCodec : &ImbraFormatCodecLibrary::indexOfCodec;
        // Counts only the codecs that are present, so a missing one closes the gap: if key 2 were
        // absent from the first order, key 4 would have to stand at index 1, right after key 3.
        int expectedIndex = 0;
        for (int key : registry ? internalOrder : libraryOrder) {
            const int index = indexOf(key);
            if (index < 0)
                continue;
            EXPECT_EQ(index, expectedIndex) << "key " << key;
            ++expectedIndex;
        }
        EXPECT_EQ(expectedIndex, count);   // no entry with a key outside the table
    }
}
