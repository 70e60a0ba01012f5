/*
 * Adds a geometry to a feature that is already stored: the feature's geometry is read by key, both
 * geometries are split into single parts, and one multi geometry built from them is written back.
 * MergeFeatureGeometry drives the sequence and gives the select and the update the same filter.
 * The kind check has to come before the merge, because the merging functions cast their arguments
 * without testing them. A function that returns a raw FDO pointer hands its reference to the
 * caller, who keeps it in an FdoPtr.
 */
#include "converter/FeatureGeometryMerge.h"

#include <vector>

#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoFgfGeometryFactory.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

// The select and the update share this name, so the geometry is written to the property it was
// read from.
const FdoString* const kGeometryProperty = u"Data";

// Flattens a geometry into single parts: one of type single is a part itself, anything else is
// taken to be a Multi and adds its items in order. The cast is unchecked, so the caller must have
// ruled out other kinds. A stored multipoint of 3 and an added point give 4 parts.
template <class Multi>
void AddParts(FdoIGeometry* geometry, FdoGeometryType single, std::vector<FdoPtr<FdoIGeometry>>& parts)
{
    if (geometry->GetDerivedType() == single) {
        // An FdoPtr takes over the reference it is given, so the borrowed geometry needs one more;
        // GetItem below already returns a reference of its own.
        parts.emplace_back(FdoAddRef(geometry));
        return;
    }
    auto* multi = static_cast<Multi*>(geometry);
    for (FdoInt32 i = 0; i < multi->GetCount(); ++i)
        parts.emplace_back(multi->GetItem(i));
}

std::vector<FdoDouble> OrdinatesOf(FdoIGeometry* sequence)
{
    // The cast is unchecked; the callers here pass only line strings and linear rings.
    return static_cast<FdoPositionSequence*>(sequence)->Ordinates();
}

}  // namespace

std::u16string SetFilterForKey(const char* key)
{
    const std::u16string text = FdoStringUtility::Utf8ToUtf16(key);
    std::u16string filter = u"Key = '";
    // A quote is written twice so that it does not end the literal: the key 12'A gives Key =
    // '12''A'.
    for (char16_t c : text) {
        filter += c;
        if (c == u'\'')
            filter += u'\'';
    }
    filter += u'\'';
    return filter;
}

FdoIGeometry* SelectFeatureGeometry(FdoIConnection* connection, const FdoString* className,
                                    const FdoString* filter)
{
    FdoPtr<FdoISelect> select = static_cast<FdoISelect*>(connection->CreateCommand(FdoCommandType_Select));
    select->SetFeatureClassName(className);
    select->SetFilter(filter);
    FdoPtr<FdoIFeatureReader> reader = select->Execute();
    FdoPtr<FdoIGeometry> geometry;
    // ReadNext must succeed before the row is asked about. With no row, or a null property,
    // geometry stays null and so does the result.
    if (reader->ReadNext() && !reader->IsNull(kGeometryProperty)) {
        FdoPtr<FdoByteArray> fgf = reader->GetGeometry(kGeometryProperty);
        FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
        geometry = factory->CreateGeometryFromFgf(fgf);
    }
    reader->Close();
    // Detach gives up the reference without releasing it, so the geometry outlives the local
    // pointer.
    return geometry.Detach();
}

FdoGeometryType GetMergedTargetGeomType(FdoGeometryType kind)
{
    switch (kind) {
    case FdoGeometryType_Point:
    case FdoGeometryType_MultiPoint:
        return FdoGeometryType_MultiPoint;
    case FdoGeometryType_LineString:
    case FdoGeometryType_MultiLineString:
        return FdoGeometryType_MultiLineString;
    case FdoGeometryType_Polygon:
    case FdoGeometryType_MultiPolygon:
        return FdoGeometryType_MultiPolygon;
    default:
        return FdoGeometryType_None;
    }
}

bool CanMergeTypes(FdoGeometryType stored, FdoGeometryType added)
{
    const FdoGeometryType target = GetMergedTargetGeomType(stored);
    // Two kinds without a target both map to None and would compare equal, so None is ruled out
    // first. A line string and a multi line string pass; a point and a polygon do not.
    return target != FdoGeometryType_None && target == GetMergedTargetGeomType(added);
}

FdoIMultiPoint* CreateMergedMultiPoint(FdoIGeometry* stored, FdoIGeometry* added)
{
    std::vector<FdoPtr<FdoIGeometry>> parts;
    AddParts<FdoIMultiPoint>(stored, FdoGeometryType_Point, parts);
    AddParts<FdoIMultiPoint>(added, FdoGeometryType_Point, parts);
    FdoPtr<FdoPointCollection> points = FdoPointCollection::Create();
    // The points go into the collection as they are, stored ones first; the line and polygon
    // versions add rebuilt copies instead.
    for (const auto& part : parts)
        points->Add(static_cast<FdoIPoint*>(part.get()));
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    return factory->CreateMultiPoint(points);
}

