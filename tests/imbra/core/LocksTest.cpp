/*
 * Checks the locks, the event and the two holder classes by letting threads collide and counting
 * what goes wrong. Threads are brought into a known order by sleeps, by atomic flags or by joining
 * them, and results gathered in atomics are asserted once the threads have been joined. The
 * exclusion tests share a plain or atomic counter that stays exact just as long as the lock does
 * its work. The holder tests also cover a lock pointer that starts null and is filled by whichever
 * thread gets there first; the test owns that lock afterwards and deletes it.
 */
#include "imbra/core/Locks.h"

#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

TEST(LightMutex, ReentryCountsAndReleaseToAnotherThread)
{
    Light_Mutex mutex;
    mutex.lock();
    mutex.lock();
    mutex.unlock();
    std::atomic<bool> taken{false};
    std::thread other([&] {
        int acquired = -1;
        // A failed attempt also writes the flag: it starts at -1 and has to come back as 0, so
        // that a later unlockIfAcquired would release nothing.
        EXPECT_FALSE(mutex.tryLock(acquired, 0)) << "still held once by the main thread";
        EXPECT_EQ(acquired, 0);
        mutex.lock();
        taken = true;
        mutex.unlock();
    });
    // Gives the other thread time to block in lock(). One hold of the two is still left here, so
    // taken has to be false however the threads are scheduled.
    std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(taken.load());
    mutex.unlock();
    other.join();
    EXPECT_TRUE(taken.load());
}

TEST(LightMutex, TryLockReportsWhetherThisCallTookTheLock)
{
    Light_Mutex mutex;
    int acquired = -1;
    ASSERT_TRUE(mutex.tryLock(acquired, 0));
    EXPECT_EQ(acquired, 1);
    // The return value says that the caller holds the lock, the flag whether this call added a
    // hold. Passing the 0 on to unlockIfAcquired must leave the first hold in place, which the
    // failing attempt of the next thread confirms.
    int again = -1;
    ASSERT_TRUE(mutex.tryLock(again, 0));
    EXPECT_EQ(again, 0) << "the owner already held it";
    mutex.unlockIfAcquired(again); // releases nothing
    std::thread([&] {
        int flag = -1;
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(mutex.tryLock(flag, 50));
        // The lower bound is 5 ms under the requested 50, which leaves room for timer rounding
        // while still showing that the call really waited.
        EXPECT_GE(std::chrono::steady_clock::now() - start, 45ms);
        EXPECT_EQ(flag, 0);
    }).join();
    // This flag is 1, so the single hold is given up here and the second thread can succeed.
    mutex.unlockIfAcquired(acquired);
    std::thread([&] {
        int flag = -1;
        EXPECT_TRUE(mutex.tryLock(flag, 50));
        mutex.unlockIfAcquired(flag);
    }).join();
}

TEST(LightMutex, ContendedCounterStaysExact)
{
    // Both lock classes run through the same loop behind the common base pointer.
    for (int kind = 0; kind < 2; ++kind) {
        std::unique_ptr<Imbra::MutexLock> mutex;
        if (kind == 0)
            mutex.reset(new Light_Mutex);
        else
            mutex.reset(new InternalFormats::Light_Mutex);
        // Deliberately not atomic: the lock alone keeps the increments apart. A lost update would
        // leave the sum below 8 * 20000 = 160000.
        long counter = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t)
            threads.emplace_back([&] {
                for (int i = 0; i < 20000; ++i) {
                    mutex->lock();
                    // Every seventh pass (i = 0, 7, 14 and so on) takes a nested hold. The same
                    // condition guards the matching unlock, and i does not change between them, so
                    // the holds stay balanced.
                    if (i % 7 == 0)
                        mutex->lock();
                    ++counter;
                    if (i % 7 == 0)
                        mutex->unlock();
                    if (i % 1000 == 0)
                        std::this_thread::sleep_for(50us); // sleep while holding: forces semaphore waits
                    mutex->unlock();
                }
            });
        for (auto& t : threads)
            t.join();
        EXPECT_EQ(counter, 8 * 20000);
    }
}

TEST(ReadWriteLock, ReadersShareAndAWriterWaitsForThemAll)
{
    Imbra::PosixReadWriteLock lock;
    std::atomic<int> stage{0};
    ASSERT_TRUE(lock.readLock());
    ASSERT_TRUE(lock.readLock()); // a second reader (here the same thread) is admitted
    std::thread writer([&] {
        lock.writeLock();
        stage = 1;
        lock.writeLock(); // the writer may enter again
        lock.writeUnlock();
        // The inner unlock leaves the writer with one hold. This pause lets the main thread see
        // stage 1 and ask for a read lock while the writer is still inside.
        std::this_thread::sleep_for(30ms);
        stage = 2;
        lock.writeUnlock();
    });
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(stage.load(), 0);
    lock.readUnlock();
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(stage.load(), 0) << "one reader is still inside";
    lock.readUnlock();
    // The main thread must see the writer inside before it asks to read. Otherwise it could be
    // admitted ahead of the writer and find stage 0 below.
    while (stage.load() == 0)
        std::this_thread::yield();
    lock.readLock(); // waits until the writer has left completely
    EXPECT_EQ(stage.load(), 2);
    lock.readUnlock();
    writer.join();
}

