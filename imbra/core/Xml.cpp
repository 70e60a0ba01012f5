/*
 * Parses XML text in one forward pass into a tree whose root element is the XmlDocument itself,
 * and offers lookup, editing and printing over that tree. Input is first brought to UTF-8; the
 * parser then moves a cursor over it and writes straight into the nodes, and an error simply ends
 * the pass. An element's text is one string, and a child remembers the offset in it where it
 * stood, which printing uses to weave the two together. Attribute defaults declared in the
 * document type stay in the document, apart from the attributes given, and are consulted on lookup
 * and on printing.
 */
#include "imbra/core/Xml.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace Imbra {

namespace {

// Entity references may not blow a small document up without bound: each
// document may produce at most this many bytes through entity expansion,
// plus a few times its own size, and references nest at most this deep.
constexpr size_t kExpansionAllowance = size_t(1) << 20;
constexpr size_t kExpansionPerInputByte = 4;
// Bounds two recursions: the expansion of a reference in reference() and the search for cycles in
// refersTo().
constexpr int kMaxEntityDepth = 16;
// The longest reference ("&name;" or "&#number;") the parser recognises.
constexpr size_t kMaxReferenceLength = 1024;
// Elements nest at most this deep, so that freeing and printing a tree stay
// within the stack.
constexpr int kMaxElementDepth = 1000;

bool isAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(unsigned char c) { return c >= '0' && c <= '9'; }
// Bytes from 128 up are accepted, so names in UTF-8 pass without being decoded. The parameter is
// unsigned because a plain char could make those bytes negative.
bool isNameStart(unsigned char c) { return isAsciiLetter(c) || c == '_' || c == ':' || c >= 128; }
bool isNameChar(unsigned char c) { return isNameStart(c) || isDigit(c) || c == '-' || c == '.'; }
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// The ';' that ends the reference starting at text[at] ("&name;" or
// "&#number;"), npos when another character comes first or the reference
// would be too long. Each scan stops at the next non-name character, so a
// text of many ampersands is still read in linear time.
size_t referenceEnd(const std::string& text, size_t at, size_t end)
{
    const size_t limit = std::min({end, text.size(), at + 1 + kMaxReferenceLength});
    for (size_t i = at + 1; i < limit; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == ';')
            return i;
        // A '#' is let through at any place; the callers judge where it may stand. For "&a#b;"
        // this finds the ';', and reference() then rejects the name.
        if (!isNameChar(c) && c != '#')
            return std::string::npos;
    }
    return std::string::npos;
}

