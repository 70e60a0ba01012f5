#pragma once
// The coordinate systems the library knows by code, and the systems outside
// the catalogue that were built in this process (so that their codes turn
// back into their WKT).

#include <string>

struct CoordinateSystemEntry {
    const char* code;
    const char* description;
    const char* epsg;  // "" when the system has no EPSG code
    const char* wkt;
};

class CoordinateSystemCatalogue {
public:
    // The built-in entry of a code (compared without regard to case), or null.
    static const CoordinateSystemEntry* FindCode(const std::string& code);
    // The built-in entry whose WKT names the same system: same root name
    // (or a root name equal to its code), or the same EPSG authority code.
    static const CoordinateSystemEntry* FindSystem(const std::string& rootName, const std::string& epsg);

    // Remembers the WKT of a system outside the catalogue under its code.
    static void Remember(const std::string& code, const std::string& wkt);
    // The remembered WKT of a code, or "".
    static std::string Remembered(const std::string& code);
};
