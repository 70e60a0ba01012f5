#pragma once
// Readers handed out by the select, insert and get-spatial-contexts commands.
// A reader holds its connection open; its values stay valid until the next
// ReadNext.

#include <memory>
#include <string>
#include <vector>

#include "platform/fdo/FdoByteArray.h"
#include "platform/fdo/FdoDateTime.h"
#include "platform/fdo/FdoIDisposable.h"
#include "platform/fdo/FdoTypes.h"

class FdoIConnection;
class SdfFeatureCursor;

class FdoIFeatureReader : public FdoIDisposable {
public:
    bool ReadNext();
    // Values of the current feature by property name. Each throws
    // FdoCommandException for an unknown property, one of another type, or a
    // null value (test with IsNull first).
    bool IsNull(const FdoString* name);
    const FdoString* GetString(const FdoString* name);
    FdoInt32 GetInt32(const FdoString* name);
    FdoDouble GetDouble(const FdoString* name);
    FdoBoolean GetBoolean(const FdoString* name);
    FdoDateTime GetDateTime(const FdoString* name);
    FdoByteArray* GetGeometry(const FdoString* name);   // new reference
    void Close();

private:
    friend class FdoIInsert;
    friend class FdoISelect;
    FdoIFeatureReader(FdoIConnection* connection, std::unique_ptr<SdfFeatureCursor> cursor);
    // Over the one feature fid of a class, read when first asked for.
    FdoIFeatureReader(FdoIConnection* connection, const std::u16string& className, FdoInt64 fid);
    ~FdoIFeatureReader() override;
    SdfFeatureCursor& Cursor();
    FdoPtr<FdoIConnection> m_connection;
    std::unique_ptr<SdfFeatureCursor> m_cursor;
    std::u16string m_className;
    FdoInt64 m_fid = 0;
    bool m_closed = false;
    std::u16string m_text;
};

struct SdfSpatialContextRecord {
    std::u16string name, description, coordinateSystem, wkt;
    FdoDouble xyTolerance = 0.0;
    FdoDouble zTolerance = 0.0;
    bool hasExtent = false;
    FdoDouble minX = 0.0, minY = 0.0, maxX = 0.0, maxY = 0.0;
};

class FdoISpatialContextReader : public FdoIDisposable {
public:
    bool ReadNext();
    const FdoString* GetName() const { return Current().name.c_str(); }
    const FdoString* GetDescription() const { return Current().description.c_str(); }
    const FdoString* GetCoordinateSystem() const { return Current().coordinateSystem.c_str(); }
    const FdoString* GetCoordinateSystemWkt() const { return Current().wkt.c_str(); }
    FdoDouble GetXYTolerance() const { return Current().xyTolerance; }
    FdoDouble GetZTolerance() const { return Current().zTolerance; }
    // The extent as the FGF polygon of its rectangle, whose exterior ring
    // runs (minX, minY), (maxX, minY), (maxX, maxY), (minX, maxY), (minX,
    // minY); null while no geometry has been stored.
    FdoByteArray* GetExtent() const;

private:
    friend class FdoIGetSpatialContexts;
    explicit FdoISpatialContextReader(std::vector<SdfSpatialContextRecord>&& records)
        : m_records(std::move(records)) {}
    const SdfSpatialContextRecord& Current() const;  // throws FdoException before ReadNext
    std::vector<SdfSpatialContextRecord> m_records;
    size_t m_next = 0;
};