// Readers and writers check that no writer is ever inside beside anyone else.
TEST(ReadWriteLock, WritersAreNeverInsideWithReadersOrOtherWriters)
{
    Imbra::PosixReadWriteLock lock;
    std::atomic<int> readers{0}, writers{0}, violations{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 3000; ++i) {
                // One pass in four writes, 750 of each thread's 3000. Adding t shifts the pattern,
                // so that neighbouring threads write on different passes.
                if ((i + t) % 4 == 0) {
                    lock.writeLock();
                    // Each side registers itself first and looks at the other side's counter
                    // afterwards. If a reader and a writer were inside together, at least one of
                    // them would therefore see the other.
                    if (writers.fetch_add(1) != 0 || readers.load() != 0)
                        ++violations;
                    writers.fetch_sub(1);
                    lock.writeUnlock();
                } else {
                    lock.readLock();
                    readers.fetch_add(1);
                    if (writers.load() != 0)
                        ++violations;
                    readers.fetch_sub(1);
                    lock.readUnlock();
                }
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(violations.load(), 0);
}

TEST(Event, ManualResetWaits)
{
    Imbra::PosixEvent event;
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(event.wait(0));
    // A wait of 0 is a poll and must come back at once, whether or not the event is set.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 20ms);
    event.set(true);
    EXPECT_TRUE(event.wait(0));
    EXPECT_TRUE(event.wait(0)) << "stays set";
    event.set(false);
    EXPECT_FALSE(event.wait(10));
    std::thread setter([&] {
        std::this_thread::sleep_for(20ms);
        event.set(true);
    });
    EXPECT_TRUE(event.wait());
    setter.join();
}

TEST(CodecHolder, FirstUseFromManyThreadsCreatesOneLock)
{
    Imbra::MutexLock* slot = nullptr;
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // The holder takes the slot by reference, and all eight threads start while it may
                // still be null. If two threads each created a lock, they could be inside together
                // and overlaps would rise.
                InternalFormats::MutexHolder hold(slot, InternalFormats::MutexHolder::CreateOnFirstUse{});
                if (inside.fetch_add(1) != 0)
                    ++overlaps;
                inside.fetch_sub(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    ASSERT_NE(dynamic_cast<InternalFormats::Light_Mutex*>(slot), nullptr);
    // The slot is a plain pointer that the holders fill but do not delete, so the test frees the
    // lock after the last thread has been joined.
    delete slot;

    std::atomic<int> processWideInside{0};
    std::vector<std::thread> more;
    for (int t = 0; t < 4; ++t)
        more.emplace_back([&] {
            for (int i = 0; i < 200; ++i) {
                // Without a slot the holder uses one lock common to the whole process, so these
                // four threads must exclude one another as well.
                InternalFormats::MutexHolder hold;
                if (processWideInside.fetch_add(1) != 0)
                    ++overlaps;
                processWideInside.fetch_sub(1);
            }
        });
    for (auto& t : more)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
}

TEST(SessionHolder, SlotsAreFilledOnceFromTheSessionsRunTime)
{
    Imbra::MutexLock* slot = nullptr;
    try {
        Imbra::MutexHolder hold(slot, Imbra::MutexHolder::CreateOnFirstUse{});
        FAIL() << "a slot cannot be filled without a session";
    } catch (Imbra::IMBRASettingsException* e) {
        EXPECT_EQ(e->code(), 2);
        delete e;
    }
    EXPECT_EQ(slot, nullptr);

    const std::string pageFile = "/tmp/locks-test-pages-" + std::to_string(getpid());
    // The session has to exist before the threads start, because filling the slot without one
    // throws, as shown above. The process number in the file name keeps parallel runs apart.
    newIMBRASession(Imbra::FileSpecifier(Imbra::utf16Buffer(pageFile), Imbra::FileSpecifier::FilePath), 0);
    std::atomic<int> inside{0}, overlaps{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 300; ++i) {
                std::unique_ptr<Imbra::MutexHolder> hold;
                if (t % 2)
                    hold.reset(new Imbra::MutexHolder(slot, Imbra::MutexHolder::CreateOnFirstUse{}));
                else
                    hold.reset(new Imbra::MutexHolder); // the process-wide lock
                // Odd threads share the slot's lock and even threads a different one, so the two
                // groups may overlap freely. The short circuit keeps even threads from touching
                // the counter, to match the guarded decrement below.
                if (t % 2 && inside.fetch_add(1) != 0)
                    ++overlaps;
                if (t % 2)
                    inside.fetch_sub(1);
            }
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(overlaps.load(), 0);
    EXPECT_NE(dynamic_cast<Light_Mutex*>(slot), nullptr);
    delete slot;
    deleteIMBRASession();
}

} // namespace
