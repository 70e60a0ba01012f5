/*
 * Converts a shapefile with its optional attribute table into a new SDF file, one feature per
 * shape record. ConvertShpToSdf checks and opens the inputs first, so that a damaged index, a
 * table cut short or an unusable shape type stops it before the destination is created; then it
 * creates the data store, spatial context and schema, and inserts. One insert command serves all
 * records: its geometry and field values are overwritten for each. StreamShape turns a shape into
 * FGF, and ReadField fills the attributes. The source path is rewritten in place as the work moves
 * between the dbf, shx and shp files.
 */
#include "converter/ShapefileConversion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/CompanionFiles.h"
#include "converter/CoordinateSystemResolution.h"
#include "converter/DbfTextDecoder.h"
#include "converter/SdfConversion.h"
#include "converter/ShapelibReadHooks.h"
#include "converter/ZwkbStreamWriter.h"
#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoStringUtility.h"

namespace {

// Extensions are swapped in place, so a buffer passed as sourcePath must really have this size,
// however short its path is.
constexpr std::size_t kPathBufferSize = 260;
constexpr std::size_t kMaxClassNameLength = 256;

// These deleters close the files and free the shapes on each way out, including the exceptions
// thrown during a conversion.
struct ShpCloser {
    void operator()(SHPInfo* h) const { SHPClose(h); }
};
struct DbfCloser {
    void operator()(DBFInfo* h) const { DBFClose(h); }
};
struct ShapeDestroyer {
    void operator()(SHPObject* o) const { SHPDestroyObject(o); }
};
using ShapeFile = std::unique_ptr<SHPInfo, ShpCloser>;
using AttributeTable = std::unique_ptr<DBFInfo, DbfCloser>;
using Shape = std::unique_ptr<SHPObject, ShapeDestroyer>;

// Replaces the path's extension in its 260-byte buffer: the last '.', '/' or
// '\' after the first character cuts the path when it is a '.'; then "." and
// the new extension are appended. False when the result would not fit.
bool ReplaceExtension(char* path, const char* extension)
{
    std::size_t length = std::strlen(path);
    // Stopping at a separator keeps a dot in a folder name from being cut: /data.v1/roads with dbf
    // becomes /data.v1/roads.dbf, and /data/roads.shp becomes /data/roads.dbf.
    for (std::size_t i = length; i > 1; --i) {
        char c = path[i - 1];
        if (c == '.' || c == '/' || c == '\\') {
            if (c == '.')
                length = i - 1;
            break;
        }
    }
    const std::size_t extensionLength = std::strlen(extension);
    // Counts the dot and the terminator: with a three-letter extension the stem may have up to 255
    // bytes, since 255 + 1 + 3 + 1 is 260. On failure the path is left as it was.
    if (length + 1 + extensionLength + 1 > kPathBufferSize)
        return false;
    path[length] = '.';
    std::memcpy(path + length + 1, extension, extensionLength + 1);
    return true;
}

// The file name without folder and extension.
std::string BaseName(const char* path)
{
    std::string name(path);
    std::size_t slash = name.find_last_of("/\\");
    if (slash != std::string::npos)
        name.erase(0, slash + 1);
    std::size_t dot = name.find_last_of('.');
    // Only the last extension goes, so roads.main.shp gives roads.main; a name whose only dot
    // comes first is kept whole.
    if (dot != std::string::npos && dot > 0)
        name.erase(dot);
    return name;
}

enum class ShapeKind { None, Point, Arc, Polygon, MultiPoint };

// Z and M shapes keep their x and y.
ShapeKind KindOf(int shapeType)
{
    switch (shapeType) {
    case SHPT_POINT:
    case SHPT_POINTZ:
    case SHPT_POINTM:
        return ShapeKind::Point;
    case SHPT_ARC:
    case SHPT_ARCZ:
    case SHPT_ARCM:
        return ShapeKind::Arc;
    case SHPT_POLYGON:
    case SHPT_POLYGONZ:
    case SHPT_POLYGONM:
        return ShapeKind::Polygon;
    case SHPT_MULTIPOINT:
    case SHPT_MULTIPOINTZ:
    case SHPT_MULTIPOINTM:
        return ShapeKind::MultiPoint;
    default:
        // Null shapes and types not listed above end up here; as a file's type this refuses the
        // whole conversion, as a record's type it makes a null geometry.
        return ShapeKind::None;
    }
}

FdoInt32 GeometricTypesOf(ShapeKind kind)
{
    switch (kind) {
    case ShapeKind::Point:
    case ShapeKind::MultiPoint:
        return FdoGeometricType_Point;
    case ShapeKind::Arc:
        return FdoGeometricType_Curve;
    case ShapeKind::Polygon:
        return FdoGeometricType_Surface;
    default:
        // 0 tells CreateShpSchema that there is no geometry to define.
        return 0;
    }
}

// A part of a shape: where its pairs start and how many there are.
struct Part {
    // Counted in vertices, not doubles: the part's first x is at index 2 * start of the pairs.
    std::size_t start;
    std::uint32_t count;
};

// The non-empty parts of a shape, checked against its vertex count.
std::vector<Part> PartsOf(const SHPObject& shape, int record)
{
    std::vector<Part> parts;
    const int vertices = shape.nVertices;
    if (shape.nParts <= 0) {
        // A shape that lists no parts but has vertices is treated as one part.
        if (vertices > 0)
            parts.push_back({0, static_cast<std::uint32_t>(vertices)});
        return parts;
    }
    for (int i = 0; i < shape.nParts; ++i) {
        const int start = shape.panPartStart[i];
        // A part ends where the next one starts, and the last at the vertex count: starts 0 and 4
        // with 10 vertices give 4 and 6 vertices.
        const int end = i + 1 < shape.nParts ? shape.panPartStart[i + 1] : vertices;
        // These bounds keep the later copies inside the pairs array, and the order check keeps end
        // - start from going negative.
        if (start < 0 || start > vertices || end < start || end > vertices)
            throw std::runtime_error("shape record " + std::to_string(record) +
                                     " is damaged: its part starts are out of order or out of range");
        // Two equal starts make an empty part, which is dropped. MakeRing relies on this, as it
        // reads a first vertex without asking whether there is one.
        if (end > start)
            parts.push_back({static_cast<std::size_t>(start), static_cast<std::uint32_t>(end - start)});
    }
    return parts;
}

struct Ring {
    std::vector<double> pairs;
    double area = 0;  // signed; below 0 for clockwise rings
    double minX = 0, minY = 0, maxX = 0, maxY = 0;
};

// Copies the ring, closes it if needed, and gathers its box and signed area in one pass. count
// must be at least 1.
Ring MakeRing(const double* pairs, std::uint32_t count)
{
    Ring ring;
    ring.pairs.assign(pairs, pairs + 2 * static_cast<std::size_t>(count));
    // A ring that does not end where it starts is closed by one more vertex.
    if (count > 0 && (pairs[0] != pairs[2 * (count - 1)] || pairs[1] != pairs[2 * (count - 1) + 1])) {
        ring.pairs.push_back(pairs[0]);
        ring.pairs.push_back(pairs[1]);
    }
    const std::size_t n = ring.pairs.size() / 2;
    // The box starts from a real vertex; starting from 0 would stretch it to the origin.
    ring.minX = ring.maxX = ring.pairs[0];
    ring.minY = ring.maxY = ring.pairs[1];
    for (std::size_t i = 0; i < n; ++i) {
        double x = ring.pairs[2 * i], y = ring.pairs[2 * i + 1];
        ring.minX = std::min(ring.minX, x);
        ring.maxX = std::max(ring.maxX, x);
        ring.minY = std::min(ring.minY, y);
        ring.maxY = std::max(ring.maxY, y);
        // Shoelace sum over the edges; the ring is closed, so the last vertex starts no edge. The
        // clockwise square (0,0), (0,2), (2,2), (2,0) sums to -8, an area of -4.
        if (i + 1 < n)
            ring.area += x * ring.pairs[2 * i + 3] - ring.pairs[2 * i + 2] * y;
    }
    ring.area /= 2;
    return ring;
}

// Casts a ray from the point towards greater x and flips the answer at each edge it crosses; an
// odd number of crossings means inside. For the square from 0 to 2 and the point (1,1), only the
// edge at x = 2 counts, so the answer is true.
bool Inside(const Ring& ring, double x, double y)
{
    bool inside = false;
    const std::size_t n = ring.pairs.size() / 2;
    // j trails i by one vertex, starting at the last. In a closed ring that first pair is a single
    // point and adds no crossing.
    for (std::size_t i = 0, j = n - 1; i < n; j = i++) {
        double xi = ring.pairs[2 * i], yi = ring.pairs[2 * i + 1];
        double xj = ring.pairs[2 * j], yj = ring.pairs[2 * j + 1];
        // The first test passes only when the edge's ends lie on different sides of y, so yj - yi
        // is not 0 in the division. Taking one end as strictly above makes a vertex shared by two
        // edges count consistently.
        if ((yi > y) != (yj > y) && x < (xj - xi) * (y - yi) / (yj - yi) + xi)
            inside = !inside;
    }
    return inside;
}

// A cheap test that spares most pairs of rings the walk over their edges; boxes that touch still
// count as contained.
bool BoxContains(const Ring& outer, const Ring& inner)
{
    return outer.minX <= inner.minX && outer.minY <= inner.minY && outer.maxX >= inner.maxX &&
           outer.maxY >= inner.maxY;
}

// Shapefile polygons: clockwise rings are outer rings, counter-clockwise
// rings holes. Each hole goes to the smallest outer ring that contains it; a
// hole inside none stands as an outer ring of its own.
void StreamPolygonShape(ZwkbStreamWriter& writer, const std::vector<Part>& parts, const double* pairs)
{
    std::vector<Ring> rings;
    rings.reserve(parts.size());
    for (const Part& p : parts)
        rings.push_back(MakeRing(pairs + 2 * p.start, p.count));

    std::vector<std::size_t> outers;
    // A ring of area 0 has no direction and is taken as an outer ring.
    for (std::size_t i = 0; i < rings.size(); ++i)
        if (rings[i].area <= 0)
            outers.push_back(i);
    std::vector<std::vector<std::size_t>> holes(rings.size());
    for (std::size_t i = 0; i < rings.size(); ++i) {
        if (rings[i].area <= 0)
            continue;
        // rings.size() is no valid index and stands for no outer ring found yet.
        std::size_t best = rings.size();
        for (std::size_t o : outers) {
            const Ring& outer = rings[o];
            // Only the hole's first vertex is tested against the outline, on the premise that
            // rings do not cross each other.
            if (!BoxContains(outer, rings[i]) || !Inside(outer, rings[i].pairs[0], rings[i].pairs[1]))
                continue;
            // Signs differ between clockwise rings and holes that were made outer rings, so sizes
            // are compared without them: of areas -100 and -16, the ring of -16 wins.
            if (best == rings.size() || std::fabs(outer.area) < std::fabs(rings[best].area))
                best = o;
        }
        // The ring joins outers after the search loop is over, so the loop never runs over a
        // changing vector; rings examined later may become its holes.
        if (best == rings.size())
            outers.push_back(i);
        else
            holes[best].push_back(i);
    }
    // Holes turned into outer rings were appended at the end; sorting puts the polygons back in
    // file order.
    std::sort(outers.begin(), outers.end());

    // A single polygon is written without a multipolygon header. outers is not empty here, because
    // a ring that finds no outer ring becomes one.
    if (outers.size() > 1) {
        writer.WriteGeometryType(ZwkbGeometryType_MultiPolygon);
        writer.WriteInt(static_cast<std::int32_t>(outers.size()));
    }
    for (std::size_t o : outers) {
        // The outer ring goes first and its holes after it, with counts giving the vertices of
        // each ring in the same order.
        std::vector<double> ordered = rings[o].pairs;
        std::vector<std::uint32_t> counts{static_cast<std::uint32_t>(rings[o].pairs.size() / 2)};
        for (std::size_t h : holes[o]) {
            ordered.insert(ordered.end(), rings[h].pairs.begin(), rings[h].pairs.end());
            counts.push_back(static_cast<std::uint32_t>(rings[h].pairs.size() / 2));
        }
        writer.StreamPolygonRings(static_cast<std::uint32_t>(counts.size()), counts.data(), ordered.data());
    }
}

// The shape's geometry as FGF in writer; false for a shape without one.
bool StreamShape(ZwkbStreamWriter& writer, const SHPObject& shape, ShapeKind fileKind, int record,
                 std::vector<double>& pairs)
{
    // A record whose kind differs from the file's is given no geometry, since the class allows
    // only the file's kind. Z and M variants of that kind pass.
    if (shape.nVertices <= 0 || KindOf(shape.nSHPType) != fileKind)
        return false;
    // The caller's vector is reused from record to record, which saves an allocation per shape;
    // its old contents are overwritten in full.
    pairs.resize(2 * static_cast<std::size_t>(shape.nVertices));
    for (int i = 0; i < shape.nVertices; ++i) {
        pairs[2 * static_cast<std::size_t>(i)] = shape.padfX[i];
        pairs[2 * static_cast<std::size_t>(i) + 1] = shape.padfY[i];
    }
    const std::uint32_t all = static_cast<std::uint32_t>(shape.nVertices);
    switch (fileKind) {
    case ShapeKind::Point:
        writer.StreamPoints(1, pairs.data());
        return true;
    case ShapeKind::MultiPoint:
        writer.StreamPolyPoints(all, pairs.data());
        return true;
    case ShapeKind::Arc: {
        std::vector<Part> parts = PartsOf(shape, record);
        if (parts.empty())
            return false;
        // One part becomes a plain line string, several a multi line string. Its start need not be
        // 0, hence the offset.
        if (parts.size() == 1) {
            writer.StreamPolyLines(parts[0].count, pairs.data() + 2 * parts[0].start);
            return true;
        }
        std::vector<double> ordered;
        std::vector<std::uint32_t> counts;
        for (const Part& p : parts) {
            // Start and count are in vertices, so both are doubled. Copying part by part leaves
            // out vertices that belong to no part, such as those before the first start.
            ordered.insert(ordered.end(), pairs.begin() + 2 * p.start, pairs.begin() + 2 * (p.start + p.count));
            counts.push_back(p.count);
        }
        writer.StreamPolyPolyLines(static_cast<std::uint32_t>(counts.size()), counts.data(), ordered.data());
        return true;
    }
    case ShapeKind::Polygon: {
        std::vector<Part> parts = PartsOf(shape, record);
        if (parts.empty())
            return false;
        StreamPolygonShape(writer, parts, pairs.data());
        return true;
    }
    default:
        return false;
    }
}

// NewValue creates the value object and ReadField casts it by this same type, so a type added here
// needs a case in both.
FdoDataType DataTypeOf(DBFFieldType type)
{
    switch (type) {
    case FTInteger:
        return FdoDataType_Int32;
    case FTDouble:
        return FdoDataType_Double;
    case FTLogical:
        return FdoDataType_Boolean;
    case FTDate:
        return FdoDataType_DateTime;
    default:
        return FdoDataType_String;  // strings and any other field as text
    }
}

std::u16string FieldName(DBFHandle table, int field, DbfTextDecoder& decoder)
{
    char name[XBASE_FLDNAME_LEN_READ + 1] = {};
    DBFGetFieldInfo(table, field, name, nullptr, nullptr);
    std::u16string wide = decoder.Decode(name);
    // The schema and the insert both take their names from here with the same decoder; cutting a
    // name in only one of them would leave the insert naming a property the class lacks.
    if (wide.size() > kMaxClassNameLength)
        wide.resize(kMaxClassNameLength);
    return wide;
}

// One field's value for the current record.
struct FieldValue {
    int field;
    FdoDataType type;
    // Shared with the insert command's property, so what ReadField puts in here is what the next
    // Execute stores.
    FdoPtr<FdoDataValue> value;
};

// A DBF date, YYYYMMDD; false for any other text.
bool ParseDbfDate(const char* text, FdoDateTime& date)
{
    // The digit check comes before stoi, which throws on text that is no number; date is set only
    // when the whole text is accepted.
    if (!text || std::strlen(text) != 8 || std::strspn(text, "0123456789") != 8)
        return false;
    const std::string digits(text);
    const FdoDateTime parsed(std::stoi(digits.substr(0, 4)), std::stoi(digits.substr(4, 2)),
                             std::stoi(digits.substr(6, 2)));
    if (!parsed.IsValid())
        return false;
    date = parsed;
    return true;
}

void ReadField(DBFHandle table, int record, const FieldValue& f, DbfTextDecoder& decoder)
{
    // There may be more shapes than table rows; the surplus features get null attributes instead
    // of a read past the table.
    if (record >= DBFGetRecordCount(table) || DBFIsAttributeNULL(table, record, f.field)) {
        f.value->SetNull();
        return;
    }
    switch (f.type) {
    case FdoDataType_Int32:
        static_cast<FdoInt32Value*>(f.value.get())->SetInt32(DBFReadIntegerAttribute(table, record, f.field));
        break;
    case FdoDataType_Double:
        static_cast<FdoDoubleValue*>(f.value.get())->SetDouble(DBFReadDoubleAttribute(table, record, f.field));
        break;
    case FdoDataType_Boolean: {
        const char* text = DBFReadLogicalAttribute(table, record, f.field);
        // No text counts as '?', which matches neither list below, so an unset flag becomes null
        // and not false.
        char c = text ? text[0] : '?';
        if (c == 'T' || c == 't' || c == 'Y' || c == 'y')
            static_cast<FdoBooleanValue*>(f.value.get())->SetBoolean(true);
        else if (c == 'F' || c == 'f' || c == 'N' || c == 'n')
            static_cast<FdoBooleanValue*>(f.value.get())->SetBoolean(false);
        else
            f.value->SetNull();
        break;
    }
    case FdoDataType_DateTime: {
        FdoDateTime date;
        if (ParseDbfDate(DBFReadStringAttribute(table, record, f.field), date))
            static_cast<FdoDateTimeValue*>(f.value.get())->SetDateTime(date);
        else
            f.value->SetNull();
        break;
    }
    default: {
        const char* text = DBFReadStringAttribute(table, record, f.field);
        static_cast<FdoStringValue*>(f.value.get())->SetString(decoder.Decode(text));
        break;
    }
    }
}

// The class created for each type must match the cast in ReadField, which is not checked at run
// time.
FdoDataValue* NewValue(FdoDataType type)
{
    switch (type) {
    case FdoDataType_Int32:
        return FdoInt32Value::Create();
    case FdoDataType_Double:
        return FdoDoubleValue::Create();
    case FdoDataType_Boolean:
        return FdoBooleanValue::Create();
    case FdoDataType_DateTime:
        return FdoDateTimeValue::Create();
    default:
        return FdoStringValue::Create();
    }
}

}  // namespace