// The code point must already be valid, since neither surrogates nor values above 0x10FFFF are
// tested here. Example: 0xE9 gives C3 A9.
void appendUtf8(std::string& out, uint32_t cp)
{
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// UTF-16 after a byte-order mark, up to a zero code unit; surrogate pairs
// are combined, lone surrogates become U+FFFD.
std::string utf16ToUtf8(const unsigned char* bytes, size_t length, bool bigEndian)
{
    std::string out;
    const size_t units = length / 2;
    auto unitAt = [&](size_t i) -> uint32_t {
        // The bytes 00 41 read as 0x41 in big-endian order and as 0x4100 in little-endian order.
        const unsigned char a = bytes[2 * i], b = bytes[2 * i + 1];
        return bigEndian ? (uint32_t(a) << 8 | b) : (uint32_t(b) << 8 | a);
    };
    for (size_t i = 1; i < units; ++i) {   // unit 0 is the byte-order mark
        uint32_t u = unitAt(i);
        if (u == 0)
            break;
        // The low half is consumed only when it completes the pair. Otherwise the high half alone
        // falls through to the replacement below, and the following unit gets its own turn.
        if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units) {
            const uint32_t low = unitAt(i + 1);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        if (u >= 0xD800 && u <= 0xDFFF)
            u = 0xFFFD;
        appendUtf8(out, u);
    }
    return out;
}

// Only a is folded, so b has to be given in lower case. The folding covers ASCII letters and does
// not depend on the locale.
bool lowerEquals(const std::string& a, const char* b)
{
    const size_t n = std::strlen(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i) {
        char c = a[i];
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
        if (c != b[i])
            return false;
    }
    return true;
}

// Turns runs of spaces into one and removes leading and trailing spaces
// (attribute values of a declared type other than CDATA).
std::string collapseSpaces(const std::string& in)
{
    std::string out;
    bool pendingSpace = false;
    for (char c : in) {
        if (c == ' ') {
            // A space is remembered, not written, and only once something precedes it. Leading
            // spaces thus never count and a trailing one stays pending when the loop ends: "  a
            // b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace)
            out += ' ';
        pendingSpace = false;
        out += c;
    }
    return out;
}

// Climbs to the top of the tree. For a subtree taken out by xmlCut() the top is a plain node, the
// cast gives null, and declared attribute defaults no longer apply to it.
XmlDocument* documentOf(const XmlNode* node)
{
    while (node && node->parent())
        node = node->parent();
    return const_cast<XmlDocument*>(dynamic_cast<const XmlDocument*>(node));
}

const XmlDocument::AttributeDefault* findDefault(const XmlDocument* doc, const std::string& element,
                                                 const std::string& attribute)
{
    return doc ? doc->attributeDefault(element, attribute) : nullptr;
}

} // namespace

// A node owns its children, so deleting it ends the whole subtree and every pointer into it. It
// does not leave its parent's list by itself; xmlFree() sees to that before the delete.
XmlNode::~XmlNode()
{
    for (XmlNode* child : children_) {
        child->parent_ = nullptr;
        delete child;
    }
}

XmlDocument::XmlDocument(std::string name) : XmlNode(std::move(name))
{
    // The replacements are character references, not the bare characters, so that expanding them
    // gives plain text: "&lt;" leads to "&#60;", which decodes to a '<' that is not read as
    // markup. Being present from the start, they also win over a declaration of the same name in a
    // document.
    entities_ = {{"lt", "&#60;"}, {"gt", "&#62;"}, {"quot", "&#34;"}, {"apos", "&#39;"}, {"amp", "&#38;"}};
}

const std::string* XmlDocument::entity(const std::string& name) const
{
    auto it = entities_.find(name);
    return it == entities_.end() ? nullptr : &it->second;
}

const XmlDocument::AttributeDefault* XmlDocument::attributeDefault(const std::string& element,
                                                                 const std::string& attribute) const
{
    // The index holds places in defaults_, not pointers, so it stays right while defaults_ grows.
    auto it = defaultIndex_.find({element, attribute});
    return it == defaultIndex_.end() ? nullptr : &defaults_[it->second];
}

std::vector<const XmlDocument::AttributeDefault*> XmlDocument::attributeDefaultsOf(const std::string& element) const
{
    std::vector<const AttributeDefault*> found;
    auto it = defaultsByElement_.find(element);
    if (it != defaultsByElement_.end())
        for (size_t index : it->second)
            found.push_back(&defaults_[index]);
    return found;
}

// The first declaration of an attribute binds.
void XmlDocument::addAttributeDefault(const AttributeDefault& declaration)
{
    const auto key = std::make_pair(declaration.element, declaration.attribute);
    if (defaultIndex_.count(key))
        return;
    // Both indexes take the size before the push, which is the place the new entry is about to
    // get. Pushing first would make them point one too far.
    defaultIndex_[key] = defaults_.size();
    defaultsByElement_[declaration.element].push_back(defaults_.size());
    defaults_.push_back(declaration);
}

// One pass over the text. Every parse method answers false at an error that
// ends the parse; the tree built so far stays.
class XmlParser {
public:
    // The text is held by reference and has to outlive the parser. A document of 1000 bytes may
    // expand entities to 1048576 + 4000 = 1052576 bytes in all.
    XmlParser(XmlDocument* doc, const std::string& text)
        : doc_(doc), s_(text), budget_(kExpansionAllowance + kExpansionPerInputByte * text.size())
    {
    }

    // Alternates between text up to the next '<' and the construct that begins there. Each parse
    // method is entered with pos_ on the '<' and leaves it behind the construct on success, which
    // is what moves the loop forward. Input that ends with elements still open ends the loop like
    // any other.
    void run()
    {
        const size_t n = s_.size();
        while (pos_ < n) {
            const size_t lt = s_.find('<', pos_);
            const size_t end = lt == std::string::npos ? n : lt;
            if (end > pos_ && !appendContent(pos_, end))
                return;
            pos_ = end;
            if (pos_ >= n)
                break;
            if (pos_ + 1 >= n)
                return;                         // "<" followed by nothing
            const unsigned char c = static_cast<unsigned char>(s_[pos_ + 1]);
            bool ok;
            if (isNameStart(c))
                ok = parseStartTag();
            else if (c == '/')
                ok = parseEndTag();
            else if (startsWith("<!--"))
                ok = skipPast("-->", pos_ + 4);
            else if (startsWith("<![CDATA["))
                ok = parseCdata();
            else if (startsWith("<!DOCTYPE"))
                ok = parseDoctype();
            else if (c == '?')
                ok = parseProcessingInstruction();
            else
                ok = false;
            if (!ok)
                return;
        }
    }

private:
    // pos_ may equal the size, which compares as no match, but must not pass it: compare() would
    // throw.
    bool startsWith(const char* prefix) const { return s_.compare(pos_, std::strlen(prefix), prefix) == 0; }

    void skipSpace()
    {
        while (pos_ < s_.size() && isSpace(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
    }

    bool parseName(std::string& out)
    {
        if (pos_ >= s_.size() || !isNameStart(static_cast<unsigned char>(s_[pos_])))
            return false;
        const size_t begin = pos_;
        while (pos_ < s_.size() && isNameChar(static_cast<unsigned char>(s_[pos_])))
            ++pos_;
        out.assign(s_, begin, pos_ - begin);
        return true;
    }

    // from has to lie behind the opening mark. Comments are searched from pos_ + 4, so the two
    // dashes of the opening are not taken again as part of the "-->". Without a terminator pos_
    // stays where it was.
    bool skipPast(const char* terminator, size_t from)
    {
        const size_t at = s_.find(terminator, from);
        if (at == std::string::npos)
            return false;
        pos_ = at + std::strlen(terminator);
        return true;
    }

    // Says where a processing instruction stands relative to the root element, so that xmlToText()
    // can put it back before or after it.
    XmlDocument::Placement placement() const
    {
        if (rootClosed_)
            return XmlDocument::AfterRoot;
        return rootSeen_ ? XmlDocument::InsideRoot : XmlDocument::BeforeRoot;
    }

    // Decodes in[begin, end): line ends, character and entity references and,
    // for attribute values, white space. False when the expansion bound is hit.
    bool decode(const std::string& in, size_t begin, size_t end, bool attribute, int depth, std::string& out)
    {
        // Works on any string, not just the document, because reference() calls back here to
        // expand replacement text. Output is appended as it is made, so out may hold a partial
        // result when the answer is false.
        for (size_t i = begin; i < end; ++i) {
            const char c = in[i];
            if (c == '\r') {
                // A carriage return and the line feed after it count as one line end, giving one
                // output character. The check against end keeps the look-ahead inside the range.
                if (i + 1 < end && in[i + 1] == '\n')
                    ++i;
                out += attribute ? ' ' : '\n';
            } else if (attribute && (c == '\t' || c == '\n')) {
                // Only white space written literally is changed. A tab or line feed given as a
                // character reference is appended by reference() and survives in the value.
                out += ' ';
            } else if (c == '&') {
                size_t next = i;
                const int r = reference(in, i, end, attribute, depth, out, next);
                if (r < 0)
                    return false;
                if (r == 0)
                    out += '&';      // not a reference: the ampersand stays as it is
                else
                    i = next;
            } else {
                out += c;
            }
        }
        return true;
    }

    // A reference at in[at] ('&'). 1: decoded into out, next is its ';';
    // 0: not a known reference; -1: the expansion bound was hit.
    int reference(const std::string& in, size_t at, size_t end, bool attribute, int depth, std::string& out,
                  size_t& next)
    {
        const size_t semi = referenceEnd(in, at, end);
        // "&;" has no name and counts as plain text.
        if (semi == std::string::npos || semi == at + 1)
            return 0;
        if (in[at + 1] == '#') {
            uint32_t cp = 0;
            size_t i = at + 2;
            const bool hex = i < semi && (in[i] == 'x' || in[i] == 'X');
            if (hex)
                ++i;
            // "&#;" and "&#x;" carry no digits and stay as text.
            if (i == semi)
                return 0;
            for (; i < semi; ++i) {
                const unsigned char d = static_cast<unsigned char>(in[i]);
                uint32_t v;
                if (isDigit(d))
                    v = d - '0';
                else if (hex && d >= 'a' && d <= 'f')
                    v = d - 'a' + 10;
                else if (hex && d >= 'A' && d <= 'F')
                    v = d - 'A' + 10;
                else
                    return 0;
                // For "&#x41;" this gives 4, then 4 * 16 + 1 = 65, the letter A.
                cp = cp * (hex ? 16 : 10) + v;
                // Tested after each digit, so the value multiplied in the next round is at most
                // 0x10FFFF and 32 bits cannot overflow, however many digits follow.
                if (cp > 0x10FFFF)
                    return 0;
            }
            if (cp == 0 || (cp >= 0xD800 && cp <= 0xDFFF))
                return 0;
            appendUtf8(out, cp);
            next = semi;
            return 1;
        }
        const std::string name(in, at + 1, semi - at - 1);
        for (unsigned char ch : name)
            if (!isNameChar(ch))
                return 0;
        const std::string* replacement = doc_->entity(name);
        if (!replacement)
            return 0;
        // The size is compared before it is subtracted because budget_ is unsigned and would wrap.
        // Unlike an unknown name, which stays as text, this failure travels up through every level
        // and ends the parse.
        if (depth >= kMaxEntityDepth || replacement->size() > budget_)
            return -1;
        // The charge is made for each use: a replacement of 100 bytes referred to ten times costs
        // 1000. References inside it are charged again at their own expansion.
        budget_ -= replacement->size();
        // Copy: the table may not change during the expansion, but keep the
        // recursion independent of it.
        const std::string text = *replacement;
        if (!decode(text, 0, text.size(), attribute, depth + 1, out))
            return -1;
        // Points at the ';' and not behind it, as the loop in decode() steps over that character
        // itself.
        next = semi;
        return 1;
    }

    bool appendContent(size_t begin, size_t end)
    {
        if (!current_)
            return true;            // text outside the root element is ignored
        // Decoding into a local string means that a run of text which breaks the expansion bound
        // adds nothing to the element.
        std::string decoded;
        if (!decode(s_, begin, end, false, 0, decoded))
            return false;
        current_->text_ += decoded;
        return true;
    }

    bool parseCdata()
    {
        // 9 is the length of "<![CDATA[". The content is copied without decode(), so ampersands
        // and line ends stay exactly as written.
        const size_t begin = pos_ + 9;
        const size_t at = s_.find("]]>", begin);
        if (at == std::string::npos)
            return false;
        if (current_)
            current_->text_.append(s_, begin, at - begin);
        pos_ = at + 3;
        return true;
    }

    // Opens an element and reads its attributes. On '>' the node becomes the open element; on "/>"
    // current_ is left alone, so what follows belongs to the same parent as before. A false answer
    // in the middle leaves the node in the tree with the attributes read so far.
    bool parseStartTag()
    {
        ++pos_;
        std::string name;
        // The result needs no test: run() comes here only when a name starts behind the '<'.
        parseName(name);
        if (rootClosed_)
            return false;                // an element outside the root
        XmlNode* node;
        // With no element open and the root not yet closed, this is the root. The document object
        // itself takes the name instead of getting a child.
        if (!current_) {
            doc_->name_ = name;
            node = doc_;
            rootSeen_ = true;
        } else {
            // Counts the open elements below the root. A closing tag or "/>" takes the count back,
            // so siblings do not add up.
            if (++depth_ > kMaxElementDepth)
                return false;
            node = new XmlNode(name);
            node->parent_ = current_;
            // The parent's text so far marks the child's place: after two bytes of text the offset
            // is 2, and text behind the child is appended from there on.
            node->offset_ = current_->text_.size();
            // Linked in before its attributes are read, so the tree already owns the node if a
            // later error ends the parse.
            current_->children_.push_back(node);
        }
        // Finds a repeated name without a scan of the attributes, which keeps a tag with very many
        // of them fast. The value is a place in attributes_, whose order stays that of the first
        // appearance.
        std::map<std::string, size_t> seen;    // attribute name -> its place
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size())
                return false;
            if (s_[pos_] == '>') {
                ++pos_;
                current_ = node;
                return true;
            }
            if (startsWith("/>")) {
                pos_ += 2;
                if (node == doc_)
                    rootClosed_ = true;
                else
                    --depth_;
                return true;
            }
            std::string attribute;
            if (!parseName(attribute))
                return false;           // a missing ">"
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '=')
                return false;
            ++pos_;
            skipSpace();
            if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\''))
                return false;
            // Only the kind of quote that opened the value closes it, so the other kind may appear
            // inside.
            const size_t close = s_.find(s_[pos_], pos_ + 1);
            if (close == std::string::npos)
                return false;           // a value without its closing quote
            std::string value;
            if (!decode(s_, pos_ + 1, close, true, 0, value))
                return false;
            // The type matters even without a default value: any declared type other than CDATA
            // has its spaces collapsed. Declarations come from the document type, which therefore
            // has to precede the element to have an effect.
            const XmlDocument::AttributeDefault* declared = findDefault(doc_, name, attribute);
            if (declared && !declared->isCdata)
                value = collapseSpaces(value);
            pos_ = close + 1;
            auto it = seen.find(attribute);
            if (it != seen.end()) {
                node->attributes_[it->second].second = value;   // a repeated name: the last value stays
            } else {
                seen[attribute] = node->attributes_.size();
                node->attributes_.emplace_back(attribute, value);
            }
        }
    }

    bool parseEndTag()
    {
        pos_ += 2;
        std::string name;
        if (!parseName(name))
            return false;
        skipSpace();
        if (pos_ >= s_.size() || s_[pos_] != '>')
            return false;
        ++pos_;
        // Only the innermost open element can be closed; there is no search outwards for a
        // matching one.
        if (!current_ || current_->name_ != name)
            return false;               // a closing tag that does not match
        if (current_ == doc_)
            rootClosed_ = true;
        else
            --depth_;
        // The root has no parent, so closing it sets current_ to null. From then on text is
        // ignored, and a further start tag is refused through rootClosed_.
        current_ = current_->parent_;
        return true;
    }

    bool parseProcessingInstruction()
    {
        pos_ += 2;
        std::string target;
        if (!parseName(target))
            return false;
        const size_t end = s_.find("?>", pos_);
        if (end == std::string::npos)
            return false;
        // White space around the body is trimmed; that inside it stays.
        size_t b = pos_, e = end;
        while (b < e && isSpace(static_cast<unsigned char>(s_[b])))
            ++b;
        while (e > b && isSpace(static_cast<unsigned char>(s_[e - 1])))
            --e;
        const std::string body(s_, b, e - b);
        pos_ = end + 2;
        // The XML declaration looks like an instruction but is not recorded as one. Only its
        // standalone flag is kept, which lets parseInternalSubset() continue past a
        // parameter-entity reference.
        if (lowerEquals(target, "xml")) {
            if (body.find("standalone=\"yes\"") != std::string::npos ||
                body.find("standalone='yes'") != std::string::npos)
                doc_->standalone_ = true;
            return true;
        }
        doc_->instructions_.push_back({target, body, placement()});
        return true;
    }

    // Skips a quoted literal or anything up to the next '>' of a declaration.
    bool skipDeclaration()
    {
        // Quoted literals are jumped over whole, since a '>' inside one does not end the
        // declaration.
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '"' || c == '\'') {
                const size_t close = s_.find(c, pos_ + 1);
                if (close == std::string::npos)
                    return false;
                pos_ = close + 1;
            } else if (c == '>') {
                ++pos_;
                return true;
            } else {
                ++pos_;
            }
        }
        return false;
    }

    // Gives the characters between the quotes undecoded, because entity texts and attribute
    // defaults are decoded by different rules. On failure neither raw nor pos_ changes.
    bool readQuoted(std::string& raw)
    {
        if (pos_ >= s_.size() || (s_[pos_] != '"' && s_[pos_] != '\''))
            return false;
        const size_t close = s_.find(s_[pos_], pos_ + 1);
        if (close == std::string::npos)
            return false;
        raw.assign(s_, pos_ + 1, close - pos_ - 1);
        pos_ = close + 1;
        return true;
    }

    bool parseDoctype()
    {
        // 9 is the length of "<!DOCTYPE". The name and any external identifier behind it are
        // passed over without being kept.
        pos_ += 9;
        while (pos_ < s_.size()) {
            const char c = s_[pos_];
            if (c == '"' || c == '\'') {
                const size_t close = s_.find(c, pos_ + 1);
                if (close == std::string::npos)
                    return false;
                pos_ = close + 1;
            } else if (c == '>') {
                ++pos_;
                return true;
            } else if (c == '[') {
                ++pos_;
                // Trouble inside the subset does not end the document: declarations read before it
                // remain in force, and parsing resumes behind the subset if its end can be found.
                if (!parseInternalSubset())
                    return skipRestOfSubset();
                skipSpace();
                if (pos_ >= s_.size() || s_[pos_] != '>')
                    return false;
                ++pos_;
                return true;
            } else {
                ++pos_;
            }
        }
        return false;                    // an unclosed document type
    }

    // After a declaration that ends the DTD processing: the rest of the
    // subset is passed over up to "]" and ">".
    bool skipRestOfSubset()
    {
        // A ']' counts as the end only when a '>' follows, with at most white space between. This
        // steps over brackets in the part that is no longer parsed.
        for (size_t at = s_.find(']', pos_); at != std::string::npos; at = s_.find(']', at + 1)) {
            size_t p = at + 1;
            while (p < s_.size() && isSpace(static_cast<unsigned char>(s_[p])))
                ++p;
            if (p < s_.size() && s_[p] == '>') {
                pos_ = p + 1;
                return true;
            }
        }
        return false;
    }

    // True after the closing ']'; false where the DTD processing ends early.
    bool parseInternalSubset()
    {
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size())
                return false;
            if (s_[pos_] == ']') {
                ++pos_;
                return true;
            }
            bool ok;
            // The order matters: the general "<!" test would match entity, attribute and comment
            // openings as well, so it comes after them. A parameter-entity reference is never
            // expanded; it is stepped over in a standalone document and otherwise ends the subset,
            // as unknown declarations could hide behind it.
            if (startsWith("<!ENTITY"))
                ok = parseEntityDeclaration();
            else if (startsWith("<!ATTLIST"))
                ok = parseAttributeListDeclaration();
            else if (startsWith("<!--"))
                ok = skipPast("-->", pos_ + 4);
            else if (startsWith("<?"))
                ok = parseProcessingInstruction();
            else if (s_[pos_] == '%')
                ok = doc_->standalone_ && skipPast(";", pos_ + 1);
            else if (startsWith("<!"))
                ok = skipDeclaration();
            else
                ok = false;
            if (!ok)
                return false;
        }
    }

    // Whether the replacement text, through the entities it refers to, leads
    // back to the entity being declared. Each entity is looked at once.
    bool refersTo(const std::string& text, const std::string& target, std::set<std::string>& visited,
                  int depth) const
    {
        if (depth > kMaxEntityDepth)
            return true;              // too deep to expand anyway: refused like a cycle
        // Scans for entity references only; character references cannot lead anywhere and are
        // skipped.
        for (size_t at = text.find('&'); at != std::string::npos; at = text.find('&', at + 1)) {
            const size_t semi = referenceEnd(text, at, text.size());
            if (semi == std::string::npos)
                continue;
            const std::string name(text, at + 1, semi - at - 1);
            if (name.empty() || name[0] == '#')
                continue;
            if (name == target)
                return true;
            // An entity already followed gives nothing new. Without this test, texts that name
            // each other several times would multiply the work at each level.
            if (!visited.insert(name).second)
                continue;
            // An entity not declared yet is a dead end for now. If a refers to b before b exists,
            // a is accepted; when b is then declared with a reference to a, the search goes
            // through a, meets b and refuses b.
            const std::string* next = doc_->entity(name);
            if (next && refersTo(*next, target, visited, depth + 1))
                return true;
        }
        return false;
    }

    // Character references of a declared replacement text are decoded when
    // it is declared; entity references are expanded where it is used.
    static std::string decodeCharacterReferences(const std::string& raw)
    {
        std::string out;
        for (size_t i = 0; i < raw.size(); ++i) {
            if (raw[i] == '&' && i + 2 < raw.size() && raw[i + 1] == '#') {
                const size_t semi = referenceEnd(raw, i, raw.size());
                if (semi != std::string::npos) {
                    const bool hex = raw[i + 2] == 'x' || raw[i + 2] == 'X';
                    // Takes what lies between "&#" or "&#x" and the ';'. It may be empty, which
                    // the next line rules out.
                    const std::string digits(raw, i + (hex ? 3 : 2), semi - i - (hex ? 3 : 2));
                    // Eight digits, even hexadecimal ones, fit into 32 bits, so cp cannot
                    // overflow. A longer reference, for example one with many leading zeros, stays
                    // as written and is left to decode() at the point of use.
                    bool valid = !digits.empty() && digits.size() <= 8;
                    uint32_t cp = 0;
                    for (char d : digits) {
                        int v = -1;
                        if (d >= '0' && d <= '9')
                            v = d - '0';
                        else if (hex && d >= 'a' && d <= 'f')
                            v = d - 'a' + 10;
                        else if (hex && d >= 'A' && d <= 'F')
                            v = d - 'A' + 10;
                        if (v < 0) {
                            valid = false;
                            break;
                        }
                        cp = cp * (hex ? 16 : 10) + static_cast<uint32_t>(v);
                    }
                    if (valid && cp != 0 && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF)) {
                        // "&" and "<" stay references so that the text keeps its meaning
                        if (cp == '&')
                            out += "&#38;";
                        else if (cp == '<')
                            out += "&#60;";
                        else
                            appendUtf8(out, cp);
                        // The loop's own increment then moves past the ';'.
                        i = semi;
                        continue;
                    }
                }
            }
            // Also reached by references that are not valid: their characters are copied
            // unchanged, beginning with the ampersand.
            out += raw[i];
        }
        return out;
    }

    // Handles general and parameter entities, with the text given in quotes or kept elsewhere. A
    // false answer ends the processing of the subset, not of the document.
    bool parseEntityDeclaration()
    {
        pos_ += 8;
        skipSpace();
        bool parameter = false;
        if (pos_ < s_.size() && s_[pos_] == '%') {
            parameter = true;
            ++pos_;
            skipSpace();
        }
        std::string name;
        if (!parseName(name))
            return false;
        skipSpace();
        if (pos_ < s_.size() && (s_[pos_] == '"' || s_[pos_] == '\'')) {
            std::string raw;
            if (!readQuoted(raw))
                return false;
            skipSpace();
            if (pos_ >= s_.size() || s_[pos_] != '>')
                return false;
            ++pos_;
            const std::string text = decodeCharacterReferences(raw);
            // Of a parameter entity only the name is kept. It does not enter the table that
            // "&name;" is looked up in.
            if (parameter) {
                doc_->parameterEntities_.insert(name);
                return true;
            }
            // Checked before the entity is stored, so the table never holds a cycle and expansion
            // always ends.
            std::set<std::string> visited;
            if (refersTo(text, name, visited, 0))
                return false;           // a circular declaration
            doc_->entities_.emplace(name, text);   // the first declaration binds
            return true;
        }
        // Nothing is stored for it, so a reference to such an entity finds no replacement and
        // stays in the text as written.
        return skipDeclaration();       // external entity: no replacement text here
    }

    // One declaration can name several attributes of an element. Those completed before an error
    // stay declared, because each is added at the end of its own round.
    bool parseAttributeListDeclaration()
    {
        pos_ += 9;
        skipSpace();
        std::string element;
        if (!parseName(element))
            return false;
        for (;;) {
            skipSpace();
            if (pos_ >= s_.size())
                return false;
            if (s_[pos_] == '>') {
                ++pos_;
                return true;
            }
            XmlDocument::AttributeDefault d{element, std::string(), std::string(), false, true};
            if (!parseName(d.attribute))
                return false;
            skipSpace();
            if (pos_ < s_.size() && s_[pos_] == '(') {
                if (!skipList())
                    return false;
                // A list of permitted values makes the type an enumeration, for which spaces are
                // collapsed. The values themselves are not kept or checked.
                d.isCdata = false;
            } else {
                std::string type;
                if (!parseName(type))
                    return false;
                d.isCdata = type == "CDATA";
                if (type == "NOTATION") {
                    skipSpace();
                    if (!skipList())
                        return false;
                }
            }
            skipSpace();
            // Without a default value the attribute is still recorded below, since its type
            // decides how parseStartTag() treats spaces.
            if (startsWith("#REQUIRED")) {
                pos_ += 9;
            } else if (startsWith("#IMPLIED")) {
                pos_ += 8;
            } else {
                // A fixed value is handled as an ordinary default; a different value in the
                // document is not refused.
                if (startsWith("#FIXED")) {
                    pos_ += 6;
                    skipSpace();
                }
                std::string raw;
                if (!readQuoted(raw))
                    return false;
                // The default is expanded once, here, and draws on the same budget as the content.
                // Entities it uses have to be declared before it.
                if (!decode(raw, 0, raw.size(), true, 0, d.value))
                    return false;
                if (!d.isCdata)
                    d.value = collapseSpaces(d.value);
                d.hasValue = true;
            }
            doc_->addAttributeDefault(d);
        }
    }

    // Ends at the first ')', as these lists do not nest.
    bool skipList()
    {
        if (pos_ >= s_.size() || s_[pos_] != '(')
            return false;
        const size_t close = s_.find(')', pos_);
        if (close == std::string::npos)
            return false;
        pos_ = close + 1;
        return true;
    }

    XmlDocument* doc_;
    const std::string& s_;
    // Offset of the next byte to read; it never passes the end of s_.
    size_t pos_ = 0;
    // The innermost open element; null before the root opens and after it closes.
    XmlNode* current_ = nullptr;
    bool rootSeen_ = false;
    bool rootClosed_ = false;
    int depth_ = 0;
    // Bytes that entity expansion may still produce, shared by content, attribute values and
    // defaults.
    size_t budget_;
};

