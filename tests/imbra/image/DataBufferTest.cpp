/*
 * Checks two things: how a byte buffer owns its storage, and when a row provider calls the row
 * iterator it wraps. The iterator used here adds one letter to a string per call that matters, so
 * a whole life cycle can be compared as text, such as "fgngngx~" for three rows. That string
 * belongs to the test and outlives the iterator, which still writes to it while being deleted.
 * Failures are switched on by two flags and arrive as exception pointers carrying code 7.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "imbra/codec/RowIterator.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/RowProvider.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/ScratchSessionTest.h"

using namespace Imbra;

namespace {

using SessionFixture = lumora_test::ScratchSessionTest;

// Rows whose bytes are the row number; records every call in a log.
class LoggingIterator : public RowIteratorInterface {
public:
    // Keeps a reference to the log, so the caller's string must be declared before whatever owns
    // the iterator.
    LoggingIterator(int rows, int columns, std::string& log) : rows_(rows), columns_(columns), log_(log) {}
    ~LoggingIterator() override { log_ += "~"; }
    int rowBytes() override { return columns_; }
    void getRow(DataBuffer& row) override
    {
        log_ += "g";
        // Fills only the bytes of the columns. With 10 columns and a 16-byte row, bytes 10 to 15
        // keep their old contents.
        std::memset(row.data(), current_, static_cast<size_t>(columns_));
    }
    bool nextRow() override
    {
        log_ += "n";
        ++current_;
        // Reports success even past the last row, so the iterator never signals an end. The
        // provider has to stop by counting, and a surplus advance would show up as an extra "n".
        return true;
    }
    int numberOfRows() override { return rows_; }
    int numberOfColumns() override { return columns_; }
    void firstRow() override
    {
        log_ += "f";
        current_ = 0;
        // The letter is logged before the throw, so a failed call still appears in the sequence.
        if (failFirstRow)
            throwCorrupt();
    }
    void finish() override
    {
        log_ += "x";
        if (failFinish)
            throwCorrupt();
    }

    bool failFirstRow = false;
    bool failFinish = false;

private:
    // Thrown as a pointer to a heap object, so whoever catches it has to dispose of it.
    static void throwCorrupt() { throw new FormatCodecException(AsciiStringBuffer("corrupt"), 7); }

    int rows_, columns_;
    // Stays at -1 until firstRow(); a row fetched before that would be filled with 0xFF bytes.
    int current_ = -1;
    std::string& log_;
};

// The flags have to be set before a provider receives the iterator, because the provider calls
// firstRow() in its constructor.
std::unique_ptr<LoggingIterator> failingIterator(int rows, std::string& log, bool firstRow, bool finish)
{
    auto iterator = std::make_unique<LoggingIterator>(rows, 10, log);
    iterator->failFirstRow = firstRow;
    iterator->failFinish = finish;
    return iterator;
}

} // namespace

using DataBufferTest = SessionFixture;
using ReadRowProviderTest = SessionFixture;

TEST_F(DataBufferTest, ResizeCopyAndAssign)
{
    DataBuffer empty;
    EXPECT_EQ(empty.length(), 0);
    EXPECT_EQ(empty.data(), nullptr);

    DataBuffer buffer(16);
    ASSERT_NE(buffer.data(), nullptr);
    EXPECT_EQ(buffer.length(), 16);
    for (int i = 0; i < 16; ++i)
        buffer.data()[i] = static_cast<unsigned char>(i + 1);

    DataBuffer copy(buffer);
    ASSERT_EQ(copy.length(), 16);
    // A copy has storage of its own, so changing or resizing one buffer leaves the other alone.
    EXPECT_NE(copy.data(), buffer.data());
    EXPECT_EQ(std::memcmp(copy.data(), buffer.data(), 16), 0);
    DataBuffer copyOfEmpty(empty);
    EXPECT_EQ(copyOfEmpty.data(), nullptr);

    const unsigned char* before = buffer.data();
    buffer.assign(buffer);                       // the same data: nothing changes
    EXPECT_EQ(buffer.data(), before);
    EXPECT_EQ(buffer.data()[15], 16);

    DataBuffer other(4);
    std::memset(other.data(), 0xAB, 4);
    // Assignment takes over the length as well: 16 bytes become 4, again in separate storage.
    buffer.assign(other);
    ASSERT_EQ(buffer.length(), 4);
    EXPECT_NE(buffer.data(), other.data());
    EXPECT_EQ(buffer.data()[3], 0xAB);
    buffer.assign(empty);
    EXPECT_EQ(buffer.length(), 0);
    EXPECT_EQ(buffer.data(), nullptr);

    // Zero and negative sizes both end as length 0, with no storage after resize(0), and the
    // buffer can still grow again afterwards.
    copy.resize(0);
    EXPECT_EQ(copy.length(), 0);
    EXPECT_EQ(copy.data(), nullptr);
    copy.resize(-5);
    EXPECT_EQ(copy.length(), 0);
    copy.resize(32);
    EXPECT_EQ(copy.length(), 32);
    EXPECT_NE(copy.data(), nullptr);
}

TEST_F(ReadRowProviderTest, DeliversEveryRowWithoutAdvancingPastTheLast)
{
    std::string log;
    const DataModel gray(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8);
    // Held by a raw pointer so that the log can be checked both before and after the deletion. The
    // provider owns the iterator and deletes it.
    auto* provider = new ReadRowProviderImp(std::make_unique<LoggingIterator>(3, 10, log), gray);
    EXPECT_EQ(log, "f");
    EXPECT_EQ(provider->size().width, 10);
    EXPECT_EQ(provider->size().height, 3);
    EXPECT_EQ(provider->rowBytes(), 16);         // rounded up to 8 bytes
    EXPECT_TRUE(provider->isValid());
    EXPECT_FALSE(provider->hasRowSpans());
    // Without row spans the provider reports a single span that covers the full width, columns 0
    // to 9.
    EXPECT_EQ(provider->rowSpanCount(), 1);
    int first = -1, count = -1;
    EXPECT_TRUE(provider->nextRowSpan(first, count));
    EXPECT_EQ(first, 0);
    EXPECT_EQ(count, 10);
    EXPECT_TRUE(provider->dataModel() == gray);
    // The provider holds its own model, so the caller's may go away first.
    EXPECT_NE(&provider->dataModel(), &gray);

    DataBuffer row(provider->rowBytes());
    std::vector<int> remaining{provider->rowsRemaining()};
    std::vector<int> values;
    while (provider->rowsRemaining() > 0) {
        provider->getNextRow(row);
        // Byte 9 is the last one the iterator fills in a 10-column row.
        values.push_back(row.data()[9]);
        remaining.push_back(provider->rowsRemaining());
    }
    EXPECT_EQ(remaining, (std::vector<int>{3, 2, 1, 0}));
    EXPECT_EQ(values, (std::vector<int>{0, 1, 2}));
    // Three rows take three "g" but only two "n": after the last row the provider calls finish()
    // in place of nextRow().
    EXPECT_EQ(log, "fgngngx");                   // finished with the last row
    delete provider;
    EXPECT_EQ(log, "fgngngx~");                  // finish once, before the iterator is deleted
}

TEST_F(ReadRowProviderTest, AFirstRowThatFailsLeavesNothingBehind)
{
    std::string log;
    const DataModel gray(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8);
    EXPECT_EQ(lumora_test::errorCodeOf<FormatCodecException>(
                  [&] { ReadRowProviderImp provider(failingIterator(2, log, true, false), gray); }),
              7);
    // There is no "x": an iterator whose first row failed is deleted without being finished.
    EXPECT_EQ(log, "f~");                        // the iterator (and the model clone) are deleted
}

TEST_F(ReadRowProviderTest, AFinishThatFailsReachesTheReaderOfTheLastRowOrTheDebugOutput)
{
    const DataModel gray(DataModel::KindGray, DataModel::UnsignedInteger, DataModel::EightBit, 8);
    std::vector<std::string> lines;
    // The sink captures the local vector by reference, so the previous sink must be back in place
    // before the vector is destroyed.
    const DebugLineSink previous = setDebugLineSink([&](const std::string& line) { lines.push_back(line); });
    {
        std::string log;
        ReadRowProviderImp provider(failingIterator(2, log, false, true), gray);
        DataBuffer row(provider.rowBytes());
        provider.getNextRow(row);
        // The second of two rows is the last, so this call also runs finish() and passes its
        // exception on to the caller.
        EXPECT_EQ(lumora_test::errorCodeOf<FormatCodecException>([&] { provider.getNextRow(row); }), 7);
    }
    EXPECT_TRUE(lines.empty());                  // heard once, by the reader
    {
        std::string log;
        ReadRowProviderImp provider(failingIterator(2, log, false, true), gray);
        DataBuffer row(provider.rowBytes());
        // One of two rows stays unread, so finish() is still due when the scope ends. The
        // destructor reports its failure as a debug line instead of throwing.
        provider.getNextRow(row);
    }                                            // left early: finished, and failing, in the destructor
    // Restored before the ASSERT below, which would leave the test early if it failed.
    setDebugLineSink(previous);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("corrupt"), std::string::npos);
}

TEST_F(ReadRowProviderTest, RowBytesFollowTheModelsDataType)
{
    std::string log;
    const DataModel bitonal(DataModel::KindBitonal, DataModel::UnsignedInteger, DataModel::OneBit, 1);
    ReadRowProviderImp provider(std::make_unique<LoggingIterator>(1, 10, log), bitonal);
    // Ten one-bit pixels need 2 bytes, padded to 8. The iterator's own figure of 10 bytes is not
    // used.
    EXPECT_EQ(provider.rowBytes(), 8);
}
