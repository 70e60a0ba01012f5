#ifndef IMBRA_FILTERS_TRANSFORMVALUES_H
#define IMBRA_FILTERS_TRANSFORMVALUES_H

// Small value operations shared by the transform stages: saturating
// rounding of coordinates, size and offset inequality, and the conversion
// of generic data to the first colour model the shears can carry.

#include "imbra/core/Geometry.h"
#include "imbra/image/RowProvider.h"

namespace Imbra {

// ceil(x) (floor(x)) saturated to the int range; a NaN gives the minimum.
int saturatingCeil(double x);
int saturatingFloor(double x);
int absInt(int v);

inline bool operator!=(const Size& a, const Size& b) { return a.width != b.width || a.height != b.height; }
inline bool operator==(const Size& a, const Size& b) { return !(a != b); }
inline bool operator!=(const Offset& a, const Offset& b) { return a.x != b.x || a.y != b.y; }
inline bool operator==(const Offset& a, const Offset& b) { return !(a != b); }

// Generic data that is a colour model goes through the converter to the
// first of bitonal, 8-bit gray, a 256-entry palette and 8-bit RGBA that its
// model can convert to; every other input comes back as it is.
RowProviderInterface* convertDataModelForTransform(RowProviderInterface* input);

} // namespace Imbra

#endif