// The answer is never null: without input, or when no root element is found, it is a document with
// an empty name. The caller owns it and releases it through xmlFree().
XmlDocument* xmlParseString(const char* text, int length)
{
    XmlDocument* doc = new XmlDocument(std::string());
    if (!text || length <= 0)
        return doc;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(text);
    std::string utf8;
    // Neither FE nor FF can occur in UTF-8, so the first byte alone tells a UTF-16 byte-order
    // mark, and which of the two it is gives the byte order. A UTF-8 mark needs no handling: it is
    // text before the root, which the parser ignores.
    if (bytes[0] == 0xFE || bytes[0] == 0xFF) {
        utf8 = utf16ToUtf8(bytes, static_cast<size_t>(length), bytes[0] == 0xFE);
    } else {
        // The text ends at a zero byte or at length, whichever comes first, so a length that
        // counts the terminator does no harm.
        const void* zero = std::memchr(text, 0, static_cast<size_t>(length));
        const size_t n = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : static_cast<size_t>(length);
        utf8.assign(text, n);
    }
    XmlParser(doc, utf8).run();
    return doc;
}

XmlNode* xmlChild(const XmlNode* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    for (XmlNode* child : node->children())
        if (child->name() == name)
            return child;
    return nullptr;
}

// Counts among siblings of the same name, starting at the node itself, not at the first sibling.
// For children a, b, a, a, asking for 2 from the first a gives the last one.
XmlNode* xmlIndex(const XmlNode* node, int n)
{
    if (!node || n < 0)
        return nullptr;
    // A node without a parent has no siblings, so only index 0 finds anything, namely the node
    // itself.
    const XmlNode* parent = node->parent();
    if (!parent)
        return n == 0 ? const_cast<XmlNode*>(node) : nullptr;
    const auto& siblings = parent->children();
    auto it = std::find(siblings.begin(), siblings.end(), node);
    for (; it != siblings.end(); ++it) {
        if ((*it)->name() != node->name())
            continue;
        if (n == 0)
            return *it;
        --n;
    }
    return nullptr;
}

