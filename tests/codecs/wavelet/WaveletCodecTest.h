// What the ECW and JPEG 2000 codec tests share: a session whose page file
// lies in a private folder (gone when the test ends), file specifiers, and
// the rows of a row iterator.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "imbra/codec/RowIterator.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "imbra/image/DataBuffer.h"
#include "tests/support/CodecRegistryCleanup.h"

namespace lumora_test::wavelet {

using Rows = std::vector<std::vector<uint8_t>>;

inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

// Every row the iterator delivers, each rowBytes() long.
inline Rows readRows(Imbra::RowIteratorInterface& rows)
{
    Rows out;
    rows.firstRow();
    const int count = rows.numberOfRows();
    Imbra::DataBuffer buffer(rows.rowBytes());
    for (int y = 0; y < count; ++y) {
        rows.getRow(buffer);
        out.emplace_back(buffer.data(), buffer.data() + rows.rowBytes());
        rows.nextRow();
    }
    rows.finish();
    return out;
}

// Whether the call threw one of the library's exceptions (which is deleted).
template <class Call>
bool throwsLibraryError(Call&& call)
{
    try {
        call();
    } catch (Imbra::IMBRAException* exception) {
        delete exception;
        return true;
    }
    return false;
}

class WaveletCodecTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/wavelet-codec-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        ASSERT_NE(::newIMBRASession(fileSpec(folder_ + "/pages"), 0), nullptr);
    }
    void TearDown() override
    {
        ::deleteIMBRASession();
        std::filesystem::remove_all(folder_);
    }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};

} // namespace lumora_test::wavelet