FdoFeatureSchema* CreateShpSchema(const FdoString* className, SHPHandle shapes, DBFHandle table,
                                  DbfTextDecoder* fieldNames)
{
    int entities = 0, shapeType = SHPT_NULL;
    SHPGetInfo(shapes, &entities, &shapeType, nullptr, nullptr);
    // The shape type of the file decides the one geometry kind the class accepts; a type without a
    // kind gives a null schema.
    const FdoInt32 geometricTypes = GeometricTypesOf(KindOf(shapeType));
    if (!geometricTypes)
        return nullptr;

    FdoPtr<FdoFeatureSchema> schema = FdoFeatureSchema::Create(u"SHP_Schema", u"");
    FdoPtr<FdoFeatureClass> featureClass = FdoFeatureClass::Create(className, u"");
    FdoPtr<FdoPropertyDefinitionCollection> properties = featureClass->GetProperties();

    // The insert in ConvertShpToSdf refers to this property by the same name, so the two must
    // change together.
    FdoPtr<FdoGeometricPropertyDefinition> geometry =
        FdoGeometricPropertyDefinition::Create(u"SHPGEOM", u"The geometry of the object");
    geometry->SetIsSystem(false);
    geometry->SetGeometryTypes(geometricTypes);
    properties->Add(geometry);
    featureClass->SetGeometryProperty(geometry);

    // Shapefile records have no key of their own, so the identity is generated on insert; that is
    // why the insert never sets it.
    FdoPtr<FdoDataPropertyDefinition> id =
        FdoDataPropertyDefinition::Create(u"Autogenerated_SDF_ID", u"Autogenerated identity property");
    id->SetDataType(FdoDataType_Int32);
    id->SetIsAutoGenerated(true);
    id->SetReadOnly(true);
    id->SetNullable(false);
    properties->Add(id);
    FdoPtr<FdoDataPropertyDefinitionCollection>(featureClass->GetIdentityProperties())->Add(id);

    if (table) {
        // Stands in when the caller passes no decoder for the field names.
        DbfTextDecoder utf8("UTF-8");
        for (int field = 0; field < DBFGetFieldCount(table); ++field) {
            const std::u16string name = FieldName(table, field, fieldNames ? *fieldNames : utf8);
            FdoPtr<FdoDataPropertyDefinition> property = FdoDataPropertyDefinition::Create(name.c_str(), u"");
            // With null output pointers the call just returns the field's type.
            property->SetDataType(DataTypeOf(DBFGetFieldInfo(table, field, nullptr, nullptr, nullptr)));
            properties->Add(property);
        }
    }
    FdoPtr<FdoClassCollection>(schema->GetClasses())->Add(featureClass);
    // The caller receives the schema's reference and has to release it.
    return schema.Detach();
}

