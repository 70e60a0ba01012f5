#ifndef IMBRA_CODEC_COMPANIONFILEACCESS_H
#define IMBRA_CODEC_COMPANIONFILEACCESS_H

// File access of the companion geo-reference files: finding them whatever
// the letter case of their extension, reading them with bounded sizes and
// writing them anew. Paths are UTF-8.

#include <cstdint>
#include <string>

namespace Imbra {

// A path split the way companion names are made: folder (with its trailing
// separator, or empty), name and extension (with its dot, or empty).
struct CompanionPathParts {
    std::string folder;
    std::string name;
    std::string extension;
};
CompanionPathParts splitCompanionPath(const std::string& path);

// When path names a readable regular file, or its folder holds one of the
// same name whose extension differs only in letter case, found becomes that
// file's path and the answer is true.
bool findReadableFile(const std::string& path, std::string& found);

// An open companion file for reading.
class CompanionFileReader {
public:
    explicit CompanionFileReader(const std::string& path);
    ~CompanionFileReader();
    CompanionFileReader(const CompanionFileReader&) = delete;
    CompanionFileReader& operator=(const CompanionFileReader&) = delete;

    bool isOpen() const { return descriptor_ >= 0; }
    std::int64_t size() const { return size_; }
    // Exactly count bytes at offset, or false.
    bool readAt(std::int64_t offset, void* buffer, std::size_t count) const;
    // The whole file plus a terminating zero, when its size is 1 to
    // maximumBytes; else false.
    bool readWhole(std::int64_t maximumBytes, std::string& text) const;

private:
    int descriptor_;
    std::int64_t size_;
};

// Outcome of writing a companion file.
enum class CompanionWriteResult { Written, CreateFailed, WriteFailed };

// Creates or truncates the file and writes the bytes. After a failed write a
// file that did not exist before is removed again.
CompanionWriteResult writeCompanionFile(const std::string& path, const void* bytes, std::size_t count);

} // namespace Imbra

#endif
