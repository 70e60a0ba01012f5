#pragma once
// The coordinate system of a converted file's one spatial context: the one
// stored in an SDF source, the user's WKT, or the arbitrary XY system, as the
// coordinate-system library validates and names them.

#include <string>

#include "platform/coordsys/QzCoordinateSystem.h"
#include "platform/fdo/FdoCommands.h"

class SpatialDataFile;

// The non-earth system used when no other candidate is valid.
extern const char16_t* const ARBITRARY_XY;

// The WKT of the coordinate system an open SDF file stores (by its key name),
// or an empty text when it stores none or the library does not know it.
// Never throws.
std::u16string WktFromSdf(const SpatialDataFile& file);

// The coordinate system of the first valid WKT among primary, secondary (each
// may be null) and ARBITRARY_XY; null when the chosen text cannot be built.
// The caller releases the result (Release).
QzCoordinateSystem* GetResolvedCoordintateSystem(const char16_t* primary, const char16_t* secondary);

// Fills the command from the coordinate system (named by its code, with the
// library's WKT for that code and its description), or with empty texts when
// coordSys is null; tolerances 0.
void InitSpatialContextFromCoordSys(FdoICreateSpatialContext* command, QzCoordinateSystem* coordSys);
