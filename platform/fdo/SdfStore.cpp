/*
 * Keeps feature schemas, spatial contexts and features in an SQLite file. Opening a store begins
 * one transaction that lasts until Commit or the destructor, and operations of several steps nest
 * savepoints in it so that a failure undoes just their own work. Inserts, selects and updates
 * first resolve the class through ClassNamed, which caches its layout, then check values or filter
 * against that layout, and finally run SQL made of quoted stored names and bound parameters. The
 * extent of the first spatial context grows in memory and is written back before it is read or
 * committed.
 */
#include "platform/fdo/SdfStore.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/coordsys/ProjContext.h"
#include "platform/fdo/FdoException.h"
#include "platform/fdo/FdoFgfGeometryFactory.h"
#include "platform/fdo/FdoStringUtility.h"
#include "platform/fdo/SdfFilter.h"

// One open database handle, shared by the store and the statements of its
// readers; closed when the last of them lets go.
class SdfDatabase {
public:
    // The handle is owned even when opening failed, because sqlite3_open_v2 usually returns one
    // then too, and it must still be closed. Closing a null handle does nothing.
    explicit SdfDatabase(sqlite3* db) : handle(db) {}
    ~SdfDatabase() { sqlite3_close_v2(handle); }
    sqlite3* handle;
};

class SdfStatement {
public:
    SdfStatement(std::shared_ptr<SdfDatabase> db, sqlite3_stmt* stmt) : m_db(std::move(db)), m_stmt(stmt) {}
    // The statement is finalized in the destructor body, before the members go, so the database
    // handle in m_db is still open at that point.
    ~SdfStatement() { sqlite3_finalize(m_stmt); }
    sqlite3_stmt* get() const { return m_stmt; }

private:
    std::shared_ptr<SdfDatabase> m_db;
    sqlite3_stmt* m_stmt;
};

namespace {

// The marker row written here must match what the SdfStore constructor checks: 'SDF', 3 and 2.
// Class names are unique over the whole file, not per schema, which is why ClassNamed can look a
// class up by name alone. In sdf_properties, identity_position is NULL for a property outside the
// identity.
const char* const kLayout =
    "CREATE TABLE sdf_marker (format TEXT NOT NULL, version INTEGER NOT NULL, layout INTEGER NOT NULL);"
    "INSERT INTO sdf_marker VALUES ('SDF', 3, 2);"
    "CREATE TABLE sdf_schemas (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, description TEXT NOT NULL);"
    "CREATE TABLE sdf_classes (id INTEGER PRIMARY KEY, schema_id INTEGER NOT NULL, name TEXT NOT NULL UNIQUE,"
    " description TEXT NOT NULL, table_name TEXT NOT NULL UNIQUE, key_column TEXT NOT NULL);"
    "CREATE TABLE sdf_properties (class_id INTEGER NOT NULL, position INTEGER NOT NULL, name TEXT NOT NULL,"
    " description TEXT NOT NULL, geometric INTEGER NOT NULL, data_type INTEGER NOT NULL, length INTEGER NOT NULL,"
    " nullable INTEGER NOT NULL, read_only INTEGER NOT NULL, auto_generated INTEGER NOT NULL,"
    " is_system INTEGER NOT NULL, geometry_types INTEGER NOT NULL, identity_position INTEGER,"
    " is_geometry_property INTEGER NOT NULL, column_name TEXT NOT NULL, PRIMARY KEY (class_id, position),"
    " UNIQUE (class_id, name));"
    "CREATE TABLE sdf_spatial_contexts (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE,"
    " description TEXT NOT NULL, coordinate_system TEXT NOT NULL, wkt TEXT NOT NULL, srid INTEGER,"
    " xy_tolerance REAL NOT NULL, z_tolerance REAL NOT NULL, min_x REAL, min_y REAL, max_x REAL, max_y REAL);"
    "CREATE TABLE geometry_columns (f_table_name TEXT NOT NULL, f_geometry_column TEXT NOT NULL,"
    " geometry_type INTEGER NOT NULL, coord_dimension INTEGER NOT NULL, srid INTEGER,"
    " geometry_format TEXT NOT NULL);"
    "CREATE TABLE spatial_ref_sys (srid INTEGER PRIMARY KEY, auth_name TEXT, auth_srid INTEGER, srtext TEXT);";

// The first SRID given to a coordinate system without an EPSG code; EPSG
// codes stay below it.
constexpr FdoInt64 kFirstPrivateSrid = 1000000;

// SQLite takes ASCII letters of names without regard to case.
std::string FoldedName(const std::string& name)
{
    std::string folded = name;
    for (char& c : folded)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return folded;
}

// The name as an SQL identifier.
std::string QuotedIdentifier(const std::string& name)
{
    // Doubling the inner quotes keeps a name from ending the identifier early: a"b becomes "a""b".
    std::string quoted = "\"";
    for (char c : name)
        quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

// name, or name_2, name_3 ... the first that isTaken refuses.
template <class IsTaken>
std::string FreeName(const std::string& name, IsTaken isTaken)
{
    // For Name, with Name and Name_2 taken, the result is Name_3. The suffix goes on the original
    // name, not on the last candidate, so it does not pile up as Name_2_3.
    std::string candidate = name;
    for (int n = 2; isTaken(candidate); ++n)
        candidate = name + "_" + std::to_string(n);
    return candidate;
}

std::u16string U16(const std::string& s) { return FdoStringUtility::Utf8ToUtf16(s); }

std::u16string Quoted(const std::u16string& name) { return u"'" + name + u"'"; }

std::u16string DbMessage(sqlite3* db) { return U16(sqlite3_errmsg(db)); }

void BindText(sqlite3_stmt* stmt, int index, const std::u16string& text)
{
    // SQLITE_TRANSIENT makes SQLite copy the text at once, so a caller may pass a temporary such
    // as the result of GetDescription. The length is in bytes, two for each UTF-16 unit.
    sqlite3_bind_text16(stmt, index, text.data(), static_cast<int>(text.size() * sizeof(char16_t)),
                        SQLITE_TRANSIENT);
}

std::u16string ColumnText(sqlite3_stmt* stmt, int column)
{
    // The text is fetched before its size because the first call may convert the stored value to
    // UTF-16, and the size has to be that of the converted text. The result is a copy, since
    // SQLite's pointer does not outlast the next step of the statement. NULL and an empty text
    // give the same result.
    const void* text = sqlite3_column_text16(stmt, column);
    int bytes = sqlite3_column_bytes16(stmt, column);
    if (!text)
        return std::u16string();
    return std::u16string(static_cast<const char16_t*>(text), static_cast<size_t>(bytes) / sizeof(char16_t));
}

// A double-quoted name that matches no column must be an error, not a text
// literal: stored names reach SQL only as quoted identifiers.
void RefuseQuotedLiterals(sqlite3* db)
{
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DML, 0, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_DQS_DDL, 0, nullptr);
}

// Keeps a relative path that starts like a URI from being taken as one.
std::string DatabasePath(const std::string& path)
{
    if (path.compare(0, 5, "file:") == 0)
        return "./" + path;
    return path;
}

// Guards both ends: AddClass refuses other types when a class is made, and ClassNamed when it is
// loaded. ColumnType and Bind treat what they do not list as text, and Bind then casts the value
// to FdoStringValue, so a type added here needs its own case in both, and a name in TypeName.
bool SupportedDataType(FdoDataType type)
{
    return type == FdoDataType_Boolean || type == FdoDataType_Int32 || type == FdoDataType_Double ||
           type == FdoDataType_String || type == FdoDataType_DateTime;
}

const char* ColumnType(const SdfPropertyInfo& p)
{
    if (p.geometric)
        return "BLOB";
    switch (p.dataType) {
    case FdoDataType_Boolean:
        return "BOOLEAN";  // stored as 0 or 1; the declared type tells outside readers it is a flag
    case FdoDataType_Int32:
        return "INTEGER";
    case FdoDataType_Double:
        return "REAL";
    case FdoDataType_DateTime:
        // Stored as ISO 8601 text; the declared type makes outside readers
        // show the dates of attribute tables as dates.
        return "DATE";
    default:
        return "TEXT";
    }
}

const char16_t* TypeName(FdoDataType type)
{
    switch (type) {
    case FdoDataType_Boolean: return u"Boolean";
    case FdoDataType_Int32: return u"Int32";
    case FdoDataType_Double: return u"Double";
    case FdoDataType_String: return u"String";
    case FdoDataType_DateTime: return u"DateTime";
    default: return u"unsupported";
    }
}

// A single geometry and its multi form share one bit. With mask 5, points and surfaces pass, while
// a line string gives 5 & 2 = 0 and is refused.
bool AllowedGeometry(FdoGeometryType type, FdoInt32 mask)
{
    switch (type) {
    case FdoGeometryType_Point:
    case FdoGeometryType_MultiPoint:
        return mask & FdoGeometricType_Point;
    case FdoGeometryType_LineString:
    case FdoGeometryType_MultiLineString:
        return mask & FdoGeometricType_Curve;
    case FdoGeometryType_Polygon:
    case FdoGeometryType_MultiPolygon:
        return mask & FdoGeometricType_Surface;
    default:
        return false;
    }
}

template <class Bounds>
void AddOrdinates(Bounds& b, const std::vector<FdoDouble>& xy)
{
    // xy holds x and y in turn. The first point seeds all four limits, because an extent that is
    // not valid has no limits to compare with; later points can only push them outwards.
    for (size_t i = 0; i + 1 < xy.size(); i += 2) {
        double x = xy[i], y = xy[i + 1];
        if (!b.valid) {
            b.minX = b.maxX = x;
            b.minY = b.maxY = y;
            b.valid = true;
        } else {
            b.minX = std::min(b.minX, x);
            b.maxX = std::max(b.maxX, x);
            b.minY = std::min(b.minY, y);
            b.maxY = std::max(b.maxY, y);
        }
    }
}

// Adds the points of a geometry to the box and calls itself for the members of a multi geometry.
// For a polygon the exterior ring is enough, as holes lie within it. Types not listed leave the
// box as it was.
template <class Bounds>
void AddGeometry(Bounds& b, FdoIGeometry* g)
{
    switch (g->GetDerivedType()) {
    case FdoGeometryType_Point: {
        auto* p = static_cast<FdoIPoint*>(g);
        AddOrdinates(b, {p->GetX(), p->GetY()});
        return;
    }
    case FdoGeometryType_LineString:
        AddOrdinates(b, static_cast<FdoILineString*>(g)->Ordinates());
        return;
    case FdoGeometryType_Polygon: {
        FdoPtr<FdoILinearRing> ring = static_cast<FdoIPolygon*>(g)->GetExteriorRing();
        AddOrdinates(b, ring->Ordinates());
        return;
    }
    case FdoGeometryType_MultiPoint: {
        auto* m = static_cast<FdoIMultiPoint*>(g);
        for (FdoInt32 i = 0; i < m->GetCount(); ++i)
            AddGeometry(b, FdoPtr<FdoIPoint>(m->GetItem(i)).get());
        return;
    }
    case FdoGeometryType_MultiLineString: {
        auto* m = static_cast<FdoIMultiLineString*>(g);
        for (FdoInt32 i = 0; i < m->GetCount(); ++i)
            AddGeometry(b, FdoPtr<FdoILineString>(m->GetItem(i)).get());
        return;
    }
    case FdoGeometryType_MultiPolygon: {
        auto* m = static_cast<FdoIMultiPolygon*>(g);
        for (FdoInt32 i = 0; i < m->GetCount(); ++i)
            AddGeometry(b, FdoPtr<FdoIPolygon>(m->GetItem(i)).get());
        return;
    }
    default:
        return;
    }
}

}  // namespace

