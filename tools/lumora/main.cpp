// lumora: the command-line stand-in for the host application of the imaging engine.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codecs/tiff/TiffFormatCodec.h"
#include "facade/DebugOutput.h"
#include "facade/ImbraConvert.h"
#include "facade/ImbraImageEngine.h"
#include "facade/RasterInfo.h"
#include "imbra/codec/FormatCodecLibrary.h"
#include "imbra/core/FileSpecifier.h"
#include "imbra/core/IMBRAException.h"
#include "imbra/core/IMBRASession.h"
#include "imbra/core/TextConversion.h"
#include "platform/host/GeoReference.h"
#include "platform/host/HostTemporaryFolder.h"
#include "platform/host/NumberText.h"
#include "tools/common/MessageLine.h"
#include "tools/common/OutputFolder.h"
#include "tools/lumora/FormatNames.h"
#include "tools/lumora/ProgressLine.h"

namespace {

const char* const kUsage =
    "usage: lumora [--memory MB] COMMAND ...\n"
    "commands:\n"
    "  info FILE...                         describe images\n"
    "  tiled IN OUT [--tile W H] [--factor F]\n"
    "                                       convert to tiled TIFF\n"
    "  thumbnail IN OUT [--factor F]        convert to a thumbnail TIFF\n"
    "  worldfile X Y SCALEX SCALEY ROTATION HEIGHT [PATH]\n"
    "                                       write a world file\n"
    "  catalog [--wkt WKT] [--subsample F] [--overlap none|on|off] [--dir DIR] FILE...\n"
    "                                       prepare a raster catalogue\n";

const char* const kInfoUsage =
    "usage: lumora info FILE...\n"
    "  prints, per file, its format, size, tiling, colour and pixel types and\n"
    "  geo-reference as key: value lines; blocks are separated by a blank line\n";

using Lumora::numberText;

bool isHelp(const char* text) { return std::strcmp(text, "--help") == 0 || std::strcmp(text, "-h") == 0; }

bool parseNumber(const char* text, double& value) { return Lumora::parseNumberText(text, value); }

const char* const kTileSizeMessage = "the tile size must be two whole numbers of pixels from 1 to 1000000";

bool parseCount(const char* text, int& value)
{
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (!*text || !end || *end || parsed < 1 || parsed > 1000000)
        return false;
    value = static_cast<int>(parsed);
    return true;
}

// A usage error: what is wrong, then how the command is used.
int usageError(const char* command, const std::string& message, const char* usage)
{
    std::fprintf(stderr, "lumora %s: %s\n%s", command, message.c_str(), usage);
    return 2;
}

// A failure before or after the facade call: the file and the reason.
int fail(const char* command, const std::string& file, const std::string& reason)
{
    std::fprintf(stderr, "lumora %s: %s: %s\n", command, file.c_str(), HostTools::oneLine(reason).c_str());
    return 1;
}

bool isOption(const char* text) { return text[0] == '-' && text[1] == '-'; }

// Why the file, a TIFF that no codec reads, is refused: the TIFF codec's own
// rule for its layout. Empty for any other file.
std::string refusedTiffLayout(const std::string& file)
{
    const auto* tiff = dynamic_cast<const TiffFormatCodec*>(
        Imbra::ImbraFormatCodecLibrary::codecByKey(Imbra::ImbraFormatCodecLibrary::TiffKey));
    const Imbra::FileSpecifier specifier(Imbra::utf16Buffer(file), Imbra::FileSpecifier::FilePath);
    std::string why;
    if (!tiff || !tiff->refusedLayout(specifier, why))
        return std::string();
    return "a TIFF layout this system does not read: " + why;
}

// The image of the file; null (with the reason on stderr) when it cannot be
// opened.
std::unique_ptr<Lumora::ImbraImage> openImage(Lumora::ImbraImageEngine& engine, const char* command,
                                              const std::string& file)
{
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        std::fprintf(stderr, "lumora %s: %s: %s\n", command, file.c_str(),
                     std::filesystem::exists(file, error) ? "not a regular file" : "no such file");
        return nullptr;
    }
    // The last debug line (the engine's, or a decoder's) is the reason a file is refused.
    std::string reason;
    Lumora::DebugSink previous = Lumora::SetDebugSink([&](const std::string& line) { reason = line; });
    std::unique_ptr<Lumora::ImbraImage> image;
    try {
        image = engine.ReadImageFile(file);
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        reason = Imbra::utf8Text(e->message());
    }
    Lumora::SetDebugSink(previous);
    if (!image && reason.empty())
        reason = refusedTiffLayout(file);
    if (!image)
        fail(command, file, reason.empty() ? "not an image of a known format" : reason);
    return image;
}

