#include "platform/coordsys/QzCoordinateSystemFactory.h"

#include <cstdlib>

#include "platform/coordsys/CoordinateSystemCatalogue.h"
#include "platform/coordsys/QzException.h"
#include "platform/coordsys/WktNode.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

bool IsNumber(const WktNode* n) { return n && n->kind == WktNode::Kind::Number; }

bool IsText(const WktNode* n) { return n && n->kind == WktNode::Kind::Text; }

const WktNode* Arg(const WktNode* node, size_t i)
{
    return node && i < node->children.size() ? &node->children[i] : nullptr;
}

bool NamedNode(const WktNode* n) { return n && IsText(Arg(n, 0)); }

// UNIT["name", factor] with a factor above 0.
bool ValidUnit(const WktNode* unit)
{
    return NamedNode(unit) && IsNumber(Arg(unit, 1)) && std::strtod(Arg(unit, 1)->value.c_str(), nullptr) > 0;
}

bool ValidDatum(const WktNode* datum)
{
    const WktNode* spheroid = datum ? datum->Child("SPHEROID") : nullptr;
    return NamedNode(datum) && NamedNode(spheroid) && IsNumber(Arg(spheroid, 1)) && IsNumber(Arg(spheroid, 2)) &&
           std::strtod(Arg(spheroid, 1)->value.c_str(), nullptr) > 0;
}

bool ValidPrimeMeridian(const WktNode* primem) { return NamedNode(primem) && IsNumber(Arg(primem, 1)); }

bool ValidSystem(const WktNode& cs, int depth)
{
    if (!NamedNode(&cs) || depth > 2)
        return false;
    const std::string& k = cs.value;
    if (k == "GEOGCS" || k == "GEOCCS")
        return ValidDatum(cs.Child("DATUM")) && ValidPrimeMeridian(cs.Child("PRIMEM")) && ValidUnit(cs.Child("UNIT"));
    if (k == "PROJCS") {
        const WktNode* geog = cs.Child("GEOGCS");
        return geog && ValidSystem(*geog, depth + 1) && NamedNode(cs.Child("PROJECTION")) &&
               ValidUnit(cs.Child("UNIT"));
    }
    if (k == "LOCAL_CS")
        return NamedNode(cs.Child("LOCAL_DATUM")) && ValidUnit(cs.Child("UNIT"));
    if (k == "VERT_CS")
        return NamedNode(cs.Child("VERT_DATUM")) && ValidUnit(cs.Child("UNIT"));
    if (k == "COMPD_CS") {
        int parts = 0;
        for (const WktNode& c : cs.children)
            if (c.kind == WktNode::Kind::Node && c.value != "AUTHORITY") {
                if (!ValidSystem(c, depth + 1))
                    return false;
                ++parts;
            }
        return parts == 2;
    }
    return false;
}

// The EPSG code of the system's own AUTHORITY node, or "".
std::string EpsgCode(const WktNode& cs)
{
    const WktNode* authority = cs.Child("AUTHORITY");
    if (NamedNode(authority) && Arg(authority, 0)->value == "EPSG" && Arg(authority, 1) &&
        Arg(authority, 1)->kind != WktNode::Kind::Node)
        return Arg(authority, 1)->value;
    return std::string();
}

bool ParseValid(const char16_t* wkt, WktNode& out)
{
    if (!wkt)
        return false;
    out = WktNode::Parse(FdoStringUtility::Utf16ToUtf8(wkt));
    return !out.Name().empty() && ValidSystem(out, 0);
}

}  // namespace

bool QzCoordinateSystemFactory::IsValid(const char16_t* wkt) const noexcept
{
    try {
        WktNode node;
        return ParseValid(wkt, node);
    } catch (...) {
        return false;
    }
}

QzCoordinateSystem* QzCoordinateSystemFactory::Create(const char16_t* wkt)
{
    WktNode node;
    if (!ParseValid(wkt, node))
        throw QzException("the text is not a coordinate system the library accepts");
    QzCoordinateSystem* cs;
    if (const CoordinateSystemEntry* entry = CoordinateSystemCatalogue::FindSystem(node.Name(), EpsgCode(node))) {
        cs = new QzCoordinateSystem(FdoStringUtility::Utf8ToUtf16(entry->code),
                                    FdoStringUtility::Utf8ToUtf16(entry->description));
    } else {
        CoordinateSystemCatalogue::Remember(node.Name(), node.Serialize());
        const std::u16string name = FdoStringUtility::Utf8ToUtf16(node.Name());
        cs = new QzCoordinateSystem(name, name);
    }
    cs->SetRefCountFlag();
    return cs;
}

std::u16string QzCoordinateSystemFactory::ConvertCoordinateSystemCodeToWkt(const char16_t* code) const
{
    const std::string key = FdoStringUtility::Utf16ToUtf8(code);
    if (key.empty())
        throw QzException("no coordinate-system code given");
    if (const CoordinateSystemEntry* entry = CoordinateSystemCatalogue::FindCode(key))
        return FdoStringUtility::Utf8ToUtf16(entry->wkt);
    std::string remembered = CoordinateSystemCatalogue::Remembered(key);
    if (remembered.empty())
        throw QzException("unknown coordinate-system code: " + key);
    return FdoStringUtility::Utf8ToUtf16(remembered);
}