FdoIMultiLineString* CreateMergedMultiLineString(FdoIGeometry* stored, FdoIGeometry* added)
{
    std::vector<FdoPtr<FdoIGeometry>> parts;
    AddParts<FdoIMultiLineString>(stored, FdoGeometryType_LineString, parts);
    AddParts<FdoIMultiLineString>(added, FdoGeometryType_LineString, parts);
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    FdoPtr<FdoLineStringCollection> lines = FdoLineStringCollection::Create();
    for (const auto& part : parts) {
        FdoPtr<FdoILineString> copy = factory->CreateLineString(OrdinatesOf(part.get()));
        lines->Add(copy);
    }
    return factory->CreateMultiLineString(lines);
}

FdoIPolygon* CopyPolygon(FdoIPolygon* polygon)
{
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    FdoPtr<FdoLinearRingCollection> interiors = FdoLinearRingCollection::Create();
    for (FdoInt32 i = 0; i < polygon->GetInteriorRingCount(); ++i) {
        FdoPtr<FdoILinearRing> ring = polygon->GetInteriorRing(i);
        FdoPtr<FdoILinearRing> copy = factory->CreateLinearRing(OrdinatesOf(ring.get()));
        interiors->Add(copy);
    }
    FdoPtr<FdoILinearRing> exterior = polygon->GetExteriorRing();
    return factory->CreatePolygon(exterior, interiors);
}

FdoIMultiPolygon* CreateMergedMultiPolygon(FdoIGeometry* stored, FdoIGeometry* added)
{
    std::vector<FdoPtr<FdoIGeometry>> parts;
    AddParts<FdoIMultiPolygon>(stored, FdoGeometryType_Polygon, parts);
    AddParts<FdoIMultiPolygon>(added, FdoGeometryType_Polygon, parts);
    FdoPtr<FdoPolygonCollection> polygons = FdoPolygonCollection::Create();
    for (const auto& part : parts) {
        FdoPtr<FdoIPolygon> copy = CopyPolygon(static_cast<FdoIPolygon*>(part.get()));
        polygons->Add(copy);
    }
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    return factory->CreateMultiPolygon(polygons);
}

FdoIGeometry* CreateMergedGeometry(FdoIGeometry* stored, FdoIGeometry* added)
{
    // The target follows from stored alone. An added geometry of another family would be miscast
    // in AddParts, so CanMergeTypes must hold before this is called.
    switch (GetMergedTargetGeomType(stored->GetDerivedType())) {
    case FdoGeometryType_MultiPoint:
        return CreateMergedMultiPoint(stored, added);
    case FdoGeometryType_MultiLineString:
        return CreateMergedMultiLineString(stored, added);
    case FdoGeometryType_MultiPolygon:
        return CreateMergedMultiPolygon(stored, added);
    default:
        return nullptr;
    }
}

void UpdateFeatureGeometry(FdoIConnection* connection, const FdoString* className, const FdoString* filter,
                           FdoIGeometry* geometry)
{
    FdoPtr<FdoIUpdate> update = static_cast<FdoIUpdate*>(connection->CreateCommand(FdoCommandType_Update));
    update->SetFeatureClassName(className);
    update->SetFilter(filter);
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    FdoPtr<FdoByteArray> fgf = factory->GetFgf(geometry);
    FdoPtr<FdoGeometryValue> value = FdoGeometryValue::Create(fgf);
    FdoPtr<FdoPropertyValue> property = FdoPropertyValue::Create(kGeometryProperty, value);
    // This is the command's own collection: what is added to it is what Execute writes, and
    // properties not listed keep their values.
    FdoPtr<FdoPropertyValueCollection> values = update->GetPropertyValues();
    values->Add(property);
    update->Execute();
}

void MergeFeatureGeometry(FdoIConnection* connection, const FdoString* className, const char* key,
                          FdoByteArray* fgf)
{
    const std::u16string filter = SetFilterForKey(key);
    FdoPtr<FdoIGeometry> stored = SelectFeatureGeometry(connection, className, filter.c_str());
    // An unknown key and a feature without a geometry both end here, before fgf is decoded.
    if (!stored)
        return;
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    FdoPtr<FdoIGeometry> added = factory->CreateGeometryFromFgf(fgf);
    if (!CanMergeTypes(stored->GetDerivedType(), added->GetDerivedType()))
        return;
    FdoPtr<FdoIGeometry> merged = CreateMergedGeometry(stored, added);
    // "Key" is the identity here, so this filter updates the one feature selected.
    UpdateFeatureGeometry(connection, className, filter.c_str(), merged);
}
