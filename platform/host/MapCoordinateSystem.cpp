/*
 * Pulls two facts out of a WKT text in one forward pass: the root's quoted name and the code in an
 * AUTHORITY group directly inside the root. The constructor does all the work, moving a WktScanner
 * along the text while it tracks bracket depth. A text that fails before the name is complete
 * leaves both members empty; one that breaks off later keeps what was already read.
 */
#include "platform/host/MapCoordinateSystem.h"

#include <cctype>
#include <cstddef>

namespace Lumora {

namespace {

// A single forward pass over the text: keywords, quoted texts (a doubled
// quote stands for one quote), numbers and brackets.
class WktScanner {
public:
    // Only a reference is kept, so the text must outlive the scanner.
    explicit WktScanner(const std::string& text) : text_(text) {}

    void skipBlanks()
    {
        while (at_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[at_])))
            ++at_;
    }
    bool done() const { return at_ >= text_.size(); }
    // The '\0' at the end matches no quote or bracket, so callers can compare the result without
    // testing done first.
    char peek() const { return done() ? '\0' : text_[at_]; }
    void advance() { ++at_; }

    std::string keyword()
    {
        const std::size_t start = at_;
        while (!done() && (std::isalnum(static_cast<unsigned char>(peek())) || peek() == '_'))
            ++at_;
        return text_.substr(start, at_ - start);
    }
    // At an opening quote; false when the text ends first.
    bool quoted(std::string& out)
    {
        out.clear();
        ++at_;
        while (!done()) {
            const char c = text_[at_++];
            if (c != '"') {
                // The index is already past c, so the peek below sees the character after a quote:
                // "a""b" gives a"b, and a lone quote ends the text.
                out += c;
            } else if (peek() == '"') {
                out += '"';
                ++at_;
            } else {
                return true;
            }
        }
        return false;
    }
    std::string bare()
    {
        const std::size_t start = at_;
        while (!done() && peek() != ',' && peek() != ']' && peek() != ')' &&
               !std::isspace(static_cast<unsigned char>(peek())))
            ++at_;
        return text_.substr(start, at_ - start);
    }

private:
    const std::string& text_;
    std::size_t at_ = 0;
};

bool isOpening(char c) { return c == '[' || c == '('; }
bool isClosing(char c) { return c == ']' || c == ')'; }

} // namespace

MapCoordinateSystem::MapCoordinateSystem(const std::string& wkt)
{
    WktScanner scan(wkt);
    scan.skipBlanks();
    // Any word is accepted as the root's keyword; only a missing one ends the reading.
    if (scan.keyword().empty())
        return;
    scan.skipBlanks();
    if (!isOpening(scan.peek()))
        return;
    scan.advance();
    scan.skipBlanks();
    std::string name;
    if (scan.peek() != '"' || !scan.quoted(name))
        return;
    description_ = name;

    // Walk the root's body; only AUTHORITY nodes directly inside the root
    // count. Depth counts the brackets open inside the root.
    int depth = 0;
    std::string lastKeyword;
    int authorityDepth = -1;   // depth inside the AUTHORITY node being read
    int authorityValues = 0;
    while (!scan.done()) {
        const char c = scan.peek();
        if (std::isspace(static_cast<unsigned char>(c)) || c == ',') {
            scan.advance();
        } else if (isOpening(c)) {
            scan.advance();
            ++depth;
            // In PROJCS["A",GEOGCS["B",AUTHORITY["EPSG","4326"]],AUTHORITY["EPSG","25832"]] the
            // first AUTHORITY opens at depth 2 and is passed over; the second opens at depth 1, so
            // the code becomes 25832. Once a code is set, later groups are ignored.
            if (depth == 1 && lastKeyword == "AUTHORITY" && code_.empty()) {
                authorityDepth = depth;
                authorityValues = 0;
            }
        } else if (isClosing(c)) {
            scan.advance();
            if (depth == authorityDepth)
                authorityDepth = -1;
            // The root's own bracket was consumed before the loop and is not counted, so a closing
            // one at depth 0 is the root's. Text after it is not read.
            if (depth == 0)
                return;   // the root is closed
            --depth;
        } else if (c == '"') {
            std::string value;
            if (!scan.quoted(value))
                return;
            // The short-circuit counts values only inside the chosen group; the first is the
            // authority's name, the second its code.
            if (depth == authorityDepth && ++authorityValues == 2)
                code_ = value;
        } else if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
            lastKeyword = scan.keyword();
        } else {
            const std::string value = scan.bare();
            if (value.empty())
                scan.advance();
            else if (depth == authorityDepth && ++authorityValues == 2)
                code_ = value;
        }
    }
}

} // namespace Lumora
