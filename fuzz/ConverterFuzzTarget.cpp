// Fuzz entry point of the converter. The input (a bundle, see FuzzInput.h)
// becomes files in a private folder; the first is the source: a shapefile
// when its name ends in "shp" (its .shx, .dbf, .cpg and .prj files follow in
// the bundle), an SDF file otherwise. It is converted to a new SDF 3 file as
// the host converts, and the version and extent of the source and of the
// output are asked for. Files named "use-key" and "merge-duplicates" in the
// bundle set those options; one named "wkt" gives the user's coordinate
// system.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "converter/Vecturo.h"
#include "fuzz/FuzzInput.h"

namespace {

const LumoraFuzz::NamedBytes* fileNamed(const std::vector<LumoraFuzz::NamedBytes>& files, const std::string& name)
{
    for (const LumoraFuzz::NamedBytes& file : files)
        if (file.name == name)
            return &file;
    return nullptr;
}

// Failures reach the host as std::runtime_error; anything else escapes and is
// reported by the fuzzer.
template <class Call>
void refusing(Call call)
{
    try {
        call();
    } catch (const std::runtime_error&) {
    }
}

void askVersionAndBounds(const std::string& path)
{
    refusing([&] { Vecturo::GetSdfFileVersion(path); });
    double xMin = 0, yMin = 0, xMax = 0, yMax = 0;
    refusing([&] { Vecturo::GetSdfFileBounds(path, xMin, yMin, xMax, yMax); });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::vector<LumoraFuzz::NamedBytes> files = LumoraFuzz::splitBundle(data, size);
    const LumoraFuzz::FuzzFolder folder(files);
    if (!folder.made())
        return 0;
    const std::string source = folder.path(files.front().name);
    const std::string output = folder.path(files.front().name == "converted.sdf" ? "output.sdf" : "converted.sdf");
    std::optional<std::string> wkt;
    if (const LumoraFuzz::NamedBytes* text = fileNamed(files, "wkt"))
        wkt = text->bytes;
    const bool useKey = fileNamed(files, "use-key") != nullptr;
    const bool mergeDuplicates = fileNamed(files, "merge-duplicates") != nullptr;
    askVersionAndBounds(source);
    refusing([&] { Vecturo::Convert(source, output, wkt, useKey, mergeDuplicates); });
    askVersionAndBounds(output);
    return 0;
}
