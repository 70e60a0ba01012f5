/*
 * Folds a text into one line in a single forward pass, trimming both ends; blanks between words
 * that touch no line break stay as they are.
 */
#include "tools/common/MessageLine.h"

namespace HostTools {

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isBreak(char c) { return c == '\r' || c == '\n'; }

} // namespace

std::string oneLine(const std::string& text)
{
    std::string line;
    size_t i = 0;
    while (i < text.size() && isBlank(text[i]))
        ++i;
    while (i < text.size()) {
        if (!isBreak(text[i])) {
            line += text[i++];
            continue;
        }
        while (!line.empty() && isBlank(line.back()))
            line.pop_back();
        while (i < text.size() && isBlank(text[i]))
            ++i;
        // The space waits for further text: "a \r\n b" becomes "a b", but "a\n" just "a".
        if (i < text.size())
            line += ' ';
    }
    while (!line.empty() && isBlank(line.back()))
        line.pop_back();
    return line;
}

} // namespace HostTools