// shapelib sizes its record tables from the index header's file length
// before it reads the index, and an index of its header alone escapes its
// own weighing: an index that claims more bytes than it holds is refused
// before shapelib opens it (it could not read those records anyway).
void CheckShapeIndexLength(char* sourcePath)
{
    // From here on the caller's path ends in shx; ConvertShpToSdf sets it back to shp before it
    // opens the shapes.
    if (!ReplaceExtension(sourcePath, "shx"))
        return;
    SAHooks* hooks = ShapelibReadHooks();
    SAFile index = hooks->FOpen(sourcePath, "rb");
    // An index that is missing or unreadable is not judged here; opening the shapefile reports it.
    if (!index)
        return;
    // The file length is in bytes 24 to 27, so reading 28 bytes is enough.
    unsigned char header[28];
    const bool read = hooks->FRead(header, sizeof header, 1, index) == 1;
    // The size is taken from the position at the end of the file, so it comes through the same
    // hooks as the other reads.
    const bool sized = hooks->FSeek(index, 0, SEEK_END) == 0;
    const uint64_t fileBytes = sized ? uint64_t(hooks->FTell(index)) : 0;
    hooks->FClose(index);
    if (!read || !sized)
        return;
    // The length is stored high byte first and in 16-bit words, hence the factor 2: 00 00 00 32 is
    // 50 words, or 100 bytes. The 64-bit type keeps the doubling from overflowing.
    const uint64_t claimedBytes =
        2 * ((uint64_t(header[24]) << 24) | (uint64_t(header[25]) << 16) | (uint64_t(header[26]) << 8) | header[27]);
    // The path goes back to shp first, so that the message names the shapefile and not its index.
    if (claimedBytes > fileBytes && ReplaceExtension(sourcePath, "shp"))
        throw std::runtime_error(std::string("cannot open the shapefile ") + sourcePath + " (its index claims " +
                                 std::to_string(claimedBytes) + " bytes and holds " + std::to_string(fileBytes) +
                                 ")");
}

