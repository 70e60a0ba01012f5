#include "SdfTestFiles.h"

#include <cstdlib>
#include <stdexcept>
#include <vector>

SdfTestFolder::SdfTestFolder()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vecturo-test-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (!mkdtemp(buffer.data()))
        throw std::runtime_error("cannot create a temporary folder");
    m_dir = buffer.data();
}

SdfTestFolder::~SdfTestFolder()
{
    std::error_code ignored;
    std::filesystem::remove_all(m_dir, ignored);
}
