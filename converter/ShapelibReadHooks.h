#pragma once
// The file and error hooks through which shapelib reads a shapefile for the
// conversion. Files open read-only, in any letter case of their extension,
// and only when they are regular files; reads go through a large buffer that
// shapelib's seek before every record leaves in place. shapelib's messages
// are kept, not printed, so that the conversion's error can carry the last.

#include <shapefil.h>

#include <string>

SAHooks* ShapelibReadHooks();

// Forgets shapelib's last message.
void ClearShapelibMessage();
// " (shapelib's last message)" when it gave one since it was last cleared or
// taken, else ""; the message is forgotten.
std::string ShapelibReason();