// An attribute given in the element wins over the declared default. The pointer refers to a string
// held by the node or by the document, so it must not be used after that attribute changes or the
// tree is freed.
const char* xmlAttribute(const XmlNode* node, const char* name)
{
    if (!node || !name)
        return nullptr;
    for (const auto& a : node->attributes())
        if (a.first == name)
            return a.second.c_str();
    const XmlDocument::AttributeDefault* d = findDefault(documentOf(node), node->name(), name);
    return d && d->hasValue ? d->value.c_str() : nullptr;
}

// Each step goes to the first child of the name and then to its index-th namesake: a with 0 and b
// with 2 gives the third b in the first a. A null node needs no test, as xmlChild() and xmlIndex()
// pass null on.
XmlNode* xmlGetPath(const XmlNode* node, std::initializer_list<XmlPathStep> steps)
{
    XmlNode* current = const_cast<XmlNode*>(node);
    for (const XmlPathStep& step : steps) {
        // A null or empty name ends the path early, and the node reached so far is the answer.
        if (!step.name || !*step.name)
            break;
        XmlNode* child = xmlChild(current, step.name);
        // A negative index takes the first child of that name and ends the path there, even if
        // more steps follow.
        if (step.index < 0)
            return child;
        current = xmlIndex(child, step.index);
        if (!current)
            return nullptr;
    }
    return current;
}

