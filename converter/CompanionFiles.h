#pragma once
// Files that belong to another by its name: the same folder and the same
// name with another extension (a shapefile's .cpg, .prj ...). Linux names are
// case-sensitive, so the extension is matched whatever its letter case.

#include <optional>
#include <string>

// The regular file beside path named like it with the extension (given
// without its dot), or none. The name with the extension as given is
// preferred; among other spellings the first in name order is taken.
std::optional<std::string> FindCompanionFile(const std::string& path, const std::string& extension);
