// The fixture of most codec tests: a session whose page file lies in a
// private folder, and that folder for the test's own files. Both go when the
// test ends.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "imbra/core/IMBRASession.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace lumora_test {

class ScratchSessionTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folder_.made()) << "no private folder under " << temporaryRoot();
        ASSERT_NE(newIMBRASession(fileSpec(folder_.path("pages")), 0), nullptr);
    }
    void TearDown() override { deleteIMBRASession(); }

    const std::string& folder() const { return folder_.path(); }
    std::string path(const std::string& name) const { return folder_.path(name); }
    // Writes the bytes as a file of the folder and answers its path.
    std::string fixture(const std::string& name, const Bytes& bytes) const
    {
        const std::string p = path(name);
        writeBytes(p, bytes);
        return p;
    }

private:
    ScratchFolder folder_;
};

} // namespace lumora_test
