// Fuzz entry point that converts its input (a bundle, see FuzzInput.h) as
// `lumora tiled IN OUT` does: through the engine as the program starts it
// (its own default memory budget and page file), ReadImageFile, then
// ConvertToTiledTiff with 256 x 256 tiles at a factor of 1, so that images
// of more than about a million pixels are read on demand while the output
// is written. Only what the program's main catches is caught: the library's
// exceptions and the host's std::runtime_error are refusals the program
// reports; anything else escaping, or a call of terminate, is a fault.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "facade/DebugOutput.h"
#include "facade/ImbraImage.h"
#include "facade/ImbraImageEngine.h"
#include "fuzz/FuzzInput.h"
#include "imbra/core/IMBRAException.h"

namespace {

// A name no bundle can give one of its files (they never start with a dot).
const char* const kOutputName = ".tiled-output.tif";

Lumora::ImbraImageEngine& engine()
{
    static Lumora::ImbraImageEngine* started = [] {
        // The program keeps decoder diagnostics off its output as well.
        Lumora::SetDebugSink([](const std::string&) {});
        return Lumora::ImbraImageEngine::GetIEInstance();
    }();
    return *started;
}

// Releases the image on every way out, as the host does.
struct Released {
    void operator()(Lumora::ImbraImage* image) const
    {
        image->Release();
        delete image;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Lumora::ImbraImageEngine& lumora = engine();
    const std::vector<LumoraFuzz::NamedBytes> files = LumoraFuzz::splitBundle(data, size);
    const LumoraFuzz::FuzzFolder folder(files);
    if (!folder.made())
        return 0;
    try {
        std::unique_ptr<Lumora::ImbraImage, Released> image(lumora.ReadImageFile(folder.path(files.front().name)).release());
        if (image)
            lumora.ConvertToTiledTiff(*image, folder.path(kOutputName), 256, 256, 1.0);
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
    } catch (const std::runtime_error&) {
    }
    return 0;
}
