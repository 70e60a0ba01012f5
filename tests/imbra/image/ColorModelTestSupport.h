#ifndef TESTS_IMBRA_IMAGE_COLORMODELTESTSUPPORT_H
#define TESTS_IMBRA_IMAGE_COLORMODELTESTSUPPORT_H

// Row providers and byte builders shared by the colour-model and filter
// tests: an in-memory provider of fixed rows, a filter that requires a
// model of its input, and helpers that lay out pixels as rows store them.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <Imath/half.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include "imbra/core/Geometry.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/filters/ImageFilter.h"
#include "imbra/image/DataBuffer.h"
#include "imbra/image/DataModel.h"
#include "imbra/image/RowProvider.h"

namespace ColorModelTest {

using Bytes = std::vector<uint8_t>;

// Row buffers come from the session's allocator: every test runs with a
// session, made on first use (with a page file in the temporary folder)
// and kept until the process ends unless a test ends it.
class WithSession : public ::testing::Test {
protected:
    void SetUp() override
    {
        const char* tmp = std::getenv("TMPDIR");
        const std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/colour-tests-pages-" +
                                 std::to_string(static_cast<long>(getpid()));
        ASSERT_NE(newIMBRASession(Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath), 0),
                  nullptr);
    }
};

// Delivers the given rows (each padded with zeros to the row bytes) once.
class MemoryRowProvider : public Imbra::RowProviderInterface {
public:
    MemoryRowProvider(const Imbra::DataModel& model, int width, std::vector<Bytes> rows, bool* deleted = nullptr)
        : model_(model.clone()), width_(width), rows_(std::move(rows)), next_(0), deleted_(deleted)
    {
    }
    ~MemoryRowProvider() override
    {
        if (deleted_)
            *deleted_ = true;
    }

    void getNextRow(Imbra::DataBuffer& row) override
    {
        const int bytes = rowBytes();
        std::memset(row.data(), 0, bytes);
        const Bytes& r = rows_[next_++];
        if (!r.empty())
            std::memcpy(row.data(), r.data(), std::min<size_t>(r.size(), bytes));
    }
    int rowsRemaining() override { return static_cast<int>(rows_.size()) - next_; }
    Imbra::Size size() override { return Imbra::Size(width_, static_cast<int>(rows_.size())); }
    const Imbra::DataModel& dataModel() override { return *model_; }
    bool hasRowSpans() override { return spans_; }
    bool nextRowSpan(int& first, int& count) override
    {
        first = 2;
        count = 1;
        return false;
    }
    void resetRowSpans() override { ++resets_; }
    int rowSpanCount() override { return 7; }
    int rowBytes() override { return Imbra::rowBytes(width_, model_->dataType()); }
    bool isValid() override { return valid_; }

    bool spans_ = true;
    bool valid_ = true;
    int resets_ = 0;

private:
    std::unique_ptr<Imbra::DataModel> model_;
    int width_;
    std::vector<Bytes> rows_;
    int next_;
    bool* deleted_;
};

// A filter that asks for its input in a given model; pulls rows through.
class RequiringFilter : public Imbra::ImageFilter {
public:
    RequiringFilter(Imbra::RowProviderInterface*& input, const Imbra::DataModel& required)
    {
        connected = connectInput(input, required);
        if (connected)
            init(input->size());
    }
    void getNextRow(Imbra::DataBuffer& row) override { input(0)->getNextRow(row); }
    int rowsRemaining() override { return input(0)->rowsRemaining(); }

    bool connected = false;
};

// Pulls one row from a provider into a buffer of its row bytes.
inline Bytes pullRow(Imbra::RowProviderInterface& provider)
{
    Imbra::DataBuffer buffer(provider.rowBytes());
    provider.getNextRow(buffer);
    return Bytes(buffer.data(), buffer.data() + buffer.length());
}

template <class T>
Bytes bytesOf(std::initializer_list<T> values)
{
    Bytes out(values.size() * sizeof(T));
    std::memcpy(out.data(), values.begin(), out.size());
    return out;
}

inline Bytes u8(std::initializer_list<int> v)
{
    Bytes out;
    for (int x : v)
        out.push_back(static_cast<uint8_t>(x));
    return out;
}
inline Bytes u16(std::initializer_list<uint16_t> v) { return bytesOf(v); }
inline Bytes u32(std::initializer_list<uint32_t> v) { return bytesOf(v); }
inline Bytes f32(std::initializer_list<float> v) { return bytesOf(v); }
inline Bytes f16(std::initializer_list<float> v)
{
    Bytes out;
    for (float x : v) {
        const uint16_t bits = Imath::half(x).bits();
        out.push_back(static_cast<uint8_t>(bits & 0xFF));
        out.push_back(static_cast<uint8_t>(bits >> 8));
    }
    return out;
}

inline Bytes concat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

} // namespace ColorModelTest

#endif
