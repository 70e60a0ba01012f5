/*
 * Builds the one library session that a fuzzing process shares among its inputs, and takes it down
 * at exit. The order matters: the private folder must exist before the session, whose page file
 * lies in it, and the session before the codecs that are added to it. Teardown runs the other way
 * round.
 */
#include "fuzz/FuzzSession.h"

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/DebugLines.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"

namespace LumoraFuzz {

namespace {

std::string& sessionFolder()
{
    static std::string folder;
    return folder;
}

// Each registry is asked for its codecs by index, and an index that yields none is passed over.
void registerCodecs()
{
    for (int i = 0; i < Imbra::ImbraFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::ImbraFormatCodecLibrary::loadFormatCodec(i))
            Imbra::theSession()->addCodec(codec);
    for (int i = 0; i < Imbra::InternalFormatCodecLibrary::numberOfCodecs(); ++i)
        if (Imbra::ImageFormatCodec* codec = Imbra::InternalFormatCodecLibrary::loadFormatCodec(i))
            Imbra::theSession()->addCodec(codec);
}

void endFuzzSession()
{
    // The session goes first, as it still refers to the registered codecs; the folder goes last,
    // once the page file in it is no longer needed.
    deleteIMBRASession();
    Imbra::ImbraFormatCodecLibrary::unloadFormatCodec(-1);
    Imbra::InternalFormatCodecLibrary::unloadFormatCodec(-1);
    std::error_code ignored;
    std::filesystem::remove_all(sessionFolder(), ignored);
}

} // namespace

void startFuzzSession()
{
    static bool started = false;
    if (started)
        return;
    started = true;
    Imbra::setDebugLineSink([](const std::string&) {});
    const char* root = std::getenv("TMPDIR");
    std::string pattern = std::string(root && *root ? root : "/tmp") + "/lumora-fuzz-session-XXXXXX";
    if (!mkdtemp(&pattern[0]))
        std::abort();
    sessionFolder() = pattern;
    const Imbra::FileSpecifier pages(Imbra::utf16Buffer(pattern + "/pages"), Imbra::FileSpecifier::FilePath);
    if (!newIMBRASession(pages, 0))
        std::abort();
    Imbra::theSession()->setMemorySize(kFuzzMemoryKilobytes);
    registerCodecs();
    // Registered after sessionFolder() has built its static string, so the handler runs before
    // that string is destroyed and can still read the path.
    std::atexit(endFuzzSession);
}

} // namespace LumoraFuzz
