/*
 * Gives a command its option parsing, its engine and its messages, whose return values serve as
 * exit statuses. parse() has to run before the first engine() call: --memory only replaces
 * memoryMegabytes_, which engine() reads once, when it fetches the instance.
 */
#include "tools/lumora/CommandRun.h"

#include <cstdio>
#include <cstdlib>

#include "facade/ImbraImageEngine.h"
#include "imbra/core/IMBRASession.h"
#include "tools/common/MessageLine.h"

CommandRun::CommandRun(const std::string& name, int memoryMegabytes) : name_(name), memoryMegabytes_(memoryMegabytes) {}

Lumora::ImbraImageEngine& CommandRun::engine()
{
    if (!engine_) {
        engine_ = Lumora::ImbraImageEngine::GetIEInstance();
        // The largest budget parseMemory accepts, 2000000, gives 2048000000 here, which still fits
        // a 32-bit int. A budget of zero or less leaves the session's own setting alone.
        if (memoryMegabytes_ > 0)
            Imbra::theSession()->setMemorySize(memoryMegabytes_ * 1024);
    }
    return *engine_;
}

int CommandRun::fail(const std::string& file, const std::string& reason)
{
    std::string line = HostTools::oneLine(reason);
    const std::vector<std::string> warnings = debugLines_.takeWarnings();
    // Warnings "a" and "b" extend the line to "REASON (warning: a; b)"; without warnings no
    // bracket is opened.
    for (size_t i = 0; i < warnings.size(); ++i)
        line +=
            (i == 0 ? " (warning: " : "; ") + HostTools::oneLine(warnings[i]) + (i + 1 == warnings.size() ? ")" : "");
    std::fprintf(stderr, "lumora %s: %s: %s\n", name_.c_str(), file.c_str(), line.c_str());
    return 1;
}

int CommandRun::failLine(const std::string& text)
{
    std::fprintf(stderr, "lumora %s: %s\n", name_.c_str(), HostTools::oneLine(text).c_str());
    return 1;
}

void CommandRun::reportWarnings(const std::string& file)
{
    for (const std::string& warning : debugLines_.takeWarnings())
        std::fprintf(stderr, "lumora %s: %s: warning: %s\n", name_.c_str(), file.c_str(),
                     HostTools::oneLine(warning).c_str());
}

int CommandRun::usageError(const std::string& message, const char* usage)
{
    std::fprintf(stderr, "lumora %s: %s\n%s", name_.c_str(), message.c_str(), usage);
    return 2;
}

const char* const CommandRun::kMemoryMessage = "the memory budget must be a whole number of megabytes (1 to 2000000)";

bool CommandRun::parseMemory(const std::string& text, int& megabytes)
{
    char* end = nullptr;
    const long value = std::strtol(text.c_str(), &end, 10);
    // strtol must stop at the end of the text, so "64x" is refused; a number too large for long
    // comes back as LONG_MAX and fails the upper limit. megabytes changes only on success.
    if (text.empty() || !end || *end || value <= 0 || value > 2000000)
        return false;
    megabytes = static_cast<int>(value);
    return true;
}

int CommandRun::parse(const std::vector<std::string>& words, std::vector<HostTools::OptionRule> rules,
                      bool numbersAreOperands, const char* usage, HostTools::CommandWords& out)
{
    rules.push_back({"--help", 0});
    rules.push_back({"-h", 0});
    rules.push_back({"--memory", 1});
    std::string problem;
    // The words are split before help is looked for, so "--help" beside an unknown option still
    // ends as a usage error.
    if (!HostTools::splitCommandWords(words, rules, numbersAreOperands, out, problem))
        return usageError(problem, usage);
    if (out.has("--help") || out.has("-h")) {
        std::fputs(usage, stdout);
        return 0;
    }
    // When --memory is repeated only the last value is checked and used; it replaces the budget
    // given to the constructor.
    if (const HostTools::GivenOption* memory = out.last("--memory"))
        if (!parseMemory(memory->values[0], memoryMegabytes_))
            return usageError(kMemoryMessage, usage);
    return -1;
}
