// Files as bytes: file specifiers from UTF-8 paths, whole files read and
// written, and a look whether a path names anything.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <vector>

#include "imbra/core/FileSpecifier.h"
#include "imbra/core/TextConversion.h"

namespace lumora_test {

using Bytes = std::vector<unsigned char>;

// A plain-file specifier of a UTF-8 path.
inline Imbra::FileSpecifier fileSpec(const std::string& path)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(path), Imbra::FileSpecifier::FilePath);
}

// The UTF-8 path of a specifier.
inline std::string pathOf(const Imbra::FileSpecifier& file) { return Imbra::utf8Text(file.path()); }

// Writes the bytes as the whole file; a failure fails the test.
inline void writeBytes(const std::string& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    ASSERT_TRUE(out) << "cannot create " << path;
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(out.flush()) << "cannot write " << path;
}

inline void writeText(const std::string& path, const std::string& text)
{
    writeBytes(path, Bytes(text.begin(), text.end()));
}

// The whole file; empty when it cannot be read.
inline Bytes readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline std::string readText(const std::string& path)
{
    const Bytes bytes = readBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

// Whether the path names anything, a dangling link included.
inline bool fileExists(const std::string& path)
{
    std::error_code ignored;
    return std::filesystem::exists(std::filesystem::symlink_status(path, ignored));
}

} // namespace lumora_test
