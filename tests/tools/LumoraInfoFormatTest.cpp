// lumora info names the format of a file of every codec: each registered
// codec's sample (committed or written by the codec itself) gets a format
// name of its own.

#include <gtest/gtest.h>

#include <filesystem>
#include <iostream>
#include <map>
#include <sstream>
#include <string>

#include "HostProgramRun.h"
#include "tests/imbra/codec/CodecSamples.h"
#include "tests/imbra/codec/RegisteredCodecs.h"
#include "tests/support/CodecRegistries.h"

using namespace lumora_test;

namespace {

// Walks the registered codecs, obtains a sample file for each and asks lumora for its format. A
// map from format name to codec label collects the answers and exposes a name used twice. Codecs
// without a usable sample are passed over and listed at the end as notes, not failures.
const std::string kLumora = std::string(LUMORA_BIN_DIR) + "/lumora";

// Takes the first line that begins with the key; rfind with position 0 tests only the start of the
// line. No such line gives an empty string.
std::string formatLine(const std::string& out)
{
    std::istringstream lines(out);
    std::string line;
    while (std::getline(lines, line))
        if (line.rfind("format: ", 0) == 0)
            return line.substr(8);
    return std::string();
}

class LumoraInfoFormatTest : public RegisteredCodecSessionTest {};

TEST_F(LumoraInfoFormatTest, EveryCodecsFilesGetAFormatNameOfTheirOwn)
{
    std::map<std::string, std::string> codecOfName;
    std::string withoutSample, readByAnother;
    for (const RegisteredCodec& entry : registeredCodecs()) {
        SCOPED_TRACE(formatNameOf(entry));
        const std::string folder = path(entry.label());
        std::filesystem::create_directory(folder);
        CodecSample sample;
        if (!findSample(entry, folder, sample)) {
            withoutSample += " " + entry.label();
            continue;
        }
        // A sample that another codec claims would report that codec's name and look like a
        // duplicate, so it is left out.
        if (detected(sample.file) != entry.codec()) {
            readByAnother += " " + entry.label();
            continue;
        }
        const HostRun info = runHostCommand(kLumora + " info '" + sample.file + "'", folder);
        ASSERT_EQ(info.status, 0) << info.err;
        const std::string name = formatLine(info.out);
        EXPECT_FALSE(name.empty()) << "lumora info names no format for " << sample.origin;
        if (name.empty())
            continue;
        // emplace keeps an existing entry: on a repeated name, second is false and first points to
        // the codec that had the name before.
        const auto known = codecOfName.emplace(name, entry.label());
        EXPECT_TRUE(known.second) << "\"" << name << "\" names " << known.first->second << " too";
    }
    // Without this, a run in which no sample was found would pass having checked nothing.
    EXPECT_GT(codecOfName.size(), 0u);
    if (!withoutSample.empty())
        std::cout << "[ NOTE     ] codecs without a sample:" << withoutSample << "\n";
    if (!readByAnother.empty())
        std::cout << "[ NOTE     ] codecs whose sample another codec reads first:" << readByAnother << "\n";
}

} // namespace
