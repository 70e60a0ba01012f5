#pragma once
// Basic types and enumerations of the feature-data API stand-in.

#include <cstdint>

typedef char16_t FdoString;   // UTF-16 text
typedef std::int32_t FdoInt32;
typedef std::int64_t FdoInt64;
typedef std::uint8_t FdoByte;
typedef double FdoDouble;
typedef bool FdoBoolean;

// Command types accepted by FdoIConnection::CreateCommand.
enum FdoCommandType {
    FdoCommandType_Select = 0,
    FdoCommandType_Insert = 1,
    FdoCommandType_Update = 3,
    FdoCommandType_ApplySchema = 6,
    FdoCommandType_CreateSpatialContext = 9,
    FdoCommandType_GetSpatialContexts = 11,
    FdoCommandType_CreateDataStore = 48
};

enum FdoDataType {
    FdoDataType_Boolean = 0,
    FdoDataType_Byte = 1,
    FdoDataType_DateTime = 2,
    FdoDataType_Decimal = 3,
    FdoDataType_Double = 4,
    FdoDataType_Int16 = 5,
    FdoDataType_Int32 = 6,
    FdoDataType_Int64 = 7,
    FdoDataType_Single = 8,
    FdoDataType_String = 9,
    FdoDataType_BLOB = 10,
    FdoDataType_CLOB = 11
};

// Bits of a geometric property's mask of allowed geometry kinds.
enum FdoGeometricType {
    FdoGeometricType_Point = 1,    // points and multipoints
    FdoGeometricType_Curve = 2,    // line strings and multi line strings
    FdoGeometricType_Surface = 4   // polygons and multipolygons
};

// Geometry type codes as they appear in FGF streams.
enum FdoGeometryType {
    FdoGeometryType_None = 0,
    FdoGeometryType_Point = 1,
    FdoGeometryType_LineString = 2,
    FdoGeometryType_Polygon = 3,
    FdoGeometryType_MultiPoint = 4,
    FdoGeometryType_MultiLineString = 5,
    FdoGeometryType_MultiPolygon = 6
};

enum FdoDimensionality {
    FdoDimensionality_XY = 0
};

enum FdoConnectionState {
    FdoConnectionState_Closed = 0,
    FdoConnectionState_Open = 1
};

enum FdoPropertyType {
    FdoPropertyType_DataProperty = 0,
    FdoPropertyType_GeometricProperty = 2
};
