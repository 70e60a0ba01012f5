#pragma once
// The coordinate-system library's access to PROJ: one PROJ context per
// operation (so that no context is shared between threads), PROJ's messages
// kept off standard error, and the few PROJ operations the library needs on
// coordinate reference systems.

#include <memory>
#include <optional>
#include <string>

struct pj_ctx;
struct PJconsts;

struct ProjObjectDeleter {
    void operator()(PJconsts* object) const;
};
// A PROJ object, destroyed with its owner.
using ProjObject = std::unique_ptr<PJconsts, ProjObjectDeleter>;

// An authority and a code, such as EPSG 4326.
struct CrsIdentifier {
    std::string authority;
    std::string code;
};

class ProjContext {
public:
    ProjContext();
    ~ProjContext();
    ProjContext(const ProjContext&) = delete;
    ProjContext& operator=(const ProjContext&) = delete;

    pj_ctx* get() const { return m_context; }

    // The coordinate reference system a WKT text (WKT1, ESRI WKT or WKT2)
    // describes; null for any other text, or a text that is not a CRS.
    ProjObject CrsFromWkt(const std::string& wkt) const;
    // The CRS that a text names in any form PROJ reads (WKT, "EPSG:3857" or
    // another "AUTHORITY:code", a URN, a PROJ string, PROJJSON, a name in
    // its database); null for a text that names no CRS.
    ProjObject CrsFromText(const std::string& text) const;
    // The CRS that PROJ's database holds under the authority's code, or null.
    ProjObject CrsFromDatabase(const std::string& authority, const std::string& code) const;

    // The CRS's WKT on one line: WKT1 as GDAL writes it, or WKT2 (2019) for
    // a CRS that WKT1 cannot express. Empty when PROJ can write neither.
    std::string WktOf(PJconsts* crs) const;
    // The CRS's name, or an empty text.
    std::string NameOf(PJconsts* crs) const;
    // The CRS's own identifier (its outermost AUTHORITY or ID), or else the
    // EPSG entry PROJ finds equivalent to it.
    std::optional<CrsIdentifier> IdentifierOf(PJconsts* crs) const;
    // The EPSG code of the identifier above; none for another authority.
    std::optional<int> EpsgCodeOf(PJconsts* crs) const;

private:
    pj_ctx* m_context;
};

// The EPSG code of the system a WKT text describes (see IdentifierOf), or
// none; never throws.
std::optional<int> EpsgCodeOfWkt(const std::string& wkt) noexcept;

// The WKT of the coordinate system a text names in any form PROJ reads (see
// CrsFromText): a WKT text comes back as it was given, any other form as
// WktOf writes it. None for a text that names no coordinate system; never
// throws.
std::optional<std::string> WktOfCoordinateSystemText(const std::string& text) noexcept;
