// lumora: the command-line stand-in for the host application of the imaging engine.
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

#include "facade/DebugOutput.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/TextConversion.h"
#include "platform/host/OutputReplacement.h"
#include "tools/common/MessageLine.h"
#include "tools/lumora/CommandRun.h"
#include "tools/lumora/Commands.h"
#include "tools/lumora/LibraryVersions.h"

namespace {

const char* const kUsage =
    "usage: lumora [--memory MB] COMMAND ...\n"
    "       lumora --version\n"
    "commands:\n"
    "  info [--frame N] FILE...             describe images\n"
    "  tiled IN OUT [--tile W H] [--factor F] [--frame N]\n"
    "                                       convert to tiled TIFF\n"
    "  thumbnail IN OUT [--factor F] [--frame N]\n"
    "                                       convert to a thumbnail TIFF\n"
    "  worldfile X Y SCALEX SCALEY ROTATION HEIGHT [PATH]\n"
    "                                       write a world file\n"
    "  catalog [--wkt WKT] [--subsample F] [--overlap none|on|off] [--dir DIR] FILE...\n"
    "                                       prepare a raster catalogue\n"
    "options take their value as the next word or after '=' (--memory=64);\n"
    "--memory may also follow the command; '--' ends the options;\n"
    "COMMAND --help describes a command\n";

// Exit status 2 marks a mistake in the command line and goes with the full usage text.
int usageError(const std::string& message)
{
    std::fprintf(stderr, "lumora: %s\n%s", message.c_str(), kUsage);
    return 2;
}

int runCommand(CommandRun& run, const std::vector<std::string>& words)
{
    if (run.name() == "info")
        return infoCommand(run, words);
    if (run.name() == "tiled")
        return conversionCommand(run, words, true);
    if (run.name() == "thumbnail")
        return conversionCommand(run, words, false);
    if (run.name() == "worldfile")
        return worldFileCommand(run, words);
    // The catalogue is what remains after the other names. A command added to isCommand but not
    // tested above would end up here.
    return catalogCommand(run, words);
}

bool isCommand(const std::string& word)
{
    return word == "info" || word == "tiled" || word == "thumbnail" || word == "worldfile" || word == "catalog";
}

// A library exception or the host's that escaped the command: one line
// naming the file the command worked on (its temporary outputs are gone
// by then).
int escaped(CommandRun& run, const std::string& cause)
{
    // Before a command has set its file there is no name to print, and the cause stands alone.
    return run.file().empty() ? run.failLine(cause) : run.fail(run.file(), cause);
}

} // namespace

int main(int argc, char** argv)
{
    // Decoder warnings and the engine's debug lines are no messages of their
    // own: each command shows the warnings and the reason of a failure.
    Lumora::SetDebugSink([](const std::string&) {});
    // Set up before any command runs, so it is in force by the time a temporary output exists.
    Lumora::OutputReplacement::removeTemporaryFilesOnSignals();
    std::vector<std::string> words(argv + 1, argv + argc);
    size_t at = 0;
    int memoryMegabytes = 0;
    // Handles only the words before the command. The loop stops at the first command name, so the
    // --help in "lumora info --help" is left for the command.
    for (; at < words.size() && !isCommand(words[at]); ++at) {
        const std::string& word = words[at];
        if (word == "--help" || word == "-h" || word == "help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word == "--version") {
            std::fputs(versionText().c_str(), stdout);
            return 0;
        }
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        if (word == "--memory" || word.rfind("--memory=", 0) == 0) {
            const bool joined = word != "--memory";
            // The separate form needs a following word; without this test the ++at below would
            // read past the end.
            if (!joined && at + 1 >= words.size())
                return usageError(CommandRun::kMemoryMessage);
            // "--memory=" has 9 characters, so "--memory=64" leaves "64". In the separate form
            // ++at consumes the value, so it is never taken for a command: "--memory info" tries
            // to read "info" as a size.
            const std::string value = joined ? word.substr(9) : words[++at];
            if (!CommandRun::parseMemory(value, memoryMegabytes))
                return usageError(CommandRun::kMemoryMessage);
            continue;
        }
        if (word.rfind("-", 0) == 0)
            return usageError("unknown option '" + word + "'");
        return usageError("unknown command '" + word + "'");
    }
    // Reached when the options used up all the words, as in "lumora --memory 64".
    if (at >= words.size())
        return usageError("expects a COMMAND");

    // Declared outside the try block because the handlers still ask it for the file being worked
    // on.
    CommandRun run(words[at], memoryMegabytes);
    const std::vector<std::string> commandWords(words.begin() + static_cast<long>(at) + 1, words.end());
    try {
        // By the time a handler runs, the command's local objects have been destroyed by
        // unwinding.
        return runCommand(run, commandWords);
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        return escaped(run, Imbra::utf8Text(e->message()));
    } catch (const std::runtime_error& e) {
        // std::filesystem errors derive from runtime_error and are reported here as well.
        return escaped(run, e.what());
    }
}
