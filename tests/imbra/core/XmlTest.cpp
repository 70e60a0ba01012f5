/*
 * Exercises the XML reader, the writer and the tree functions against each other. Documents are
 * parsed from strings or built node by node, then checked through names, attributes, text and
 * child offsets, or printed and parsed again. A node keeps its own text in one string, and each
 * child carries an offset into that string, which is how mixed content survives a round trip.
 * Malformed, circular or oversized input is expected to give a partial but usable tree rather than
 * a null result.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "imbra/core/Xml.h"

using namespace Imbra;

namespace {

// Frees the whole tree from its root, so node pointers taken from a Document must not be used
// after it goes out of scope.
struct DocumentDeleter {
    void operator()(XmlDocument* d) const { xmlFree(d); }
};
using Document = std::unique_ptr<XmlDocument, DocumentDeleter>;

// The length is passed along with the pointer, so input holding zero bytes, such as UTF-16,
// reaches the parser whole.
Document parse(const std::string& text)
{
    return Document(xmlParseString(text.data(), static_cast<int>(text.size())));
}

// Two trees are equal when names, attributes, texts, offsets and children agree.
::testing::AssertionResult sameTree(const XmlNode* a, const XmlNode* b)
{
    if (a->name() != b->name())
        return ::testing::AssertionFailure() << "name " << a->name() << " vs " << b->name();
    if (a->attributes() != b->attributes())
        return ::testing::AssertionFailure() << "attributes of " << a->name();
    if (a->text() != b->text())
        return ::testing::AssertionFailure() << "text of " << a->name() << ": '" << a->text() << "' vs '"
                                             << b->text() << "'";
    // Equal counts are established first, which keeps the index into b's children in range in the
    // loop below.
    if (a->children().size() != b->children().size())
        return ::testing::AssertionFailure() << "children of " << a->name();
    // Offsets are compared from the parent's side, so the offset of the two topmost nodes is not
    // looked at.
    for (size_t i = 0; i < a->children().size(); ++i) {
        if (a->children()[i]->offset() != b->children()[i]->offset())
            return ::testing::AssertionFailure() << "offset of " << a->children()[i]->name();
        auto r = sameTree(a->children()[i], b->children()[i]);
        // The first difference found is passed up unchanged, so the message names the innermost
        // node that differs.
        if (!r)
            return r;
    }
    return ::testing::AssertionSuccess();
}

Document sampleDocument()
{
    Document doc(xmlNew("catalog"));
    xmlSetAttribute(doc.get(), "version", "2");
    // Nine characters: offset 5 puts both entries between "head " and "tail", and offset 9 puts
    // "other" after the last character.
    xmlSetText(doc.get(), "head tail");
    XmlNode* first = xmlAddChild(doc.get(), "entry", 5);
    xmlSetAttribute(first, "path", "/data/m\xC3\xBCnchen & <co>.tif");
    // Raw line feeds, tabs and carriage returns in an attribute would be read back as spaces, so
    // this value survives only if the writer turns them into character references.
    xmlSetAttribute(first, "note", "say \"hi\"\nnext\tline\r");
    // The carriage return tests the same for element text, where a raw "\r\n" would come back as
    // "\n".
    xmlSetText(first, "a < b && c > d\r\n");
    XmlNode* second = xmlAddChild(doc.get(), "entry", 5);
    xmlAddChild(second, "empty", 0);
    xmlAddChild(doc.get(), "other", 9);
    return doc;
}

} // namespace

TEST(XmlWriter, PrintsElementsAttributesAndInterleavedText)
{
    Document doc(xmlNew("a"));
    xmlSetText(doc.get(), "xyz");
    xmlAddChild(doc.get(), "c", 2);
    // Added after "c" but with a smaller offset, so it has to be printed first: x, b, y, then c
    // and d, then z.
    xmlAddChild(doc.get(), "b", 1);
    XmlNode* d = xmlAddChild(doc.get(), "d", 2);      // equal offsets keep insertion order
    xmlSetAttribute(d, "k", "v");
    xmlSetAttribute(d, "q", "1\"\n\t<&");
    EXPECT_EQ(xmlToText(doc.get()),
              "<a>x<b></b>y<c></c><d k=\"v\" q=\"1&quot;&#xA;&#x9;&lt;&amp;\"></d>z</a>");
}

TEST(XmlWriter, EscapesTextButKeepsTabsLineFeedsAndQuotes)
{
    Document doc(xmlNew("t"));
    // Only the carriage return among the white space is escaped, because the parser would
    // otherwise fold it into a line feed.
    xmlSetText(doc.get(), "a&b<c>d\re\tf\ng\"h");
    EXPECT_EQ(xmlToText(doc.get()), "<t>a&amp;b&lt;c&gt;d&#xD;e\tf\ng\"h</t>");
}

TEST(XmlRoundTrip, WrittenTextParsesBackToTheSameTree)
{
    Document doc = sampleDocument();
    const std::string text = xmlToText(doc.get());
    Document back = parse(text);
    EXPECT_TRUE(sameTree(doc.get(), back.get()));
    // Comparing the second printing as well shows that the written form is stable, not just
    // equivalent.
    EXPECT_EQ(xmlToText(back.get()), text);
    EXPECT_STREQ(xmlAttribute(xmlChild(back.get(), "entry"), "note"), "say \"hi\"\nnext\tline\r");
}

TEST(XmlRoundTrip, FileWrittenAndReadBackIsEqual)
{
    Document doc = sampleDocument();
    // mkstemp replaces the X characters in place, so the array must be writable and afterwards
    // holds the real file name.
    char name[] = "/tmp/xml-roundtrip-XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    close(fd);
    const std::string text = xmlToText(doc.get());
    {
        // The inner block closes the stream, which flushes the text before the file is opened for
        // reading. Binary mode keeps the bytes unaltered.
        std::ofstream out(name, std::ios::binary);
        out << text;
    }
    std::ifstream in(name, std::ios::binary);
    std::stringstream read;
    read << in.rdbuf();
    std::remove(name);
    Document back = parse(read.str());
    EXPECT_TRUE(sameTree(doc.get(), back.get()));
    EXPECT_EQ(xmlToText(back.get()), text);
}

TEST(XmlParser, ReadsMarkupOfEveryKind)
{
    Document doc = parse("<?xml version=\"1.0\"?>\n"
                         "<?style sheet=\"x\"?>\n"
                         "<!-- leading comment -->\n"
                         "<root a='1' b=\"two words\">\r\n"
                         "  <item n=\"1\">first &amp; &lt;best&gt; &#65;&#x42;&#x20AC;</item>\r"
                         "  <item n=\"2\"><![CDATA[<raw> & stuff]]></item>\n"
                         "  <!-- inner -->\n"
                         "  <single/>\n"
                         "  <item n=\"3\">&unknown; &#xZZ;</item>\n"
                         "</root>\n"
                         "<?after body?>");
    ASSERT_EQ(doc->name(), "root");
    EXPECT_STREQ(xmlAttribute(doc.get(), "a"), "1");
    EXPECT_STREQ(xmlAttribute(doc.get(), "b"), "two words");
    EXPECT_EQ(xmlAttribute(doc.get(), "c"), nullptr);
    XmlNode* item = xmlChild(doc.get(), "item");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->text(), "first & <best> AB\xE2\x82\xAC");
    // xmlIndex counts siblings of the same name starting at the given node, so the "single"
    // element between the second and third item is passed over.
    EXPECT_EQ(xmlIndex(item, 1)->text(), "<raw> & stuff");
    EXPECT_EQ(xmlIndex(item, 2)->text(), "&unknown; &#xZZ;");   // unknown references stay as they are
    // An ampersand that starts no reference stays literal, even in a run of 100000. The one that
    // begins "&amp;" is decoded.
    Document ampersands = parse("<r>" + std::string(100000, '&') + "a&b c&amp;</r>");
    EXPECT_EQ(ampersands->text(), std::string(100000, '&') + "a&b c&");
    EXPECT_EQ(xmlIndex(item, 3), nullptr);
    EXPECT_NE(xmlChild(doc.get(), "single"), nullptr);
    EXPECT_EQ(doc->text(), "\n  \n  \n  \n  \n  \n");         // "\r\n" and "\r" became "\n"
    EXPECT_EQ(xmlProcessingInstructions(doc.get(), "style"), std::vector<std::string>{"sheet=\"x\""});
    EXPECT_EQ(xmlProcessingInstructions(doc.get(), "after"), std::vector<std::string>{"body"});
    // The XML declaration has the form of a processing instruction but is not recorded as one.
    EXPECT_TRUE(xmlProcessingInstructions(doc.get(), "xml").empty());
    EXPECT_STREQ(xmlError(doc.get()), "");

    const std::string text = xmlToText(doc.get());
    // Instructions are printed on the side of the root where they stood. The declaration and the
    // leading comment are not printed, so the style instruction comes first.
    EXPECT_EQ(text.rfind("<?style sheet=\"x\"?>\n<root", 0), 0u);
    EXPECT_EQ(text.substr(text.size() - 15), "\n<?after body?>");
}

TEST(XmlParser, NormalisesAttributeWhiteSpaceByDeclaredType)
{
    Document doc = parse("<!DOCTYPE r [\n"
                         "  <!ATTLIST r id ID #IMPLIED\n"
                         "              kind (a|b) \"a\"\n"
                         "              label CDATA #FIXED 'fixed  text'\n"
                         "              need CDATA #REQUIRED>\n"
                         "]>\n"
                         "<r id=\"  x \t y  \" free=\"p\tq\nr\" keep=\"a&#10;b\"/>");
    // Type ID trims the value and folds each run of white space into one space. The undeclared
    // "free" below is treated as character data, where each white space character becomes one
    // space and none is dropped.
    EXPECT_STREQ(xmlAttribute(doc.get(), "id"), "x y");
    EXPECT_STREQ(xmlAttribute(doc.get(), "free"), "p q r");
    EXPECT_STREQ(xmlAttribute(doc.get(), "keep"), "a\nb");    // a character reference is not white space to fold
    EXPECT_STREQ(xmlAttribute(doc.get(), "kind"), "a");       // declared default
    EXPECT_STREQ(xmlAttribute(doc.get(), "label"), "fixed  text");
    EXPECT_EQ(xmlAttribute(doc.get(), "need"), nullptr);
    // Declared defaults become ordinary attributes, added after the written ones in declaration
    // order. The DOCTYPE itself is not printed.
    EXPECT_EQ(xmlToText(doc.get()),
              "<r id=\"x y\" free=\"p q r\" keep=\"a&#xA;b\" kind=\"a\" label=\"fixed  text\"></r>");
}

TEST(XmlParser, ExpandsDeclaredEntitiesAndStopsTheSubsetAtACircularOne)
{
    Document doc = parse("<!DOCTYPE r [\n"
                         "  <!ENTITY who \"world\">\n"
                         "  <!ENTITY greet \"hello &who;&#33;\">\n"
                         "  <!ENTITY loop1 \"&loop2;\">\n"
                         "  <!ENTITY loop2 \"x&loop1;\">\n"
                         "  <!ENTITY late \"never\">\n"
                         "]>\n"
                         "<r>&greet; &loop1; &late;<c/></r>");
    ASSERT_EQ(doc->name(), "r");
    // loop2 would close a cycle: the subset ends there, the document goes on.
    EXPECT_EQ(doc->text(), "hello world! &loop2; &late;");
    EXPECT_NE(xmlChild(doc.get(), "c"), nullptr);
}

TEST(XmlParser, ParameterEntityReferenceEndsTheSubsetUnlessStandalone)
{
    // In a document not marked standalone, reading of the subset ends at "%p;", so "e" is never
    // declared and its reference stays literal. With standalone="yes" the declarations after it
    // still count.
    const std::string subset = "<!DOCTYPE r [ <!ENTITY % p \"x\"> %p; <!ENTITY e \"E\"> ]><r>&e;</r>";
    Document plain = parse(subset);
    EXPECT_EQ(plain->text(), "&e;");
    Document standalone = parse("<?xml version=\"1.0\" standalone=\"yes\"?>" + subset);
    EXPECT_TRUE(standalone->isStandalone());
    EXPECT_EQ(standalone->text(), "E");
}

TEST(XmlParser, BoundsNestedEntityExpansion)
{
    std::string dtd = "<!DOCTYPE r [<!ENTITY l0 \"lollollollollollollollollollol\">";
    // Each level refers ten times to the one before: l0 is 30 bytes, l1 would be 300, and l9 would
    // be 30 times 10 to the ninth.
    for (int i = 1; i <= 9; ++i)
        dtd += "<!ENTITY l" + std::to_string(i) + " \"" +
               [&] { std::string s; for (int k = 0; k < 10; ++k) s += "&l" + std::to_string(i - 1) + ";"; return s; }() +
               "\">";
    dtd += "]>";
    Document doc = parse(dtd + "<r>before &l9; after</r><tail/>");
    // Reaching the limit must not cost the root element, only the size of its text.
    EXPECT_EQ(doc->name(), "r");
    EXPECT_LT(doc->text().size(), size_t(4) << 20);   // 3e10 bytes if unbounded
}

TEST(XmlParser, BoundsElementNestingAndEntityChains)
{
    std::string deep;
    for (int i = 0; i < 200000; ++i)
        deep += "<a>";
    Document doc = parse(deep);
    EXPECT_EQ(doc->name(), "a");
    int depth = 0;
    // Follows first children in a loop instead of recursing, and counts the levels below the root.
    // The 200000 open tags must be cut to at most 1000.
    for (const XmlNode* n = doc.get(); !n->children().empty(); n = n->children()[0])
        ++depth;
    EXPECT_LE(depth, 1000);
    // The result is ignored: what matters is that writing the deepest tree the parser accepts
    // returns.
    xmlToText(doc.get());

    std::string chain = "<!DOCTYPE r [<!ENTITY e0 \"end\">";
    for (int i = 1; i < 5000; ++i)
        chain += "<!ENTITY e" + std::to_string(i) + " \"&e" + std::to_string(i - 1) + ";\">";
    // e10 needs ten further steps to reach "end" and is expanded, while e4999 needs 4999. Only the
    // first four characters are compared, so what the refused reference leaves behind is not fixed
    // here.
    Document chained = parse(chain + "]><r>&e10;|&e4999;</r>");
    EXPECT_EQ(chained->name(), "r");
    EXPECT_EQ(chained->text().substr(0, 4), "end|");    // the deep end of the chain is refused
}

TEST(XmlParser, MalformedInputGivesThePartialTree)
{
    struct Case {
        const char* text;
        const char* root;
        const char* child;       // a child that must exist, or null
        const char* childText;   // its text, when given
    };
    const Case cases[] = {
        {"<a><b>", "a", "b", ""},                              // elements still open at the end
        {"<a><b>text", "a", "b", "text"},
        {"<a><b></a>", "a", "b", nullptr},                     // closing tag does not match
        {"<a><b x=\"1></b></a>", "a", "b", nullptr},          // value without its closing quote
        {"<a><b x=1></b></a>", "a", "b", nullptr},            // unquoted value
        {"<a><b</a>", "a", "b", nullptr},                      // missing '>'
        {"<a><b/><!-- never closed", "a", "b", nullptr},
        {"<a><b/><![CDATA[ never closed", "a", "b", nullptr},
        {"<a><b/><?pi never closed", "a", "b", nullptr},
        {"<a><b/><!DOCTYPE x [", "a", "b", nullptr},
        {"<a><b/>< c/></a>", "a", "b", nullptr},              // '<' followed by something else
        {"<a><b/></a><c/>", "a", "b", nullptr},                // an element outside the root
        {"<a><b/></a><", "a", "b", nullptr},
        {"", "", nullptr, nullptr},                            // no element at all
        {"just text", "", nullptr, nullptr},
        {"<!DOCTYPE a [ <!ATTLIST a x CDATA \"unclosed ]><a><b/></a>", "a", "b", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        Document doc = parse(c.text);
        ASSERT_NE(doc, nullptr);
        EXPECT_EQ(doc->name(), c.root);
        // Malformed input does not set the error text, so callers cannot use it to tell a partial
        // tree from a full one.
        EXPECT_STREQ(xmlError(doc.get()), "");
        if (c.child) {
            XmlNode* child = xmlChild(doc.get(), c.child);
            ASSERT_NE(child, nullptr);
            // Null skips the text check, whereas an empty string requires the child to have no
            // text.
            if (c.childText) {
                EXPECT_EQ(child->text(), c.childText);
            }
        }
        xmlToText(doc.get());   // a partial tree still prints
    }
}

TEST(XmlParser, MalformedAttributeListEndsOnlyTheSubset)
{
    // The unknown type ends the subset there: "e" was declared before it and expands, "f" comes
    // after it and stays as a reference.
    Document doc = parse("<!DOCTYPE a [ <!ENTITY e \"E\"> <!ATTLIST a x BOGUS> <!ENTITY f \"F\"> ]><a>&e;&f;</a>");
    EXPECT_EQ(doc->name(), "a");
    EXPECT_EQ(doc->text(), "E&f;");
}

TEST(XmlParser, Utf16WithByteOrderMarkParsesLikeUtf8)
{
    // The text holds a unit above 0x7F and a surrogate pair, and the child after them has an
    // offset that must agree with the one from UTF-8 input.
    const std::u16string text = u"<r a=\"\u00e9\">x\U0001F600y<c/></r>";
    for (bool bigEndian : {false, true}) {
        std::string bytes = bigEndian ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
        for (char16_t u : text) {
            // Each unit is split into two bytes and appended in the order that the mark announced.
            const char hi = static_cast<char>(u >> 8), lo = static_cast<char>(u & 0xFF);
            bytes += bigEndian ? hi : lo;
            bytes += bigEndian ? lo : hi;
        }
        Document doc = parse(bytes);
        Document utf8 = parse("<r a=\"\xC3\xA9\">x\xF0\x9F\x98\x80y<c/></r>");
        EXPECT_TRUE(sameTree(doc.get(), utf8.get())) << (bigEndian ? "big-endian" : "little-endian");
    }
}

TEST(XmlTree, NavigatesPathsIndexesAndNullNodes)
{
    Document doc = parse("<s><i><c n='0'/><c n='1'><d/></c></i><i><c n='2'/></i></s>");
    EXPECT_STREQ(xmlAttribute(xmlGetPath(doc.get(), {{"i", 0}, {"c", 1}}), "n"), "1");
    EXPECT_STREQ(xmlAttribute(xmlGetPath(doc.get(), {{"i", 1}, {"c", 0}}), "n"), "2");
    EXPECT_NE(xmlGetPath(doc.get(), {{"i", 0}, {"c", 1}, {"d", 0}}), nullptr);
    // A negative index ends the path at the first node of that name, so the element after it is
    // never looked up.
    EXPECT_STREQ(xmlAttribute(xmlGetPath(doc.get(), {{"i", 0}, {"c", -1}, {"ignored", 0}}), "n"), "0");
    EXPECT_EQ(xmlGetPath(doc.get(), {{"i", 2}, {"c", 0}}), nullptr);
    EXPECT_EQ(xmlGetPath(doc.get(), {{"x", 0}}), nullptr);
    // A null name also ends the path, giving the node reached so far instead of null. The last
    // step would fail if it were tried.
    EXPECT_EQ(xmlGetPath(doc.get(), {{"i", 0}, {nullptr, 0}, {"c", 5}}), xmlChild(doc.get(), "i"));
    EXPECT_EQ(xmlChild(nullptr, "i"), nullptr);
    EXPECT_EQ(xmlChild(doc.get(), nullptr), nullptr);
    EXPECT_EQ(xmlIndex(nullptr, 0), nullptr);
    // Index 0 is the node itself, which also works for a root that has no siblings.
    EXPECT_EQ(xmlIndex(doc.get(), 0), doc.get());
    EXPECT_EQ(xmlIndex(doc.get(), 1), nullptr);
    EXPECT_EQ(xmlAttribute(nullptr, "n"), nullptr);
    EXPECT_EQ(xmlAddChild(nullptr, "x", 0), nullptr);
    xmlFree(nullptr);
}

TEST(XmlTree, EditsAttributesAndCutsAndFreesSubtrees)
{
    Document doc = parse("<r a='1' b='2'><x><y/></x><z/></r>");
    xmlSetAttribute(doc.get(), "a", "one");
    // A null value removes the attribute. Replacing "a" keeps its place, and the new "c" goes to
    // the end.
    xmlSetAttribute(doc.get(), "b", nullptr);
    xmlSetAttribute(doc.get(), "c", "3");
    EXPECT_EQ(xmlToText(doc.get()), "<r a=\"one\" c=\"3\"><x><y></y></x><z></z></r>");
    // Cutting takes the subtree, "y" included, out of the document. The Document no longer frees
    // it, so the test has to.
    XmlNode* x = xmlCut(xmlChild(doc.get(), "x"));
    EXPECT_EQ(x->parent(), nullptr);
    EXPECT_EQ(xmlToText(doc.get()), "<r a=\"one\" c=\"3\"><z></z></r>");
    xmlFree(x);
    xmlFree(xmlChild(doc.get(), "z"));   // an attached node is detached before it is freed
    EXPECT_EQ(xmlToText(doc.get()), "<r a=\"one\" c=\"3\"></r>");
}
