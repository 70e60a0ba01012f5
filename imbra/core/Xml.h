#ifndef IMBRA_CORE_XML_H
#define IMBRA_CORE_XML_H

// A small XML reader and writer. The parser is lenient: it stops at the first
// error and returns the tree built so far, so callers find missing pieces by
// null results. The tree owns copies of every name, value and text.

#include <initializer_list>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace Imbra {

class XmlDocument;

// One element.
class XmlNode {
public:
    const std::string& name() const { return name_; }
    // The character content, all pieces between children joined.
    const std::string& text() const { return text_; }
    // (name, value) in document order.
    const std::vector<std::pair<std::string, std::string>>& attributes() const { return attributes_; }
    // Children in document order.
    const std::vector<XmlNode*>& children() const { return children_; }
    XmlNode* parent() const { return parent_; }
    // Position in the parent's text at which this element stands.
    size_t offset() const { return offset_; }

    XmlNode(const XmlNode&) = delete;
    XmlNode& operator=(const XmlNode&) = delete;

protected:
    explicit XmlNode(std::string name) : name_(std::move(name)) {}
    virtual ~XmlNode();

private:
    friend class XmlBuilder;
    friend class XmlParser;
    friend XmlNode* xmlAddChild(XmlNode*, const char*, size_t);
    friend XmlNode* xmlSetAttribute(XmlNode*, const char*, const char*);
    friend XmlNode* xmlSetText(XmlNode*, const char*);
    friend XmlNode* xmlCut(XmlNode*);
    friend void xmlFree(XmlNode*);

    std::string name_;
    std::string text_;
    std::vector<std::pair<std::string, std::string>> attributes_;
    std::vector<XmlNode*> children_;
    XmlNode* parent_ = nullptr;
    size_t offset_ = 0;
};

// The root element together with the document's state: entities, attribute
// defaults of the internal DTD subset, processing instructions and the
// standalone flag.
class XmlDocument : public XmlNode {
public:
    struct AttributeDefault {
        std::string element;
        std::string attribute;
        std::string value;
        bool hasValue;    // #REQUIRED and #IMPLIED declare no default
        bool isCdata;     // other types are white-space normalised
    };
    enum Placement { BeforeRoot, InsideRoot, AfterRoot };
    struct ProcessingInstruction {
        std::string target;
        std::string body;
        Placement placement;   // only those outside the root element are written
    };

    bool isStandalone() const { return standalone_; }
    const std::vector<AttributeDefault>& attributeDefaults() const { return defaults_; }
    const std::vector<ProcessingInstruction>& processingInstructions() const { return instructions_; }
    // The replacement text of a general entity, null when it is not declared.
    const std::string* entity(const std::string& name) const;
    // The declared default of an element's attribute, null when there is none.
    const AttributeDefault* attributeDefault(const std::string& element, const std::string& attribute) const;
    // The declarations for one element, in declaration order.
    std::vector<const AttributeDefault*> attributeDefaultsOf(const std::string& element) const;

private:
    friend class XmlParser;
    friend XmlDocument* xmlNew(const char*);
    friend XmlDocument* xmlParseString(const char*, int);
    friend void xmlFree(XmlNode*);
    explicit XmlDocument(std::string name);
    ~XmlDocument() override = default;

    void addAttributeDefault(const AttributeDefault& declaration);

    std::map<std::string, std::string> entities_;
    std::set<std::string> parameterEntities_;
    std::vector<AttributeDefault> defaults_;
    std::map<std::pair<std::string, std::string>, size_t> defaultIndex_;
    std::map<std::string, std::vector<size_t>> defaultsByElement_;
    std::vector<ProcessingInstruction> instructions_;
    bool standalone_ = false;
};

// Parses length bytes (a zero byte also ends the text). A text starting with
// 0xFE or 0xFF is UTF-16 with a byte-order mark and is converted to UTF-8
// first. Never null; a text without any element gives a root without a name.
XmlDocument* xmlParseString(const char* text, int length);

// First child with this name; null for a null node or no such child.
XmlNode* xmlChild(const XmlNode* node, const char* name);
// The n-th element of the node's same-name chain under its parent (0 is the
// node itself); null past the end.
XmlNode* xmlIndex(const XmlNode* node, int n);
// The attribute's value, else the default declared for this element and
// attribute in the internal DTD subset, else null.
const char* xmlAttribute(const XmlNode* node, const char* name);

// One step of xmlGetPath: a child name and its index in the same-name chain.
struct XmlPathStep {
    const char* name;
    int index;
};
// Walks the steps; an empty or null name ends the walk, a negative index
// ends it at that step's first child of the name. Null when a step is missing.
XmlNode* xmlGetPath(const XmlNode* node, std::initializer_list<XmlPathStep> steps);

// The bodies of the processing instructions with this target.
std::vector<std::string> xmlProcessingInstructions(const XmlDocument* root, const char* target);
// The parser keeps no error message: always the empty text.
const char* xmlError(const XmlDocument* root);

// Frees the node and its subtree, detaching it from its parent first; for a
// document also its state. Null is ignored.
void xmlFree(XmlNode* node);

// An empty document whose root element has this name.
XmlDocument* xmlNew(const char* name);
// A new element among the parent's children in order of offset (equal
// offsets keep insertion order); null for a null parent.
XmlNode* xmlAddChild(XmlNode* parent, const char* name, size_t offset);
// Replaces an attribute's value, appends a new attribute, or removes the
// attribute when value is null.
XmlNode* xmlSetAttribute(XmlNode* node, const char* name, const char* value);
XmlNode* xmlSetText(XmlNode* node, const char* text);
// Detaches a node, with its children, from its parent.
XmlNode* xmlCut(XmlNode* node);

// Prints a document: processing instructions before the root, the root
// element with its attributes (and declared defaults it does not override),
// text interleaved with children, then the instructions after the root.
std::string xmlToText(const XmlDocument* root);

} // namespace Imbra

#endif