// One block of key: value lines for the file; false (with the reason on
// stderr) when it cannot be opened.
bool describe(Lumora::ImbraImageEngine& engine, const std::string& file, bool first)
{
    std::unique_ptr<Lumora::ImbraImage> image = openImage(engine, "info", file);
    if (!image)
        return false;
    if (!first)
        std::fputs("\n", stdout);
    std::printf("file: %s\n", file.c_str());
    std::printf("format: %s\n", formatName(engine, *image).c_str());
    std::printf("width: %s\n", numberText(engine.GetWidth(*image)).c_str());
    std::printf("height: %s\n", numberText(engine.GetHeight(*image)).c_str());
    std::printf("tile-width: %s\n", numberText(engine.GetTileWidth(*image)).c_str());
    std::printf("tile-height: %s\n", numberText(engine.GetTileHeight(*image)).c_str());
    std::printf("tiled: %s\n", image->IsTiledGeoTiff ? "yes" : "no");
    std::printf("color-type: %s\n", Lumora::ToString(engine.GetColorType(*image)));
    std::printf("pixel-type: %s\n", Lumora::ToString(engine.GetPixelType(*image)));
    std::printf("bits-per-pixel: %s\n", Lumora::ToString(engine.GetBitsPerPixel(*image)));
    std::printf("bits-used: %s\n", numberText(engine.GetBitsUsedPerPixel(*image)).c_str());
    if (const auto& geo = image->GeoReference())
        std::printf("georeference: %s %s %s %s %s\n", numberText(geo->X()).c_str(), numberText(geo->Y()).c_str(),
                    numberText(geo->ScaleX()).c_str(), numberText(geo->ScaleY()).c_str(),
                    numberText(geo->Rotation()).c_str());
    else
        std::printf("georeference: none\n");
    image->Release();
    return true;
}

int info(int argc, char** argv, int arg, int memoryMegabytes)
{
    if (arg < argc && isHelp(argv[arg])) {
        std::fputs(kInfoUsage, stdout);
        return 0;
    }
    if (arg >= argc)
        return usageError("info", "expects at least one FILE", kInfoUsage);
    Lumora::ImbraImageEngine* engine = Lumora::ImbraImageEngine::GetIEInstance();
    if (memoryMegabytes > 0)
        Imbra::theSession()->setMemorySize(memoryMegabytes * 1024);
    bool allOpened = true;
    bool first = true;
    for (; arg < argc; ++arg) {
        if (describe(*engine, argv[arg], first))
            first = false;
        else
            allOpened = false;
    }
    std::fflush(stdout);
    return allOpened ? 0 : 1;
}

// ---- conversions, world files and catalogues

const char* const kTiledUsage =
    "usage: lumora tiled IN OUT [--tile W H] [--factor F]\n"
    "  writes IN as a tiled TIFF (tiles of W x H pixels, default 256 x 256)\n"
    "  at its size times F (default 1)\n";
const char* const kThumbnailUsage =
    "usage: lumora thumbnail IN OUT [--factor F]\n"
    "  writes IN as a plain (strip) TIFF at its size times F (default 1)\n";
const char* const kWorldFileUsage =
    "usage: lumora worldfile X Y SCALEX SCALEY ROTATION HEIGHT [PATH]\n"
    "  writes the world file of the image at PATH (default: a new .tpw file in\n"
    "  the temporary folder) and prints its path\n";
const char* const kCatalogUsage =
    "usage: lumora catalog [--wkt WKT] [--subsample F] [--overlap none|on|off] [--dir DIR] FILE...\n"
    "  prepares a raster catalogue of the files in DIR (default: a new private\n"
    "  folder) and prints raster:, worldfile: and config: lines\n";

Lumora::ImbraImageEngine* startEngine(int memoryMegabytes)
{
    Lumora::ImbraImageEngine* engine = Lumora::ImbraImageEngine::GetIEInstance();
    if (memoryMegabytes > 0)
        Imbra::theSession()->setMemorySize(memoryMegabytes * 1024);
    return engine;
}

