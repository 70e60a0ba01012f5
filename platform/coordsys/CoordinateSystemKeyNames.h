#pragma once
// The key names by which SDF files and users name coordinate systems, turned
// into EPSG codes and back by rule rather than by a list:
//
//   LL84, LL83, LL27, LL72          geographic WGS 84, NAD83, NAD27, WGS 72
//   UTM84-<zone>N, UTM84-<zone>S    UTM on WGS 84, zones 1 to 60 (UTM72-... on WGS 72)
//   UTM83-<zone>, UTM27-<zone>      UTM on NAD83 (zones 1 to 23) and NAD27 (1 to 22), north
//   SP83-<zone>, SP27-<zone>        state plane on NAD83 (metres) and NAD27 (US survey
//                                   feet), by the zone's four-digit code (0402: California II)
//
// Key names are compared without regard to case. A state-plane zone is
// found in PROJ's EPSG database through the zone's map projection, whose
// EPSG code is 10000 plus the zone code (plus 30 for NAD83).

#include <optional>
#include <string>

class ProjContext;

// The EPSG code of a key name, or none when the name follows no rule (or
// names a state-plane zone PROJ does not know).
std::optional<int> EpsgCodeOfKeyName(const ProjContext& proj, const std::string& keyName);

// The key name of an EPSG code, or an empty text when no rule names it.
std::string KeyNameOfEpsgCode(const ProjContext& proj, int epsgCode);
