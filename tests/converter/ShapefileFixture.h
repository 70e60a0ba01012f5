#pragma once
// Shapefiles for the tests, written with shapelib: shapes of any type, an
// attribute table with the fields and records asked, and the table's
// language byte.

#include <shapefil.h>

#include <optional>
#include <string>
#include <vector>

struct TestShape {
    int type;                    // SHPT_*; SHPT_NULL for a null record
    std::vector<int> partStarts; // empty: one part
    std::vector<double> xy;      // x, y pairs
    std::vector<double> z{};     // empty: zeros
};

struct TestField {
    const char* name;
    DBFFieldType type;
    int width, decimals;
};

// Each value as the text DBF holds, or nullopt for null.
using TestRecord = std::vector<std::optional<std::string>>;

// languageDriver: "LDID/<number>" for the table's language byte, or null for
// shapelib's default (87, the Windows ANSI code page). Without fields no
// table is written.
void WriteShapefile(const std::string& base, int type, const std::vector<TestShape>& shapes,
                    const std::vector<TestField>& fields = {}, const std::vector<TestRecord>& records = {},
                    const char* languageDriver = nullptr);
