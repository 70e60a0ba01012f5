#pragma once
// Validates WKT coordinate systems, builds coordinate-system objects from
// them and turns codes into WKT. The codes are those of a small built-in
// catalogue (geographic LL84, LL83 and LL27, UTM84-32N, the non-earth XY-M)
// and the codes of systems outside it that Create has built in this process.

#include <string>

#include "platform/coordsys/QzCoordinateSystem.h"
#include "platform/coordsys/QzDisposable.h"

class QzCoordinateSystemFactory : public QzDisposable {
public:
    // True when wkt is a coordinate system the library accepts; never throws.
    bool IsValid(const char16_t* wkt) const noexcept;

    // A new coordinate system marked for deletion on its last Release.
    // Throws QzException for a text IsValid refuses.
    QzCoordinateSystem* Create(const char16_t* wkt);

    // The library's WKT of a code; throws QzException for an unknown code.
    std::u16string ConvertCoordinateSystemCodeToWkt(const char16_t* code) const;
};
