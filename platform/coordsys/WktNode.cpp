/*
 * Turns well-known text into a tree of nodes and writes such a tree back as text. Parsing is one
 * recursive pass from left to right: a node reads its keyword and opening bracket, then asks for
 * its arguments one by one, and an argument that proves to be a node repeats this one level
 * deeper. The steps share one cursor into the caller's text. The first error throws QzException,
 * so a partial tree is never returned. Only the syntax is checked here, not whether the keywords
 * describe a coordinate system.
 */
#include "platform/coordsys/WktNode.h"

#include <cctype>
#include <cstring>

#include "platform/coordsys/QzException.h"

namespace {

// The root is depth 0, so a node 16 levels below it is accepted and one 17 levels below throws.
// This bounds the recursion of ParseNode, and so that of Serialize on a parsed tree.
constexpr int kMaxDepth = 16;

// Keeps a reference to the text, not a copy, so the text must outlive the parser.
class WktParser {
public:
    explicit WktParser(const std::string& text) : m_s(text) {}

    WktNode ParseRoot()
    {
        WktNode root = ParseNode(0);
        SkipSpace();
        if (m_i != m_s.size())
            Fail("text after the coordinate system");
        return root;
    }

private:
    [[noreturn]] void Fail(const char* why) { throw QzException(std::string("malformed WKT: ") + why); }

    void SkipSpace()
    {
        while (m_i < m_s.size() && std::isspace(static_cast<unsigned char>(m_s[m_i])))
            ++m_i;
    }

    std::string Word()
    {
        size_t start = m_i;
        while (m_i < m_s.size() && (std::isalnum(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '_'))
            ++m_i;
        return m_s.substr(start, m_i - start);
    }

    // Leaves the cursor just past the closing bracket. A parsed node has at least one argument,
    // because both A[] and a trailing comma as in A[1,] fail in ParseArgument.
    WktNode ParseNode(int depth)
    {
        if (depth > kMaxDepth)
            Fail("nesting too deep");
        SkipSpace();
        WktNode node;
        node.value = Word();
        if (node.value.empty() || std::isdigit(static_cast<unsigned char>(node.value[0])))
            Fail("a keyword was expected");
        // Child compares keywords exactly, so they are brought to upper case here: geogcs[...] is
        // found as GEOGCS. Bare words and quoted texts keep their case.
        for (char& k : node.value)
            k = static_cast<char>(std::toupper(static_cast<unsigned char>(k)));
        SkipSpace();
        if (m_i >= m_s.size() || (m_s[m_i] != '[' && m_s[m_i] != '('))
            Fail("'[' was expected");
        // Each node must close with the partner of its own opening bracket: A[B(1)] parses, A[1)
        // does not.
        const char close = m_s[m_i] == '[' ? ']' : ')';
        ++m_i;
        for (;;) {
            node.children.push_back(ParseArgument(depth));
            SkipSpace();
            if (m_i >= m_s.size())
                Fail("the text ends inside a node");
            if (m_s[m_i] == ',') {
                ++m_i;
                continue;
            }
            if (m_s[m_i] != close)
                Fail("',' or a closing bracket was expected");
            ++m_i;
            return node;
        }
    }

    WktNode ParseArgument(int depth)
    {
        SkipSpace();
        if (m_i >= m_s.size())
            Fail("the text ends inside a node");
        WktNode arg;
        char c = m_s[m_i];
        if (c == '"') {
            arg.kind = WktNode::Kind::Text;
            ++m_i;
            for (;;) {
                if (m_i >= m_s.size())
                    Fail("unterminated text");
                if (m_s[m_i] == '"') {
                    // Two quotes in a row are one quote of the text, and a single one ends it:
                    // "a""b" gives a"b.
                    if (m_i + 1 < m_s.size() && m_s[m_i + 1] == '"') {
                        arg.value.push_back('"');
                        m_i += 2;
                        continue;
                    }
                    ++m_i;
                    return arg;
                }
                arg.value.push_back(m_s[m_i++]);
            }
        }
        if (c == '-' || c == '+' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            arg.kind = WktNode::Kind::Number;
            size_t start = m_i;
            while (m_i < m_s.size() && (std::isdigit(static_cast<unsigned char>(m_s[m_i])) || m_s[m_i] == '-' ||
                                        m_s[m_i] == '+' || m_s[m_i] == '.' || m_s[m_i] == 'e' || m_s[m_i] == 'E'))
                ++m_i;
            arg.value = m_s.substr(start, m_i - start);
            // The loop above takes any run of digits, signs, points and exponents, so strtod
            // decides whether it is one number: 1e-5 passes, 1-2 stops at the second sign and
            // fails. The result is dropped and the spelling kept, so Serialize writes the digits
            // as they were read.
            char* end = nullptr;
            std::strtod(arg.value.c_str(), &end);
            if (*end != '\0')
                Fail("a malformed number");
            return arg;
        }
        size_t mark = m_i;
        std::string word = Word();
        if (word.empty())
            Fail("an argument was expected");
        SkipSpace();
        if (m_i < m_s.size() && (m_s[m_i] == '[' || m_s[m_i] == '(')) {
            // Only the bracket after the word tells a node from a bare word, so the cursor goes
            // back and ParseNode reads the keyword again. This is the one place where the depth
            // grows.
            m_i = mark;
            return ParseNode(depth + 1);
        }
        arg.kind = WktNode::Kind::Word;
        arg.value = word;
        return arg;
    }

    const std::string& m_s;
    size_t m_i = 0;
};

}  // namespace

WktNode WktNode::Parse(const std::string& text) { return WktParser(text).ParseRoot(); }

std::string WktNode::Serialize() const
{
    switch (kind) {
    case Kind::Text: {
        std::string out = "\"";
        for (char c : value) {
            if (c == '"')
                out += '"';
            out += c;
        }
        return out + "\"";
    }
    case Kind::Number:
    case Kind::Word:
        return value;
    case Kind::Node:
        break;
    }
    std::string out = value + "[";
    for (size_t i = 0; i < children.size(); ++i) {
        if (i)
            out += ",";
        out += children[i].Serialize();
    }
    return out + "]";
}

// Looks at direct children only. The keyword must be in upper case to match a parsed node, and the
// pointer is good only while this node's children stay unchanged.
const WktNode* WktNode::Child(const char* keyword) const
{
    for (const WktNode& c : children)
        if (c.kind == Kind::Node && c.value == keyword)
            return &c;
    return nullptr;
}

std::string WktNode::Name() const
{
    if (kind == Kind::Node && !children.empty() && children[0].kind == Kind::Text)
        return children[0].value;
    return std::string();
}
