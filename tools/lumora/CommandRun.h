#ifndef TOOLS_LUMORA_COMMANDRUN_H
#define TOOLS_LUMORA_COMMANDRUN_H

// One run of a lumora command: its name, the session's memory budget, the
// file it works on (which a failure escaping the command names), the debug
// lines it sees, and the messages it prints. Every message is one line:
// "lumora COMMAND: FILE: REASON" for a failure (exit 1), the warnings about
// a file's data as "lumora COMMAND: FILE: warning: TEXT" (folded into the
// failure's line when the file fails, so that a failure stays one line),
// and a usage error followed by the command's usage (exit 2).

#include <string>
#include <vector>

#include "tools/common/CommandWords.h"
#include "tools/lumora/DebugLineWatch.h"

namespace Lumora {
class ImbraImageEngine;
}

class CommandRun {
public:
    CommandRun(const std::string& name, int memoryMegabytes);

    const std::string& name() const { return name_; }

    // Splits the command's words by its rules and those every command
    // takes (--help, -h, --memory MB): -1 when the command is to run, else
    // its exit status (0 once the usage is printed for --help, 2 after a
    // usage error).
    int parse(const std::vector<std::string>& words, std::vector<HostTools::OptionRule> rules, bool numbersAreOperands,
              const char* usage, HostTools::CommandWords& out);

    // The engine, started (with the budget) on the first call.
    Lumora::ImbraImageEngine& engine();
    DebugLineWatch& debugLines() { return debugLines_; }

    void workOn(const std::string& file) { file_ = file; }
    const std::string& file() const { return file_; }

    // Prints the failure of the file with its warnings; answers 1.
    int fail(const std::string& file, const std::string& reason);
    // A failure line of the command itself ("lumora COMMAND: TEXT"); answers 1.
    int failLine(const std::string& text);
    // Prints the file's warnings, each on its own line.
    void reportWarnings(const std::string& file);
    // The message, then the usage; answers 2.
    int usageError(const std::string& message, const char* usage);

    // The text as a memory budget of whole megabytes (1 to 2000000).
    static bool parseMemory(const std::string& text, int& megabytes);
    static const char* const kMemoryMessage;

private:
    std::string name_;
    int memoryMegabytes_;
    std::string file_;
    DebugLineWatch debugLines_;
    Lumora::ImbraImageEngine* engine_ = nullptr;
};

#endif
