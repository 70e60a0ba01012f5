#pragma once
// Which SDF version a file is, and the extent of a version-3 SDF file.

#include "platform/fdo/FdoTypes.h"

// 3 for a version-3 SDF file; 2 or 1 for a version-2 or version-1 file that
// opens; 0 for a file that starts like a version-1 or version-2 file but does
// not open as one or has another version; -1 for anything else, including a
// file that cannot be opened. Raises nothing.
int GetSdfVersion(const FdoString* path);

// The extent of the file's first spatial context: 1 with the four values set,
// or 0 with them untouched when there is no spatial context or it has no
// extent yet. FDO failures (a file that is not a version-3 SDF file, ...)
// propagate as FdoException.
int GetSdfBounds(const FdoString* path, double& xMin, double& yMin, double& xMax, double& yMax);