// A table that holds fewer records than its header declares would give the
// missing ones no attributes: refused before anything is created. Records
// have a fixed length, so the last one is read only when the table is whole.
void CheckTableIsWhole(DBFHandle table, const char* tablePath)
{
    const int records = DBFGetRecordCount(table);
    if (records <= 0)
        return;
    // Clears what earlier calls left, so the reason quoted below belongs to this read.
    ClearShapelibMessage();
    if (DBFReadTuple(table, records - 1))
        return;
    std::string held;
    std::error_code ec;
    const std::uintmax_t bytes = std::filesystem::file_size(tablePath, ec);
    // The number of records held is only an addition to the message; it is left out when the size
    // cannot be found or the record length is not positive.
    if (!ec && table->nRecordLength > 0) {
        const std::uintmax_t header = static_cast<std::uintmax_t>(table->nHeaderLength);
        // Whole records only: 1000 bytes with a header of 200 and records of 50 hold 16. A file no
        // longer than its header holds 0, which also avoids an unsigned wrap.
        held = ", holds " + std::to_string(bytes > header ? (bytes - header) / table->nRecordLength : 0);
    }
    throw std::runtime_error(std::string("the attribute table ") + tablePath + " is cut short: it declares " +
                             std::to_string(records) + " records" + held + ShapelibReason());
}

