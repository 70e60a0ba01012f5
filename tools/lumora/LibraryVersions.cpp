/*
 * Builds the version text from macros of the libraries' headers, so it tells what the program was
 * compiled against, not which shared library is loaded at run time.
 */
#include "tools/lumora/LibraryVersions.h"

#include <jpeglib.h>
#include <opj_config.h>
#include <png.h>
#include <proj.h>
#include <sqlite3.h>
#include <tiffvers.h>

namespace {

// Two steps are needed: # alone would quote the macro's name, while the outer macro expands it
// first.
#define LUMORA_TEXT_OF(x) #x
#define LUMORA_TEXT(x) LUMORA_TEXT_OF(x)

std::string dotted(int major, int minor, int patch)
{
    return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::string jpegVersion()
{
    // The macro holds the version times ten: 62 gives "6.2" and 80 gives "8.0".
    std::string text = std::to_string(JPEG_LIB_VERSION / 10) + "." + std::to_string(JPEG_LIB_VERSION % 10);
#ifdef LIBJPEG_TURBO_VERSION
    text += " (libjpeg-turbo " LUMORA_TEXT(LIBJPEG_TURBO_VERSION) ")";
#endif
    return text;
}

} // namespace

std::string versionText()
{
    return std::string("lumora " LUMORA_VERSION "\n") + "libtiff " +
           dotted(TIFFLIB_MAJOR_VERSION, TIFFLIB_MINOR_VERSION, TIFFLIB_MICRO_VERSION) + "\n" + "libjpeg " +
           jpegVersion() + "\n" + "libpng " PNG_LIBPNG_VER_STRING "\n" + "OpenJPEG " +
           dotted(OPJ_VERSION_MAJOR, OPJ_VERSION_MINOR, OPJ_VERSION_BUILD) + "\n" + "PROJ " +
           dotted(PROJ_VERSION_MAJOR, PROJ_VERSION_MINOR, PROJ_VERSION_PATCH) + "\n" + "SQLite " SQLITE_VERSION "\n";
}