// A value checked against its property, ready to bind.
struct SdfStore::BoundValue {
    // Points into SdfClassInfo::properties, so the class info must be held for as long as the
    // bound values are in use.
    const SdfPropertyInfo* property = nullptr;
    // The reference also keeps a geometry's bytes alive, which Bind hands to SQLite without a
    // copy.
    FdoPtr<FdoValueExpression> value;  // null: bind NULL
};

const SdfPropertyInfo* SdfClassInfo::Find(const std::u16string& name) const
{
    auto it = byName.find(name);
    return it == byName.end() ? nullptr : &properties[it->second];
}

// ---------------------------------------------------------------------------
// Cursor

SdfFeatureCursor::SdfFeatureCursor(std::shared_ptr<const SdfClassInfo> info, std::shared_ptr<SdfStatement> statement)
    : m_info(std::move(info)), m_statement(std::move(statement))
{
}

SdfFeatureCursor::~SdfFeatureCursor() = default;

// Steps to the next row. At the end or on an error the statement is dropped, which releases its
// share of the database, and later calls return false. The error text is taken before that, while
// the handle is still certain to be open.
bool SdfFeatureCursor::Next()
{
    m_onRow = false;
    if (!m_statement)
        return false;
    int rc = sqlite3_step(m_statement->get());
    if (rc == SQLITE_ROW) {
        m_onRow = true;
        return true;
    }
    sqlite3* db = sqlite3_db_handle(m_statement->get());
    std::u16string message = DbMessage(db);
    m_statement.reset();
    if (rc != SQLITE_DONE)
        throw FdoCommandException::Create(u"cannot read features: " + message);
    return false;
}

const SdfPropertyInfo& SdfFeatureCursor::Column(const std::u16string& name, int& column) const
{
    // The position in properties serves as the result column too, because SelectList names the
    // columns in that same order. An unknown name is reported before a missing row.
    auto it = m_info->byName.find(name);
    if (it == m_info->byName.end())
        throw FdoCommandException::Create(u"the class " + Quoted(m_info->name) + u" has no property " + Quoted(name));
    if (!m_onRow)
        throw FdoCommandException::Create(u"no current feature: call ReadNext first");
    column = static_cast<int>(it->second);
    return m_info->properties[it->second];
}

// Null once the rows have run out or the cursor was closed.
sqlite3_stmt* SdfFeatureCursor::Row() const { return m_statement ? m_statement->get() : nullptr; }

void SdfFeatureCursor::Close()
{
    m_onRow = false;
    m_statement.reset();
}

// ---------------------------------------------------------------------------
// Store

void SdfStore::CreateFile(const std::string& path)
{
    const std::u16string name = U16(path);
    if (path.empty())
        throw FdoCommandException::Create(u"no file name given for the new SDF file");
    // O_EXCL makes the check and the creation one step, so an existing file is refused and left
    // untouched, even if another process creates it at the same moment. It also means that the
    // unlink further down is reached only for a file made by this call.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
        if (errno == EEXIST)
            throw FdoCommandException::Create(u"the SDF file " + Quoted(name) + u" already exists");
        throw FdoCommandException::Create(u"cannot create the SDF file " + Quoted(name) + u": " +
                                          U16(std::strerror(errno)));
    }
    ::close(fd);

    sqlite3* raw = nullptr;
    // Opened without SQLITE_OPEN_CREATE, since the file is there already; SQLite takes an empty
    // file as an empty database.
    int rc = sqlite3_open_v2(DatabasePath(path).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    std::shared_ptr<SdfDatabase> db = std::make_shared<SdfDatabase>(raw);
    char* error = nullptr;
    if (rc == SQLITE_OK) {
        RefuseQuotedLiterals(raw);
        rc = sqlite3_exec(raw, (std::string("BEGIN;") + kLayout + "COMMIT;").c_str(), nullptr, nullptr, &error);
    }
    if (rc != SQLITE_OK) {
        // The message is copied out first, because the handle that may hold it is closed by
        // db.reset just below, before the file is removed.
        std::u16string message = error ? U16(error) : (raw ? DbMessage(raw) : u"out of memory");
        sqlite3_free(error);
        db.reset();
        ::unlink(path.c_str());
        throw FdoCommandException::Create(u"cannot create the SDF file " + Quoted(name) + u": " + message);
    }
}

