#ifndef TESTS_IMBRA_CODEC_COMPANIONTESTSUPPORT_H
#define TESTS_IMBRA_CODEC_COMPANIONTESTSUPPORT_H

// Helpers of the companion-file tests: the companion file a correlation
// names, a resolver with fixed answers, and the code of a file error.

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "imbra/codec/CompanionFiles.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "tests/support/CodecErrors.h"
#include "tests/support/Commands.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ScratchFolder.h"

namespace companion_test {

using namespace lumora_test;

inline std::string companionOf(const Imbra::FormatCodecExternalCorrelationInterface& correlation)
{
    Imbra::FileSpecifier file;
    correlation.getFileSpecifier(file);
    return pathOf(file);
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
        out = fileSpec(it->second);
        return true;
    }
    bool resolveByName(const Imbra::ImageFormatCodec*, const Imbra::FileSpecifier&, const Imbra::FileSpecifier&,
                       Imbra::FileSpecifier&) override
    {
        return false;
    }
};

// The code of the FileIOException the call throws (see errorCodeOf); the
// message goes to message.
template <typename Call>
int fileIOErrorOf(Call call, std::string& message)
{
    return errorCodeOf<Imbra::FileIOException>(call, &message);
}

} // namespace companion_test

#endif
