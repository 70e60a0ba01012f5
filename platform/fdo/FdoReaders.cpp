/*
 * Reads features through an SQLite-backed cursor and spatial contexts from a list of records in
 * memory. The typed getters of the feature reader go through Cursor(), which refuses a closed
 * reader, and then ValueColumn, which checks type and null before SQLite is asked for the value.
 * ReadNext has to succeed before values are read.
 */
#include "platform/fdo/FdoReaders.h"

#include <sqlite3.h>

#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoFgfGeometryFactory.h"
#include "platform/fdo/SdfStore.h"

FdoIFeatureReader::FdoIFeatureReader(FdoIConnection* connection, std::unique_ptr<SdfFeatureCursor> cursor)
    : m_connection(FdoAddRef(connection)), m_cursor(std::move(cursor))
{
}

// Runs no query yet; it keeps the class name and fid until Cursor() is first called.
FdoIFeatureReader::FdoIFeatureReader(FdoIConnection* connection, const std::u16string& className, FdoInt64 fid)
    : m_connection(FdoAddRef(connection)), m_className(className), m_fid(fid)
{
}

// Defined here because the header only forward-declares SdfFeatureCursor, and unique_ptr needs the
// full type to delete it. Members are destroyed in reverse order, so the cursor goes before the
// connection reference.
FdoIFeatureReader::~FdoIFeatureReader() = default;

SdfFeatureCursor& FdoIFeatureReader::Cursor()
{
    if (m_closed)
        throw FdoException::Create(u"the feature reader is closed");
    if (!m_cursor)
        m_cursor = m_connection->Store().SelectFeature(m_className, m_fid);
    return *m_cursor;
}

bool FdoIFeatureReader::ReadNext()
{
    if (m_closed)
        return false;
    return Cursor().Next();
}

void FdoIFeatureReader::Close()
{
    // The cursor may never have been opened, if nothing was read; afterwards ReadNext returns
    // false and the getters throw.
    if (m_cursor)
        m_cursor->Close();
    m_closed = true;
}

namespace {

// The current row's column of a property; throws for a null value or a
// property of another type.
int ValueColumn(SdfFeatureCursor& cursor, const FdoString* name, bool geometric, FdoDataType type)
{
    int column = 0;
    const SdfPropertyInfo& p = cursor.Column(name ? name : u"", column);
    // The type argument is ignored for geometric properties, which is why GetGeometry can pass an
    // arbitrary one.
    if (p.geometric != geometric || (!geometric && p.dataType != type))
        throw FdoCommandException::Create(u"the property '" + p.name + u"' is not of the type asked for");
    // Tested before any value is fetched, because SQLite leaves the column type undefined after a
    // conversion.
    if (sqlite3_column_type(cursor.Row(), column) == SQLITE_NULL)
        throw FdoCommandException::Create(u"the property '" + p.name + u"' is null");
    return column;
}

}  // namespace

bool FdoIFeatureReader::IsNull(const FdoString* name)
{
    int column = 0;
    Cursor().Column(name ? name : u"", column);
    return sqlite3_column_type(Cursor().Row(), column) == SQLITE_NULL;
}

const FdoString* FdoIFeatureReader::GetString(const FdoString* name)
{
    int column = ValueColumn(Cursor(), name, false, FdoDataType_String);
    sqlite3_stmt* row = Cursor().Row();
    const void* text = sqlite3_column_text16(row, column);
    // Asked for after the text16 call, so it measures the UTF-16 form; 10 bytes make 5 code units.
    int bytes = sqlite3_column_bytes16(row, column);
    // The returned pointer refers to m_text, which the next GetString call overwrites, even for
    // another property.
    m_text.assign(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / sizeof(char16_t));
    return m_text.c_str();
}

FdoInt32 FdoIFeatureReader::GetInt32(const FdoString* name)
{
    return sqlite3_column_int(Cursor().Row(), ValueColumn(Cursor(), name, false, FdoDataType_Int32));
}

FdoDouble FdoIFeatureReader::GetDouble(const FdoString* name)
{
    return sqlite3_column_double(Cursor().Row(), ValueColumn(Cursor(), name, false, FdoDataType_Double));
}

FdoBoolean FdoIFeatureReader::GetBoolean(const FdoString* name)
{
    return sqlite3_column_int(Cursor().Row(), ValueColumn(Cursor(), name, false, FdoDataType_Boolean)) != 0;
}

FdoDateTime FdoIFeatureReader::GetDateTime(const FdoString* name)
{
    const int column = ValueColumn(Cursor(), name, false, FdoDataType_DateTime);
    const unsigned char* text = sqlite3_column_text(Cursor().Row(), column);
    FdoDateTime value;
    if (!text || !FdoDateTime::FromText(reinterpret_cast<const char*>(text), value))
        throw FdoCommandException::Create(u"the SDF file is damaged: the value of '" + std::u16string(name) +
                                          u"' is not a date");
    return value;
}

FdoByteArray* FdoIFeatureReader::GetGeometry(const FdoString* name)
{
    int column = ValueColumn(Cursor(), name, true, FdoDataType_String);
    sqlite3_stmt* row = Cursor().Row();
    const void* blob = sqlite3_column_blob(row, column);
    int bytes = sqlite3_column_bytes(row, column);
    return FdoByteArray::Create(static_cast<const FdoByte*>(blob), bytes);
}

bool FdoISpatialContextReader::ReadNext()
{
    // m_next is 0 before the first call and one more than the current index after that. With two
    // records it goes 1, 2 and then 3; stepping past the size makes Current throw after the end
    // instead of repeating the last record.
    if (m_next >= m_records.size()) {
        m_next = m_records.size() + 1;
        return false;
    }
    ++m_next;
    return true;
}

const SdfSpatialContextRecord& FdoISpatialContextReader::Current() const
{
    if (m_next == 0 || m_next > m_records.size())
        throw FdoException::Create(u"no current spatial context: call ReadNext first");
    return m_records[m_next - 1];
}

FdoByteArray* FdoISpatialContextReader::GetExtent() const
{
    const SdfSpatialContextRecord& c = Current();
    if (!c.hasExtent)
        return nullptr;
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    // Repeats the first corner to close the ring, so the polygon has 5 positions and takes 16 + 5
    // * 16 = 96 bytes as FGF.
    FdoPtr<FdoILinearRing> ring = factory->CreateLinearRing(
        std::vector<FdoDouble>{c.minX, c.minY, c.maxX, c.minY, c.maxX, c.maxY, c.minX, c.maxY, c.minX, c.minY});
    FdoPtr<FdoIPolygon> polygon = factory->CreatePolygon(ring, nullptr);
    return factory->GetFgf(polygon);
}
