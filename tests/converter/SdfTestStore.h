#pragma once
// Test helpers over the FDO stand-in: making SDF 3 files, storing features,
// reading them back, and describing geometries as text.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/fdo/FdoCommands.h"
#include "platform/fdo/FdoConnection.h"
#include "platform/fdo/FdoGeometry.h"

// Well-known text of a geometry, for example "MULTIPOINT ((1 2),(3 4))".
std::string DescribeGeometry(FdoIGeometry* geometry);
std::string DescribeFgf(FdoByteArray* fgf);
// FGF bytes of a geometry given as well-known text (points, line strings,
// polygons and their multi forms).
FdoByteArray* FgfFromText(const std::string& wkt);

// A new SDF 3 file with the schema applied; the connection is open.
FdoIConnection* CreateTestStore(const std::string& path, FdoFeatureSchema* schema);
FdoIConnection* OpenTestStore(const std::string& path);

struct StoredFeature {
    std::map<std::string, std::optional<std::string>> strings;   // string properties, null kept apart
    std::string geometry;                                        // well-known text, or empty
};

void InsertSdfFeature(FdoIConnection* connection, const std::u16string& className, const std::string& name,
                      const std::string& key, const std::string& url, const std::string& wkt);
// Every feature of the class in store order, with the named string properties.
std::vector<StoredFeature> ReadFeatures(FdoIConnection* connection, const std::u16string& className,
                                        const std::vector<std::u16string>& stringProperties,
                                        const std::u16string& geometryProperty);
