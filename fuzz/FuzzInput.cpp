/*
 * Splits a fuzzer's byte buffer into named files and keeps them on disk for the length of one
 * input. The splitter walks from mark to mark, and the folder object then writes the resulting
 * list into a directory of its own, which its destructor deletes. Callers must check made() before
 * using a path, because a folder that could not be created leaves the path empty.
 */
#include "fuzz/FuzzInput.h"

#include <stdlib.h>

#include <cstdio>
#include <filesystem>

namespace LumoraFuzz {

namespace {

const std::string kFileMark = "%%FILE ";
constexpr size_t kMaximumName = 40;

// No slash is allowed and no leading dot, so a name cannot lead out of the folder, and names that
// start with a dot stay free for a caller's own files.
bool isName(const std::string& text)
{
    if (text.empty() || text.size() > kMaximumName || text[0] == '.')
        return false;
    for (char c : text)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
              c == '-'))
            return false;
    return true;
}

// The name on the line that starts at begin, and where the bytes after it
// start; false when the line holds no name.
bool nameLine(const std::string& text, size_t begin, std::string& name, size_t& bytesStart)
{
    const size_t end = text.find('\n', begin);
    if (end == std::string::npos || end - begin > kMaximumName)
        return false;
    name = text.substr(begin, end - begin);
    bytesStart = end + 1;
    return isName(name);
}

bool namedAlready(const std::vector<NamedBytes>& files, const std::string& name)
{
    for (const NamedBytes& file : files)
        if (file.name == name)
            return true;
    return false;
}

} // namespace

std::vector<NamedBytes> splitBundle(const uint8_t* data, size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<NamedBytes> files;
    std::string name;
    size_t start = 0;
    // Without a valid first name the whole buffer, first line included, becomes the one file, so
    // the list always has a first element.
    if (!nameLine(text, 0, name, start))
        return {{"input", text}};
    for (;;) {
        // The next mark that carries a name; one without a name is part of the bytes.
        std::string nextName;
        size_t next = 0;
        size_t mark = text.find("\n" + kFileMark, start);
        // A mark with a bad name is passed over by searching again one byte further on. On
        // success, next is the offset just after the name's line.
        while (mark != std::string::npos && !nameLine(text, mark + 1 + kFileMark.size(), nextName, next))
            mark = text.find("\n" + kFileMark, mark + 1);
        // The newline before a mark belongs to the mark: "a.shp\nXY\n%%FILE a.shx\nZ" gives a.shp
        // the bytes "XY" and a.shx the byte "Z".
        const size_t end = mark == std::string::npos ? text.size() : mark;
        // The first file of a name wins; the bytes of a later one are dropped.
        if (!namedAlready(files, name))
            files.push_back({name, text.substr(start, end - start)});
        if (mark == std::string::npos)
            break;
        name = nextName;
        start = next;
    }
    return files;
}

FuzzFolder::FuzzFolder(const std::vector<NamedBytes>& files)
{
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/lumora-fuzz-XXXXXX";
    // mkdtemp replaces the X's in the buffer itself, so pattern holds the real folder name
    // afterwards.
    if (!mkdtemp(&pattern[0]))
        return;
    path_ = pattern;
    for (const NamedBytes& file : files) {
        std::FILE* out = std::fopen(path(file.name).c_str(), "wb");
        if (!out)
            continue;
        std::fwrite(file.bytes.data(), 1, file.bytes.size(), out);
        std::fclose(out);
    }
}

FuzzFolder::~FuzzFolder()
{
    if (path_.empty())
        return;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace LumoraFuzz
