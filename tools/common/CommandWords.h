#ifndef TOOLS_COMMON_COMMANDWORDS_H
#define TOOLS_COMMON_COMMANDWORDS_H

// The words of one command split into its options and its operands, by the
// rules both host programs keep: a word that starts with "-" and is no
// option of the command is an unknown option (never a file); "--" ends the
// options; "--name=value" is "--name value"; an option's values are the
// words after it, whatever they look like.

#include <string>
#include <vector>

namespace HostTools {

struct OptionRule {
    std::string name; // "--tile"
    int values;       // how many words follow it: 0 for a switch
};

struct GivenOption {
    std::string name;
    std::vector<std::string> values;
};

struct CommandWords {
    std::vector<GivenOption> options; // in the order given
    std::vector<std::string> operands;

    // The last value of the option (its first word), or null when it was not given.
    const GivenOption* last(const std::string& name) const;
    bool has(const std::string& name) const { return last(name) != nullptr; }
};

// Splits the words. Operands that look like negative numbers ("-12.5") are
// taken as operands when numbersAreOperands is set. False, with the reason
// ("unknown option '-x'", "--factor needs a value", "--help takes no
// value"), for words that break the rules.
bool splitCommandWords(const std::vector<std::string>& words, const std::vector<OptionRule>& rules,
                       bool numbersAreOperands, CommandWords& out, std::string& problem);

} // namespace HostTools

#endif
