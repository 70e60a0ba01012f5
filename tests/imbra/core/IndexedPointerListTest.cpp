#include "imbra/core/IndexedPointerList.h"

#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

using Imbra::IndexedPointerList;

TEST(IndexedPointerListTest, ReusesTheLastReleasedSlotThenTheFirstFreeOne)
{
    int a, b, c, d, e, f;
    IndexedPointerList list;
    EXPECT_EQ(list.limit(), INT_MAX);
    EXPECT_EQ(list.add(&a), 0);
    EXPECT_EQ(list.add(&b), 1);
    EXPECT_EQ(list.add(&c), 2);
    EXPECT_EQ(list.release(0), 3);
    EXPECT_EQ(list.release(1), 3);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.size(), 3);
    EXPECT_EQ(list.at(0), nullptr);

    EXPECT_EQ(list.add(&d), 1);  // the hint
    EXPECT_EQ(list.add(&e), 0);  // the first free slot
    EXPECT_EQ(list.add(&f), 3);  // appended
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.at(0), &e);
    EXPECT_EQ(list.at(1), &d);
    EXPECT_EQ(list.at(2), &c);
    EXPECT_EQ(list.at(3), &f);
    EXPECT_EQ(list.at(4), nullptr);
    EXPECT_EQ(list.at(-1), nullptr);
}

TEST(IndexedPointerListTest, AfterAnAppendFreeSlotsWaitForTheNextRelease)
{
    int a, b, c, d, e;
    IndexedPointerList list;
    list.add(&a);
    list.add(&b);
    list.release(0);
    list.add(&c);  // takes slot 0 through the hint
    // Hint is still 0 and taken; no slot is free, so d is appended.
    EXPECT_EQ(list.add(&d), 2);
    list.release(1);
    EXPECT_EQ(list.add(&e), 1);
}

TEST(IndexedPointerListTest, RemoveReleaseAndDestroy)
{
    int a, b, stranger;
    IndexedPointerList list(5);
    EXPECT_EQ(list.limit(), 5);
    list.add(&a);
    list.add(&b);
    list.remove(&stranger);
    EXPECT_EQ(list.count(), 2);
    list.remove(&a);
    EXPECT_EQ(list.count(), 1);
    EXPECT_EQ(list.at(0), nullptr);
    // Releasing a free slot or one outside the list changes nothing.
    EXPECT_EQ(list.release(0), 2);
    EXPECT_EQ(list.release(7), 2);
    EXPECT_EQ(list.count(), 1);

    list.destroy();
    EXPECT_EQ(list.size(), 0);
    EXPECT_EQ(list.count(), 0);
    EXPECT_EQ(list.add(&b), 0);
}

TEST(IndexedPointerListTest, LockIsOptional)
{
    IndexedPointerList list;
    list.lock();
    EXPECT_EQ(list.unlock(), 0);  // no lock: nothing happens

    Imbra::FileSpecifier pages(Imbra::utf16Buffer("/tmp/list-test-pages-" + std::to_string(::getpid())),
                               Imbra::FileSpecifier::FilePath);
    newIMBRASession(pages, 0);
    list.createLock();
    list.createLock();  // keeps the first
    list.lock();
    list.lock();  // the owner may enter again
    EXPECT_EQ(list.unlock(), 1);
    EXPECT_EQ(list.unlock(), 1);
    list.destroy();
    deleteIMBRASession();
}

} // namespace