std::vector<std::string> xmlProcessingInstructions(const XmlDocument* root, const char* target)
{
    std::vector<std::string> bodies;
    if (!root || !target)
        return bodies;
    for (const auto& pi : root->processingInstructions())
        if (pi.target == target)
            bodies.push_back(pi.body);
    return bodies;
}

const char* xmlError(const XmlDocument*)
{
    return "";
}

void xmlFree(XmlNode* node)
{
    if (!node)
        return;
    // Taken out of its parent first, which would otherwise keep a pointer to the deleted node and
    // delete it a second time.
    xmlCut(node);
    delete node;
}

XmlDocument* xmlNew(const char* name)
{
    return new XmlDocument(name ? name : "");
}

// The parent owns the new node, and the returned pointer is for filling it in. offset is a
// position in the parent's text; one beyond its end is accepted and places the child behind all
// the text when printed.
XmlNode* xmlAddChild(XmlNode* parent, const char* name, size_t offset)
{
    if (!parent)
        return nullptr;
    XmlNode* node = new XmlNode(name ? name : "");
    node->parent_ = parent;
    node->offset_ = offset;
    auto& children = parent->children_;
    // Keeps the children in order of offset, and a new child goes behind those with the same one:
    // among 2, 5, 5, 9 another 5 takes the fourth place.
    auto at = std::find_if(children.begin(), children.end(), [&](const XmlNode* c) { return c->offset_ > offset; });
    children.insert(at, node);
    return node;
}

