#pragma once
// Validates WKT coordinate systems, builds coordinate-system objects from
// them and turns codes into WKT, over PROJ and its EPSG database.
//
// The code of a system is its key name when a rule gives one (LL84,
// UTM84-32N, SP83-0402: see CoordinateSystemKeyNames.h), else "EPSG:<code>"
// for a system PROJ finds in its EPSG database, else the system's own name;
// the codes of systems of the last kind turn back into WKT only in the
// process that built them.

#include <string>

#include "platform/coordsys/QzCoordinateSystem.h"
#include "platform/coordsys/QzDisposable.h"

class QzCoordinateSystemFactory : public QzDisposable {
public:
    // True when wkt is a WKT text (WKT1, ESRI WKT or WKT2) of a coordinate
    // system that PROJ accepts; never throws.
    bool IsValid(const char16_t* wkt) const noexcept;

    // A new coordinate system marked for deletion on its last Release, with
    // its code and PROJ's name of it as description. Throws QzException for
    // a text IsValid refuses.
    QzCoordinateSystem* Create(const char16_t* wkt);

    // The WKT of a code (a key name, "EPSG:<code>" or another authority's
    // "AUTHORITY:<code>", or the code of a system built in this process) as
    // PROJ writes it: WKT1, or WKT2 for a system WKT1 cannot express. Throws
    // QzException for an unknown code.
    std::u16string ConvertCoordinateSystemCodeToWkt(const char16_t* code) const;
};