SdfStore::SdfStore(const std::string& path)
{
    const std::u16string name = U16(path);
    sqlite3* raw = nullptr;
    int rc = sqlite3_open_v2(DatabasePath(path).c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    // Shared ownership starts before the result is checked, so the exceptions below still close
    // the handle.
    m_db = std::make_shared<SdfDatabase>(raw);
    if (rc != SQLITE_OK)
        throw FdoException::Create(u"cannot open the SDF file " + Quoted(name) + u": " +
                                   (raw ? DbMessage(raw) : u"out of memory"));
    sqlite3_extended_result_codes(raw, 1);
    RefuseQuotedLiterals(raw);

    bool marked = false;
    sqlite3_stmt* stmt = nullptr;
    // A file that is not a database, or has no sdf_marker table, fails to prepare or step here and
    // is left unmarked, so it is refused like one with other version numbers. stmt may then be
    // null, which sqlite3_finalize accepts.
    if (sqlite3_prepare_v2(raw, "SELECT format, version, layout FROM sdf_marker", -1, &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        const unsigned char* format = sqlite3_column_text(stmt, 0);
        marked = format && std::strcmp(reinterpret_cast<const char*>(format), "SDF") == 0 &&
                 sqlite3_column_int64(stmt, 1) == 3 && sqlite3_column_int64(stmt, 2) == 2;
    }
    sqlite3_finalize(stmt);
    if (!marked)
        throw FdoException::Create(u"the file " + Quoted(name) + u" is not a version-3 SDF file");

    // The transaction opened here covers the work up to Commit. It has to be open before a
    // savepoint is first used: outside a transaction, releasing the outermost savepoint would
    // commit.
    Exec("BEGIN");
    m_inTransaction = true;
    m_savepoint = Prepare("SAVEPOINT sdf_operation");
    m_release = Prepare("RELEASE sdf_operation");
    m_rollback = Prepare("ROLLBACK TO sdf_operation");
    m_widen = Prepare("UPDATE sdf_spatial_contexts SET min_x = ?, min_y = ?, max_x = ?, max_y = ? WHERE id = ?");
    LoadFirstContext();
}

SdfStore::~SdfStore()
{
    // The store's own statements are finalized ahead of the rollback. Work that was not committed
    // is discarded, and cursors still alive keep the handle open through their own share.
    m_savepoint.reset();
    m_release.reset();
    m_rollback.reset();
    m_widen.reset();
    m_classes.clear();
    if (m_inTransaction && m_db)
        sqlite3_exec(m_db->handle, "ROLLBACK", nullptr, nullptr, nullptr);
}

// A second call does nothing. StoreExtent has to come first because it uses m_widen, which is
// reset a few lines later. Once the flag is cleared, Insert, Select and Update refuse to run,
// while a COMMIT that throws leaves it set, so that the destructor still rolls back.
void SdfStore::Commit()
{
    if (!m_inTransaction)
        return;
    StoreExtent();
    m_classes.clear();  // finalizes the cached insert statements
    m_savepoint.reset();
    m_release.reset();
    m_rollback.reset();
    m_widen.reset();
    Exec("COMMIT");
    m_inTransaction = false;
}

void SdfStore::Exec(const char* sql)
{
    char* error = nullptr;
    if (sqlite3_exec(m_db->handle, sql, nullptr, nullptr, &error) != SQLITE_OK) {
        // sqlite3_exec allocates its message, so the text is copied and the buffer freed before
        // the throw. When there is no such message, the one kept on the handle is used.
        std::u16string message = error ? U16(error) : DbMessage(m_db->handle);
        sqlite3_free(error);
        throw FdoException::Create(u"SDF file operation failed: " + message);
    }
}

std::shared_ptr<SdfStatement> SdfStore::Prepare(const std::string& sql)
{
    sqlite3_stmt* stmt = nullptr;
    // The SQL is made of fixed text and names stored in the file, so a failure to compile it is
    // put down to the file.
    if (sqlite3_prepare_v2(m_db->handle, sql.c_str(), static_cast<int>(sql.size()), &stmt, nullptr) != SQLITE_OK)
        throw FdoException::Create(u"the SDF file is damaged: " + DbMessage(m_db->handle));
    return std::make_shared<SdfStatement>(m_db, stmt);
}

// The first context is the one with the lowest id; it is the one whose extent Widen maintains and
// whose SRID AddClass gives to new geometry columns. Values held in memory are thrown away here,
// so a pending extent must have been stored before.
void SdfStore::LoadFirstContext()
{
    m_extent = Extent();
    m_extentChanged = false;
    m_firstSrid.reset();
    auto stmt = Prepare("SELECT id, min_x, min_y, max_x, max_y, srid FROM sdf_spatial_contexts ORDER BY id LIMIT 1");
    if (sqlite3_step(stmt->get()) == SQLITE_ROW) {
        sqlite3_stmt* s = stmt->get();
        m_extent.context = sqlite3_column_int64(s, 0);
        if (sqlite3_column_type(s, 5) != SQLITE_NULL)
            m_firstSrid = sqlite3_column_int64(s, 5);
        // One NULL limit is enough to make the extent unset; the next geometry stored then defines
        // it.
        m_extent.valid = sqlite3_column_type(s, 1) != SQLITE_NULL && sqlite3_column_type(s, 2) != SQLITE_NULL &&
                         sqlite3_column_type(s, 3) != SQLITE_NULL && sqlite3_column_type(s, 4) != SQLITE_NULL;
        if (m_extent.valid) {
            m_extent.minX = sqlite3_column_double(s, 1);
            m_extent.minY = sqlite3_column_double(s, 2);
            m_extent.maxX = sqlite3_column_double(s, 3);
            m_extent.maxY = sqlite3_column_double(s, 4);
        }
    }
}

void SdfStore::AddSpatialContext(const SdfSpatialContextRecord& c)
{
    // LoadFirstContext at the end rereads the extent from the table, and would lose growth not yet
    // written.
    StoreExtent();
    auto check = Prepare("SELECT 1 FROM sdf_spatial_contexts WHERE name = ?");
    BindText(check->get(), 1, c.name);
    if (sqlite3_step(check->get()) == SQLITE_ROW)
        throw FdoCommandException::Create(u"a spatial context named " + Quoted(c.name) + u" already exists");

    Exec("SAVEPOINT sdf_context");
    try {
        // The coordinate system's SRID: its EPSG code, shared by every context
        // of that system, or a private number of its own.
        std::optional<FdoInt64> srid;
        std::optional<int> epsg;
        if (!c.wkt.empty()) {
            epsg = EpsgCodeOfWkt(FdoStringUtility::Utf16ToUtf8(c.wkt));
            if (epsg) {
                srid = *epsg;
            } else {
                // Gives one more than the highest SRID in use, but at least kFirstPrivateSrid.
                // With just 4326 stored, 4327 is below the limit and the result is 1000000; the
                // next such system gets 1000001. In an empty table max(srid) is NULL and coalesce
                // turns it into 0.
                auto next = Prepare("SELECT max(coalesce(max(srid) + 1, 0), ?) FROM spatial_ref_sys");
                sqlite3_bind_int64(next->get(), 1, kFirstPrivateSrid);
                if (sqlite3_step(next->get()) != SQLITE_ROW)
                    throw FdoCommandException::Create(u"cannot store the spatial context: " + DbMessage(m_db->handle));
                srid = sqlite3_column_int64(next->get(), 0);
            }
            // A second context with the same EPSG code finds its row already there; OR IGNORE
            // keeps the stored row and its text.
            auto srs = Prepare("INSERT OR IGNORE INTO spatial_ref_sys (srid, auth_name, auth_srid, srtext)"
                               " VALUES (?, ?, ?, ?)");
            sqlite3_bind_int64(srs->get(), 1, *srid);
            if (epsg) {
                sqlite3_bind_text(srs->get(), 2, "EPSG", -1, SQLITE_STATIC);
                sqlite3_bind_int(srs->get(), 3, *epsg);
            }
            BindText(srs->get(), 4, c.wkt);
            if (sqlite3_step(srs->get()) != SQLITE_DONE)
                throw FdoCommandException::Create(u"cannot store the spatial context: " + DbMessage(m_db->handle));
        }

        auto insert = Prepare(
            "INSERT INTO sdf_spatial_contexts (name, description, coordinate_system, wkt, srid, xy_tolerance,"
            " z_tolerance) VALUES (?, ?, ?, ?, ?, ?, ?)");
        sqlite3_stmt* s = insert->get();
        BindText(s, 1, c.name);
        BindText(s, 2, c.description);
        BindText(s, 3, c.coordinateSystem);
        BindText(s, 4, c.wkt);
        if (srid)
            sqlite3_bind_int64(s, 5, *srid);
        sqlite3_bind_double(s, 6, c.xyTolerance);
        sqlite3_bind_double(s, 7, c.zTolerance);
        if (sqlite3_step(s) != SQLITE_DONE)
            throw FdoCommandException::Create(u"cannot store the spatial context: " + DbMessage(m_db->handle));

        // Geometry columns made before the first context now refer to it.
        if (srid) {
            // The count includes the context just inserted, so it is 1 only when that is the
            // first. Later contexts leave unset SRIDs alone.
            auto link = Prepare("UPDATE geometry_columns SET srid = ? WHERE srid IS NULL AND"
                                " (SELECT count(*) FROM sdf_spatial_contexts) = 1");
            sqlite3_bind_int64(link->get(), 1, *srid);
            if (sqlite3_step(link->get()) != SQLITE_DONE)
                throw FdoCommandException::Create(u"cannot store the spatial context: " + DbMessage(m_db->handle));
        }
        Exec("RELEASE sdf_context");
    } catch (...) {
        // ROLLBACK TO undoes the changes but leaves the savepoint on the stack, so it takes
        // RELEASE as well to remove it. The outer transaction and its earlier work go on.
        sqlite3_exec(m_db->handle, "ROLLBACK TO sdf_context; RELEASE sdf_context", nullptr, nullptr, nullptr);
        throw;
    }
    LoadFirstContext();
}

std::vector<SdfSpatialContextRecord> SdfStore::SpatialContexts()
{
    // Growth from recent inserts may exist in memory alone; storing it first lets the query see
    // it.
    StoreExtent();
    std::vector<SdfSpatialContextRecord> result;
    auto stmt = Prepare(
        "SELECT name, description, coordinate_system, wkt, xy_tolerance, z_tolerance, min_x, min_y, max_x, max_y"
        " FROM sdf_spatial_contexts ORDER BY id");
    sqlite3_stmt* s = stmt->get();
    int rc;
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
        SdfSpatialContextRecord c;
        c.name = ColumnText(s, 0);
        c.description = ColumnText(s, 1);
        c.coordinateSystem = ColumnText(s, 2);
        c.wkt = ColumnText(s, 3);
        c.xyTolerance = sqlite3_column_double(s, 4);
        c.zTolerance = sqlite3_column_double(s, 5);
        c.hasExtent = true;
        for (int i = 6; i < 10; ++i)
            c.hasExtent = c.hasExtent && sqlite3_column_type(s, i) != SQLITE_NULL;
        if (c.hasExtent) {
            c.minX = sqlite3_column_double(s, 6);
            c.minY = sqlite3_column_double(s, 7);
            c.maxX = sqlite3_column_double(s, 8);
            c.maxY = sqlite3_column_double(s, 9);
        }
        result.push_back(std::move(c));
    }
    if (rc != SQLITE_DONE)
        throw FdoException::Create(u"cannot read the spatial contexts: " + DbMessage(m_db->handle));
    return result;
}

// ---------------------------------------------------------------------------
// Schema

void SdfStore::ApplySchema(FdoFeatureSchema* schema)
{
    if (!schema)
        throw FdoCommandException::Create(u"no feature schema given");
    const std::u16string schemaName = schema->GetName();
    if (schemaName.empty())
        throw FdoCommandException::Create(u"a feature schema needs a name");

    // The classes are added as a whole or not at all: an error in the last one also removes the
    // tables of those before it.
    Exec("SAVEPOINT sdf_schema");
    try {
        // A schema name already in the file is kept with its stored description, and the classes
        // are added to it. The id is therefore looked up by name, as sqlite3_last_insert_rowid
        // would not give it when the insert was ignored.
        auto addSchema = Prepare("INSERT OR IGNORE INTO sdf_schemas (name, description) VALUES (?, ?)");
        BindText(addSchema->get(), 1, schemaName);
        BindText(addSchema->get(), 2, schema->GetDescription());
        if (sqlite3_step(addSchema->get()) != SQLITE_DONE)
            throw FdoCommandException::Create(u"cannot store the schema: " + DbMessage(m_db->handle));
        auto findSchema = Prepare("SELECT id FROM sdf_schemas WHERE name = ?");
        BindText(findSchema->get(), 1, schemaName);
        if (sqlite3_step(findSchema->get()) != SQLITE_ROW)
            throw FdoCommandException::Create(u"cannot store the schema: " + DbMessage(m_db->handle));
        const FdoInt64 schemaId = sqlite3_column_int64(findSchema->get(), 0);

        FdoPtr<FdoClassCollection> classes = schema->GetClasses();
        for (FdoInt32 c = 0; c < classes->GetCount(); ++c) {
            FdoPtr<FdoFeatureClass> cls = classes->GetItem(c);
            AddClass(schemaId, cls.get());
        }
        Exec("RELEASE sdf_schema");
    } catch (...) {
        sqlite3_exec(m_db->handle, "ROLLBACK TO sdf_schema; RELEASE sdf_schema", nullptr, nullptr, nullptr);
        throw;
    }
}

// sqlite_master lists tables and indexes, the store's own included, so a class called sdf_classes
// gets the table sdf_classes_2. NOCASE matches the way SQLite compares names.
bool SdfStore::SchemaNameTaken(const std::string& name)
{
    auto find = Prepare("SELECT 1 FROM sqlite_master WHERE name = ? COLLATE NOCASE");
    sqlite3_bind_text(find->get(), 1, name.c_str(), static_cast<int>(name.size()), SQLITE_TRANSIENT);
    return sqlite3_step(find->get()) == SQLITE_ROW;
}

// Checks the definition and picks the column names, then writes the descriptive rows, and creates
// the table after them. It relies on the savepoint of ApplySchema to undo rows already written
// when a later step throws.
void SdfStore::AddClass(FdoInt64 schemaId, FdoFeatureClass* cls)
{
    const std::u16string className = cls->GetName();
    if (className.empty())
        throw FdoCommandException::Create(u"a feature class needs a name");
    if (className.find_first_of(u":.^{}") != std::u16string::npos)
        throw FdoCommandException::Create(u"the class name " + Quoted(className) +
                                          u" contains a character that is not allowed (: . ^ { })");
    auto exists = Prepare("SELECT 1 FROM sdf_classes WHERE name = ?");
    BindText(exists->get(), 1, className);
    if (sqlite3_step(exists->get()) == SQLITE_ROW)
        throw FdoCommandException::Create(u"the class " + Quoted(className) + u" already exists");

    FdoPtr<FdoPropertyDefinitionCollection> props = cls->GetProperties();
    FdoPtr<FdoDataPropertyDefinitionCollection> identity = cls->GetIdentityProperties();
    FdoPtr<FdoGeometricPropertyDefinition> geometryProperty = cls->GetGeometryProperty();

    // Identity positions by property name.
    std::unordered_map<std::u16string, int> identityPosition;
    for (FdoInt32 i = 0; i < identity->GetCount(); ++i) {
        FdoPtr<FdoDataPropertyDefinition> id = identity->GetItem(i);
        FdoPtr<FdoPropertyDefinition> listed = props->FindItem(id->GetName());
        // Compares objects, not names: an identity entry that merely shares its name with a
        // property of the class is refused.
        if (listed.get() != static_cast<FdoPropertyDefinition*>(id.get()))
            throw FdoCommandException::Create(u"the identity property " + Quoted(id->GetName()) +
                                              u" is not a property of the class " + Quoted(className));
        identityPosition.emplace(id->GetName(), i);
    }

    // The properties, checked, with the names of their columns.
    struct Column {
        SdfPropertyInfo info;
        std::string name;
        FdoPtr<FdoPropertyDefinition> definition;
        bool isGeometryProperty = false;
    };
    std::vector<Column> columns;
    std::vector<std::string> folded;   // the column names as SQLite compares them
    // Property names are compared exactly, but SQLite ignores the case of ASCII letters in column
    // names. Name and NAME are thus two valid properties, stored in the columns Name and NAME_2.
    auto taken = [&](const std::string& name) {
        return std::find(folded.begin(), folded.end(), FoldedName(name)) != folded.end();
    };
    bool hasGeometryProperty = false;
    std::string keyColumn;
    for (FdoInt32 i = 0; i < props->GetCount(); ++i) {
        Column column;
        column.definition = props->GetItem(i);
        FdoPropertyDefinition* prop = column.definition.get();
        const std::u16string propName = prop->GetName();
        if (propName.empty())
            throw FdoCommandException::Create(u"a property of the class " + Quoted(className) + u" has no name");
        for (const Column& earlier : columns)
            if (earlier.info.name == propName)
                throw FdoCommandException::Create(u"the class " + Quoted(className) + u" has two properties named " +
                                                  Quoted(propName));
        SdfPropertyInfo& info = column.info;
        info.name = propName;
        info.geometric = prop->GetPropertyType() == FdoPropertyType_GeometricProperty;
        if (info.geometric) {
            auto* g = static_cast<FdoGeometricPropertyDefinition*>(prop);
            info.geometryTypes = g->GetGeometryTypes();
            // The property the class names as its geometry property is marked; if it names none,
            // the first geometric property takes that place.
            column.isGeometryProperty = geometryProperty ? geometryProperty.get() == g : !hasGeometryProperty;
            hasGeometryProperty = hasGeometryProperty || column.isGeometryProperty;
        } else {
            auto* d = static_cast<FdoDataPropertyDefinition*>(prop);
            info.dataType = d->GetDataType();
            info.length = d->GetLength();
            info.nullable = d->GetNullable();
            info.readOnly = d->GetReadOnly();
            info.autoGenerated = d->GetIsAutoGenerated();
            if (!SupportedDataType(info.dataType))
                throw FdoCommandException::Create(u"the property " + Quoted(propName) +
                                                  u" has a data type the SDF provider does not support");
            if (info.length < 0)
                throw FdoCommandException::Create(u"the property " + Quoted(propName) + u" has a negative length");
            // Such a property becomes the table's INTEGER PRIMARY KEY, a role that a table has
            // just once and that makes SQLite assign the number.
            if (info.autoGenerated && !(info.dataType == FdoDataType_Int32 && identity->GetCount() == 1 &&
                                        identityPosition.count(propName)))
                throw FdoCommandException::Create(u"the auto-generated property " + Quoted(propName) +
                                                  u" must be the single Int32 identity property");
        }
        column.name = FreeName(FdoStringUtility::Utf16ToUtf8(propName), taken);
        folded.push_back(FoldedName(column.name));
        if (info.autoGenerated)
            keyColumn = column.name;
        columns.push_back(std::move(column));
    }
    if (geometryProperty && !hasGeometryProperty)
        throw FdoCommandException::Create(u"the geometry property " + Quoted(geometryProperty->GetName()) +
                                          u" is not a property of the class " + Quoted(className));
    // A class without an auto-generated identity gets a key column of its own.
    if (keyColumn.empty())
        keyColumn = FreeName("fid", taken);

    // SQLite keeps the names that start with "sqlite_" for itself.
    std::string wantedTable = FdoStringUtility::Utf16ToUtf8(className);
    // The comparison uses the folded name, so that Sqlite_log is caught too and becomes
    // _Sqlite_log.
    if (FoldedName(wantedTable).compare(0, 7, "sqlite_") == 0)
        wantedTable.insert(0, "_");
    const std::string table = FreeName(wantedTable, [&](const std::string& n) { return SchemaNameTaken(n); });
    auto addClass = Prepare(
        "INSERT INTO sdf_classes (schema_id, name, description, table_name, key_column) VALUES (?, ?, ?, ?, ?)");
    sqlite3_bind_int64(addClass->get(), 1, schemaId);
    BindText(addClass->get(), 2, className);
    BindText(addClass->get(), 3, cls->GetDescription());
    sqlite3_bind_text(addClass->get(), 4, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(addClass->get(), 5, keyColumn.c_str(), static_cast<int>(keyColumn.size()), SQLITE_TRANSIENT);
    if (sqlite3_step(addClass->get()) != SQLITE_DONE)
        throw FdoCommandException::Create(u"cannot store the class " + Quoted(className) + u": " +
                                          DbMessage(m_db->handle));
    // Read right away, since the property inserts below change the last row id.
    const FdoInt64 classId = sqlite3_last_insert_rowid(m_db->handle);

    auto addProperty = Prepare(
        "INSERT INTO sdf_properties (class_id, position, name, description, geometric, data_type, length,"
        " nullable, read_only, auto_generated, is_system, geometry_types, identity_position,"
        " is_geometry_property, column_name) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)");
    std::string definitions = QuotedIdentifier(keyColumn) + " INTEGER PRIMARY KEY";
    std::vector<std::string> identityColumns(static_cast<size_t>(identity->GetCount()));
    std::string geometryColumn;
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const Column& column = columns[i];
        const SdfPropertyInfo& info = column.info;
        if (!info.autoGenerated) {
            definitions += ", " + QuotedIdentifier(column.name) + " " + ColumnType(info);
            if (!info.nullable)
                definitions += " NOT NULL";
        }
        if (column.isGeometryProperty)
            geometryColumn = column.name;
        auto idPos = identityPosition.find(info.name);
        // Filled by identity position, so the index below follows the order of the identity list
        // and not that of the properties.
        if (idPos != identityPosition.end())
            identityColumns[static_cast<size_t>(idPos->second)] = QuotedIdentifier(column.name);

        sqlite3_stmt* s = addProperty->get();
        // The statement is used again for the next property. Bindings survive a reset, so each of
        // the 15 is set anew, with NULL where there is no identity position.
        sqlite3_reset(s);
        sqlite3_bind_int64(s, 1, classId);
        sqlite3_bind_int(s, 2, static_cast<int>(i));
        BindText(s, 3, info.name);
        BindText(s, 4, column.definition->GetDescription());
        sqlite3_bind_int(s, 5, info.geometric);
        sqlite3_bind_int(s, 6, info.dataType);
        sqlite3_bind_int(s, 7, info.length);
        sqlite3_bind_int(s, 8, info.nullable);
        sqlite3_bind_int(s, 9, info.readOnly);
        sqlite3_bind_int(s, 10, info.autoGenerated);
        sqlite3_bind_int(s, 11, column.definition->GetIsSystem());
        sqlite3_bind_int(s, 12, info.geometryTypes);
        if (idPos != identityPosition.end())
            sqlite3_bind_int(s, 13, idPos->second);
        else
            sqlite3_bind_null(s, 13);
        sqlite3_bind_int(s, 14, column.isGeometryProperty);
        sqlite3_bind_text(s, 15, column.name.c_str(), static_cast<int>(column.name.size()), SQLITE_TRANSIENT);
        if (sqlite3_step(s) != SQLITE_DONE)
            throw FdoCommandException::Create(u"cannot store the property " + Quoted(info.name) + u": " +
                                              DbMessage(m_db->handle));
    }

    Exec(("CREATE TABLE " + QuotedIdentifier(table) + " (" + definitions + ")").c_str());
    const bool autoIdentity = identityColumns.size() == 1 && identityColumns[0] == QuotedIdentifier(keyColumn);
    if (!identityColumns.empty() && !autoIdentity) {
        std::string list;
        for (const std::string& col : identityColumns)
            list += (list.empty() ? "" : ", ") + col;
        const std::string index =
            FreeName(table + "_identity", [&](const std::string& n) { return SchemaNameTaken(n); });
        Exec(("CREATE UNIQUE INDEX " + QuotedIdentifier(index) + " ON " + QuotedIdentifier(table) + " (" + list +
              ")")
                 .c_str());
    }
    if (!geometryColumn.empty()) {
        auto addColumn =
            Prepare("INSERT INTO geometry_columns (f_table_name, f_geometry_column, geometry_type, coord_dimension,"
                    " srid, geometry_format) VALUES (?, ?, 0, 2, ?, 'FGF')");
        sqlite3_bind_text(addColumn->get(), 1, table.c_str(), static_cast<int>(table.size()), SQLITE_TRANSIENT);
        sqlite3_bind_text(addColumn->get(), 2, geometryColumn.c_str(), static_cast<int>(geometryColumn.size()),
                          SQLITE_TRANSIENT);
        // Without an SRID to refer to the column stays NULL, and AddSpatialContext fills it in if
        // the first context has a coordinate system.
        if (m_firstSrid)
            sqlite3_bind_int64(addColumn->get(), 3, *m_firstSrid);
        else
            sqlite3_bind_null(addColumn->get(), 3);
        if (sqlite3_step(addColumn->get()) != SQLITE_DONE)
            throw FdoCommandException::Create(u"cannot store the class " + Quoted(className) + u": " +
                                              DbMessage(m_db->handle));
    }
}

// The layout is read once and then shared through the cache, with the insert statement and the
// value order kept in it. Cursors hold it too, so it may outlive the cache entry that Commit
// clears.
std::shared_ptr<SdfClassInfo> SdfStore::ClassNamed(const std::u16string& name)
{
    auto cached = m_classes.find(name);
    if (cached != m_classes.end())
        return cached->second;

    auto find = Prepare("SELECT id, table_name, key_column FROM sdf_classes WHERE name = ?");
    BindText(find->get(), 1, name);
    if (sqlite3_step(find->get()) != SQLITE_ROW)
        throw FdoCommandException::Create(u"the SDF file has no class " + Quoted(name));
    auto info = std::make_shared<SdfClassInfo>();
    info->id = sqlite3_column_int64(find->get(), 0);
    info->name = name;
    const std::string table = FdoStringUtility::Utf16ToUtf8(ColumnText(find->get(), 1));
    const std::string keyColumn = FdoStringUtility::Utf16ToUtf8(ColumnText(find->get(), 2));
    if (table.empty() || keyColumn.empty())
        throw FdoException::Create(u"the SDF file is damaged: the class " + Quoted(name) + u" has no table");
    info->table = QuotedIdentifier(table);
    info->keyColumn = QuotedIdentifier(keyColumn);

    auto props = Prepare(
        "SELECT position, name, geometric, data_type, length, nullable, read_only, auto_generated, geometry_types,"
        " column_name FROM sdf_properties WHERE class_id = ? ORDER BY position");
    sqlite3_stmt* s = props->get();
    sqlite3_bind_int64(s, 1, info->id);
    while (sqlite3_step(s) == SQLITE_ROW) {
        SdfPropertyInfo p;
        p.name = ColumnText(s, 1);
        p.geometric = sqlite3_column_int(s, 2) != 0;
        const int dataType = sqlite3_column_int(s, 3);
        // The range is checked before the cast, because the number comes from the file and could
        // lie outside the enumeration.
        if (dataType < FdoDataType_Boolean || dataType > FdoDataType_CLOB)
            throw FdoException::Create(u"the SDF file is damaged: a property has an unknown data type");
        p.dataType = static_cast<FdoDataType>(dataType);
        p.length = sqlite3_column_int(s, 4);
        p.nullable = sqlite3_column_int(s, 5) != 0;
        p.readOnly = sqlite3_column_int(s, 6) != 0;
        p.autoGenerated = sqlite3_column_int(s, 7) != 0;
        p.geometryTypes = sqlite3_column_int(s, 8);
        if (!p.geometric && !SupportedDataType(p.dataType))
            throw FdoException::Create(u"the SDF file is damaged: a property has an unknown data type");
        const std::string column = FdoStringUtility::Utf16ToUtf8(ColumnText(s, 9));
        if (column.empty())
            throw FdoException::Create(u"the SDF file is damaged: the property " + Quoted(p.name) +
                                       u" has no column");
        // Stored names reach SQL only as quoted identifiers.
        p.column = p.autoGenerated ? info->keyColumn : QuotedIdentifier(column);
        // The size before push_back is the position this property is about to take. A false second
        // means that the name was there already.
        if (!info->byName.emplace(p.name, info->properties.size()).second)
            throw FdoException::Create(u"the SDF file is damaged: two properties share a name");
        if (!p.autoGenerated) {
            info->insertColumns.push_back(info->properties.size());
            p.insertParameter = static_cast<int>(info->insertColumns.size());
        }
        info->properties.push_back(std::move(p));
    }
    // Stored after the last check, so a class that failed to load is not found in the cache.
    m_classes.emplace(name, info);
    return info;
}

// Returns the values in the order given, ready for Bind, or throws before the statement that would
// change the table. Missing values are noticed through given: on insert a missing value counts as
// NULL and is refused for a required property, while on update it leaves the column as it is.
std::vector<SdfStore::BoundValue> SdfStore::CheckValues(const SdfClassInfo& info, FdoPropertyValueCollection* values,
                                                        Extent& bounds, bool forInsert)
{
    std::vector<BoundValue> result;
    std::vector<char>& given = m_given;
    given.assign(info.properties.size(), 0);
    FdoPtr<FdoFgfGeometryFactory> factory = FdoFgfGeometryFactory::GetInstance();
    const FdoInt32 count = values ? values->GetCount() : 0;
    result.reserve(static_cast<size_t>(count));
    for (FdoInt32 i = 0; i < count; ++i) {
        FdoPtr<FdoPropertyValue> pv = values->GetItem(i);
        const FdoString* name = pv->GetName();
        // Commands give the same properties in the same order feature after
        // feature: the property found at this place last time is tried first.
        const size_t place = static_cast<size_t>(i);
        const SdfPropertyInfo* p = nullptr;
        // lastValueOrder is just a hint, checked by name before use, so an outdated entry or the 0
        // that resize puts in a gap costs a lookup in Find but cannot pick the wrong property.
        if (place < info.lastValueOrder.size() && info.properties[info.lastValueOrder[place]].name == name)
            p = &info.properties[info.lastValueOrder[place]];
        else if ((p = info.Find(name)) != nullptr) {
            info.lastValueOrder.resize(std::max(info.lastValueOrder.size(), place + 1));
            info.lastValueOrder[place] = static_cast<size_t>(p - info.properties.data());
        }
        if (!p)
            throw FdoCommandException::Create(u"the class " + Quoted(info.name) + u" has no property " + Quoted(name));
        const size_t index = static_cast<size_t>(p - info.properties.data());
        if (given[index])
            throw FdoCommandException::Create(u"two values are given for the property " + Quoted(name));
        FdoPtr<FdoValueExpression> value = pv->GetValue();
        // A value object that is null and no object at all are treated alike from here on, as SQL
        // NULL.
        if (value && value->IsNull())
            value = nullptr;
        if (value && (p->autoGenerated || (p->readOnly && !forInsert)))
            throw FdoCommandException::Create(u"the property " + Quoted(name) + u" is read-only");
        if (!value && !p->nullable)
            throw FdoCommandException::Create(u"the property " + Quoted(name) + u" cannot be null");
        if (value) {
            if (p->geometric) {
                auto* g = dynamic_cast<FdoGeometryValue*>(value.get());
                if (!g)
                    throw FdoCommandException::Create(u"the geometric property " + Quoted(name) +
                                                      u" takes only geometry values");
                FdoPtr<FdoByteArray> fgf = g->GetGeometry();
                FdoPtr<FdoIGeometry> geometry;
                try {
                    geometry = factory->CreateGeometryFromFgf(fgf);
                } catch (FdoException* e) {
                    // The exception arrives as a counted pointer, so its text is copied before
                    // Release may destroy it.
                    std::u16string message = e->GetExceptionMessage();
                    e->Release();
                    throw FdoCommandException::Create(u"the value of " + Quoted(name) + u" is not valid: " + message);
                }
                if (!AllowedGeometry(geometry->GetDerivedType(), p->geometryTypes))
                    throw FdoCommandException::Create(u"the property " + Quoted(name) +
                                                      u" does not allow geometries of this type");
                // Collected in the caller's box and merged into the stored extent by Widen after
                // the statement has succeeded.
                AddGeometry(bounds, geometry.get());
            } else {
                auto* d = dynamic_cast<FdoDataValue*>(value.get());
                if (!d || d->GetDataType() != p->dataType)
                    throw FdoCommandException::Create(u"the property " + Quoted(name) + u" takes " +
                                                      TypeName(p->dataType) + u" values");
                if (p->dataType == FdoDataType_DateTime &&
                    !static_cast<FdoDateTimeValue*>(d)->GetDateTime().IsValid())
                    throw FdoCommandException::Create(u"the value of " + Quoted(name) + u" is not a valid date");
                // A length of 0 means no limit. The count is in UTF-16 units, so a character above
                // U+FFFF counts as two.
                if (p->dataType == FdoDataType_String && p->length > 0 &&
                    std::char_traits<char16_t>::length(static_cast<FdoStringValue*>(d)->GetString()) >
                        static_cast<size_t>(p->length))
                    throw FdoCommandException::Create(u"the value of " + Quoted(name) + u" is longer than " +
                                                      U16(std::to_string(p->length)) + u" characters");
            }
        }
        given[index] = 1;
        BoundValue b;
        b.property = p;
        b.value = std::move(value);
        result.push_back(std::move(b));
    }
    if (forInsert)
        for (size_t i = 0; i < info.properties.size(); ++i) {
            const SdfPropertyInfo& p = info.properties[i];
            if (!p.nullable && !p.autoGenerated && !given[i])
                throw FdoCommandException::Create(u"the property " + Quoted(p.name) + u" cannot be null");
        }
    return result;
}

namespace {

// Text is bound as UTF-8 from text, and blobs from the value's own bytes:
// both must stay as they are until the statement has run.
void Bind(sqlite3_stmt* s, int index, FdoValueExpression* value, const SdfPropertyInfo& p, std::string& text)
{
    if (!value) {
        sqlite3_bind_null(s, index);
        return;
    }
    if (p.geometric) {
        // The local reference ends with this block, but the value keeps its own, and the callers
        // hold the values until the statement has run.
        FdoPtr<FdoByteArray> fgf = static_cast<FdoGeometryValue*>(value)->GetGeometry();
        sqlite3_bind_blob(s, index, fgf->GetData(), fgf->GetCount(), SQLITE_STATIC);
        return;
    }
    switch (p.dataType) {
    case FdoDataType_Boolean:
        sqlite3_bind_int(s, index, static_cast<FdoBooleanValue*>(value)->GetBoolean() ? 1 : 0);
        break;
    case FdoDataType_Int32:
        sqlite3_bind_int(s, index, static_cast<FdoInt32Value*>(value)->GetInt32());
        break;
    case FdoDataType_Double:
        sqlite3_bind_double(s, index, static_cast<FdoDoubleValue*>(value)->GetDouble());
        break;
    case FdoDataType_DateTime:
        text = static_cast<FdoDateTimeValue*>(value)->GetDateTime().ToText();
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        break;
    default: {
        const FdoString* wide = static_cast<FdoStringValue*>(value)->GetString();
        // Writing into the caller's string reuses its storage. It must be a different string for
        // each parameter, as SQLite reads it when the statement runs.
        FdoStringUtility::Utf16ToUtf8(wide, std::char_traits<char16_t>::length(wide), text);
        sqlite3_bind_text(s, index, text.data(), static_cast<int>(text.size()), SQLITE_STATIC);
        break;
    }
    }
}

}  // namespace

void SdfStore::Widen(const Extent& bounds)
{
    // Without a context there is nowhere to keep an extent; a context id of 0 stands for that.
    if (!bounds.valid || !m_extent.context)
        return;
    Extent& next = m_extent;
    // A box inside the present extent changes nothing and sets no flag, so no write follows. With
    // an extent of 0 to 10 both ways, a point at 5, 5 stops here, while one at 12, 5 moves maxX to
    // 12.
    if (next.valid && bounds.minX >= next.minX && bounds.minY >= next.minY && bounds.maxX <= next.maxX &&
        bounds.maxY <= next.maxY)
        return;
    if (!next.valid) {
        next.valid = true;
        next.minX = bounds.minX, next.minY = bounds.minY, next.maxX = bounds.maxX, next.maxY = bounds.maxY;
    } else {
        next.minX = std::min(next.minX, bounds.minX);
        next.minY = std::min(next.minY, bounds.minY);
        next.maxX = std::max(next.maxX, bounds.maxX);
        next.maxY = std::max(next.maxY, bounds.maxY);
    }
    m_extentChanged = true;
}

// Writes the extent if it has grown since the last write. The flag is cleared after success only,
// so a failed write is tried again next time.
void SdfStore::StoreExtent()
{
    if (!m_extentChanged)
        return;
    sqlite3_stmt* s = m_widen->get();
    sqlite3_reset(s);
    sqlite3_bind_double(s, 1, m_extent.minX);
    sqlite3_bind_double(s, 2, m_extent.minY);
    sqlite3_bind_double(s, 3, m_extent.maxX);
    sqlite3_bind_double(s, 4, m_extent.maxY);
    sqlite3_bind_int64(s, 5, m_extent.context);
    const int rc = sqlite3_step(s);
    sqlite3_reset(s);
    if (rc != SQLITE_DONE)
        throw FdoCommandException::Create(u"cannot update the spatial context's extent: " + DbMessage(m_db->handle));
    m_extentChanged = false;
}

namespace {

// Runs one prepared statement; the caller undoes the operation when it fails.
void StepOnce(sqlite3_stmt* s)
{
    // The first reset makes the statement ready to run again, and the last one leaves it inactive
    // between uses.
    sqlite3_reset(s);
    sqlite3_step(s);
    sqlite3_reset(s);
}

}  // namespace

FdoInt64 SdfStore::Insert(const std::u16string& className, FdoPropertyValueCollection* values)
{
    if (!m_inTransaction)
        throw FdoException::Create(u"the connection is closed");
    std::shared_ptr<SdfClassInfo> info = ClassNamed(className);
    Extent bounds;
    std::vector<BoundValue> checked = CheckValues(*info, values, bounds, true);

    if (!info->insert) {
        std::string columns, marks;
        for (size_t index : info->insertColumns) {
            columns += (columns.empty() ? "" : ", ") + info->properties[index].column;
            marks += marks.empty() ? "?" : ", ?";
        }
        info->insert = Prepare(columns.empty() ? "INSERT INTO " + info->table + " DEFAULT VALUES"
                                               : "INSERT INTO " + info->table + " (" + columns + ") VALUES (" +
                                                     marks + ")");
    }
    sqlite3_stmt* s = info->insert->get();
    sqlite3_reset(s);
    // Bindings survive a reset: without this, a property left out now would take the value of the
    // previous feature instead of NULL.
    sqlite3_clear_bindings(s);
    // Grown before the loop, because Bind gives SQLite pointers into these strings and a later
    // resize could move them. It does not shrink, so the strings' storage serves the next feature.
    if (m_insertText.size() < checked.size())
        m_insertText.resize(checked.size());
    for (size_t i = 0; i < checked.size(); ++i)
        Bind(s, checked[i].property->insertParameter, checked[i].value.get(), *checked[i].property, m_insertText[i]);

    // One statement, which SQLite undoes by itself when it fails; the
    // extent grows in memory and is stored when it is next read or at the
    // commit.
    int rc = sqlite3_step(s);
    if (rc != SQLITE_DONE) {
        std::u16string message = DbMessage(m_db->handle);
        int code = sqlite3_extended_errcode(m_db->handle);
        sqlite3_reset(s);
        if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
            throw FdoCommandException::Create(u"a feature with the same identity already exists in the class " +
                                              Quoted(className));
        throw FdoCommandException::Create(u"cannot store the feature in the class " + Quoted(className) + u": " +
                                          message);
    }
    sqlite3_reset(s);
    // Runs after the row is stored, so a refused feature does not widen the extent.
    Widen(bounds);
    return sqlite3_last_insert_rowid(m_db->handle);
}

// Yields the condition with one ? that BindFilter fills in, or nothing when the filter sets no
// condition. The name from the filter is used for the lookup alone; what enters the SQL is the
// stored, quoted column.
std::string SdfStore::WhereClause(const SdfClassInfo& info, const SdfFilter& filter) const
{
    if (filter.literal == SdfFilter::Literal::None)
        return std::string();
    const SdfPropertyInfo* p = info.Find(filter.property);
    if (!p)
        throw FdoCommandException::Create(u"the class " + Quoted(info.name) + u" has no property " +
                                          Quoted(filter.property));
    if (p->geometric)
        throw FdoCommandException::Create(u"a geometric property cannot be compared with a value");
    return " WHERE " + p->column + " = ?";
}

namespace {

// index is the place of the filter's parameter: 1 in Select, and one past the new values in
// Update, where two values put it at 3. Without a condition there is no parameter and nothing is
// bound.
void BindFilter(sqlite3_stmt* s, int index, const SdfFilter& filter)
{
    switch (filter.literal) {
    case SdfFilter::Literal::Text:
        BindText(s, index, filter.text);
        break;
    case SdfFilter::Literal::Integer:
        sqlite3_bind_int64(s, index, filter.integer);
        break;
    case SdfFilter::Literal::Real:
        sqlite3_bind_double(s, index, filter.real);
        break;
    case SdfFilter::Literal::None:
        break;
    }
}

std::string SelectList(const SdfClassInfo& info)
{
    // The order must stay that of properties, since the cursor takes a property's position as the
    // column number. A class without properties selects its key, as an empty list is not valid
    // SQL.
    std::string list;
    for (const SdfPropertyInfo& p : info.properties)
        list += (list.empty() ? "" : ", ") + p.column;
    return list.empty() ? info.keyColumn : list;
}

}  // namespace

std::unique_ptr<SdfFeatureCursor> SdfStore::Select(const std::u16string& className, const std::u16string& filterText)
{
    if (!m_inTransaction)
        throw FdoException::Create(u"the connection is closed");
    std::shared_ptr<SdfClassInfo> info = ClassNamed(className);
    SdfFilter filter = SdfFilter::Parse(filterText);
    // Nothing is read yet; the cursor runs the statement row by row as Next is called. Features
    // come in the order of their keys.
    auto stmt = Prepare("SELECT " + SelectList(*info) + " FROM " + info->table + WhereClause(*info, filter) +
                        " ORDER BY " + info->keyColumn);
    BindFilter(stmt->get(), 1, filter);
    return std::make_unique<SdfFeatureCursor>(info, stmt);
}

// fid is the key that Insert returned; an unknown one gives a cursor whose first Next returns
// false.
std::unique_ptr<SdfFeatureCursor> SdfStore::SelectFeature(const std::u16string& className, FdoInt64 fid)
{
    std::shared_ptr<SdfClassInfo> info = ClassNamed(className);
    auto stmt = Prepare("SELECT " + SelectList(*info) + " FROM " + info->table + " WHERE " + info->keyColumn + " = ?");
    sqlite3_bind_int64(stmt->get(), 1, fid);
    return std::make_unique<SdfFeatureCursor>(info, stmt);
}

FdoInt32 SdfStore::Update(const std::u16string& className, const std::u16string& filterText,
                          FdoPropertyValueCollection* values)
{
    if (!m_inTransaction)
        throw FdoException::Create(u"the connection is closed");
    std::shared_ptr<SdfClassInfo> info = ClassNamed(className);
    SdfFilter filter = SdfFilter::Parse(filterText);
    std::string where = WhereClause(*info, filter);
    Extent bounds;
    std::vector<BoundValue> checked = CheckValues(*info, values, bounds, false);
    // Comes after the filter and values were checked, so a wrong class or property is reported
    // even when there is nothing to set.
    if (checked.empty())
        return 0;

    std::string set;
    for (const BoundValue& b : checked)
        set += (set.empty() ? "" : ", ") + b.property->column + " = ?";
    auto stmt = Prepare("UPDATE " + info->table + " SET " + set + where);
    // Sized in full before binding; texts, like checked, must outlive the step below.
    std::vector<std::string> texts(checked.size());
    for (size_t i = 0; i < checked.size(); ++i)
        Bind(stmt->get(), static_cast<int>(i) + 1, checked[i].value.get(), *checked[i].property, texts[i]);
    BindFilter(stmt->get(), static_cast<int>(checked.size()) + 1, filter);

    // The savepoint covers the table, while the copies of the extent and its flag cover what is
    // held in memory; the catch block restores both.
    StepOnce(m_savepoint->get());
    const Extent before = m_extent;
    const bool changedBefore = m_extentChanged;
    try {
        if (sqlite3_step(stmt->get()) != SQLITE_DONE) {
            int code = sqlite3_extended_errcode(m_db->handle);
            std::u16string message = DbMessage(m_db->handle);
            if (code == SQLITE_CONSTRAINT_UNIQUE || code == SQLITE_CONSTRAINT_PRIMARYKEY)
                throw FdoCommandException::Create(u"a feature with the same identity already exists in the class " +
                                                  Quoted(className));
            throw FdoCommandException::Create(u"cannot update features of the class " + Quoted(className) + u": " +
                                              message);
        }
        // When no row matched, the new geometry was stored nowhere and the extent stays. The
        // extent grows but is not shrunk for geometry that was replaced.
        FdoInt32 changed = sqlite3_changes(m_db->handle);
        if (changed > 0)
            Widen(bounds);
        StepOnce(m_release->get());
        return changed;
    } catch (...) {
        m_extent = before;
        m_extentChanged = changedBefore;
        StepOnce(m_rollback->get());
        StepOnce(m_release->get());
        throw;
    }
}
