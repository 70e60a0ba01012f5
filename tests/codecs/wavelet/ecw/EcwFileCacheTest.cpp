/*
 * Exercises the kit's global list of open ECW files and what a record in it holds: packed and
 * decoded blocks, and block offsets. Views find a record by name and count as references on it;
 * closing the last one leaves the record idle in the list or frees it. The tests write small
 * images, open them through views or by acquiring a record directly, then read the list, the
 * counters and the purge state. That state outlives a test, so files left open would upset the
 * exact counts in the tests that follow.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <mutex>

#include "codecs/wavelet/ecw/EcwFileCache.h"
#include "codecs/wavelet/ecw/EcwLevel.h"
#include "codecs/wavelet/ecw/EcwView.h"
#include "platform/ecwkit/EcwKitState.h"
#include "tests/codecs/wavelet/ecw/EcwReadBack.h"
#include "tests/codecs/wavelet/ecw/EcwTestFiles.h"

using namespace EcwDecoderTest;

namespace {

// Counts by walking the linked list under the kit's mutex, so idle records count as well as
// referenced ones.
size_t openFiles()
{
    EcwKitState& kit = EcwKitGlobal();
    std::lock_guard<std::recursive_mutex> hold(kit.mutex);
    size_t count = 0;
    for (EcwCbmFile* file = kit.files; file; file = file->next)
        ++count;
    return count;
}

// Changes ASCII letters only, whatever the locale; 'a' (97) becomes 'A' (65).
std::string upperCased(std::string text)
{
    for (char& c : text)
        if (c >= 'a' && c <= 'z')
            c = char(c - 32);
    return text;
}

// Restores the kit's settings that a test changes.
struct KitSettings {
    KitSettings() : limit(EcwKitGlobal().statistics.cacheLimit) {}
    // The limit returns to its earlier value, but the purge time and stage go to 0, so the next
    // test does not inherit a recent purge.
    ~KitSettings()
    {
        EcwKitState& kit = EcwKitGlobal();
        kit.statistics.cacheLimit = limit;
        kit.lastPurgeMs = 0;
        kit.purgeStage = 0;
    }
    int64_t limit;
};

} // namespace

TEST(EcwFileCache, NameHashIgnoresCaseAndTreatsBothSlashesAlike)
{
    EXPECT_EQ(EcwFileNameHash(""), 1u);
    EXPECT_EQ(EcwFileNameHash("A"), 1u + 'a');
    EXPECT_EQ(EcwFileNameHash("/x/Image.ECW"), EcwFileNameHash("/X/image.ecw"));
    EXPECT_EQ(EcwFileNameHash("a/b"), EcwFileNameHash("a\\b"));
    // Bytes above 0x7F are sign-extended before they are added: 0xE9 counts as -23, so the hash
    // wraps to 0xFFFFFFEA.
    EXPECT_EQ(EcwFileNameHash("\xE9"), 1u + uint32_t(int32_t(int8_t(0xE9))));
}

TEST(EcwFileCache, FilesAreSharedByNameIgnoringCase)
{
    ScopedTestFile file("shared.ecw", TestImage::make(40, 30, 1, 2));
    EcwView* first = nullptr;
    EcwView* second = nullptr;
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &first, nullptr), 0);
    // The file system holds no such name: only the open record can answer it.
    ASSERT_EQ(EcwCbmCreateView(upperCased(file.path).c_str(), &second, nullptr), 0);
    EXPECT_EQ(first->file, second->file);
    EXPECT_EQ(first->file->references, 2u);
    EXPECT_EQ(openFiles(), 1u);
    // Backslashes hash alike but name another file, which does not exist.
    std::string backslashed = file.path;
    for (char& c : backslashed)
        if (c == '/')
            c = '\\';
    EcwView* third = nullptr;
    EXPECT_EQ(EcwCbmCreateView(backslashed.c_str(), &third, nullptr), 42);
    // Both views hold the one record, so the list is empty only after the second is destroyed.
    EcwCbmDestroyView(second, true);
    EcwCbmDestroyView(first, true);
    EXPECT_EQ(openFiles(), 0u);
}

TEST(EcwFileCache, ClosingTheLastViewFreesTheFileOnlyWithTheFreeFlag)
{
    ScopedTestFile file("kept.ecw", TestImage::make(40, 30, 1, 2));
    EcwView* view = nullptr;
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &view, nullptr), 0);
    EcwCbmDestroyView(view, false);
    EXPECT_EQ(openFiles(), 1u) << "kept open while idle";
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &view, nullptr), 0);
    EXPECT_EQ(openFiles(), 1u) << "the idle record is reused";
    EcwCbmDestroyView(view, true);
    EXPECT_EQ(openFiles(), 0u);
    // Destroying a view twice does nothing the second time.
    EcwCbmDestroyView(view, true);
}

TEST(EcwFileCache, ShutDownClosesEveryFile)
{
    ScopedTestFile file("shutdown.ecw", TestImage::make(40, 30, 1, 2));
    // Start-ups are counted: this one and the one below need two shutdowns, and only the last
    // closes the idle file.
    EcwKitStartup();
    EcwView* view = nullptr;
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &view, nullptr), 0);
    EcwCbmDestroyView(view, false);
    EcwKitStartup();
    EcwKitShutdown();
    EXPECT_EQ(openFiles(), 1u) << "one start-up is still counted";
    EcwKitShutdown();
    EXPECT_EQ(openFiles(), 0u);
    EXPECT_EQ(EcwKitGlobal().statistics.filesCachedIdle, 0);
}

TEST(EcwFileCache, PurgeFreesUnreferencedBlocksAndWaitsItsInterval)
{
    // Declared first so that it is destroyed last, even when an ASSERT leaves the test early.
    KitSettings restore;
    TestImage image = TestImage::make(256, 256, 1, 3);
    image.blockWidth = 16;
    image.blockHeight = 16;
    // A constant approximation makes the pixels read 9, so a wrongly reloaded block would show.
    image.fillApproximation(0, 9);
    ScopedTestFile file("purge.ecw", image);
    EcwView* view = nullptr;
    ASSERT_EQ(EcwCbmCreateView(file.path.c_str(), &view, nullptr), 0);
    EcwKitState& kit = EcwKitGlobal();
    const uint32_t band = 0;
    ASSERT_EQ(EcwCbmSetViewWindow(view, 1, &band, 0, 0, 255, 255, 256, 256, 0, 0, 0, 0), 0);
    std::vector<uint8_t> line(256);
    uint8_t* lines[] = {line.data()};
    // Reading all 256 lines gets the image's blocks decoded, which gives the purge something to
    // free.
    for (int row = 0; row < 256; ++row)
        ASSERT_EQ(EcwCbmReadViewLineBands(view, lines), 0);
    const int64_t decoded = kit.statistics.decodedBytes;
    EXPECT_GT(decoded, 0);
    const int64_t held = kit.statistics.packedBytes + kit.statistics.decodedBytes;
    // With a limit of 1 byte any held block exceeds it, and a last purge time of 0 makes the next
    // purge due at once.
    kit.statistics.cacheLimit = 1;
    kit.lastPurgeMs = 0;
    // A small window drops the references of the whole image; the purge then frees those blocks.
    ASSERT_EQ(EcwCbmSetViewWindow(view, 1, &band, 0, 0, 15, 15, 16, 16, 0, 0, 0, 0), 0);
    const int64_t after = kit.statistics.packedBytes + kit.statistics.decodedBytes;
    EXPECT_LT(after, held);
    EXPECT_LT(kit.statistics.decodedBytes, decoded / 10) << "only the small window's blocks keep theirs";
    const uint32_t stage = kit.purgeStage;
    const int64_t purgedAt = kit.lastPurgeMs;
    // The limit is still exceeded here, so only the waiting interval can hold the purge back;
    // unchanged stage and time show that it did.
    ASSERT_EQ(EcwCbmSetViewWindow(view, 1, &band, 0, 0, 255, 255, 256, 256, 0, 0, 0, 0), 0);
    EXPECT_EQ(kit.purgeStage, stage) << "a purge right after another does nothing";
    EXPECT_EQ(kit.lastPurgeMs, purgedAt);
    // The freed blocks have to be loaded again for this second full read.
    for (int row = 0; row < 256; ++row)
        ASSERT_EQ(EcwCbmReadViewLineBands(view, lines), 0);
    EXPECT_EQ(line[100], 9);
    EcwCbmDestroyView(view, true);
    EXPECT_EQ(kit.statistics.packedBytes, 0);
    EXPECT_EQ(kit.statistics.decodedBytes, 0);
}

TEST(EcwFileCache, RawIndexOffsetsAreCachedUpToTheLimitLeastRecentlyUsedFirst)
{
    TestImage image = TestImage::make(512, 512, 1, 2);
    image.blockWidth = 8;
    image.blockHeight = 8;
    image.encoding = 5;
    image.fillApproximation(0, 0);
    ScopedTestFile file("offsets.ecw", image);
    EcwCbmFile* record = nullptr;
    ASSERT_EQ(EcwCbmAcquireFile(&record, file.path.c_str(), true, true), 0);
    ASSERT_TRUE(record->level0->file->rawIndex);
    // The highest block number is left out because it has no data, as the check near the end
    // confirms.
    const uint64_t blocks = EcwBlockCount(record->level0) - 1;
    // The count must be well above the 1024 offsets the cache keeps, or nothing would be evicted.
    ASSERT_GT(blocks, 1200u);
    uint64_t length = 0, offset = 0;
    std::vector<uint64_t> offsets(blocks);
    // Asking in ascending order makes the lowest numbers the least recently used: with 1201
    // blocks, 0 to 176 would go and 177 to 1200 stay.
    for (uint64_t k = 0; k < blocks; ++k) {
        ASSERT_TRUE(EcwCbmBlockOffset(record, k, length, offset));
        // Zero sidebands: the offset table and one code byte per sideband (four at level 0, else three).
        EXPECT_EQ(length, k < record->level0->blockCount() ? 4 * 3 + 4u : 4 * 2 + 3u) << k;
        offsets[k] = offset;
    }
    EXPECT_EQ(record->offsetCache.size(), 1024u);
    // The oldest entries made room: block 0 is gone, the last one is held.
    bool first = false, last = false;
    for (const EcwBlockOffsetEntry& entry : record->offsetCache) {
        first |= entry.blockNumber == 0;
        last |= entry.blockNumber == blocks - 1;
    }
    EXPECT_FALSE(first);
    EXPECT_TRUE(last);
    // Block 0 was evicted, so its offset is worked out anew and must match the first answer.
    ASSERT_TRUE(EcwCbmBlockOffset(record, 0, length, offset));
    EXPECT_EQ(offset, offsets[0]);
    // Either a refusal or a zero length is accepted; the call comes first in the condition so that
    // length is set before it is tested.
    EXPECT_FALSE(EcwCbmBlockOffset(record, blocks, length, offset) && length != 0);
    EcwCbmReleaseFile(record);
    EcwKitState& kit = EcwKitGlobal();
    // The mutex is recursive, so this thread can hold it across the release below.
    std::lock_guard<std::recursive_mutex> hold(kit.mutex);
    EXPECT_EQ(record, kit.files) << "an idle record stays open";
    // Clearing keep and taking a reference by hand lets the next release drop the last reference
    // and free the record, which must not be read afterwards; only the list is checked.
    record->keep = false;
    ++record->references;
    EcwCbmReleaseFile(record);
    EXPECT_EQ(kit.files, nullptr);
}

TEST(EcwFileCache, BlocksOutsideTheFileAreZeroBlocks)
{
    TestImage image = TestImage::make(64, 64, 1, 1);
    image.blockWidth = 16;
    image.blockHeight = 16;
    image.fillApproximation(0, 50);
    std::vector<uint8_t> bytes = buildFile(image);
    // Point the last block's end far beyond the file: it cannot be read, so it decodes as zeros.
    const size_t indexAt = 89 + 13;
    const size_t entries = indexAt + 5;
    // Entries are 8 bytes, so entry 4, the end of the last block, starts at 107 + 32 = 139.
    const size_t last = entries + 8 * 4;
    // Only byte 3 of the entry changes, at position 142; the other seven are written back as they
    // were.
    for (int i = 0; i < 8; ++i)
        bytes[last + i] = i == 3 ? 0x7F : bytes[last + i];
    const std::string path = writeFile("outside.ecw", bytes);
    const ReadBack<uint8_t> read = readBytes(path, {0}, wholeImage(64, 64));
    // The unreadable block does not fail the read: the first pixel keeps its 50, and only the far
    // corner, in the last block, turns to 0.
    ASSERT_EQ(read.status, 0);
    EXPECT_EQ(read.at(0, 0, 0, 64), 50);
    EXPECT_EQ(read.at(0, 63, 63, 64), 0);
    std::remove(path.c_str());
}
