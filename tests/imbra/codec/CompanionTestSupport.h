#ifndef TESTS_IMBRA_CODEC_COMPANIONTESTSUPPORT_H
#define TESTS_IMBRA_CODEC_COMPANIONTESTSUPPORT_H

// Helpers of the companion-file tests: a private folder that is removed with
// its contents, and file specifiers made from UTF-8 paths.

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include "imbra/codec/CompanionFiles.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"

namespace companion_test {

class TemporaryFolder {
public:
    TemporaryFolder()
    {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/companion-XXXXXX";
        if (char* made = ::mkdtemp(&pattern[0]))
            path_ = std::string(made) + "/";
    }
    ~TemporaryFolder() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // The folder with its trailing separator.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + name; }

private:
    std::string path_;
};

inline Imbra::FileSpecifier plainFile(const std::string& utf8)
{
    return Imbra::FileSpecifier(Imbra::utf16Buffer(utf8), Imbra::FileSpecifier::FilePath);
}

inline std::string pathOf(const Imbra::FileSpecifier& file)
{
    return Imbra::utf8Text(file.path());
}

inline std::string companionOf(const Imbra::FormatCodecExternalCorrelationInterface& correlation)
{
    Imbra::FileSpecifier file;
    correlation.getFileSpecifier(file);
    return pathOf(file);
}

inline void writeText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
}

inline std::string readBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline bool exists(const std::string& path)
{
    struct stat info;
    return ::stat(path.c_str(), &info) == 0;
}

// Answers from a table of extension -> path and records what it was asked.
class TableResolver : public Imbra::CompanionFileResolverInterface {
public:
    std::map<std::string, std::string> answers;
    std::string asked;

    bool resolveByExtension(const Imbra::ImageFormatCodec*, const Imbra::FileSpecifier&,
                            const Imbra::StringBuffer& extension, Imbra::FileSpecifier& out) override
    {
        const std::string wanted = Imbra::utf8Text(extension);
        asked += wanted + " ";
        auto it = answers.find(wanted);
        if (it == answers.end())
            return false;
        out = plainFile(it->second);
        return true;
    }
    bool resolveByName(const Imbra::ImageFormatCodec*, const Imbra::FileSpecifier&, const Imbra::FileSpecifier&,
                       Imbra::FileSpecifier&) override
    {
        return false;
    }
};

// Runs the call and answers the code of the FileIOException it threw, -1
// when it threw none; the message goes to message.
template <typename Call>
int fileIOErrorOf(Call call, std::string& message)
{
    try {
        call();
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        message = Imbra::utf8Text(e->message());
        auto* io = dynamic_cast<Imbra::FileIOException*>(e);
        return io ? io->code() : -2;
    }
    return -1;
}

} // namespace companion_test

#endif