// tiled and thumbnail: IN OUT and options in any order.
int convert(int argc, char** argv, int arg, int memoryMegabytes, bool tiled)
{
    const char* usage = tiled ? kTiledUsage : kThumbnailUsage;
    const char* command = tiled ? "tiled" : "thumbnail";
    std::vector<std::string> files;
    int tileWidth = 256, tileHeight = 256;
    double factor = 1.0;
    for (; arg < argc; ++arg) {
        if (isHelp(argv[arg])) {
            std::fputs(usage, stdout);
            return 0;
        }
        if (tiled && std::strcmp(argv[arg], "--tile") == 0) {
            if (arg + 2 >= argc || !parseCount(argv[arg + 1], tileWidth) || !parseCount(argv[arg + 2], tileHeight))
                return usageError(command, kTileSizeMessage, usage);
            arg += 2;
        } else if (std::strcmp(argv[arg], "--factor") == 0) {
            if (arg + 1 >= argc || !parseNumber(argv[arg + 1], factor) || !(factor > 0) || !std::isfinite(factor))
                return usageError(command, "the factor must be a positive number", usage);
            ++arg;
        } else if (isOption(argv[arg])) {
            return usageError(command, std::string("unknown option '") + argv[arg] + "'", usage);
        } else {
            files.push_back(argv[arg]);
        }
    }
    if (files.size() != 2)
        return usageError(command, "expects IN and OUT", usage);
    std::error_code error;
    if (std::filesystem::equivalent(files[0], files[1], error))
        return fail(command, files[1], "the output must not be the input");
    const std::string folder = HostTools::outputFolderProblem(files[1]);
    if (!folder.empty())
        return fail(command, files[1], folder);
    Lumora::ImbraImageEngine* engine = startEngine(memoryMegabytes);
    std::unique_ptr<Lumora::ImbraImage> image = openImage(*engine, command, files[0]);
    if (!image)
        return 1;
    // A file left from before must not pass for the output.
    const std::string old = HostTools::removeOldOutput(files[1]);
    if (!old.empty()) {
        image->Release();
        return fail(command, files[1], old);
    }
    ProgressLine progress(std::string("lumora ") + command, stderr);
    if (tiled)
        engine->ConvertToTiledTiff(*image, files[1], tileWidth, tileHeight, factor);
    else
        engine->ConvertToThumbnail(*image, files[1], factor);
    image->Release();
    const bool written = std::filesystem::is_regular_file(files[1], error);
    progress.finish(written);
    if (!written)
        return fail(command, files[1], "not written (the image cannot be written at this size or tile size)");
    return 0;
}

int worldfile(int argc, char** argv, int arg, int memoryMegabytes)
{
    if (arg < argc && isHelp(argv[arg])) {
        std::fputs(kWorldFileUsage, stdout);
        return 0;
    }
    const int given = argc - arg;
    if (given != 6 && given != 7)
        return usageError("worldfile", "expects X Y SCALEX SCALEY ROTATION HEIGHT and an optional PATH",
                          kWorldFileUsage);
    const char* const names[6] = {"X", "Y", "SCALEX", "SCALEY", "ROTATION", "HEIGHT"};
    double values[6];
    for (int i = 0; i < 6; ++i)
        if (!parseNumber(argv[arg + i], values[i]) || !std::isfinite(values[i]))
            return usageError("worldfile", std::string(names[i]) + " must be a number, not '" + argv[arg + i] + "'",
                              kWorldFileUsage);
    std::optional<std::string> path;
    if (given == 7) {
        path = argv[arg + 6];
        const std::string folder = HostTools::outputFolderProblem(*path);
        if (!folder.empty())
            return fail("worldfile", *path, folder);
    }
    startEngine(memoryMegabytes);
    const std::optional<std::string> written = Lumora::ImbraImageEngine::WriteWorldFile(
        Lumora::GeoReference(values[0], values[1], values[2], values[3], values[4]), values[5], path);
    std::error_code error;
    if (!written || !std::filesystem::is_regular_file(*written, error)) {
        std::fprintf(stderr, "lumora worldfile: %s: not written\n", written ? written->c_str() : "");
        return 1;
    }
    std::printf("%s\n", written->c_str());
    return 0;
}

