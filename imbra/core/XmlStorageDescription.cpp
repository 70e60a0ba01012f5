/*
 * Reads and writes an image's component list as XML text carried inside a file specifier. Nothing
 * is cached between calls: each function parses the text into a document tree again, and the
 * append function turns the changed tree back into text. The tree belongs to a local smart
 * pointer, so node and attribute pointers are borrowed and must be used before the function
 * returns. The count gives the range of indexes worth asking for, although a counted component can
 * still fail the lookup when it lacks a data, file or path entry.
 */
#include "imbra/core/XmlStorageDescription.h"

#include <cstdlib>
#include <memory>
#include <string>

#include "imbra/core/TextConversion.h"
#include "imbra/core/Xml.h"

namespace Imbra {

namespace {

// unique_ptr skips its deleter for a null pointer, so xmlFree runs only on a document that was
// really made.
struct FreeDocument {
    void operator()(XmlDocument* doc) const { xmlFree(doc); }
};
using Document = std::unique_ptr<XmlDocument, FreeDocument>;

Document parseStorage(const FileSpecifier& storage)
{
    const std::string text = utf8Text(storage.path());
    return Document(xmlParseString(text.data(), static_cast<int>(text.size())));
}

} // namespace

int storageComponentCount(const FileSpecifier& storage)
{
    if (storage.type() != FileSpecifier::StorageDescription)
        return 0;
    Document doc = parseStorage(storage);
    const XmlNode* image = xmlChild(doc.get(), "image");
    if (!image)
        return 0;
    // Only direct children of the first image are counted; a component nested deeper is not.
    int count = 0;
    for (const XmlNode* child : image->children())
        if (child->name() == "component")
            ++count;
    return count;
}

bool storageComponent(const FileSpecifier& storage, int n, FileSpecifier& file, int& frame)
{
    if (storage.type() != FileSpecifier::StorageDescription || n < 0)
        return false;
    Document doc = parseStorage(storage);
    // Only the component index varies; image, data and file are the first of their kind. n counts
    // from 0, so with three components the valid values are 0 to 2.
    const XmlNode* element = xmlGetPath(doc.get(), {{"image", 0}, {"component", n}, {"data", 0}, {"file", 0}});
    if (!element)
        return false;
    frame = 0;
    const char* path = xmlAttribute(element, "path");
    if (!path)
        return false;
    const char* frameText = xmlAttribute(element, "frame");
    // strtol reads leading decimal digits and ignores the rest: "12x" gives 12, and text without a
    // number gives 0.
    frame = frameText ? static_cast<int>(std::strtol(frameText, nullptr, 10)) : 0;
    // file is written only here, so every failing return leaves it as the caller passed it.
    file.set(utf16Buffer(path), FileSpecifier::FilePath);
    return true;
}

void addStorageComponent(const FileSpecifier& file, int frame, FileSpecifier& storage)
{
    // Declared outside the branches because image points into the tree that doc owns and is used
    // after them.
    Document doc;
    XmlNode* image = nullptr;
    if (storage.path().length() > 4) {
        doc = parseStorage(storage);
        image = xmlChild(doc.get(), "image");
        if (!image)
            return;
    } else {
        doc.reset(xmlNew("storage"));
        xmlSetAttribute(doc.get(), "version", "1.00");
        image = xmlAddChild(doc.get(), "image", 0);
    }
    XmlNode* component = xmlAddChild(image, "component", image->text().size());
    XmlNode* data = xmlAddChild(component, "data", 0);
    XmlNode* element = xmlAddChild(data, "file", 0);
    xmlSetAttribute(element, "path", utf8Text(file.path()).c_str());
    xmlSetAttribute(element, "frame", std::to_string(frame).c_str());
    const std::string text = xmlToText(doc.get());
    // The extra byte takes in the terminator that c_str() guarantees: 100 bytes of XML are stored
    // as 101.
    storage.set(StringBuffer(static_cast<int>(text.size() + 1), reinterpret_cast<const unsigned char*>(text.c_str()),
                             StringBuffer::Utf8Text),
                FileSpecifier::StorageDescription);
}

} // namespace Imbra
