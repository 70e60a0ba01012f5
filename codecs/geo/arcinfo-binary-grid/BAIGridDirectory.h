#ifndef CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDDIRECTORY_H
#define CODECS_GEO_ARCINFO_BINARY_GRID_BAIGRIDDIRECTORY_H

// An Arc/Info binary grid is a directory of ".adf" files with fixed names.
// A path names it by the directory itself or by any ".adf" file inside it;
// the member files are found whatever the letter case of their names.

#include <string>
#include <vector>

namespace Imbra {
class FileSpecifier;
}

// The member files of a grid directory.
namespace BAIGridFiles {
extern const char* const Header;     // "hdr.adf"
extern const char* const Bounds;     // "dblbnd.adf"
extern const char* const Statistics; // "sta.adf"
extern const char* const Tiles;      // "w001001.adf"
extern const char* const TileIndex;  // "w001001x.adf"
extern const char* const Projection; // "prj.adf"
extern const char* const ValueTable; // "vat.adf"
} // namespace BAIGridFiles

// The grid directory of the specifier's path as UTF-8: a path ending in
// ".adf" (any case) stands for the directory before its last separator ('/'
// or '\', not counting a separator in the first position), "." when it has
// none; any other path is the directory itself. Empty for a specifier that
// is not a plain file or has no path.
std::string baiGridDirectory(const Imbra::FileSpecifier& file);

// directory + "/" + name, or the directory's entry whose name equals name
// without regard to case when that path names nothing.
std::string baiGridMember(const std::string& directory, const char* name);

// Whether the specifier names a binary grid: "hdr.adf" begins with
// "GRID1.2" and a zero byte, "dblbnd.adf" and "sta.adf" are 32 bytes long,
// and "w001001.adf" and "w001001x.adf" begin with the grid files' magic
// bytes. Never throws.
bool isBAIGridDirectory(const Imbra::FileSpecifier& file);

// The names of the directory's entries whose size is not zero, in the order
// the file system lists them; empty when it cannot be listed.
std::vector<std::string> listDirectoryFiles(const std::string& directory);

#endif