// Whether a file of the table's name is there, in any letter case, whatever
// kind of file it is.
bool TableIsThere(const std::string& tablePath)
{
    std::error_code ec;
    // symlink_status does not follow the link, so one that points nowhere still counts as there
    // and leads to the warning.
    return std::filesystem::exists(std::filesystem::symlink_status(tablePath, ec)) ||
           FindCompanionFile(tablePath, "dbf").has_value();
}

void ConvertShpToSdf(char* sourcePath, const char* destinationPath, const FdoString* wkt,
                     const ConversionSettings& settings)
{
    // Tested before anything is opened or created, so a mistyped encoding leaves no output behind.
    if (!settings.encoding.empty() && !DbfTextDecoder::IsKnown(settings.encoding))
        throw std::runtime_error("the encoding '" + settings.encoding + "' is not one iconv knows");
    AttributeTable table;
    std::string tablePath;
    if (ReplaceExtension(sourcePath, "dbf")) {
        // Kept as a copy because sourcePath is soon rewritten, while the warnings still have to
        // name the table.
        tablePath = sourcePath;
        ClearShapelibMessage();
        table.reset(DBFOpenLL(sourcePath, "rb", ShapelibReadHooks()));
    }
    if (table) {
        CheckTableIsWhole(table.get(), sourcePath);
    } else if (settings.observer && !tablePath.empty() && TableIsThere(tablePath)) {
        // A shapefile may come without a table; one that is there and does
        // not open leaves the features without attributes, which is said.
        settings.observer->Warning("the attribute table " + tablePath + " cannot be read" + ShapelibReason() +
                                   ": the features have no attributes");
    }
    CheckShapeIndexLength(sourcePath);
    // Needed even if the path came in with this extension, as the steps above left another one in
    // the buffer.
    if (!ReplaceExtension(sourcePath, "shp"))
        throw std::runtime_error(std::string("the shapefile path is too long: ") + sourcePath);
    ClearShapelibMessage();
    ShapeFile shapes(SHPOpenLL(sourcePath, "rb", ShapelibReadHooks()));
    if (!shapes)
        throw std::runtime_error(std::string("cannot open the shapefile ") + sourcePath + ShapelibReason());
    // Each shape is done with before the next is read: shapelib may reuse one
    // object for them all.
    SHPSetFastModeReadObject(shapes.get(), 1);
    int records = 0, shapeType = SHPT_NULL;
    SHPGetInfo(shapes.get(), &records, &shapeType, nullptr, nullptr);
    const ShapeKind kind = KindOf(shapeType);
    // Thrown before the destination exists, and it also means that CreateShpSchema below does not
    // return null for this file.
    if (kind == ShapeKind::None)
        throw std::runtime_error(std::string("the shapefile ") + sourcePath + " has shape type " +
                                 std::to_string(shapeType) + ", which has no geometry kind");

    // The class is named after the shapefile; the name is cut to the limit first and then changed
    // in place into one FDO accepts.
    std::u16string className = FdoStringUtility::Utf8ToUtf16(BaseName(sourcePath));
    if (className.size() > kMaxClassNameLength)
        className.resize(kMaxClassNameLength);
    FixInvalidFdoClassName(className);

    FdoPtr<FdoIConnectionManager> manager = FdoFeatureAccessManager::GetConnectionManager();
    FdoPtr<FdoIConnection> connection = manager->CreateConnection(u"OSGeo.SDF");
    const std::u16string destination = FdoStringUtility::Utf8ToUtf16(destinationPath);
    {
        // The file must exist before the connection can be opened on it, so this command runs on a
        // connection that is still closed.
        FdoPtr<FdoICreateDataStore> create =
            static_cast<FdoICreateDataStore*>(connection->CreateCommand(FdoCommandType_CreateDataStore));
        FdoPtr<FdoIDataStorePropertyDictionary> properties = create->GetDataStoreProperties();
        properties->SetProperty(u"File", destination.c_str());
        create->Execute();
    }
    // An encoding in the settings overrides the code page found for the table. This one decoder
    // serves names and values, so its count of damaged texts covers both.
    DbfTextDecoder decoder(settings.encoding.empty() ? DbfTextDecoder::CodePageOf(table.get()) : settings.encoding);
    FdoPtr<FdoFeatureSchema> schema = CreateShpSchema(className.c_str(), shapes.get(), table.get(), &decoder);

    connection->SetConnectionString((u"File=" + destination).c_str());
    connection->Open();
    {
        FdoPtr<FdoICreateSpatialContext> context =
            static_cast<FdoICreateSpatialContext*>(connection->CreateCommand(FdoCommandType_CreateSpatialContext));
        // The result may be null, and InitSpatialContextFromCoordSys is called all the same; only
        // a real object is released.
        QzCoordinateSystem* coordSys = GetResolvedCoordintateSystem(wkt, nullptr);
        InitSpatialContextFromCoordSys(context, coordSys);
        if (coordSys)
            coordSys->Release();
        context->Execute();
    }
    {
        // The class has to be in the file before an insert can name it, and the spatial context is
        // created ahead of it.
        FdoPtr<FdoIApplySchema> apply =
            static_cast<FdoIApplySchema*>(connection->CreateCommand(FdoCommandType_ApplySchema));
        apply->SetFeatureSchema(schema);
        apply->Execute();
    }

    FdoPtr<FdoIInsert> insert = static_cast<FdoIInsert*>(connection->CreateCommand(FdoCommandType_Insert));
    insert->SetFeatureClassName(className.c_str());
    FdoPtr<FdoPropertyValueCollection> values = insert->GetPropertyValues();
    // Created once and attached to the command; each record only changes its contents.
    FdoPtr<FdoGeometryValue> geometry = FdoGeometryValue::Create();
    values->Add(FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(u"SHPGEOM", geometry)));
    std::vector<FieldValue> fields;
    if (table) {
        for (int field = 0; field < DBFGetFieldCount(table.get()); ++field) {
            FieldValue f{field, DataTypeOf(DBFGetFieldInfo(table.get(), field, nullptr, nullptr, nullptr)), nullptr};
            f.value = NewValue(f.type);
            values->Add(
                FdoPtr<FdoPropertyValue>(FdoPropertyValue::Create(FieldName(table.get(), field, decoder).c_str(), f.value)));
            fields.push_back(std::move(f));
        }
    }

    ZwkbStreamWriter writer;
    std::vector<double> pairs;
    for (int record = 0; record < records; ++record) {
        // The writer appends, so without this a shape would follow the bytes of the one before.
        writer.Clear();
        // Freed at the end of each pass, before the next read, as the fast mode set above
        // requires.
        Shape shape(SHPReadObject(shapes.get(), record));
        if (!shape)
            throw std::runtime_error("shape record " + std::to_string(record) + " of " + sourcePath +
                                     " cannot be read" + ShapelibReason());
        if (StreamShape(writer, *shape, kind, record, pairs)) {
            FdoPtr<FdoByteArray> fgf = FdoByteArray::Create(writer.getData(), writer.getLength());
            geometry->SetGeometry(fgf);
        } else {
            // The geometry value still holds the previous record's shape, so it must be set to
            // null explicitly.
            geometry->SetNullValue();
        }
        // Each field is set for each record, to null if need be, because the values carry over
        // from the previous insert.
        for (const FieldValue& f : fields)
            ReadField(table.get(), record, f, decoder);
        // Execute returns a reader that is not needed; holding it in an FdoPtr releases it.
        FdoPtr<FdoIFeatureReader> inserted = insert->Execute();
        if (settings.observer)
            settings.observer->Progress(static_cast<std::uint64_t>(record) + 1, static_cast<std::uint64_t>(records));
    }
    connection->Close();
    // Reported once at the end, when the count is complete, instead of once for each text.
    if (settings.observer && decoder.DamagedTexts() > 0)
        settings.observer->Warning(std::to_string(decoder.DamagedTexts()) + " texts of the attribute table " +
                                   tablePath + " hold bytes that are no " + decoder.CodePage() +
                                   " text; each such byte became U+FFFD");
}
