/*
 * Builds the raster configuration as an XML tree in memory and turns it into text. ConfigText adds
 * the spatial contexts first and then the images, both in list order, with addText and addNumber
 * making one child element per value. WriteConfig streams that same text. The tree lives only for
 * the length of one ConfigText call.
 */
#include "platform/host/KspConfiguration.h"

#include "imbra/core/Xml.h"
#include "platform/host/NumberText.h"

namespace Lumora {

namespace {

Imbra::XmlNode* addText(Imbra::XmlNode* parent, const char* name, const std::string& text)
{
    Imbra::XmlNode* node = Imbra::xmlAddChild(parent, name, 0);
    Imbra::xmlSetText(node, text.c_str());
    return node;
}

// Going through numberText keeps the process locale out of the document: 500000 is written as
// 500000, and a tolerance of 0.0000001 as 1e-07.
void addNumber(Imbra::XmlNode* parent, const char* name, double value) { addText(parent, name, numberText(value)); }

// Owns a document for the length of one write.
struct DocumentHolder {
    explicit DocumentHolder(Imbra::XmlDocument* d) : document(d) {}
    // Frees the tree on every way out of the scope, also when building a string throws halfway.
    ~DocumentHolder() { Imbra::xmlFree(document); }
    // A copy would free the same document a second time.
    DocumentHolder(const DocumentHolder&) = delete;
    DocumentHolder& operator=(const DocumentHolder&) = delete;
    Imbra::XmlDocument* document;
};

} // namespace

std::string KspConfiguration::ConfigText() const
{
    DocumentHolder holder(Imbra::xmlNew("RasterConfiguration"));
    Imbra::XmlDocument* root = holder.document;
    Imbra::xmlSetAttribute(root, "version", "1.0");

    // Added outside the loop, so the element is present even when there are no contexts; Images
    // below works the same way.
    Imbra::XmlNode* contexts = Imbra::xmlAddChild(root, "SpatialContexts", 0);
    for (const SpatialContextConfiguration& c : spatialContexts_.SpatialContexts()) {
        Imbra::XmlNode* context = Imbra::xmlAddChild(contexts, "SpatialContext", 0);
        addText(context, "Name", c.Name);
        addText(context, "Description", c.Description);
        addText(context, "CoordinateSystem", c.CoordinateSystem);
        addText(context, "CoordinateSystemWkt", c.CoordinateSystemWkt);
        addText(context, "ExtentType", c.IsExtentStatic ? "Static" : "Dynamic");
        Imbra::XmlNode* extent = Imbra::xmlAddChild(context, "Extent", 0);
        addNumber(extent, "MinX", c.Extent.MinX);
        addNumber(extent, "MinY", c.Extent.MinY);
        addNumber(extent, "MaxX", c.Extent.MaxX);
        addNumber(extent, "MaxY", c.Extent.MaxY);
        addNumber(context, "XYTolerance", c.XYTolerance);
        addNumber(context, "ZTolerance", c.ZTolerance);
    }

    Imbra::XmlNode* images = Imbra::xmlAddChild(root, "Images", 0);
    for (const RasterImageConfig& image : images_) {
        Imbra::XmlNode* node = Imbra::xmlAddChild(images, "Image", 0);
        addText(node, "Name", image.Name);
        Imbra::XmlNode* geo = Imbra::xmlAddChild(node, "GeoReference", 0);
        addNumber(geo, "X", image.GeoReference.X());
        addNumber(geo, "Y", image.GeoReference.Y());
        addNumber(geo, "ScaleX", image.GeoReference.ScaleX());
        addNumber(geo, "ScaleY", image.GeoReference.ScaleY());
        addNumber(geo, "Rotation", image.GeoReference.Rotation());
    }
    // The returned string is complete before the holder's destructor frees the tree it is made
    // from.
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n" + Imbra::xmlToText(root) + "\n";
}

void KspConfiguration::WriteConfig(std::ostream& out) const { out << ConfigText(); }

} // namespace Lumora