// A null value removes the attribute, and removing one that is absent changes nothing. A new name
// goes to the end, while an existing one keeps its place. The node comes back so that calls can be
// chained.
XmlNode* xmlSetAttribute(XmlNode* node, const char* name, const char* value)
{
    if (!node || !name)
        return node;
    auto& attributes = node->attributes_;
    for (auto it = attributes.begin(); it != attributes.end(); ++it) {
        if (it->first != name)
            continue;
        if (value)
            it->second = value;
        else
            attributes.erase(it);
        return node;
    }
    if (value)
        attributes.emplace_back(name, value);
    return node;
}

// Replaces the whole text but leaves the offsets of the children alone. writeElement() limits them
// to the new length, so after a shorter text some children may print at its end.
XmlNode* xmlSetText(XmlNode* node, const char* text)
{
    if (node)
        node->text_ = text ? text : "";
    return node;
}

// After this the caller owns the subtree and has to free it or attach it elsewhere. A node without
// a parent comes back unchanged.
XmlNode* xmlCut(XmlNode* node)
{
    if (!node || !node->parent_)
        return node;
    auto& siblings = node->parent_->children_;
    siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    node->parent_ = nullptr;
    return node;
}

namespace {

// Escapes what decode() would otherwise alter on reading. A carriage return would become a line
// feed anywhere, while tabs and line feeds would become spaces only in attributes, so in content
// they stay readable. Double quotes matter in attributes alone, as those are what writeElement()
// puts around values.
void escapeInto(std::string& out, const std::string& text, bool attribute)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '\r': out += "&#xD;"; break;
        case '\t': out += attribute ? "&#x9;" : "\t"; break;
        case '\n': out += attribute ? "&#xA;" : "\n"; break;
        case '"': out += attribute ? "&quot;" : "\""; break;
        default: out += c;
        }
    }
}

