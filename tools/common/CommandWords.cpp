/*
 * Sorts a command's words into options and operands in one pass from left to right.
 * splitCommandWords looks each option up in the command's rules and takes as many values as its
 * rule asks for; the first broken rule ends the pass with a message, and out keeps what was
 * gathered until then. Of a repeated option, last() finds the final one.
 */
#include "tools/common/CommandWords.h"

#include <cstdlib>

namespace HostTools {

namespace {

// strtod must consume the whole word: "-12.5" and "-1e3" are numbers, "-12x" and a lone "-" are
// not.
bool isNumber(const std::string& word)
{
    char* end = nullptr;
    std::strtod(word.c_str(), &end);
    return !word.empty() && end && *end == '\0';
}

const OptionRule* ruleOf(const std::vector<OptionRule>& rules, const std::string& name)
{
    for (const OptionRule& rule : rules)
        if (rule.name == name)
            return &rule;
    return nullptr;
}

std::string valuesNeeded(const OptionRule& rule)
{
    return rule.name + (rule.values == 1 ? " needs a value" : " needs " + std::to_string(rule.values) + " values");
}

} // namespace

const GivenOption* CommandWords::last(const std::string& name) const
{
    for (auto it = options.rbegin(); it != options.rend(); ++it)
        if (it->name == name)
            return &*it;
    return nullptr;
}

bool splitCommandWords(const std::vector<std::string>& words, const std::vector<OptionRule>& rules,
                       bool numbersAreOperands, CommandWords& out, std::string& problem)
{
    bool optionsEnded = false;
    for (size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (optionsEnded || word.empty() || word[0] != '-' || (numbersAreOperands && isNumber(word))) {
            out.operands.push_back(word);
            continue;
        }
        if (word == "--") {
            optionsEnded = true;
            continue;
        }
        // Only words starting with "--" are cut at "="; otherwise npos makes substr keep the whole
        // word, so "-x=1" is looked up as it stands.
        const size_t equals = word.rfind("--", 0) == 0 ? word.find('=') : std::string::npos;
        const std::string name = word.substr(0, equals);
        const OptionRule* rule = ruleOf(rules, name);
        if (!rule) {
            problem = "unknown option '" + name + "'";
            return false;
        }
        GivenOption given{name, {}};
        if (equals != std::string::npos) {
            if (rule->values == 0) {
                problem = name + " takes no value";
                return false;
            }
            given.values.push_back(word.substr(equals + 1));
        }
        // A value given after "=", even an empty one, already counts here. The words taken are not
        // examined, so "--" can be a value too.
        while (static_cast<int>(given.values.size()) < rule->values) {
            if (++i >= words.size()) {
                problem = valuesNeeded(*rule);
                return false;
            }
            given.values.push_back(words[i]);
        }
        out.options.push_back(given);
    }
    return true;
}

} // namespace HostTools
