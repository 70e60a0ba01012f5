#pragma once
// Parsed well-known-text coordinate systems: KEYWORD[arg, ...] where an
// argument is a quoted text, a number, a bare word (EAST) or another node.

#include <memory>
#include <string>
#include <vector>

struct WktNode {
    enum class Kind { Node, Text, Number, Word };

    Kind kind = Kind::Node;
    std::string value;  // keyword of a node, or the text, number or word
    std::vector<WktNode> children;

    // Throws QzException for malformed text (unbalanced brackets, an
    // unterminated quote, nesting deeper than 16, trailing text).
    static WktNode Parse(const std::string& text);

    // The library's form: no spaces, texts in double quotes.
    std::string Serialize() const;

    // The first child node with the keyword, or null.
    const WktNode* Child(const char* keyword) const;
    // The node's first argument when it is a text ("" otherwise).
    std::string Name() const;
};