void writeElement(std::string& out, const XmlNode* node, const XmlDocument* doc)
{
    out += '<';
    out += node->name();
    for (const auto& a : node->attributes()) {
        out += ' ';
        out += a.first;
        out += "=\"";
        escapeInto(out, a.second, true);
        out += '"';
    }
    if (doc) {
        // Defaults are written out as ordinary attributes because the printed text carries no
        // document type, and a reader of it could not supply them.
        const std::vector<const XmlDocument::AttributeDefault*> defaults = doc->attributeDefaultsOf(node->name());
        if (!defaults.empty()) {
            std::set<std::string> given;
            for (const auto& a : node->attributes())
                given.insert(a.first);
            for (const XmlDocument::AttributeDefault* d : defaults) {
                if (!d->hasValue || given.count(d->attribute))
                    continue;
                out += ' ';
                out += d->attribute;
                out += "=\"";
                escapeInto(out, d->value, true);
                out += '"';
            }
        }
    }
    out += '>';
    const std::string& text = node->text();
    size_t done = 0;
    for (const XmlNode* child : node->children()) {
        // The offset is limited to the range from the text already written to its end, so a child
        // set by hand out of order or too far can neither repeat nor overrun text. For the text
        // "abcd" and children at 1 and 3, the pieces are "a", "bc" and "d".
        const size_t at = std::min(std::max(child->offset(), done), text.size());
        escapeInto(out, text.substr(done, at - done), false);
        done = at;
        writeElement(out, child, doc);
    }
    if (done < text.size())
        escapeInto(out, text.substr(done), false);
    // An element without content also gets a separate closing tag; the short form is not used.
    out += "</";
    out += node->name();
    out += '>';
}

void writeInstruction(std::string& out, const XmlDocument::ProcessingInstruction& pi)
{
    out += "<?";
    out += pi.target;
    if (!pi.body.empty())
        out += ' ';
    out += pi.body;
    out += "?>";
}

} // namespace

// Writes neither an XML declaration nor a document type, so the result stands without the entities
// once declared: their expansions are already in the text. Of the instructions, those placed
// before and after the root are written.
std::string xmlToText(const XmlDocument* root)
{
    std::string out;
    if (!root)
        return out;
    const auto& instructions = root->processingInstructions();
    for (const auto& pi : instructions)
        if (pi.placement == XmlDocument::BeforeRoot) {
            writeInstruction(out, pi);
            out += '\n';
        }
    // The name is empty when no root was ever parsed, and then only the instructions are written.
    if (!root->name().empty())
        writeElement(out, root, root);
    for (const auto& pi : instructions)
        if (pi.placement == XmlDocument::AfterRoot) {
            out += '\n';
            writeInstruction(out, pi);
        }
    return out;
}

} // namespace Imbra