int catalog(int argc, char** argv, int arg, int memoryMegabytes)
{
    std::string wkt;
    double subsample = 1.0;
    int overlap = Lumora::ImbraConvert::OVERLAPNONE;
    std::string folder;
    std::vector<std::string> files;
    for (; arg < argc; ++arg) {
        const std::string option = argv[arg];
        if (isHelp(argv[arg])) {
            std::fputs(kCatalogUsage, stdout);
            return 0;
        }
        const bool takesValue =
            option == "--wkt" || option == "--subsample" || option == "--overlap" || option == "--dir";
        if (takesValue && arg + 1 >= argc)
            return usageError("catalog", option + " needs a value", kCatalogUsage);
        if (option == "--wkt") {
            wkt = argv[++arg];
        } else if (option == "--subsample") {
            if (!parseNumber(argv[++arg], subsample) || !(subsample > 0) || !std::isfinite(subsample))
                return usageError("catalog", "the subsample factor must be a positive number", kCatalogUsage);
        } else if (option == "--overlap") {
            const std::string value = argv[++arg];
            if (value == "none")
                overlap = Lumora::ImbraConvert::OVERLAPNONE;
            else if (value == "on")
                overlap = Lumora::ImbraConvert::OVERLAPFOREGROUNDON;
            else if (value == "off")
                overlap = Lumora::ImbraConvert::OVERLAPFOREGROUNDOFF;
            else
                return usageError("catalog", "the overlap must be none, on or off", kCatalogUsage);
        } else if (option == "--dir") {
            folder = argv[++arg];
        } else if (isOption(argv[arg])) {
            return usageError("catalog", "unknown option '" + option + "'", kCatalogUsage);
        } else {
            files.push_back(option);
        }
    }
    if (files.empty())
        return usageError("catalog", "expects at least one FILE", kCatalogUsage);
    if (!folder.empty()) {
        const std::string problem = HostTools::folderProblem(folder);
        if (!problem.empty()) {
            std::fprintf(stderr, "lumora catalog: %s\n", problem.c_str());
            return 1;
        }
    }

    try {
        // The catalogue's files go to a folder of this user's own unless one is named.
        Lumora::HostTemporaryFolder::SetPath(folder.empty()
                                                 ? Lumora::HostTemporaryFolder::NewPrivateFolder("lumora-catalog-")
                                                 : std::filesystem::path(folder));
        startEngine(memoryMegabytes);
        std::vector<Lumora::RasterInfo> rasters;
        for (const std::string& file : files) {
            std::error_code error;
            if (!std::filesystem::is_regular_file(file, error)) {
                std::fprintf(stderr, "lumora catalog: %s: %s\n", file.c_str(),
                             std::filesystem::exists(file, error) ? "not a regular file" : "no such file");
                return 1;
            }
            rasters.emplace_back(std::filesystem::path(file).stem().string(), file, "");
        }
        Lumora::ImbraConvert convert;
        std::vector<std::filesystem::path> rastersWritten;
        std::vector<std::optional<std::filesystem::path>> worldFiles;
        ProgressLine progress("lumora catalog", stderr);
        const std::filesystem::path config =
            convert.ConvertData(rasters, wkt, subsample, overlap, rastersWritten, worldFiles);
        progress.finish(true);
        for (size_t i = 0; i < rastersWritten.size(); ++i) {
            std::printf("raster: %s\n", rastersWritten[i].c_str());
            std::printf("worldfile: %s\n", worldFiles[i] ? worldFiles[i]->c_str() : "none");
        }
        std::printf("config: %s\n", config.c_str());
    } catch (const std::runtime_error& e) {
        std::fprintf(stderr, "lumora catalog: %s\n", HostTools::oneLine(e.what()).c_str());
        return 1;
    } catch (Imbra::IMBRAException* e) {
        Imbra::ExceptionGuard guard(e);
        std::fprintf(stderr, "lumora catalog: %s\n", HostTools::oneLine(Imbra::utf8Text(e->message())).c_str());
        return 1;
    }
    std::fflush(stdout);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Decoder warnings and the engine's debug lines are no messages of this
    // program: they reach stderr only as the one-line reason of a failure.
    Lumora::SetDebugSink([](const std::string&) {});
    int arg = 1;
    int memoryMegabytes = 0;
    if (arg < argc && std::strcmp(argv[arg], "--memory") == 0) {
        char* end = nullptr;
        const long value = arg + 1 < argc ? std::strtol(argv[arg + 1], &end, 10) : 0;
        if (arg + 1 >= argc || !end || *end || value <= 0 || value > 2000000) {
            std::fprintf(stderr, "lumora: the memory budget must be a whole number of megabytes (1 to 2000000)\n%s",
                         kUsage);
            return 2;
        }
        memoryMegabytes = static_cast<int>(value);
        arg += 2;
    }
    if (arg >= argc) {
        std::fprintf(stderr, "lumora: expects a COMMAND\n%s", kUsage);
        return 2;
    }
    const std::string command = argv[arg];
    if (command == "--help" || command == "-h" || command == "help") {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (command == "info")
        return info(argc, argv, arg + 1, memoryMegabytes);
    if (command == "tiled")
        return convert(argc, argv, arg + 1, memoryMegabytes, true);
    if (command == "thumbnail")
        return convert(argc, argv, arg + 1, memoryMegabytes, false);
    if (command == "worldfile")
        return worldfile(argc, argv, arg + 1, memoryMegabytes);
    if (command == "catalog")
        return catalog(argc, argv, arg + 1, memoryMegabytes);
    std::fprintf(stderr, "lumora: unknown command '%s'\n%s", command.c_str(), kUsage);
    return 2;
}
